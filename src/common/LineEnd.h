// The line end of every POP3 command the program sends.
#pragma once

inline constexpr char LineEnd[] = "\r\n";

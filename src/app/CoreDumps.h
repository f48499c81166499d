// No core dumps of a running Quenby: its memory holds the passwords in clear text.
#pragma once

// The variable that keeps core dumps (and debuggers attaching to the running program) possible,
// for debugging: QUENBY_ALLOW_CORE_DUMPS=1.
inline constexpr char AllowCoreDumpsVariable[] = "QUENBY_ALLOW_CORE_DUMPS";

// Switches core dumps off for this process, as password managers do: the core size limit goes to
// 0 (soft and hard), and the process is made not dumpable, which also keeps other processes of the
// same user from reading its memory through ptrace or /proc. Call it first of all in main, before
// anything is read. Does nothing when QUENBY_ALLOW_CORE_DUMPS is "1"; returns false then.
bool SwitchOffCoreDumps();

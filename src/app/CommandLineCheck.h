// "quenby --check": one check of the saved current account without a window and without a
// display, for status bars, scripts and cron. The settings and the cipher key are read as the
// window's load reads them, the check is the window's own with the real socket, and one line
// goes to standard output: the count line as the first check after a start shows it
// (" 5 New Message(s),  5 Total.") or, when the check fails, what went wrong, on one line: the
// text of the box the window would show, else the reply line where it holds the program's own
// word on why (a timeout, the socket's error), else the status line; never a server's reply. The
// settings file is only read, where it lies: nothing is written, copied or changed in mode, and no
// single-instance guard is claimed, so it runs beside a running Quenby. "quenby --check --all"
// checks every saved account, one after another, and prints a line for each: the account ("alice
// at mail.example.org"), ": ", then its count line or what went wrong; it ends with 2 when any
// check failed, else 0 when any mailbox holds messages, else 1.
// With --format the result is printed for a status bar instead (StatusBarFormat), with that
// format's exit statuses.
#pragma once

class CommandLine;

namespace CommandLineCheck {

// The exit codes.
inline constexpr int MailWaiting = 0;  // the mailbox holds messages (with --all: any of them)
inline constexpr int MailboxEmpty = 1; // it holds none (with --all: none of them does)
inline constexpr int CheckFailed = 2;  // no count: no saved account, a refusal, a network error ...
                                       // (with --all: for any of them)

// Runs the check and returns the exit code. Makes the program's (core) application object itself;
// commandLine has read the arguments before (AnswerBeforeStart) and refuses what is not ours.
int Run(int &argc, char **argv, CommandLine &commandLine);

} // namespace CommandLineCheck

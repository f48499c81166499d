// "quenby --status": what the running Quenby's checks found, asked over its single-instance socket,
// without a login and without a display. One line goes to standard output: the count line of the
// last check of the account in the running one's boxes, what went wrong with it, or "Not checked
// yet". "quenby --status --json" prints one JSON object instead, {"accounts": [{"server", "user",
// "new", "total", "checked", "status"}]}, with every account the running one watches (the one of
// the boxes first); "new" and "total" are null where the last check gave no count, "checked" is
// null before the first. Nothing is read from the settings and no server is asked: the answer is
// only what the running one knows, in its own words.
#pragma once

class CommandLine;

namespace CommandLineStatus {

// The exit codes.
inline constexpr int MailWaiting = 0;  // the mailbox of the boxes' account holds messages
inline constexpr int MailboxEmpty = 1; // it holds none
inline constexpr int NoCount = 2;      // its last check failed, none has ended yet, or no answer came
inline constexpr int NoneRunning = 3;  // no Quenby runs

// Asks and prints; returns the exit code. Makes the program's (core) application object itself;
// commandLine has read the arguments before (AnswerBeforeStart) and refuses what is not ours.
int Run(int &argc, char **argv, CommandLine &commandLine);

} // namespace CommandLineStatus

// The program's command line. The window needs no argument; --help and --version print and end
// the program before any window is made, so they need no display. --check checks the saved account
// once without a window (CommandLineCheck), with --all every saved account; --format NAME prints
// the result of --check for a status bar instead of the plain line, and is refused without it;
// --options shows the Options window; --status asks the Quenby that runs for what its checks found
// (CommandLineStatus). Qt's own options (-platform, -display, -style,
// -session ...) are taken by the application object; any other argument is refused with a word on
// standard error.
#pragma once

#include "app/StatusBarFormat.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

#include <optional>

class CommandLine {
public:
    CommandLine();

    // Reads the arguments as main received them, before the application object is made. Returns
    // the exit code when the program ends here (--help or --version, printed on standard output),
    // nothing when the window is to start.
    std::optional<int> AnswerBeforeStart(int &argc, char **argv);

    // After AnswerBeforeStart: whether --check was given (the check without a window).
    bool WantsCheck() const { return parser_.isSet(check_); }
    // --check --all: every saved account; --options: the Options window shown at the start (or
    // by the Quenby that runs already).
    bool WantsAllAccounts() const { return parser_.isSet(all_); }
    bool WantsOptions() const { return parser_.isSet(options_); }
    // --status: ask the Quenby that runs what it knows, with --json all of it as one JSON object.
    bool WantsStatus() const { return parser_.isSet(status_); }
    bool WantsJson() const { return parser_.isSet(json_); }

    // After AnswerBeforeStart: the status bar format asked for with --format, nothing for the
    // plain line.
    std::optional<StatusBarFormat> Format() const;

    // Reads what the application object has left once it has taken Qt's own options (none for the
    // check's core application). Returns the exit code when an argument is not the program's,
    // nothing when the program is to go on.
    std::optional<int> ReadRest(const QStringList &arguments);

    // The exit code of a command line that cannot be used.
    static constexpr int UsageError = 2;

private:
    QString HelpText(int &argc, char **argv);

    QCommandLineParser parser_;
    QCommandLineOption help_;
    QCommandLineOption version_;
    QCommandLineOption check_;
    QCommandLineOption all_;
    QCommandLineOption options_;
    QCommandLineOption status_;
    QCommandLineOption json_;
    QCommandLineOption format_;
};

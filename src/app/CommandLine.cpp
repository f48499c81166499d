// The command line is read twice: once on the bare arguments, where only --help and --version
// count (a display may be missing, so no application object with a window system may exist yet),
// and once on what the application object leaves, where anything not ours is an error.
#include "app/CommandLine.h"

#include "common/BuildSettings.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

void Print(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

CommandLine::CommandLine()
    : help_({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help and end.")),
      version_({QStringLiteral("v"), QStringLiteral("version")}, QStringLiteral("Show the version and end.")),
      check_(QStringLiteral("check"),
             QStringLiteral("Check the saved account once without a window (no display needed), print "
                            "the count line or what went wrong, and end: 0 mail is waiting, 1 the mailbox "
                            "is empty, 2 the check failed.")),
      all_(QStringLiteral("all"),
           QStringLiteral("With --check: check every saved account, one line each (the account, then its "
                          "count line or what went wrong): 0 mail is waiting in any, 1 all are empty, 2 a "
                          "check failed.")),
      options_(QStringLiteral("options"),
               QStringLiteral("Show the Options window (in the Quenby that runs already, if one does).")),
      status_(QStringLiteral("status"),
              QStringLiteral("Ask the Quenby that runs, without a login, what its last check of the account in "
                             "its boxes found, print that count line or what went wrong (or \"Not checked yet\"), "
                             "and end: 0 mail is waiting, 1 the mailbox is empty, 2 the check failed or none has "
                             "ended yet, 3 no Quenby runs.")),
      json_(QStringLiteral("json"),
            QStringLiteral("With --status: print every account the running Quenby watches as one JSON object "
                           "(server, user, new, total, checked, status).")),
      format_(QStringLiteral("format"),
              QStringLiteral("With --check: print the result for a status bar instead: 'waybar' (a custom "
                             "module's JSON, exit 0) or 'i3blocks' (full_text, short_text and colour, exit 33 "
                             "when there is new mail, else 0)."),
              QStringLiteral("name"))
{
    // Single-dash words are long options, as Qt's own are (-platform, -display).
    parser_.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser_.setApplicationDescription(
        QStringLiteral("Tells you when mail is waiting on a POP3 server.\n"
                       "Without options it opens its window (or waits in the notification area).\n"
                       "Qt's own options, such as -platform and -display, are accepted too."));
    parser_.addOption(help_);
    parser_.addOption(version_);
    parser_.addOption(check_);
    parser_.addOption(all_);
    parser_.addOption(options_);
    parser_.addOption(status_);
    parser_.addOption(json_);
    parser_.addOption(format_);
}

std::optional<int> CommandLine::AnswerBeforeStart(int &argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // Qt's own options are unknown here; they are not errors yet, only ignored.
    parser_.parse(arguments);
    if (parser_.isSet(help_)) {
        Print(stdout, HelpText(argc, argv));
        return 0;
    }
    if (parser_.isSet(version_)) {
        Print(stdout, QStringLiteral("Quenby " QUENBY_VERSION_TEXT "\n"));
        return 0;
    }
    // A format belongs to a mode that prints a result; it never starts one, nor the window. Only
    // our own options take values, so a missing value is ours to refuse (Qt's are unknown here).
    QString problem;
    if (parser_.errorText().startsWith(QLatin1String("Missing value")))
        problem = parser_.errorText();
    else if (parser_.isSet(format_) && !StatusBarFormatNamed(parser_.value(format_)))
        problem = QStringLiteral("Unknown format '%1': it is 'waybar' or 'i3blocks'.").arg(parser_.value(format_));
    else if (parser_.isSet(format_) && !WantsCheck() && !parser_.isSet(status_))
        problem = QStringLiteral("--format goes with --check or --status.");
    else if (parser_.isSet(format_) && parser_.isSet(json_))
        problem = QStringLiteral("--format and --json are two ways of printing the same: choose one.");
    else if (parser_.isSet(format_) && parser_.isSet(all_))
        problem = QStringLiteral("--format shows the check of one account; it does not go with --all.");
    if (!problem.isEmpty()) {
        Print(stderr, QStringLiteral("quenby: %1\nTry 'quenby --help'.\n").arg(problem));
        return UsageError;
    }
    return std::nullopt;
}

std::optional<StatusBarFormat> CommandLine::Format() const
{
    return parser_.isSet(format_) ? StatusBarFormatNamed(parser_.value(format_)) : std::nullopt;
}

std::optional<int> CommandLine::ReadRest(const QStringList &arguments)
{
    QString problem;
    if (!parser_.parse(arguments))
        problem = parser_.errorText();
    else if (!parser_.positionalArguments().isEmpty())
        problem = QStringLiteral("Unexpected argument '%1'.").arg(parser_.positionalArguments().constFirst());
    else if (parser_.isSet(all_) && !parser_.isSet(check_))
        problem = QStringLiteral("--all goes with --check.");
    else if (parser_.isSet(options_) && parser_.isSet(check_))
        problem = QStringLiteral("--options shows a window; it does not go with --check.");
    else if (parser_.isSet(status_) && parser_.isSet(check_))
        problem = QStringLiteral("--status asks the running Quenby and --check checks without it: give one of them.");
    else if (parser_.isSet(status_) && parser_.isSet(options_))
        problem = QStringLiteral("--options shows a window; it does not go with --status.");
    else if (parser_.isSet(json_) && !parser_.isSet(status_))
        problem = QStringLiteral("--json goes with --status.");
    if (problem.isEmpty())
        return std::nullopt;
    Print(stderr, QStringLiteral("quenby: %1\nTry 'quenby --help'.\n").arg(problem));
    return UsageError;
}

// The usage line names the program as it was started, which the parser takes from the
// application object; a core one needs no display.
QString CommandLine::HelpText(int &argc, char **argv)
{
    if (QCoreApplication::instance())
        return parser_.helpText();
    QCoreApplication core(argc, argv);
    return parser_.helpText();
}

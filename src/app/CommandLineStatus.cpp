// The running one answers with its status board's JSON; what is printed is taken from it field by
// field, so that nothing else it might hold reaches the output.
#include "app/CommandLineStatus.h"

#include "app/CommandLine.h"
#include "app/SingleInstance.h"
#include "app/StatusBarFormat.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace {

void Print(const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

// One line as it stands, its leading blank included (" 5 New Message(s), ..."): only what would break
// the line is made a blank.
QString Flat(QString text)
{
    for (QChar &c : text)
        if (c.category() == QChar::Other_Control)
            c = u' ';
    return text;
}

void PrintLine(const QString &line)
{
    Print(Flat(line).toLocal8Bit() + '\n');
}

// The answer's accounts with the fields that are printed, each of the type it must have.
QJsonArray PrintedAccounts(const QJsonArray &accounts)
{
    QJsonArray printed;
    for (const QJsonValue &value : accounts) {
        const QJsonObject account = value.toObject();
        const auto number = [&account](const QString &key) {
            const QJsonValue field = account.value(key);
            return field.isDouble() ? field : QJsonValue();
        };
        const QJsonValue checked = account.value(QStringLiteral("checked"));
        printed.append(QJsonObject{
            {QStringLiteral("server"), account.value(QStringLiteral("server")).toString()},
            {QStringLiteral("user"), account.value(QStringLiteral("user")).toString()},
            {QStringLiteral("new"), number(QStringLiteral("new"))},
            {QStringLiteral("total"), number(QStringLiteral("total"))},
            {QStringLiteral("checked"), checked.isString() ? checked : QJsonValue()},
            {QStringLiteral("status"), Flat(account.value(QStringLiteral("status")).toString())}});
    }
    return printed;
}

// The account of the boxes as a status bar's block shows it: its last count, its failure, or that
// it has not been checked yet (also when the running Quenby could not say).
CheckReport ReportOf(const QJsonObject &boxes)
{
    const QString status = Flat(boxes.value(QStringLiteral("status")).toString());
    if (boxes.value(QStringLiteral("failed")).toBool())
        return CheckReport{true, 0, 0, {}, status};
    const QJsonValue total = boxes.value(QStringLiteral("total"));
    if (!total.isDouble())
        return CheckReport{false, 0, 0, {}, QStringLiteral("Not checked yet")};
    return CheckReport{true, boxes.value(QStringLiteral("new")).toInt(), total.toInt(), status, {}};
}

int PrintForStatusBar(StatusBarFormat format, const CheckReport &report)
{
    const StatusBarOutput output = FormatForStatusBar(format, report);
    Print(output.text.toUtf8());
    return output.exitCode;
}

} // namespace

int CommandLineStatus::Run(int &argc, char **argv, CommandLine &commandLine)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Quenby"));
    QCoreApplication::setOrganizationName(QStringLiteral("Quenby"));
    if (const std::optional<int> exitCode = commandLine.ReadRest(QCoreApplication::arguments()))
        return *exitCode;
    const bool json = commandLine.WantsJson();
    const std::optional<StatusBarFormat> format = commandLine.Format();

    const SingleInstance instance;
    const std::optional<QByteArray> answer = instance.AskStatus();
    if (!answer && format)
        return PrintForStatusBar(*format, CheckReport{false, 0, 0, {}, QStringLiteral("No Quenby running")});
    if (!answer) {
        if (json)
            Print(QJsonDocument(QJsonObject{{QStringLiteral("accounts"), QJsonArray()}}).toJson(QJsonDocument::Compact) +
                  '\n');
        else
            PrintLine(QStringLiteral("No Quenby running."));
        return NoneRunning;
    }
    const QJsonValue list = QJsonDocument::fromJson(*answer).object().value(QStringLiteral("accounts"));
    const QJsonArray accounts = list.toArray();
    if (!list.isArray() && !json) {
        // An earlier Quenby, which has no status to give, or one that is stuck.
        PrintLine(QStringLiteral("The running Quenby did not tell its status."));
        return NoCount;
    }

    QJsonObject boxes;
    for (const QJsonValue &value : accounts)
        if (value.toObject().value(QStringLiteral("boxes")).toBool()) {
            boxes = value.toObject();
            break;
        }
    const QJsonValue total = boxes.value(QStringLiteral("total"));
    if (format)
        return PrintForStatusBar(*format, ReportOf(boxes));
    const int exitCode = !total.isDouble() ? NoCount : total.toInt() > 0 ? MailWaiting : MailboxEmpty;
    if (json)
        Print(QJsonDocument(QJsonObject{{QStringLiteral("accounts"), PrintedAccounts(accounts)}})
                  .toJson(QJsonDocument::Compact) +
              '\n');
    else
        PrintLine(boxes.isEmpty() ? QStringLiteral("Not checked yet") : boxes.value(QStringLiteral("status")).toString());
    return exitCode;
}

// Starting the mail program and running the command on new mail.
#include "app/NewMailActions.h"

#include "common/ExecLine.h"
#include "common/Logging.h"
#include "common/NumberText.h"
#include "platform/DesktopNotifications.h"
#include "platform/desktop/MailClient.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

// What one run of the command may print that is passed on; the rest is read and dropped.
constexpr qint64 kOutputLimit = 64 * 1024;

} // namespace

NewMailActions::NewMailActions(DesktopNotifications *notifications, QObject *parent)
    : QObject(parent), notifications_(notifications)
{
    if (notifications_)
        connect(notifications_, &DesktopNotifications::OpenMailChosen, this, &NewMailActions::OpenMail);
    // Default choices are applied at once, so whether "Open Mail" is offered is settled before any
    // settings are read.
    SetChoices({});
}

void NewMailActions::SetChoices(const Choices &choices)
{
    // Compared before choices_ is overwritten: setting the same command again, after some other
    // choice changed, does not repeat the notice.
    if (choices.newMailCommand != choices_.newMailCommand)
        toldCannotStart_ = false;
    choices_ = choices;
    if (notifications_)
        notifications_->OfferOpenMail(!MailProgram().isEmpty());
}

QStringList NewMailActions::MailProgram() const
{
    if (choices_.mailProgram.trimmed().isEmpty())
        return DefaultMailProgram();
    // Text that cannot be split gives an empty list, not the desktop's default, so "Open Mail" is
    // then not offered and OpenMail does nothing.
    return SplitExecLine(choices_.mailProgram).value_or(QStringList());
}

void NewMailActions::OpenMail()
{
    const QStringList command = MailProgram();
    if (command.isEmpty())
        return;
    // Apart from Quenby: the mail program stays when Quenby ends.
    if (!QProcess::startDetached(command.first(), command.mid(1)))
        qCWarning(lcUi) << "the mail program" << command.first() << "could not be started";
}

void NewMailActions::NewMailFound(const CheckAccount &account, qint32 newMessages, qint32 totalMessages)
{
    if (choices_.newMailCommand.trimmed().isEmpty())
        return;
    QString problem;
    const std::optional<QStringList> command = SplitExecLine(choices_.newMailCommand, &problem);
    if (!command) {
        TellCannotStart(QStringLiteral("The command on new mail cannot be run: %1.").arg(problem));
        return;
    }
    RunCommand(*command, account, newMessages, totalMessages);
}

// The command learns the counts and the account from its environment: never the password, and
// nothing the server said.
void NewMailActions::RunCommand(const QStringList &command, const CheckAccount &account, qint32 newMessages,
                                qint32 totalMessages)
{
    // Each run has its own process, so runs for several accounts may overlap without sharing
    // output counts or time limits.
    auto *process = new QProcess(this);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUENBY_NEW_MESSAGES"), QString::number(newMessages));
    environment.insert(QStringLiteral("QUENBY_TOTAL_MESSAGES"), QString::number(totalMessages));
    environment.insert(QStringLiteral("QUENBY_SERVER"), account.server);
    environment.insert(QStringLiteral("QUENBY_USER"), account.userName);
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::MergedChannels);
    // A command that reads its input meets the end at once instead of waiting for text until the
    // limit.
    process->setStandardInputFile(QProcess::nullDevice());
    // As a child of the process the timer dies with it, so it cannot fire for a run already
    // deleted.
    auto *limit = new QTimer(process);
    limit->setSingleShot(true);
    auto passed = std::make_shared<qint64>(0);
    connect(process, &QProcess::readyRead, process, [process, passed] {
        const QByteArray output = process->readAll();
        // Output is always read, and only the logging is capped. With 60000 bytes passed and 10000
        // arriving, 5536 are logged; passed becomes 70000, and from then on room is 0.
        const qint64 room = std::max<qint64>(0, kOutputLimit - *passed);
        *passed += output.size();
        for (const QByteArray &line : output.first(std::min<qint64>(room, output.size())).split('\n'))
            if (!line.isEmpty())
                qCInfo(lcCommand).noquote() << QString::fromLocal8Bit(line);
    });
    connect(limit, &QTimer::timeout, process, [process, command] {
        qCInfo(lcCommand).noquote() << command.first() << "ran too long and was ended";
        // Killing makes the process emit finished, and that connection deletes it.
        process->kill();
    });
    connect(process, &QProcess::finished, process, [process] { process->deleteLater(); });
    connect(process, &QProcess::errorOccurred, this, [this, process, command](QProcess::ProcessError error) {
        // Other errors, such as the crash a kill reports, are left to finished. A process that
        // failed to start never emits finished, so it must be deleted here.
        if (error != QProcess::FailedToStart)
            return;
        TellCannotStart(QStringLiteral("The command on new mail, %1, cannot be started: %2.")
                            .arg(command.first(), process->errorString()));
        process->deleteLater();
    });
    // Started only after every connection is made, since a failure to start may be reported during
    // this call.
    process->start(command.first(), command.mid(1));
    limit->start(commandLimitMs_);
}

void NewMailActions::TellCannotStart(const QString &why)
{
    // Every failure is logged, but the notice is shown once until SetChoices brings a different
    // command.
    qCWarning(lcCommand).noquote() << why;
    if (toldCannotStart_ || !notifications_)
        return;
    toldCannotStart_ = true;
    notifications_->ShowNotice(QStringLiteral("Quenby"), why);
}

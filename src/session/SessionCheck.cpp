// The session's reports read as the outcome of one check. The check is over when the session is
// back in "disconnect" with the socket closed: after the server's close, a refusal before any
// connection, an error, the give-up of the timeout or of a silent server, a cancel. That is looked
// at after each report (queued, so that the step that made it has ended) and, in case a path ends
// without one, a few times a second while the check runs.
#include "session/SessionCheck.h"

#include "session/ImapCheck.h"
#include "session/MailCheck.h"

#include <QRegularExpression>

QString AccountName(const CheckAccount &account)
{
    return account.userName + QStringLiteral(" at ") + account.server;
}

SessionCheck::SessionCheck(CheckSession &session, QObject *parent) : AccountCheck(parent)
{
    start_ = [&session](const CheckAccount &account, std::optional<qint32> knownCount) {
        if (knownCount)
            session.SetLastCount(*knownCount);
        session.StartCheck(account);
    };
    cancel_ = [&session] { session.Butn_Cancel_Click(); };
    ended_ = [&session] {
        return session.SessionState() == CheckState::Disconnect && session.Winsock1.State() == Winsock::Closed;
    };
    replyTellsWhy_ = [&session] { return session.ReplyTellsWhy(); };
    Listen(session);
}

SessionCheck::SessionCheck(ImapCheck &check, QObject *parent) : AccountCheck(parent)
{
    start_ = [&check](const CheckAccount &account, std::optional<qint32> knownCount) {
        if (knownCount)
            check.SetLastCount(*knownCount);
        check.StartCheck(account);
    };
    cancel_ = [&check] { check.Butn_Cancel_Click(); };
    ended_ = [&check] {
        return check.SessionState() == ImapState::Disconnect && check.Winsock1.State() == Winsock::Closed;
    };
    replyTellsWhy_ = [&check] { return check.ReplyTellsWhy(); };
    Listen(check);
}

template <typename Check>
void SessionCheck::Listen(Check &check)
{
    endWatch_.setInterval(200);
    connect(&endWatch_, &QTimer::timeout, this, &SessionCheck::LookForEnd);
    connect(&check, &Check::ShowStatus, this, [this](const QString &text) {
        if (active_)
            status_ = text;
    });
    // The reply line counts as the reason only where it holds the program's own word on why (a
    // timeout, the socket's error): a server's reply is the server's to word, and may say anything.
    connect(&check, &Check::ShowReply, this, [this](const QString &text) {
        if (active_)
            reply_ = replyTellsWhy_() ? text : QString();
    });
    connect(&check, &Check::ShowBox, this, [this](const QString &text, const QString &) {
        if (!active_)
            return;
        if (box_.isEmpty())
            box_ = text;
        Finish({std::nullopt, 0, OneLine(text)});
    });
    connect(&check, &Check::CheckCounted, this, [this](qint32 msgCount, qint32 lastCount) {
        if (active_)
            Finish({msgCount, lastCount, QString()});
    });
    for (auto report : {&Check::ShowStatus, &Check::ShowReply})
        connect(&check, report, this, &SessionCheck::LookForEnd, Qt::QueuedConnection);
    connect(&check, &Check::ShowBox, this, &SessionCheck::LookForEnd, Qt::QueuedConnection);
}

void SessionCheck::Start(const CheckAccount &account, std::optional<qint32> knownCount)
{
    Follow();
    start_(account, knownCount);
}

void SessionCheck::Follow()
{
    active_ = true;
    finished_ = false;
    box_.clear();
    status_.clear();
    reply_.clear();
    endWatch_.start();
    QMetaObject::invokeMethod(this, &SessionCheck::LookForEnd, Qt::QueuedConnection); // refused at once
}

void SessionCheck::Cancel()
{
    if (active_)
        cancel_();
}

void SessionCheck::Finish(const CheckOutcome &outcome)
{
    if (finished_)
        return;
    finished_ = true;
    emit Finished(outcome);
}

void SessionCheck::LookForEnd()
{
    if (!active_ || !ended_())
        return;
    active_ = false;
    endWatch_.stop();
    Finish({std::nullopt, 0, FailureText()});
    emit Closed();
}

// The failure as the user would have read it: the box, else the reply line where it says why in
// the program's own words (the socket's error, a timeout), else the status line.
QString SessionCheck::FailureText() const
{
    for (const QString &text : {box_, reply_, status_})
        if (!OneLine(text).isEmpty())
            return OneLine(text);
    return QStringLiteral("The check ended without a count.");
}

QString SessionCheck::OneLine(const QString &text)
{
    const QStringList parts = text.split(QRegularExpression(QStringLiteral("[\\r\\n]+")), Qt::SkipEmptyParts);
    QString line;
    for (QString part : parts) {
        for (QChar &c : part)
            if (c.category() == QChar::Other_Control)
                c = u' ';
        part = part.trimmed();
        if (part.isEmpty())
            continue;
        if (!line.isEmpty())
            line += line.endsWith(u':') ? QStringLiteral(" ") : QStringLiteral(": ");
        line += part;
    }
    return line;
}

ProtocolCheck::ProtocolCheck(AccountCheck &pop3, AccountCheck &imap, QObject *parent)
    : AccountCheck(parent), pop3_(pop3), imap_(imap)
{
    for (AccountCheck *check : {&pop3_, &imap_}) {
        connect(check, &AccountCheck::Finished, this, [this, check](const CheckOutcome &outcome) {
            if (check == current_)
                emit Finished(outcome);
        });
        // Closed once neither connection is open, so that the next check may go to either.
        connect(check, &AccountCheck::Closed, this, [this] {
            if (!Busy())
                emit Closed();
        });
    }
}

void ProtocolCheck::Start(const CheckAccount &account, std::optional<qint32> knownCount)
{
    current_ = IsImapServer(account.server) ? &imap_ : &pop3_;
    current_->Start(account, knownCount);
}

void ProtocolCheck::Cancel()
{
    if (current_)
        current_->Cancel();
}

// Accounts are told apart by server and user as the history tells them apart.
#include "session/StatusBoard.h"

#include "common/NumberText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

QString CountLine(qint64 newMessages, qint64 total)
{
    return NumberText(newMessages) + QLatin1String(" New Message(s), ") + NumberText(total) +
           QLatin1String(" Total.");
}

// Finds the account or adds it as not yet checked. The reference points into accounts_, so it
// holds only until the next entry is added or removed.
WatchedAccount &StatusBoard::Entry(const QString &server, const QString &user)
{
    for (WatchedAccount &account : accounts_)
        if (account.server == server && account.user == user)
            return account;
    // Room is made before the append, so the list never grows past kMostAccounts.
    if (accounts_.size() >= kMostAccounts) {
        // The oldest account other than the one of the boxes makes room.
        for (qsizetype i = 0; i < accounts_.size(); ++i)
            if (accounts_[i].server != boxesServer_ || accounts_[i].user != boxesUser_) {
                // Oldest means added first: a later check updates an entry where it stands and
                // does not move it back in line.
                accounts_.removeAt(i);
                break;
            }
    }
    accounts_.append({server, user, std::nullopt, std::nullopt, QDateTime(), QStringLiteral("Not checked yet"), false});
    return accounts_.last();
}

void StatusBoard::SetBoxesAccount(const QString &server, const QString &user)
{
    // Set before Entry looks for room, so in a full list the former account of the boxes can be
    // dropped like the others.
    boxesServer_ = server;
    boxesUser_ = user;
    Entry(server, user);
}

void StatusBoard::Record(const CheckAccount &account, const CheckOutcome &outcome, const QDateTime &when)
{
    WatchedAccount &entry = Entry(account.server, account.userName);
    entry.checked = when;
    entry.failed = !outcome.count.has_value();
    if (outcome.count) {
        // Fewer messages than last time count as none new: 3 after 5 gives 0, while 7 after 5
        // gives 2.
        const qint32 fresh = qMax(0, *outcome.count - outcome.lastCount);
        entry.newCount = fresh;
        entry.total = *outcome.count;
        entry.status = CountLine(fresh, *outcome.count);
    } else {
        // The counts of an earlier check go, so that they never stand beside a failure.
        entry.newCount.reset();
        entry.total.reset();
        entry.status = outcome.failure.isEmpty() ? QStringLiteral("The check ended without a count.") : outcome.failure;
    }
}

QList<WatchedAccount> StatusBoard::Accounts() const
{
    // Two passes put the account of the boxes first, wherever it was added, and leave the others
    // in their order.
    QList<WatchedAccount> list;
    for (const WatchedAccount &account : accounts_)
        if (account.server == boxesServer_ && account.user == boxesUser_)
            list.append(account);
    for (const WatchedAccount &account : accounts_)
        if (account.server != boxesServer_ || account.user != boxesUser_)
            list.append(account);
    return list;
}

QByteArray StatusBoard::Answer() const
{
    QJsonArray list;
    for (const WatchedAccount &account : Accounts()) {
        // A missing count or time is written as null, so a count of 0 stays distinct from no
        // count. The time is given its UTC offset explicitly, so that the ISO text carries it, as
        // in +02:00.
        QJsonObject entry{{QStringLiteral("server"), account.server},
                          {QStringLiteral("user"), account.user},
                          {QStringLiteral("new"), account.newCount ? QJsonValue(*account.newCount) : QJsonValue()},
                          {QStringLiteral("total"), account.total ? QJsonValue(*account.total) : QJsonValue()},
                          {QStringLiteral("checked"),
                           account.checked.isValid()
                               ? QJsonValue(account.checked.toOffsetFromUtc(account.checked.offsetFromUtc())
                                                .toString(Qt::ISODate))
                               : QJsonValue()},
                          {QStringLiteral("status"), account.status},
                          {QStringLiteral("failed"), account.failed}};
        if (account.server == boxesServer_ && account.user == boxesUser_)
            entry.insert(QStringLiteral("boxes"), true);
        list.append(entry);
    }
    // Compact JSON holds no raw line break, so the LF added here is the only one and marks the
    // end.
    return QJsonDocument(QJsonObject{{QStringLiteral("accounts"), list}}).toJson(QJsonDocument::Compact) + '\n';
}

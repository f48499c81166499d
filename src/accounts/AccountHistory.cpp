// The account history: recording an account after a good check, and "Remove This User".
#include "accounts/AccountHistory.h"

#include "common/Logging.h"

void AccountHistory::SetKnownCount(int i, qint32 count)
{
    if (i >= 0 && i < knownCounts_.size())
        knownCounts_[i] = count;
}

void AccountHistory::AppendServer(const QString &server)
{
    servers_.append(server);
    initials_.append(server.isEmpty() ? char16_t(0) : server[0].unicode());
}

void AccountHistory::AppendName(const QString &name)
{
    names_.append(name);
    knownCounts_.append(0);
}

void AccountHistory::AppendPassword(const QString &password)
{
    passwords_.append(password);
}

void AccountHistory::Append(const Account &account)
{
    AppendServer(account.server);
    AppendName(account.name);
    AppendPassword(account.password);
}

bool AccountHistory::RememberAccount(const Account &shown, qint32 lastCount)
{
    // Every entry of that server and user name gets the new count and password; a match of the
    // server alone is enough to look further before appending.
    bool AccountFound = false;
    const int entries = Count();
    for (int i = 0; i < entries; ++i) {
        if (Server(i) != shown.server)
            continue;
        if (Name(i) == shown.name) {
            SetKnownCount(i, lastCount);
            if (i < passwords_.size()) // a shorter password list has no place i to replace
                passwords_[i] = shown.password;
            qCDebug(lcAccounts) << "remembered: entry" << i << "updated, count" << lastCount;
        }
        AccountFound = true;
    }

    // The server is known: the account is new only when its user name is nowhere in the history.
    if (AccountFound) {
        AccountFound = names_.contains(shown.name);
        if (AccountFound)
            return false;
    }

    AppendServer(shown.server);
    AppendName(shown.name);
    AppendPassword(shown.password);
    qCDebug(lcAccounts) << "remembered: appended as entry" << entries;
    return true;
}

AccountRemoval AccountHistory::RemoveAccount(const QString &server, const QString &name)
{
    AccountRemoval removal;
    const int entries = Count();
    for (int i = 0; i < entries; ++i) {
        if (Server(i) != server || Name(i) != name)
            continue;
        servers_.removeAt(i);
        initials_.removeAt(i);
        if (i < passwords_.size())
            passwords_.removeAt(i);
        if (i < names_.size()) {
            names_.removeAt(i);
            knownCounts_.removeAt(i);
        }
        removal.removed = true;
        removal.index = i;
        // The entry that moved up into this place, or the empty texts when it was the last one.
        removal.shown = Entry(i);
        removal.message = QStringLiteral("Item Removed");
        qCDebug(lcAccounts) << "removed entry" << i << "of" << entries;
        return removal;
    }
    removal.message = QStringLiteral("The UserID, Server, and Password displayed is not in the history");
    return removal;
}

// The account history: recording an account after a good check, and "Remove This User".
#include "accounts/AccountHistory.h"

#include "common/Logging.h"

void AccountHistory::SetKnownCount(int i, qint32 count)
{
    if (i >= 0 && i < knownCounts_.size())
        knownCounts_[i] = count;
}

void AccountHistory::Append(const Account &account)
{
    servers_.append(account.server);
    initials_.append(account.server.isEmpty() ? char16_t(0) : account.server[0].unicode());
    names_.append(account.name);
    knownCounts_.append(0);
    passwords_.append(account.password);
    // A password of its own replaces whatever could not be deciphered.
    undeciphered_.append(account.password.isEmpty() ? account.undeciphered : QString());
}

bool AccountHistory::RememberAccount(const Account &checked, qint32 lastCount)
{
    // Every entry of that server and user name gets the new count and password; a match of the
    // server alone is enough to look further before appending.
    bool AccountFound = false;
    const int entries = Count();
    for (int i = 0; i < entries; ++i) {
        if (servers_[i] != checked.server)
            continue;
        if (names_[i] == checked.name) {
            knownCounts_[i] = lastCount;
            passwords_[i] = checked.password;
            undeciphered_[i].clear(); // the check proved the password: it replaces the stored text
            qCDebug(lcAccounts) << "remembered: entry" << i << "updated, count" << lastCount;
        }
        AccountFound = true;
    }

    // The server is known: the account is new only when its user name is nowhere in the history.
    if (AccountFound) {
        AccountFound = names_.contains(checked.name);
        if (AccountFound)
            return false;
    }

    Append({checked.server, checked.name, checked.password});
    qCDebug(lcAccounts) << "remembered: appended as entry" << entries;
    return true;
}

AccountRemoval AccountHistory::RemoveAccount(const QString &server, const QString &name)
{
    AccountRemoval removal;
    const int entries = Count();
    for (int i = 0; i < entries; ++i) {
        if (servers_[i] != server || names_[i] != name)
            continue;
        servers_.removeAt(i);
        initials_.removeAt(i);
        passwords_.removeAt(i);
        undeciphered_.removeAt(i);
        names_.removeAt(i);
        knownCounts_.removeAt(i);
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

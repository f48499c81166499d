// The accounts that were checked successfully, as values: a server list, a user name list (each
// name with its entry's known count) and a password list, all of one length. Entry i of the three
// lists is one account, and every change adds, replaces or removes all of entry i at once.
// The passwords live here and nowhere else: no widget holds them.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// One account of the history, or the account the window's fields show.
struct Account {
    QString server;
    QString name;
    QString password;
    qint32 knownCount = 0; // the message count of the last good check of this account
    // The stored text of a password that could not be deciphered at the start (the password is
    // then empty): it goes back to the store exactly as it was read until the password is
    // replaced, so that the right key brings the password back. Empty for every other account.
    QString undeciphered = {};

    bool operator==(const Account &) const = default;
};

// What a press of "Remove This User" did, for the window to show.
struct AccountRemoval {
    bool removed = false;
    int index = -1;  // the entry that went, when one did
    Account shown;   // what the fields show now: the entry that moved up into its place
    QString message; // the box to show, either way
};

class AccountHistory {
public:
    int Count() const { return int(servers_.size()); }

    // Past the end of the history (or before its start) a text reads empty and a known count 0.
    QString Server(int i) const { return servers_.value(i); }
    QString Name(int i) const { return names_.value(i); }
    QString Password(int i) const { return passwords_.value(i); }
    qint32 KnownCount(int i) const { return knownCounts_.value(i); }
    QString Undeciphered(int i) const { return undeciphered_.value(i); }
    Account Entry(int i) const { return {Server(i), Name(i), Password(i), KnownCount(i), Undeciphered(i)}; }

    // The lists the server box and the user name box show.
    const QStringList &Servers() const { return servers_; }
    const QStringList &Names() const { return names_; }
    // The first character of each server (0 for an empty one), side by side in memory, so that
    // completion passes over most entries without reading their texts.
    const QList<char16_t> &ServerInitials() const { return initials_; }

    // The count of the last good check of entry i; nothing happens past the end.
    void SetKnownCount(int i, qint32 count);

    // One account at the end, with the known count 0 (the restore, and a new account).
    void Append(const Account &account);

    // After a good statistics reply, with the account that check logged in with and its count:
    // updates every entry of that server and user name, or appends the account. True when it was
    // appended (the drop-down lists then have one more item each).
    bool RememberAccount(const Account &checked, qint32 lastCount);

    // "Remove This User" with the server and user name the fields show: the first entry with both
    // goes; the password is not compared.
    AccountRemoval RemoveAccount(const QString &server, const QString &name);

private:
    QStringList servers_;
    QList<char16_t> initials_; // one per server
    QStringList names_;
    QList<qint32> knownCounts_;
    QStringList passwords_;    // the password list, held here only
    QStringList undeciphered_; // one per password, mostly empty
};

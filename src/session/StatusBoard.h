// What the running program knows of the accounts it watches, for "quenby --status": per server and
// user the counts of the last check, its time and its status line, and which account is the one of
// the window's boxes. It knows no widget: the window's checks write into it, the single instance's
// answer reads it. It never holds a password or a word a server sent: the status line is the
// program's own count line or its own text of what went wrong.
#pragma once

#include "session/AccountCheck.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

struct WatchedAccount {
    QString server;
    QString user;
    std::optional<qint32> newCount; // both counted at the last check; none when it failed or none ran
    std::optional<qint32> total;
    QDateTime checked;              // when the last check ended; null before the first
    QString status;                 // the count line, what went wrong, or "Not checked yet"
    bool failed = false;

    bool operator==(const WatchedAccount &) const = default;
};

class StatusBoard {
public:
    // The most accounts kept: the history holds fewer, so this only bounds the answer.
    static constexpr qsizetype kMostAccounts = 64;

    // The account of the boxes: listed first, also before any check of it.
    void SetBoxesAccount(const QString &server, const QString &user);
    // A check of the account ended at `when` with `outcome`.
    void Record(const CheckAccount &account, const CheckOutcome &outcome, const QDateTime &when);

    // The account of the boxes, then the others in the order they were first checked.
    QList<WatchedAccount> Accounts() const;

    // The answer to a later start's "status" request: one JSON object, {"accounts": [...]} (the
    // fields of WatchedAccount; "boxes": true on the account of the boxes).
    QByteArray Answer() const;

private:
    WatchedAccount &Entry(const QString &server, const QString &user);

    QList<WatchedAccount> accounts_;
    QString boxesServer_, boxesUser_;
};

// The count line as the window shows it: " 5 New Message(s),  5 Total."
QString CountLine(qint64 newMessages, qint64 total);

// A round: the account in the window's boxes, then every other saved account, one after another,
// each with the whole dialogue of its own check. It knows no widget: it starts the checks, keeps
// what they found, and says what to show.
//
// Only two checks ever run: the one of the boxes (which shows its boxes and status lines as
// always) and the one the round uses for the other accounts (which shows nothing). The round goes
// on with the other accounts while the first one's box waits for the user, but never connects to
// a server that the first check is still connected to: such an account waits for that connection
// to close, and the accounts after it go first.
#pragma once

#include "session/AccountCheck.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

// One of the other accounts of a round.
struct RoundAccount {
    CheckAccount account;
    qint32 knownCount = 0; // the history's count of the account's last good check
    QString skipped;       // why it is not checked (no password saved ...); empty when it is
};

// What a round has found so far.
struct RoundResult {
    struct NewMail {
        QString name; // AccountName
        qint64 count = 0;
        bool operator==(const NewMail &) const = default;
    };
    QList<NewMail> newMail; // the accounts with new mail, in the order they were checked
    bool counted = false;   // some account's count was read
    QStringList problems;   // one line for each other account that failed or was skipped

    // The tray's tip: the window's own text for no new mail or one account with new mail, the
    // list for more; then a line for each problem. baseWithoutCount stands first when no count
    // was read.
    QString Tip(const QString &baseWithoutCount) const;
    // The new-mail part of the tip: empty when there is no new mail.
    QString NewMailText() const;
};

class CheckRound final : public QObject {
    Q_OBJECT

public:
    // others: the check for every account but the first.
    explicit CheckRound(AccountCheck &others, QObject *parent = nullptr);

    // Begins a round: first on firstCheck (its own count kept), then each of rest on the other check.
    // firstCheck may be null: then the round is the rest alone.
    void Begin(AccountCheck *firstCheck, const CheckAccount &first, const QList<RoundAccount> &rest);
    // Ends the round at once: the running check of the others is cancelled; the first check is the
    // caller's to cancel.
    void Cancel();
    // Ends the round without a word to either check (the program ends and closes the sockets).
    void Abandon();
    bool Running() const { return running_; }
    // Asked before each of the other accounts: true while the machine is known to be offline. Such
    // an account is not checked in this round (named in the tip, never told as failing).
    void SetNetworkAway(std::function<bool()> away) { networkAway_ = std::move(away); }
    const RoundResult &Result() const { return result_; }

signals:
    // After each account of the round, first included; isFirst for the one of the boxes.
    void AccountFinished(const CheckAccount &account, const CheckOutcome &outcome, bool isFirst);
    // The result has changed: show it.
    void ResultChanged(const RoundResult &result);
    // The first account of the round found with new mail: the sound, once a round.
    void FirstNewMail();
    // After the last account. startedFailing and worksAgain name the other accounts whose checks
    // began to fail in this round, or work again after failing ("bob at imap.example.net: why").
    void Ended(const RoundResult &result, const QStringList &startedFailing, const QStringList &worksAgain);

private:
    void OnFirstFinished(const CheckOutcome &outcome);
    void OnOthersFinished(const CheckOutcome &outcome);
    void Next();
    bool Blocked(const RoundAccount &entry) const;
    void Record(const CheckAccount &account, const CheckOutcome &outcome, bool isFirst, const QString &skipped);

    AccountCheck &others_;
    AccountCheck *firstCheck_ = nullptr;
    CheckAccount first_;
    QList<RoundAccount> queue_;
    RoundAccount current_;
    bool running_ = false;
    bool waitingForFirst_ = false;
    bool othersRunning_ = false;
    bool soundGiven_ = false;
    RoundResult result_;
    QSet<QString> failing_; // the other accounts whose last check failed, from round to round
    QStringList startedFailing_, worksAgain_;
    std::function<bool()> networkAway_;
};

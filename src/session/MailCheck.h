// The check the window and "quenby --check" start: the POP3 check (CheckSession) or the IMAP
// check (ImapCheck), picked by the scheme of the server text at each start, each on a socket of
// its own. Both have the same requests and reports, so the window wires one object and keeps
// its names whichever protocol the account speaks. LastCount is the window's one count: the
// check that did not run is told every change of it.
//
// "Allready Connected" holds across both: while the other protocol's connection is still open
// (its server has not closed after the quit), a start goes to that check, which says so.
//
// Push: after a good IMAP check whose server announces IDLE, the push connection (ImapPush)
// stays open for that account. An EXISTS above LastCount is a check result at once, through the
// IMAP check's own steps of a good count. While push is in IDLE, a check of that account asks
// it instead of logging in again. The reply line reads "Waiting for new mail" while push is up.
// A change of the account in the fields, Cancel, going offline and the unload end it.
//
// BoxesCheck is the same checks as one check of a round (AccountCheck): it follows whichever of
// the two the start goes to, or push's answer.
//
// With the choice ExactNewMail, new mail is counted by UID, which only a check does: a check of
// the push account logs in rather than asking push, and an EXISTS in IDLE (mail came), or one at
// push's EXAMINE that differs from the last check's count (mail came or went while push was away),
// starts such a check at once, or as soon as the check running then has ended. A check of the
// same account asked for while that one runs (the scheduler's tick) is that one: no "Allready
// Connected" for a check the user did not start.
#pragma once

#include "session/CheckSession.h"
#include "session/ImapCheck.h"
#include "session/ImapPush.h"
#include "session/SessionCheck.h"

#include <QObject>
#include <QTimer>

#include <memory>

class BoxesCheck;

// Where a start of the check goes: the POP3 check, the IMAP check, or push's poll.
enum class CheckRoute { Pop3, Imap, Push };

class MailCheck : public QObject {
    Q_OBJECT

public:
    // The checks as one check of a round (BoxesCheck) listen before anything else does: they hear
    // each report (a box, for one) before the window does.
    MailCheck(Winsock &pop3Socket, Winsock &imapSocket, Winsock &pushSocket, const Clock &clock,
              QObject *parent = nullptr);
    ~MailCheck() override;

    // ---- Requests ----
    void StartCheck(const CheckAccount &account);
    // Where StartCheck would send a check of the account now.
    CheckRoute RouteFor(const CheckAccount &account) const;
    void Butn_Check_Click(const CheckAccount &account); // starts a check only in "disconnect"
    void Butn_Cancel_Click();
    void SetLastCount(qint32 count);
    void GiveFirstValues();
    // The unload: a check still running is cut off without the quit command; push ends with
    // LOGOUT.
    void CloseConnections();
    // What the POP3 check takes beside the account (its choices, the ids seen at the last check);
    // the choice Push is push's.
    void SetChoices(const Choices &choices)
    {
        pop3_.SetChoices(choices);
        imap_.SetChoices(choices);
        SetPushAllowed(choices.push);
    }
    void SetSeenIds(SeenIdsFile *file)
    {
        pop3_.SetSeenIds(file);
        imap_.SetSeenIds(file);
    }
    // Whether a scheduled check of the account would log in sooner than its server allows (POP3).
    bool LoginHeld(const CheckAccount &account) const;
    // Push on or off; off, push ends and does not start again.
    void SetPushAllowed(bool allowed);
    // The account the fields show now: push of another account ends.
    void AccountShown(const CheckAccount &account);
    // The network watch's reports, for push.
    void NetworkOnline(bool online) { push_.SetOnline(online); }
    void NetworkResumed() { push_.Resumed(); }

    // ---- The session fields of the check that ran last ----
    QString SessionStateText() const;
    qint32 MsgCount() const;
    qint32 LastCount() const;
    // The account the check that ran last logged in with.
    const CheckAccount &Account() const;
    // Whether the reply line's last text is the program's own word on why the check ended.
    bool ReplyTellsWhy() const;
    // Both checks in "disconnect" (the check button starts a check only then).
    bool Disconnected() const;
    // "disconnect" with every socket closed: nothing of a check is left running.
    bool Idle() const;
    bool ImapActive() const { return imapActive_; }

    CheckSession &Pop3() { return pop3_; }
    ImapCheck &Imap() { return imap_; }
    ImapPush &Push() { return push_; }
    BoxesCheck &AsAccountCheck() { return *boxesCheck_; }

signals:
    void ShowStatus(const QString &text);
    void ShowReply(const QString &text);
    void ShowCount(const QString &countLine, const QString &time);
    void ShowBox(const QString &text, const QString &title);
    void CheckBegan();
    void CheckCounted(qint32 msgCount, qint32 lastCount);
    void AccountChecked(const CheckAccount &account, qint32 count);
    // A count push read, after its steps of a good count: mail push told (polled false), or the
    // answer to a check's poll. lastCount: the count it was compared with.
    void PushCounted(const CheckAccount &account, qint32 count, qint32 lastCount, bool polled);
    // A check's poll will not be answered: push's connection dropped or push ended. toLogin: a
    // login check of the account starts at once in its place.
    void PollLost(bool toLogin);

private:
    template <typename Check>
    void Forward(Check &check);
    void StartPushAfter(const CheckAccount &account);
    void OnPushCount(qint32 count, bool polled);
    void CheckPushAccount();
    void Start(const CheckAccount &account, bool pushed);

    CheckSession pop3_;
    ImapCheck imap_;
    ImapPush push_;
    SessionCheck pop3Check_{pop3_};
    SessionCheck imapCheck_{imap_};
    std::unique_ptr<BoxesCheck> boxesCheck_;
    bool imapActive_ = false;
    bool pushAllowed_ = true;
    QTimer pushedCheck_; // a check by UID that push asked for, waiting for the running check's end
    bool pushedCheckRuns_ = false; // the IMAP check running is one that push asked for
};

// The check of the window's boxes as one check of a round, and the status board's view of it:
// started (Start) or only followed (Follow) as the window starts it itself, it follows the POP3
// or the IMAP check the start goes to, or push's answer to its poll; a poll lost to a dropped
// connection is followed into the login check that takes its place.
class BoxesCheck final : public AccountCheck {
    Q_OBJECT

public:
    BoxesCheck(MailCheck &mail, SessionCheck &pop3, SessionCheck &imap);

    void Start(const CheckAccount &account, std::optional<qint32> knownCount) override;
    // Follows the check of the account that is about to start (MailCheck::StartCheck).
    void Follow(const CheckAccount &account);
    void Cancel() override { mail_.Butn_Cancel_Click(); }
    bool Busy() const override { return pollWaiting_ || pop3_.Busy() || imap_.Busy(); }
    // The account of the last start or follow.
    const CheckAccount &Account() const { return account_; }

private:
    void EndPoll(const CheckOutcome &outcome);

    MailCheck &mail_;
    SessionCheck &pop3_;
    SessionCheck &imap_;
    AccountCheck *current_ = nullptr;
    bool pollWaiting_ = false;
    CheckAccount account_;
};

// Whether a server text names an IMAP mailbox ("imap://", "imaps://", "imap+starttls://").
bool IsImapServer(const QString &server);

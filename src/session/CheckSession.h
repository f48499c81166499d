// One check of the mailbox, from the key press to the count line. The check takes the account as
// values and reports what the window is to show; it knows no widget.
//
// The road of one check, all of it in this folder:
//  1. The check button (Butn_Check_Click, only in "disconnect"), the schedule (CheckScheduler's
//     Timer1_Timer) or the window's load call StartCheck with the account the three fields hold.
//  2. StartCheck refuses with a box when the socket is not closed or a value is empty (or would
//     break a command line); otherwise it asks the socket to connect, enters "wait_connect",
//     shows "Waiting for Connection" and starts Timer2, whose 21st tick gives the attempt up.
//     For "pop3+starttls://" the connection is secured first: Winsock1_Connect leaves Timer2
//     running, an accepted greeting sends STLS ("stls"), its agreement starts TLS ("starttls")
//     and Winsock1_TlsStarted stops Timer2 and goes on with USER as below. A refused STLS, more
//     said in plain after the agreement, or a failed handshake end the check with a box of our
//     own and nothing else sent (EndBeforeTls).
//  3. Winsock1_Connect enters "connect" and stops Timer2. Each arrival goes through the
//     ReplyFramer; each whole reply is judged (Judge) and handed to the step of the state:
//     OnGreeting sends USER ("username"), OnUserReply sends pass ("password"),
//     OnPasswordReply sends stat ("stat"). Any refused reply ends in Refuse: "disconnect", a
//     box, then quit; whatever the server sends after that is read and dropped.
//  4. OnStatReply reads the count (digits only, or it is refused like a refused reply): the
//     count line and the time (ShowCount), both counts for the notification (CheckCounted),
//     LastCount takes MsgCount, quit, then the account for the history (AccountChecked).
//     A refusal of USER or PASS that gives its reason in a code (RFC 3206: [IN-USE],
//     [LOGIN-DELAY], [SYS/TEMP], [SYS/PERM]) has a box and status of its own (RefuseForReason);
//     a refusal as too soon holds the account's scheduled checks back (LoginPacing).
//  With the choice Pipelining, LogIn asks for the capability list first ("capa", once per account
//     and run); where it announces PIPELINING, USER, pass and stat go out in one write and the
//     framer hands their replies over one line at a time, each judged as in step 3. With the
//     choice ExactNewMail, OnStatReply asks for the unique-id list ("uidl") and ReportCount counts
//     as new what the ids seen at the last check (SeenIdsFile) did not hold.
//  5. The server closes (Winsock1_Close): "disconnect" again, the reply line emptied. A close or
//     a reset before the count was read ends the check with a status line naming the host; what
//     the server sent without a line end just before is judged first (EndConnection).
// Butn_Cancel_Click ends a check at any moment; ReplyTimer and QuitTimer end a dialogue whose
// server stops answering or never closes.
//
// The start's refusals, the countdown, the reply and quit limits, the boxes and what is held while
// one is open, the ends of a connection and the steps of a good count are the half of a check
// that the IMAP check shares (CheckDialogue); this class is the POP3 dialogue, and each of the
// requests and events below hands over to that half where the two protocols are alike.
//
// Every report is a signal, meant for a direct connection: the window writes the texts into its
// fields as they come, and ShowBox returns only when the user has closed the box, so the rest
// of the step (the quit after a refusal) runs after it. While a box is open the event
// loop runs inside it: what the socket reports meanwhile is not judged there, so at most one of
// the check's boxes is ever open. A reply that comes is held (the first one; more is dropped),
// a close or an error waits, and both are taken once the step that opened the box has finished
// (TakeHeld); after a refusal nothing is held at all.
#pragma once

#include "accounts/Choices.h"
#include "platform/Winsock.h"
#include "common/ReplyFramer.h"
#include "session/CheckDialogue.h"
#include "session/LoginPacing.h"
#include "session/Pop3Replies.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>

class Clock;
class SeenIdsFile;

// Where the POP3 session stands. StateText gives each its text ("disconnect", "wait_connect",
// "connect", "username", "password", "stat", "loggedon"; on a "pop3+starttls://" connection also
// "stls", STLS sent and its reply awaited, and "starttls", the TLS handshake running; with the
// choice Pipelining "capa", the capability list asked for before the login; with the choice
// ExactNewMail "uidl", the list of unique ids asked for after the count).
enum class CheckState {
    Disconnect,
    WaitConnect,
    Connect,
    Username,
    Password,
    Stat,
    LoggedOn,
    Stls,
    StartingTls,
    Capa,
    Uidl
};
QString StateText(CheckState state);

class CheckSession : public CheckDialogue {
    Q_OBJECT

public:
    CheckSession(Winsock &socket, const Clock &clock, QObject *parent = nullptr);

    // The reply limit (kReplyLimitMs) and the quit limit (kQuitLimitMs) are those of the shared
    // half (CheckDialogue), the same as the IMAP check's.
    Winsock &Winsock1;

    // ---- Requests ----
    void StartCheck(const CheckAccount &account) { Start(account); }
    void Butn_Check_Click(const CheckAccount &account); // starts a check only in "disconnect"
    void Butn_Cancel_Click() { Cancel(); }
    // The count of the account shown in the fields, when the completion loads it from the
    // history; compared with the next statistics reply.
    void SetLastCount(qint32 count) { lastCount_ = count; }
    // The session fields' first values, at the window's load.
    void GiveFirstValues() { FirstValues(); }
    // The reply limit (kReplyLimitMs unless changed), for tests that need it short.
    void SetReplyLimit(int milliseconds) { replyTimer_.setInterval(milliseconds); }

    // The choices that change the dialogue (Pipelining, ExactNewMail), taken at the next check.
    void SetChoices(const Choices &choices) { choices_ = choices; }
    // Where the ids seen at the last check are kept: with the choice ExactNewMail and a server that
    // lists them (UIDL), new mail is what was not there at the last check. Without a file, or with
    // a server that refuses UIDL, the counts are compared.
    void SetSeenIds(SeenIdsFile *file) { seenIds_ = file; }
    // Whether the account's server announced PIPELINING at an earlier check of this run: the
    // next check with the choice on then sends the login and STAT together without asking.
    bool KnownToPipeline(const CheckAccount &account) const;

    // Whether a scheduled check of the account would log in sooner than its server allows
    // (LoginPacing); the user's own check is never held.
    bool LoginHeld(const CheckAccount &account) const;
    const LoginPacing &Pacing() const { return pacing_; }

    // ---- The session fields, read-only ----
    CheckState SessionState() const { return state_; }
    // The account of the check running now, or of the last one.
    const CheckAccount &Account() const { return account_; }
    QString SessionStateText() const { return StateText(state_); }
    qint32 MsgCount() const { return msgCount_; }
    qint32 LastCount() const { return lastCount_; }
    double ConnectTimeout() const { return connectTimeout_; }
    double SecondsLeft() const { return secondsLeft_; }
    // Timer2 ticks once a second while the connection is awaited. ReplyTimer and QuitTimer
    // are single-shot limits of the dialogue once connected: no reply for the reply limit gives
    // the check up; no close within kQuitLimitMs after the quit command closes the connection.
    const QTimer &Timer2() const { return timer2_; }
    const QTimer &ReplyTimer() const { return replyTimer_; }
    const QTimer &QuitTimer() const { return quitTimer_; }
    // What has arrived of a reply that is not complete yet.
    const ReplyFramer &Replies() const { return framer_; }

    // ---- The events; public so that tests can raise a tick at once ----
    void Timer2_Timer() { CountDown(); }
    void ReplyTimer_Timer() { ReplyLimitPassed(); }
    void QuitTimer_Timer() { QuitLimitPassed(); }
    void Winsock1_Connect() { Connected(); }
    void Winsock1_Close() { Closed(); }
    void Winsock1_Error(qint16 number, const QString &description) { Failed(number, description); }
    void Winsock1_SendComplete();
    void Winsock1_DataArrival(qint32 bytesTotal);
    void Winsock1_TlsStarted();

    // Whether the reply line's last text is the program's own word on why the check ended (the
    // socket's error, a connection or a reply that timed out) rather than the server's words, the
    // countdown or nothing: what a report of the check without a window may show as its reason.
    bool ReplyTellsWhy() const { return replyTellsWhy_; }

private:
    // What the dialogue's shared half asks of the POP3 one.
    void EnterStage(Stage stage) override;
    bool Disconnected() const override { return state_ == CheckState::Disconnect; }
    void ForgetConnection() override;
    void EndConnection(const QString &replyLine) override;
    void JudgeHeld(const ReplyFramer::Reply &reply) override { Judge(reply.bytes); }
    QString SendQuitCommand() override;
    bool SettingUpTls() const override { return state_ == CheckState::StartingTls; }
    QString TlsFailedText() const override;
    void ShowJudgedReply() override;

    void SetState(CheckState state);
    void Judge(const QByteArray &bytes);
    QByteArray Send(const QString &command);
    void OnGreeting(bool accepted);
    void LogIn();
    void SendUser();
    void SendCapa();
    void OnCapaLine(bool accepted, const QByteArray &line);
    void SendPipelinedLogin();
    void OnStlsReply(const QByteArray &reply);
    void OnUserReply(bool accepted, const QString &reply);
    void OnPasswordReply(bool accepted, const QString &reply);
    bool RefuseForReason(const QString &reply);
    void OnStatReply(bool accepted, const QString &reply);
    void OnUidlLine(bool accepted, const QByteArray &line);
    void ReportCount(std::optional<qint32> newMessages);
    void OnReplyOutsideDialogue(bool accepted);

    LoginPacing pacing_;
    Choices choices_;
    QHash<QString, bool> pipelines_;  // per account: whether its server announced PIPELINING
    bool pipelined_ = false;          // this connection's login went out in one write
    std::optional<QByteArrayList> listing_; // the lines of a multi-line reply being read
    bool listingUnderstood_ = true;
    SeenIdsFile *seenIds_ = nullptr;

    CheckState state_ = CheckState::Disconnect;
    qint32 statCount_ = 0; // the count of the statistics reply, until it is reported
    std::optional<QString> judgedReply_; // the reply being judged, not on the reply line yet
    qsizetype repliesAfterThis_ = 0;     // replies of the same arrival still to be judged after it
};

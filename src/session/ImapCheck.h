// One check of an IMAP mailbox ("imap://", "imaps://", "imap+starttls://"), from StartCheck to
// the count line: the same requests and the same reports as the POP3 check (CheckSession), so
// that the window shows an IMAP check in the same fields with the same texts.
//
// The road of one check:
//  1. StartCheck refuses as the POP3 check does ("Allready Connected", the empty fields, a line
//     break in the user name or password); otherwise it connects, enters "wait_connect" and
//     starts Timer2, whose 21st tick gives the attempt up ("Connect Failed!").
//  2. Winsock1_Connect enters "connect": the greeting is awaited. "* OK" goes on, "* PREAUTH"
//     skips the login, anything else is a refused greeting ("Couldn't Connect").
//  3. The capabilities come with the greeting or are asked for (CAPABILITY, "capability"). On
//     "imap+starttls://" the connection is secured first: STARTTLS ("starttls"), the handshake
//     ("tls"), the capabilities asked for again; nothing else goes out before TLS is up, and a
//     server without STARTTLS, a refusal or more said in plain after the agreement end the check
//     with a box of our own (EndBeforeTls).
//  4. LOGIN ("login") with quoted strings, or literals where quotes cannot hold the text; where
//     the server announces LOGINDISABLED, AUTHENTICATE PLAIN if it offers it, else a box. A
//     refusal shows "Bad Password for " and the user name.
//  5. STATUS INBOX (MESSAGES) ("status"): the count of the INBOX is MsgCount, and then the steps
//     of a good count as for POP3 (ShowCount, CheckCounted, LastCount, the quit, AccountChecked).
//     The quit is LOGOUT ("loggedon"); the server closes (Winsock1_Close). A refusal whose code
//     (RFC 5530) says why is told in the server's words, as a refused login's.
//  6. With the choice ExactNewMail, STATUS asks for UIDNEXT and UIDVALIDITY too, and new mail is
//     what arrived since the last check (the mark the ids file keeps, SeenIdsFile::ImapMark):
//     where STATUS alone cannot tell it, EXAMINE INBOX and UID SEARCH go out together ("search")
//     and the UIDs that arrived since are counted (OnSearchReply).
// The start's refusals, the countdown, the reply and quit limits, the boxes and what is held
// meanwhile, the ends of a connection and the steps of a good count are the half this check shares
// with the POP3 check (CheckDialogue); this class is the IMAP dialogue.
// The reply limit runs from each command: untagged replies do not hold it off, so a server that
// talks without ever answering is given up after it. While a box is open, what arrives is held
// (a few replies at most) and taken once it has closed, so at most one box is open at a time.
#pragma once

#include "common/ReplyFramer.h"
#include "platform/Winsock.h"
#include "session/CheckDialogue.h"
#include "session/CheckSession.h"
#include "session/ImapReply.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>

class Clock;
class SeenIdsFile;

enum class ImapState { Disconnect, WaitConnect, Connect, Capability, StartTls, StartingTls, Login, Status, Search, LoggedOn };
QString ImapStateText(ImapState state);

class ImapCheck : public CheckDialogue {
    Q_OBJECT

public:
    ImapCheck(Winsock &socket, const Clock &clock, QObject *parent = nullptr);

    // The reply limit (kReplyLimitMs) and the quit limit (kQuitLimitMs) are those of the shared
    // half (CheckDialogue), the same as the POP3 check's.
    // The most replies held while a box is open; a server that says more meanwhile is not heard.
    static constexpr int kHeldReplies = 16;

    Winsock &Winsock1;

    // ---- Requests, as for the POP3 check ----
    void StartCheck(const CheckAccount &account) { Start(account); }
    void Butn_Check_Click(const CheckAccount &account);
    void Butn_Cancel_Click() { Cancel(); }
    void SetLastCount(qint32 count) { lastCount_ = count; }
    void GiveFirstValues() { FirstValues(); }
    void SetReplyLimit(int milliseconds) { replyTimer_.setInterval(milliseconds); }
    // The choice ExactNewMail, taken at the next check, and where the mark of each mailbox is
    // kept between checks. Without a file, or with a server whose STATUS leaves out UIDNEXT or
    // UIDVALIDITY, the counts are compared.
    void SetChoices(const Choices &choices) { exactNewMail_ = choices.exactNewMail; }
    void SetSeenIds(SeenIdsFile *file) { seenIds_ = file; }
    bool CountsByUid() const { return exactNewMail_ && seenIds_; }
    // A count that push has read for the account of the last good check: the steps of a good
    // count (count line, result, LastCount, the account for the history), without a connection.
    void TakePushedCount(const CheckAccount &account, qint32 count);

    // ---- The session fields ----
    ImapState SessionState() const { return state_; }
    QString SessionStateText() const { return ImapStateText(state_); }
    qint32 MsgCount() const { return msgCount_; }
    qint32 LastCount() const { return lastCount_; }
    // The account the last check (or push count) was for.
    const CheckAccount &Account() const { return account_; }
    // Whether the reply line's last text is the program's own word on why the check ended (the
    // socket's error, a reply or a connection that timed out), not the server's words.
    bool ReplyTellsWhy() const { return replyTellsWhy_; }
    double SecondsLeft() const { return secondsLeft_; }
    const QTimer &Timer2() const { return timer2_; }
    const QTimer &ReplyTimer() const { return replyTimer_; }
    const QTimer &QuitTimer() const { return quitTimer_; }
    // What the server said it can do, as last read on this check's connection (after the login
    // where it said it again): push needs IDLE.
    const QByteArrayList &Capabilities() const { return capabilities_; }
    // What has arrived of a reply that is not complete yet.
    const ReplyFramer &Replies() const { return framer_; }

    // ---- The events ----
    void Timer2_Timer() { CountDown(); }
    void ReplyTimer_Timer() { ReplyLimitPassed(); }
    void QuitTimer_Timer() { QuitLimitPassed(); }
    void Winsock1_Connect();
    void Winsock1_Close() { Closed(); }
    void Winsock1_Error(qint16 number, const QString &description) { Failed(number, description); }
    void Winsock1_DataArrival(qint32 bytesTotal);
    void Winsock1_TlsStarted();

private:
    // What the dialogue's shared half asks of the IMAP one.
    void EnterStage(Stage stage) override;
    bool Disconnected() const override { return state_ == ImapState::Disconnect; }
    void ForgetConnection() override;
    void EndConnection(const QString &replyLine) override;
    void JudgeHeld(const ReplyFramer::Reply &reply) override { Judge(reply); }
    QString SendQuitCommand() override;
    bool SettingUpTls() const override;
    QString TlsFailedText() const override;
    void DropDialogue() override;

    void SetState(ImapState state);
    void Judge(const ReplyFramer::Reply &bytes);
    void ShowServerLine(const QByteArray &bytes);
    QByteArray Send(const QByteArray &command);
    void TakeCapabilities(const ImapReply &reply);

    // Send a command and enter the state that awaits its end ...
    void SendCapability();
    void SendStartTls();
    void SendLogin();
    void SendStatus();
    // ... and the tagged end of each, judged in its state.
    void OnGreeting(const ImapReply &reply);
    void OnCapabilityReply(const ImapReply &reply);
    void OnStartTlsReply(const ImapReply &reply);
    void OnLoginReply(const ImapReply &reply);
    bool RefuseForReason(const ImapReply &reply);
    void OnStatusReply(const ImapReply &reply);
    bool RefuseStatusForReason(const ImapReply &reply);
    void CountByUid(qint32 count);
    void SendSearch(quint32 from);
    void OnSearchReply(const ImapReply &reply);
    void KeepMark();
    void EndCount(std::optional<qint32> newMessages);
    void OnLogoutReply(const ImapReply &reply);
    void AfterCapabilities();

    ImapState state_ = ImapState::Disconnect;

    bool tlsUp_ = false;        // "imap+starttls://": TLS is up on this connection
    bool byeSeen_ = false;      // the server said BYE: its close is to come
    bool moreInArrival_ = false; // the reply being judged is not the last of its arrival
    int nextTag_ = 1;
    QByteArray tag_;            // the tag of the command whose end is awaited
    QByteArrayList pieces_;     // the rest of a command, one piece for each continuation
    QByteArrayList capabilities_;
    bool hasCapabilities_ = false;
    std::optional<qint32> statusCount_; // the INBOX's count from the STATUS reply
    std::optional<quint32> statusUidNext_;
    std::optional<quint32> statusUidValidity_;
    bool exactNewMail_ = false;
    SeenIdsFile *seenIds_ = nullptr;
    bool byUid_ = false;                // this check's STATUS asked for the UIDs
    // The search for the UIDs that arrived since the last check: its range, the EXAMINE's tag and
    // UIDVALIDITY, and what was found.
    quint32 searchFrom_ = 0;
    QByteArray examineTag_;
    bool examined_ = false;
    std::optional<quint32> examineUidValidity_;
    qint32 foundNew_ = 0;
    bool foundRead_ = false;
    bool foundUnread_ = false;
};

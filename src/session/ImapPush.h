// The push connection of the current IMAP account: a connection of its own, apart from the
// checks', that logs in, EXAMINEs the INBOX and waits in IDLE, so that the server says at once
// when a message arrives. Its reports are counts only; MailCheck makes them check results.
//
// Its road: Start connects ("wait_connect"), reads the greeting and the capabilities (asking for
// them where the greeting has none), secures "imap+starttls://" with STARTTLS, logs in ("login"),
// EXAMINEs the INBOX ("examine": its EXISTS is the count) and sends IDLE ("idle"). In IDLE each
// EXISTS is reported (Exists); every kRenewMs the IDLE is ended (DONE) and begun anew, before
// the 30 minutes after which a server may drop an idle client. Poll, a check of the same account,
// ends the IDLE, asks NOOP ("noop") and reports the count (Polled) before going back to IDLE.
//
// A connection that drops is made again after 1, 2, 4 ... at most kLongestWaitMs; a login
// refused then ends push (Ended) without a word to the user. Stop ends it with LOGOUT.
// Commands have the checks' reply limit; IDLE has none.
#pragma once

#include "common/ReplyFramer.h"
#include "platform/Winsock.h"
#include "session/CheckSession.h"
#include "session/ImapReply.h"

#include <QObject>
#include <QTimer>

enum class PushState { Off, WaitConnect, Connect, Capability, StartTls, StartingTls, Login, Examine, Idle, Done, Noop, Waiting };
QString PushStateText(PushState state);

class ImapPush : public QObject {
    Q_OBJECT

public:
    static constexpr int kRenewMs = 29 * 60 * 1000;
    static constexpr int kFirstWaitMs = 1000;
    static constexpr int kLongestWaitMs = 300 * 1000;

    explicit ImapPush(Winsock &socket, QObject *parent = nullptr);

    // Starts push for the account (a connection of its own); one that runs is ended first.
    void Start(const CheckAccount &account);
    // Ends push: DONE and LOGOUT where connected, then the connection is closed; no reconnect.
    void Stop();
    // A check of the push account: DONE, NOOP, IDLE again; the count comes as Polled.
    void Poll();
    // The network went away (ends the connection with LOGOUT, and waits) or came back (connects
    // at once); after a wake, the connection is made again as soon as the network is there.
    void SetOnline(bool online);
    void Resumed();

    bool Running() const { return state_ != PushState::Off; } // connected, connecting or waiting to
    bool Up() const { return state_ == PushState::Idle; }      // in IDLE: a poll is answered at once
    const CheckAccount &Account() const { return account_; }
    PushState State() const { return state_; }
    QString StateText() const { return PushStateText(state_); }
    const QTimer &RenewTimer() const { return renewTimer_; }
    const QTimer &ReconnectTimer() const { return reconnectTimer_; }
    int NextWaitMs() const { return waitMs_; }

    // For tests: shorter limits than the real ones.
    void SetRenewInterval(int milliseconds) { renewTimer_.setInterval(milliseconds); }
    void SetReplyLimit(int milliseconds) { replyTimer_.setInterval(milliseconds); }
    void SetFirstWait(int milliseconds) { firstWaitMs_ = milliseconds; }

    Winsock &Winsock1;

signals:
    // IDLE is up.
    void Idling();
    // The server reported the INBOX's count: at EXAMINE and in IDLE (Exists, inIdle telling
    // which), and for a poll.
    void Exists(qint32 count, bool inIdle);
    void Polled(qint32 count);
    // Push has ended by itself: the login was refused on a reconnect.
    void Ended();
    // A poll was waiting when the connection dropped (dropped) or push was stopped: no Polled
    // comes for it.
    void PollLost(bool dropped);

private:
    void SetState(PushState state);
    void Connect();
    void Dropped();
    void Judge(const ReplyFramer::Reply &bytes);
    void Send(const QByteArray &command, bool limited = true);
    QByteArray Tag();
    void TakeCapabilities(const ImapReply &reply);

    void OnGreeting(const ImapReply &reply);
    void AfterCapabilities();
    void SendLogin();
    void SendExamine();
    void SendIdle();
    void OnTagged(const ImapReply &reply);

    void Winsock1_Connect();
    void Winsock1_TlsStarted();
    void Winsock1_DataArrival();
    void RenewTimer_Timer();
    void ReplyTimer_Timer();

    ReplyFramer framer_{ReplyFramer::Mode::Imap};
    CheckAccount account_;
    PushState state_ = PushState::Off;
    QTimer renewTimer_;
    QTimer replyTimer_;
    QTimer reconnectTimer_;
    int firstWaitMs_ = kFirstWaitMs;
    int waitMs_ = kFirstWaitMs;
    bool online_ = true;
    bool loggedInOnce_ = false; // a login of this push has succeeded: later refusals end push
    bool pollWaiting_ = false;  // a check's poll waits for its NOOP
    bool tlsUp_ = false;
    int nextTag_ = 1;
    QByteArray tag_;
    QByteArrayList pieces_;
    QByteArrayList capabilities_;
    bool hasCapabilities_ = false;
    qint32 exists_ = 0;
};

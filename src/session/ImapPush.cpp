// The push connection: login, EXAMINE, IDLE and its renewal, the poll of a check, and the way
// back after a dropped connection.
#include "session/ImapPush.h"

#include "common/Logging.h"

#include <algorithm>
#include <utility>

QString PushStateText(PushState state)
{
    switch (state) {
    case PushState::Off:
        return QStringLiteral("off");
    case PushState::WaitConnect:
        return QStringLiteral("wait_connect");
    case PushState::Connect:
        return QStringLiteral("connect");
    case PushState::Capability:
        return QStringLiteral("capability");
    case PushState::StartTls:
        return QStringLiteral("starttls");
    case PushState::StartingTls:
        return QStringLiteral("tls");
    case PushState::Login:
        return QStringLiteral("login");
    case PushState::Examine:
        return QStringLiteral("examine");
    case PushState::Idle:
        return QStringLiteral("idle");
    case PushState::Done:
        return QStringLiteral("done");
    case PushState::Noop:
        return QStringLiteral("noop");
    case PushState::Waiting:
        return QStringLiteral("waiting");
    }
    return {};
}

ImapPush::ImapPush(Winsock &socket, QObject *parent) : QObject(parent), Winsock1(socket)
{
    renewTimer_.setSingleShot(true);
    renewTimer_.setInterval(kRenewMs);
    replyTimer_.setSingleShot(true);
    replyTimer_.setInterval(CheckSession::kReplyLimitMs);
    reconnectTimer_.setSingleShot(true);
    connect(&renewTimer_, &QTimer::timeout, this, &ImapPush::RenewTimer_Timer);
    connect(&replyTimer_, &QTimer::timeout, this, &ImapPush::ReplyTimer_Timer);
    connect(&reconnectTimer_, &QTimer::timeout, this, &ImapPush::Connect);
    connect(&Winsock1, &Winsock::ConnectEvent, this, &ImapPush::Winsock1_Connect);
    connect(&Winsock1, &Winsock::TlsStarted, this, &ImapPush::Winsock1_TlsStarted);
    connect(&Winsock1, &Winsock::DataArrival, this, &ImapPush::Winsock1_DataArrival);
    connect(&Winsock1, &Winsock::CloseEvent, this, &ImapPush::Dropped);
    connect(&Winsock1, &Winsock::ErrorEvent, this, &ImapPush::Dropped);
}

// The one place the state changes.
void ImapPush::SetState(PushState state)
{
    qCDebug(lcSession).noquote().nospace() << "push " << Winsock1.RemoteHost() << ": " << PushStateText(state_)
                                           << " -> " << PushStateText(state);
    state_ = state;
}

void ImapPush::Start(const CheckAccount &account)
{
    Stop();
    account_ = account;
    loggedInOnce_ = false;
    waitMs_ = firstWaitMs_;
    Connect();
}

void ImapPush::Stop()
{
    reconnectTimer_.stop();
    renewTimer_.stop();
    replyTimer_.stop();
    const bool polling = std::exchange(pollWaiting_, false);
    if (Winsock1.State() == Winsock::Connected) {
        // What was written before the close still goes out.
        if (state_ == PushState::Idle)
            Winsock1.SendData("DONE\r\n");
        if (state_ != PushState::StartTls && state_ != PushState::StartingTls)
            Winsock1.SendData(Tag() + " LOGOUT\r\n");
    }
    Winsock1.Close();
    framer_.Clear();
    SetState(PushState::Off);
    if (polling)
        emit PollLost(false);
}

void ImapPush::Connect()
{
    if (!online_) {
        SetState(PushState::Waiting); // SetOnline(true) connects
        return;
    }
    Winsock1.Close();
    framer_.Clear();
    pieces_.clear();
    capabilities_.clear();
    hasCapabilities_ = false;
    tlsUp_ = false;
    nextTag_ = 1;
    tag_.clear();
    Winsock1.SetRemoteHost(account_.server);
    Winsock1.Connect();
    SetState(PushState::WaitConnect);
    replyTimer_.start(); // the connection, too, is given the reply limit
}

// The connection ended, or could not be made: made again after a wait that doubles each time.
void ImapPush::Dropped()
{
    if (state_ == PushState::Off || state_ == PushState::Waiting)
        return;
    replyTimer_.stop();
    renewTimer_.stop();
    Winsock1.Close();
    framer_.Clear();
    SetState(PushState::Waiting);
    reconnectTimer_.start(waitMs_);
    waitMs_ = std::min(waitMs_ * 2, kLongestWaitMs);
    if (std::exchange(pollWaiting_, false))
        emit PollLost(true);
}

void ImapPush::SetOnline(bool online)
{
    online_ = online;
    if (state_ == PushState::Off)
        return;
    if (!online) {
        const CheckAccount account = account_;
        const bool loggedIn = loggedInOnce_;
        Stop();
        account_ = account;
        loggedInOnce_ = loggedIn;
        SetState(PushState::Waiting); // held until the network is back
        return;
    }
    if (state_ == PushState::Waiting) {
        reconnectTimer_.stop();
        waitMs_ = firstWaitMs_;
        Connect();
    }
}

void ImapPush::Resumed()
{
    if (state_ == PushState::Off)
        return;
    // The connection of before the sleep is most likely dead without either side knowing.
    const CheckAccount account = account_;
    const bool loggedIn = loggedInOnce_;
    Stop();
    account_ = account;
    loggedInOnce_ = loggedIn;
    waitMs_ = firstWaitMs_;
    Connect();
}

void ImapPush::Poll()
{
    if (state_ != PushState::Idle)
        return;
    pollWaiting_ = true;
    renewTimer_.stop();
    SetState(PushState::Done);
    Send("DONE\r\n");
}

QByteArray ImapPush::Tag()
{
    tag_ = 'p' + QByteArray::number(nextTag_++);
    return tag_;
}

void ImapPush::Send(const QByteArray &command, bool limited)
{
    Winsock1.SendData(command);
    if (limited)
        replyTimer_.start();
    else
        replyTimer_.stop();
}

void ImapPush::Winsock1_Connect()
{
    if (state_ != PushState::WaitConnect)
        return;
    SetState(PushState::Connect);
    replyTimer_.start();
}

void ImapPush::Winsock1_TlsStarted()
{
    if (state_ != PushState::StartingTls)
        return;
    tlsUp_ = true;
    capabilities_.clear();
    hasCapabilities_ = false;
    SetState(PushState::Capability);
    Send(Tag() + " CAPABILITY\r\n");
}

void ImapPush::Winsock1_DataArrival()
{
    const QByteArray bytes = Winsock1.GetData();
    if (state_ == PushState::Off || state_ == PushState::Waiting || state_ == PushState::WaitConnect)
        return;
    const QList<ReplyFramer::Reply> replies = framer_.Take(bytes);
    for (qsizetype i = 0; i < replies.size(); ++i) {
        if (state_ == PushState::StartingTls || state_ == PushState::Off || state_ == PushState::Waiting)
            break; // nothing said in plain after the agreement is heard (the socket ends it)
        Judge(replies[i]);
    }
}

void ImapPush::TakeCapabilities(const ImapReply &reply)
{
    if (!reply.hasCapabilities)
        return;
    capabilities_ = reply.capabilities;
    hasCapabilities_ = true;
}

void ImapPush::Judge(const ReplyFramer::Reply &bytes)
{
    const ImapReply reply = ParseImapReply(bytes.bytes, bytes.cut);
    if (state_ == PushState::Connect) {
        OnGreeting(reply);
        return;
    }
    switch (reply.kind) {
    case ImapReply::Kind::Unreadable:
        return;
    case ImapReply::Kind::Continuation:
        if (state_ == PushState::Login && !pieces_.isEmpty()) {
            Send(pieces_.takeFirst());
        } else if (state_ == PushState::Idle && !renewTimer_.isActive()) {
            // "+ idling": IDLE is up; no reply limit while it lasts, only its renewal.
            replyTimer_.stop();
            renewTimer_.start();
            waitMs_ = firstWaitMs_;
            emit Idling();
        }
        return;
    case ImapReply::Kind::Untagged:
        TakeCapabilities(reply);
        if (reply.exists) {
            exists_ = *reply.exists;
            if (state_ == PushState::Idle)
                emit Exists(exists_, true);
        }
        if (reply.status == ImapReply::Status::Bye)
            Dropped();
        return;
    case ImapReply::Kind::Tagged:
        if (reply.tag == tag_)
            OnTagged(reply);
        return;
    }
}

void ImapPush::OnGreeting(const ImapReply &reply)
{
    if (reply.kind != ImapReply::Kind::Untagged || reply.status != ImapReply::Status::Ok) {
        Dropped();
        return;
    }
    TakeCapabilities(reply);
    if (!hasCapabilities_) {
        SetState(PushState::Capability);
        Send(Tag() + " CAPABILITY\r\n");
        return;
    }
    AfterCapabilities();
}

void ImapPush::AfterCapabilities()
{
    if (Winsock1.WantsStartTls() && !tlsUp_) {
        if (!capabilities_.contains("STARTTLS")) {
            emit Ended();
            Stop();
            return;
        }
        SetState(PushState::StartTls);
        Send(Tag() + " STARTTLS\r\n");
        return;
    }
    SendLogin();
}

void ImapPush::SendLogin()
{
    const ImapLogin login = MakeImapLogin(account_.userName.toUtf8(), account_.password.toUtf8(), capabilities_);
    if (!login.possible) {
        emit Ended();
        Stop();
        return;
    }
    SetState(PushState::Login);
    Send(Tag() + ' ' + login.first);
    pieces_ = login.rest;
}

void ImapPush::SendExamine()
{
    SetState(PushState::Examine);
    Send(Tag() + " EXAMINE INBOX\r\n");
}

void ImapPush::SendIdle()
{
    SetState(PushState::Idle);
    Send(Tag() + " IDLE\r\n");
}

// The end of the command sent, in the state that sent it.
void ImapPush::OnTagged(const ImapReply &reply)
{
    const bool ok = reply.status == ImapReply::Status::Ok;
    TakeCapabilities(reply);
    switch (state_) {
    case PushState::Capability:
        if (!ok) {
            Dropped();
            return;
        }
        AfterCapabilities();
        return;
    case PushState::StartTls:
        if (!ok || framer_.Pending() > 0) {
            emit Ended();
            Stop();
            return;
        }
        SetState(PushState::StartingTls);
        replyTimer_.start();
        Winsock1.StartTls();
        return;
    case PushState::Login:
        if (!ok) {
            // A password that worked a moment ago is refused: push ends, without a box; the
            // next check says what is wrong.
            emit Ended();
            Stop();
            return;
        }
        loggedInOnce_ = true;
        SendExamine();
        return;
    case PushState::Examine:
        if (!ok) {
            Dropped();
            return;
        }
        emit Exists(exists_, false); // mail that came while the connection was away
        if (state_ == PushState::Examine)
            SendIdle();
        return;
    case PushState::Idle:
        // The server ended the IDLE itself: begun anew.
        SendIdle();
        return;
    case PushState::Done:
        if (pollWaiting_) {
            SetState(PushState::Noop);
            Send(Tag() + " NOOP\r\n");
            return;
        }
        SendIdle();
        return;
    case PushState::Noop:
        pollWaiting_ = false;
        emit Polled(exists_);
        if (state_ == PushState::Noop)
            SendIdle();
        return;
    case PushState::Off:
    case PushState::WaitConnect:
    case PushState::Connect:
    case PushState::StartingTls:
    case PushState::Waiting:
        return;
    }
}

void ImapPush::RenewTimer_Timer()
{
    if (state_ != PushState::Idle)
        return;
    SetState(PushState::Done);
    Send("DONE\r\n");
}

void ImapPush::ReplyTimer_Timer()
{
    qCDebug(lcSession).noquote() << "push" << Winsock1.RemoteHost() << ": no reply in" << PushStateText(state_);
    Dropped();
}

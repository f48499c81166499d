// One check of the mailbox: the POP3 dialogue on the replies, from the greeting to the count.
// The start, the connection timeout, the cancel and the limits of a dialogue that stalls are the
// half the IMAP check shares (CheckDialogue).
#include "session/CheckSession.h"

#include "common/LineEnd.h"
#include "common/Logging.h"
#include "common/NumberText.h"
#include "common/WildcardMatch.h"
#include "platform/Clock.h"

#include <utility>

namespace {

// The ends of a "pop3+starttls://" check before TLS is up: nothing more goes to the server.
const QString kStlsRefused = QStringLiteral(
    "The server refused to secure the connection (STLS), so Quenby sent nothing more and did not log in.");
const QString kMoreInPlain = QStringLiteral(
    "The server sent more than its agreement to STLS before the connection was secured, so Quenby ended "
    "the connection without logging in.");
// A multi-line reply (the capability list) longer than this is not one we understand.
constexpr qsizetype kMostListingLines = 1000;
// A mailbox of more messages than this is counted without its ids (a million ids would take some
// 70 MB to hold and to keep).
constexpr qint32 kMostUniqueIds = 1000000;

const QString kTlsFailed = QStringLiteral("The connection could not be secured (STLS), so Quenby did not log in:");

// The states in which the connection is on its way or made, the count not read yet, and no
// refusal shown. A "pop3s://" connection ends while it is on its way when the server closes or
// resets it in the TLS handshake.
bool AwaitingCount(CheckState state)
{
    return state == CheckState::WaitConnect || state == CheckState::Connect || state == CheckState::Stls || state == CheckState::StartingTls ||
           state == CheckState::Capa || state == CheckState::Uidl || state == CheckState::Username || state == CheckState::Password || state == CheckState::Stat;
}

// The count of a statistics reply stands from its fifth character ("+OK" and its blank before it)
// to the next blank or the line end.
QStringView CountField(const QString &reply)
{
    const QStringView rest = QStringView(reply).mid(4);
    qsizetype end = 0;
    while (end < rest.size() && rest[end] != u' ' && rest[end] != u'\r' && rest[end] != u'\n')
        ++end;
    return rest.first(end);
}

} // namespace

QString StateText(CheckState state)
{
    switch (state) {
    case CheckState::Disconnect:
        return QStringLiteral("disconnect");
    case CheckState::WaitConnect:
        return QStringLiteral("wait_connect");
    case CheckState::Connect:
        return QStringLiteral("connect");
    case CheckState::Username:
        return QStringLiteral("username");
    case CheckState::Password:
        return QStringLiteral("password");
    case CheckState::Stat:
        return QStringLiteral("stat");
    case CheckState::LoggedOn:
        return QStringLiteral("loggedon");
    case CheckState::Stls:
        return QStringLiteral("stls");
    case CheckState::StartingTls:
        return QStringLiteral("starttls");
    case CheckState::Capa:
        return QStringLiteral("capa");
    case CheckState::Uidl:
        return QStringLiteral("uidl");
    }
    return {};
}

// The timers, the socket's close and its errors go to the dialogue's shared half.
CheckSession::CheckSession(Winsock &socket, const Clock &clock, QObject *parent)
    : CheckDialogue(socket, clock, ReplyFramer::Mode::Arrival, 1, parent), Winsock1(socket)
{
    connect(&Winsock1, &Winsock::ConnectEvent, this, &CheckSession::Winsock1_Connect);
    connect(&Winsock1, &Winsock::SendComplete, this, &CheckSession::Winsock1_SendComplete);
    connect(&Winsock1, &Winsock::DataArrival, this, &CheckSession::Winsock1_DataArrival);
    connect(&Winsock1, &Winsock::TlsStarted, this, &CheckSession::Winsock1_TlsStarted);
}

// The one place the state changes.
void CheckSession::SetState(CheckState state)
{
    qCDebug(lcSession).noquote().nospace() << Winsock1.RemoteHost() << ": " << StateText(state_) << " -> "
                                           << StateText(state);
    state_ = state;
}

void CheckSession::EnterStage(Stage stage)
{
    switch (stage) {
    case Stage::Disconnect:
        SetState(CheckState::Disconnect);
        break;
    case Stage::WaitConnect:
        SetState(CheckState::WaitConnect);
        break;
    case Stage::Connect:
        SetState(CheckState::Connect);
        break;
    }
}

// ---- Starting a check -------------------------------------------------------------------------

void CheckSession::Butn_Check_Click(const CheckAccount &account)
{
    if (state_ == CheckState::Disconnect)
        StartCheck(account);
}

// ---- The socket's events ----------------------------------------------------------------------

void CheckSession::Winsock1_TlsStarted()
{
    if (state_ != CheckState::StartingTls)
        return;
    timer2_.stop();
    replyTimer_.start();
    LogIn();
}

// The server closed the connection, or it broke off. What came without a line end just before
// is the server's last reply and is judged first; when the count was not read and no refusal was
// shown, the status line says that the check ended unfinished.
void CheckSession::EndConnection(const QString &replyLine)
{
    if (state_ != CheckState::Disconnect) {
        const QByteArray last = framer_.TakeUnfinished();
        if (!last.isEmpty())
            Judge(last);
    }
    const bool unfinished = AwaitingCount(state_);
    // A login in one write that did not get to the count: the next check asks the server again.
    if (unfinished && pipelined_)
        pipelines_.remove(LoginPacing::Key(account_.server, account_.userName));
    Ended(replyLine, unfinished);
}

// The socket is closed, or about to connect afresh: nothing of the connection before is kept.
void CheckSession::ForgetConnection()
{
    ForgetDialogue();
    pipelined_ = false;
    listing_.reset();
    framer_.SetMode(ReplyFramer::Mode::Arrival);
}

void CheckSession::Winsock1_SendComplete() {}

// ---- The POP3 dialogue ------------------------------------------------------------------------

void CheckSession::Winsock1_DataArrival(qint32)
{
    const QByteArray bytes = Winsock1.GetData();
    // After a refusal the state is "disconnect" while the server may go on talking: what it sends
    // is read and dropped, never judged.
    if (state_ == CheckState::Disconnect)
        return;
    const QByteArrayList replies = framer_.Feed(bytes);
    if (replies.isEmpty())
        return;
    if (replyTimer_.isActive())
        replyTimer_.start(); // the server is still talking: the limit counts from this reply
    if (boxesOpen_ > 0) {
        // The answer to the last command waits for the box; a server that says more out of
        // turn is not listened to.
        Hold({replies.first()});
        return;
    }
    for (qsizetype i = 0; i < replies.size(); ++i) {
        if (state_ == CheckState::Disconnect)
            break; // refused: the rest is dropped
        repliesAfterThis_ = replies.size() - 1 - i;
        Judge(replies[i]);
    }
    repliesAfterThis_ = 0;
    TakeHeld();
}

// One reply, judged in the state it answers; one step per state. The reply line shows it once
// the step's command has gone out (or before a box, or before the count line), so that the
// server does not wait for the window.
void CheckSession::Judge(const QByteArray &bytes)
{
    const QString reply = QString::fromUtf8(bytes);
    judgedReply_ = reply;
    // A negative answer is a refusal whatever it quotes further on.
    const bool accepted = !reply.startsWith(QLatin1String("-ERR")) && WildcardMatch(reply, u"*+OK*");

    switch (state_) {
    case CheckState::Connect:
        OnGreeting(accepted);
        break;
    case CheckState::Username:
        OnUserReply(accepted, reply);
        break;
    case CheckState::Password:
        OnPasswordReply(accepted, reply);
        break;
    case CheckState::Stat:
        OnStatReply(accepted, reply);
        break;
    case CheckState::Stls:
        OnStlsReply(bytes);
        break;
    case CheckState::Capa:
        OnCapaLine(accepted, bytes);
        break;
    case CheckState::Uidl:
        OnUidlLine(accepted, bytes);
        break;
    case CheckState::StartingTls: // not reached: the socket hands nothing over while the handshake runs
        break;
    case CheckState::Disconnect: // not reached: Winsock1_DataArrival drops what comes then
    case CheckState::WaitConnect:
    case CheckState::LoggedOn:
        OnReplyOutsideDialogue(accepted);
        break;
    }
    ShowJudgedReply();
}

void CheckSession::ShowJudgedReply()
{
    if (judgedReply_)
        ShowReplyLine(*std::exchange(judgedReply_, std::nullopt), false);
}

void CheckSession::OnGreeting(bool accepted)
{
    if (!accepted) {
        Refuse(QStringLiteral("Couldn't Connect"), QStringLiteral("Couldn't Connect"));
        return;
    }
    if (Winsock1.WantsStartTls()) {
        SetState(CheckState::Stls);
        const QByteArray sent = Send(QStringLiteral("STLS"));
        emit ShowStatus(QString::fromUtf8(sent));
        return;
    }
    LogIn();
}

// The greeting was accepted (and TLS is up where it was asked for). With the choice Pipelining the
// login goes out in one write where the server is known to take it, and the capability list is
// asked for first where that is not known yet; otherwise, and where the server does not announce
// it, the commands go one by one.
void CheckSession::LogIn()
{
    if (!choices_.pipelining) {
        SendUser();
        return;
    }
    const auto known = pipelines_.constFind(LoginPacing::Key(account_.server, account_.userName));
    if (known == pipelines_.cend())
        SendCapa();
    else if (*known)
        SendPipelinedLogin();
    else
        SendUser();
}

void CheckSession::SendCapa()
{
    SetState(CheckState::Capa);
    framer_.SetMode(ReplyFramer::Mode::Line);
    const QByteArray sent = Send(QStringLiteral("CAPA"));
    emit ShowStatus(QString::fromUtf8(sent));
}

// The capability list comes one line at a time: "+OK", the capabilities, ".". A refused CAPA
// (a server from before it) is a server without any: the login goes one command at a time.
void CheckSession::OnCapaLine(bool accepted, const QByteArray &line)
{
    const QString key = LoginPacing::Key(account_.server, account_.userName);
    if (!listing_) {
        if (!accepted || !line.startsWith("+OK")) {
            pipelines_[key] = false;
            framer_.SetMode(ReplyFramer::Mode::Arrival);
            SendUser();
            return;
        }
        listing_.emplace();
        return;
    }
    if (WithoutLineEnd(line) != ".") {
        judgedReply_.reset(); // the reply line keeps the list's first line
        if (listing_->size() >= kMostListingLines) {
            Refuse(QStringLiteral("Unknown Server Error, disconnecting"),
                   QStringLiteral("Couldn't understand server, disconnected"));
            return;
        }
        listing_->append(line);
        return;
    }
    const Capabilities capabilities = ReadCapabilities(*std::exchange(listing_, std::nullopt));
    pipelines_[key] = capabilities.pipelining;
    if (capabilities.loginDelaySeconds)
        pacing_.DelayAnnounced(key, *capabilities.loginDelaySeconds);
    if (capabilities.pipelining) {
        SendPipelinedLogin();
        return;
    }
    framer_.SetMode(ReplyFramer::Mode::Arrival);
    SendUser();
}

// USER, PASS and STAT in one write. Their replies are taken one line at a time and judged in
// order as if each command had waited for the one before: the status line moves on as each is
// accepted, and after a refusal nothing more is judged.
void CheckSession::SendPipelinedLogin()
{
    SetState(CheckState::Username);
    pipelined_ = true;
    framer_.SetMode(ReplyFramer::Mode::Line);
    const QByteArray user = (QStringLiteral("USER ") + account_.userName).toUtf8() + LineEnd;
    Winsock1.SendData(user + (QStringLiteral("pass ") + account_.password).toUtf8() + LineEnd + "stat" + LineEnd);
    ShowJudgedReply();
    emit ShowStatus(QString::fromUtf8(user));
}

void CheckSession::SendUser()
{
    SetState(CheckState::Username);
    const QByteArray sent = Send(QStringLiteral("USER ") + account_.userName);
    emit ShowStatus(QString::fromUtf8(sent));
}

// The answer to STLS is judged strictly: "+OK" at its start, and nothing after its line. What a
// server (or someone in between) sends in plain after agreeing would be taken as if it had come
// over TLS, so such a connection is ended instead.
void CheckSession::OnStlsReply(const QByteArray &reply)
{
    if (!reply.startsWith("+OK")) {
        EndBeforeTls(kStlsRefused, QStringLiteral("STLS Refused"));
        return;
    }
    // Alone also when the framer's bound cut the arrival right after the agreement: nothing kept
    // back in the framer, and no further reply handed over with it.
    const bool alone = reply.indexOf('\n') == reply.size() - 1 && framer_.Pending() == 0 && !framer_.Dropping() &&
                       repliesAfterThis_ == 0;
    if (!alone) {
        EndBeforeTls(kMoreInPlain, QStringLiteral("STLS Refused"));
        return;
    }
    if (Winsock1.State() != Winsock::Connected)
        return; // the server has closed: EndConnection follows
    SetState(CheckState::StartingTls);
    ShowJudgedReply();
    emit ShowStatus(QStringLiteral("Starting TLS"));
    Winsock1.StartTls();
}

void CheckSession::OnUserReply(bool accepted, const QString &reply)
{
    if (!accepted) {
        if (!RefuseForReason(reply))
            Refuse(QStringLiteral("Bad User Name"), QStringLiteral("Bad User Name"));
        return;
    }
    SetState(CheckState::Password);
    if (pipelined_)
        ShowJudgedReply();
    else
        Send(QStringLiteral("pass ") + account_.password);
    emit ShowStatus(QStringLiteral("pass ******"));
}

void CheckSession::OnPasswordReply(bool accepted, const QString &reply)
{
    if (!accepted) {
        if (RefuseForReason(reply))
            return;
        const QString message = QStringLiteral("Bad Password for ") + account_.userName;
        Refuse(message, message);
        return;
    }
    pacing_.LoggedIn(LoginPacing::Key(account_.server, account_.userName), clock_.MonotonicMs());
    SetState(CheckState::Stat);
    if (pipelined_) {
        ShowJudgedReply();
        emit ShowStatus(QStringLiteral("stat") + QLatin1String(LineEnd));
        return;
    }
    // STAT takes no argument; a blank before the line end makes a strict server refuse it.
    const QByteArray sent = Send(QStringLiteral("stat"));
    emit ShowStatus(QString::fromUtf8(sent));
}

void CheckSession::OnStatReply(bool accepted, const QString &reply)
{
    // A count that is not a whole number in digits ("+OK abc", "+OK -5 0", "+OK" alone) is not
    // understood: refused like a refused reply, so that neither count changes.
    const std::optional<qint32> count = accepted ? ParseCount(CountField(reply)) : std::nullopt;
    if (!count) {
        Refuse(QStringLiteral("Unknown Server Error, disconnecting"),
               QStringLiteral("Couldn't understand server, disconnected"));
        return;
    }
    statCount_ = *count;
    if (choices_.exactNewMail && seenIds_ && statCount_ <= kMostUniqueIds) {
        SetState(CheckState::Uidl);
        framer_.SetMode(ReplyFramer::Mode::Line);
        listing_.reset();
        listingUnderstood_ = true;
        const QByteArray sent = Send(QStringLiteral("UIDL"));
        emit ShowStatus(QString::fromUtf8(sent));
        return;
    }
    ReportCount(std::nullopt);
}

// The list of unique ids: "+OK", one line "n id" per message, ".". New mail is what was not there
// at the last check. A refused UIDL, a list that is not of that form or does not hold as many
// messages as the count, or an account never listed before is counted as without the choice.
void CheckSession::OnUidlLine(bool accepted, const QByteArray &line)
{
    if (!listing_) {
        if (!accepted || !line.startsWith("+OK")) {
            ReportCount(std::nullopt);
            return;
        }
        listing_.emplace();
        return;
    }
    judgedReply_.reset(); // the reply line keeps the list's first line
    if (WithoutLineEnd(line) != ".") {
        if (listing_->size() >= statCount_) {
            // More ids than messages: not a list we understand, and one that need not end.
            Refuse(QStringLiteral("Unknown Server Error, disconnecting"),
                   QStringLiteral("Couldn't understand server, disconnected"));
            return;
        }
        const std::optional<QByteArray> id = UniqueIdOfLine(line);
        if (id)
            listing_->append(*id);
        else
            listingUnderstood_ = false;
        return;
    }
    const QByteArrayList ids = *std::exchange(listing_, std::nullopt);
    if (!listingUnderstood_ || ids.size() != statCount_) {
        ReportCount(std::nullopt);
        return;
    }
    std::optional<qint32> newMessages;
    if (const std::optional<QSet<QByteArray>> seen = seenIds_->Seen(account_.server, account_.userName)) {
        newMessages = 0;
        for (const QByteArray &id : ids)
            if (!seen->contains(id))
                ++*newMessages;
    }
    QString why;
    if (!seenIds_->Keep(account_.server, account_.userName, ids, &why))
        qCWarning(lcSession).noquote() << "the ids seen could not be kept:" << why;
    ReportCount(newMessages);
}

// The count line, the notification, the history. newMessages is the number of messages not seen
// at the last check where the ids told it; otherwise the count is compared with LastCount.
void CheckSession::ReportCount(std::optional<qint32> newMessages)
{
    SetState(CheckState::LoggedOn);
    CountSteps(statCount_, newMessages);
    SendQuit();
    emit AccountChecked(account_, lastCount_);
}

// A refusal of the user name or the password that says why in its code (RFC 3206) is not the
// user's mistake: the box and the status line say what the server meant, and nothing blames the
// password. True when the reply carried such a code and the check has been ended.
bool CheckSession::RefuseForReason(const QString &reply)
{
    const QString host = Quoted(Winsock1.RemoteHost());
    const QString &user = account_.userName;
    switch (RefusalCodeOf(reply)) {
    case RefusalCode::None:
        return false;
    case RefusalCode::InUse:
        RefuseFor(ServerReason::InUse);
        return true;
    case RefusalCode::LoginDelay:
        pacing_.RefusedAsTooSoon(LoginPacing::Key(account_.server, user), clock_.MonotonicMs());
        Refuse(QStringLiteral("The server %1 asks to wait longer before the next login to the mailbox of %2, so it did "
                              "not let Quenby in now. The password was not refused; the scheduled checks of this "
                              "account wait a while before they try again.")
                   .arg(host, user),
               QStringLiteral("The server %1 asks to wait before the next login").arg(host));
        return true;
    case RefusalCode::SysTemp:
        RefuseFor(ServerReason::Temporary);
        return true;
    case RefusalCode::SysPerm:
        RefuseFor(ServerReason::Lasting);
        return true;
    }
    return false;
}

bool CheckSession::KnownToPipeline(const CheckAccount &account) const
{
    return pipelines_.value(LoginPacing::Key(account.server, account.userName), false);
}

bool CheckSession::LoginHeld(const CheckAccount &account) const
{
    return pacing_.Held(LoginPacing::Key(account.server, account.userName), clock_.MonotonicMs());
}

void CheckSession::OnReplyOutsideDialogue(bool accepted)
{
    // The server's answer to the quit command, or a reply nobody asked for.
    if (!accepted) {
        const QString message = QStringLiteral("Couldn't Understand state or command");
        Refuse(message, message);
    }
}

QByteArray CheckSession::Send(const QString &command)
{
    const QByteArray line = command.toUtf8() + LineEnd;
    Winsock1.SendData(line);
    ShowJudgedReply();
    return line;
}

QString CheckSession::SendQuitCommand()
{
    Send(QStringLiteral("quit"));
    return QStringLiteral("QUIT");
}

QString CheckSession::TlsFailedText() const
{
    return kTlsFailed;
}

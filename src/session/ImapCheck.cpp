// One IMAP check: the dialogue on the replies, from the greeting to the count. The start, the
// timeout, the cancel and the limits of a dialogue that stalls are the half the POP3 check shares
// (CheckDialogue).
#include "session/ImapCheck.h"

#include "accounts/SeenIds.h"
#include "common/LineEnd.h"
#include "common/Logging.h"
#include "common/NumberText.h"
#include "platform/Clock.h"

#include <algorithm>
#include <utility>

namespace {

const QString kNoStartTls = QStringLiteral(
    "The server does not offer to secure the connection (STARTTLS), so Quenby sent nothing more and did not "
    "log in. Write imaps:// before the server name if it offers IMAP over TLS.");
const QString kStartTlsRefused = QStringLiteral(
    "The server refused to secure the connection (STARTTLS), so Quenby sent nothing more and did not log in.");
const QString kMoreInPlain = QStringLiteral(
    "The server sent more than its agreement to STARTTLS before the connection was secured, so Quenby ended "
    "the connection without logging in.");
const QString kPreauthInPlain = QStringLiteral(
    "The server logged in without a password before the connection could be secured (PREAUTH), so Quenby "
    "ended the connection.");
const QString kTlsFailed = QStringLiteral("The connection could not be secured (STARTTLS), so Quenby did not log in:");
const QString kLoginDisabled = QStringLiteral(
    "The server takes no password on a connection that is not encrypted (LOGINDISABLED), so Quenby did not "
    "send it. Write imaps:// or imap+starttls:// before the server name.");

// A tagged command: the tag is this connection's next.
QByteArray Tagged(int &nextTag, QByteArray &tag, const QByteArray &command)
{
    tag = 'a' + QByteArray::number(nextTag++);
    return tag + ' ' + command;
}

bool AwaitingCount(ImapState state)
{
    switch (state) {
    case ImapState::WaitConnect: // an "imaps://" connection closed by the server in the handshake
    case ImapState::Connect:
    case ImapState::Capability:
    case ImapState::StartTls:
    case ImapState::StartingTls:
    case ImapState::Login:
    case ImapState::Status:
    case ImapState::Search:
        return true;
    default:
        return false;
    }
}

} // namespace

QString ImapStateText(ImapState state)
{
    switch (state) {
    case ImapState::Disconnect:
        return QStringLiteral("disconnect");
    case ImapState::WaitConnect:
        return QStringLiteral("wait_connect");
    case ImapState::Connect:
        return QStringLiteral("connect");
    case ImapState::Capability:
        return QStringLiteral("capability");
    case ImapState::StartTls:
        return QStringLiteral("starttls");
    case ImapState::StartingTls:
        return QStringLiteral("tls");
    case ImapState::Login:
        return QStringLiteral("login");
    case ImapState::Status:
        return QStringLiteral("status");
    case ImapState::Search:
        return QStringLiteral("search");
    case ImapState::LoggedOn:
        return QStringLiteral("loggedon");
    }
    return {};
}

// The timers, the socket's close and its errors go to the dialogue's shared half.
ImapCheck::ImapCheck(Winsock &socket, const Clock &clock, QObject *parent)
    : CheckDialogue(socket, clock, ReplyFramer::Mode::Imap, kHeldReplies, parent), Winsock1(socket)
{
    connect(&Winsock1, &Winsock::ConnectEvent, this, &ImapCheck::Winsock1_Connect);
    connect(&Winsock1, &Winsock::DataArrival, this, &ImapCheck::Winsock1_DataArrival);
    connect(&Winsock1, &Winsock::TlsStarted, this, &ImapCheck::Winsock1_TlsStarted);
}

// The one place the state changes.
void ImapCheck::SetState(ImapState state)
{
    qCDebug(lcSession).noquote().nospace() << Winsock1.RemoteHost() << ": " << ImapStateText(state_) << " -> "
                                           << ImapStateText(state);
    state_ = state;
}

void ImapCheck::EnterStage(Stage stage)
{
    switch (stage) {
    case Stage::Disconnect:
        SetState(ImapState::Disconnect);
        break;
    case Stage::WaitConnect:
        SetState(ImapState::WaitConnect);
        break;
    case Stage::Connect:
        SetState(ImapState::Connect);
        break;
    }
}

// ---- Starting a check -------------------------------------------------------------------------

void ImapCheck::Butn_Check_Click(const CheckAccount &account)
{
    if (state_ == ImapState::Disconnect)
        StartCheck(account);
}

// Nothing of the connection before is kept.
void ImapCheck::ForgetConnection()
{
    ForgetDialogue();
    pieces_.clear();
    capabilities_.clear();
    hasCapabilities_ = false;
    statusCount_.reset();
    statusUidNext_.reset();
    statusUidValidity_.reset();
    examineTag_.clear();
    tag_.clear();
    nextTag_ = 1;
    tlsUp_ = false;
    byeSeen_ = false;
}

// ---- The socket's events ----------------------------------------------------------------------

void ImapCheck::Winsock1_Connect()
{
    if (state_ != ImapState::WaitConnect)
        return;
    Connected();
}

void ImapCheck::Winsock1_TlsStarted()
{
    if (state_ != ImapState::StartingTls)
        return;
    timer2_.stop();
    tlsUp_ = true;
    // What the server said it could do in plain may have been changed on the way: asked again.
    capabilities_.clear();
    hasCapabilities_ = false;
    SendCapability();
}

// The server closed the connection, or it broke off. When the count was not read and no refusal
// was shown, the status line says that the check ended unfinished.
void ImapCheck::EndConnection(const QString &replyLine)
{
    Ended(replyLine, AwaitingCount(state_));
}

void ImapCheck::Winsock1_DataArrival(qint32)
{
    const QByteArray bytes = Winsock1.GetData();
    if (state_ == ImapState::Disconnect)
        return; // after a refusal: read and dropped
    const QList<ReplyFramer::Reply> replies = framer_.Take(bytes);
    for (qsizetype i = 0; i < replies.size(); ++i) {
        if (state_ == ImapState::Disconnect)
            break;
        if (boxesOpen_ > 0 || !held_.isEmpty()) {
            Hold(replies[i]);
            continue;
        }
        moreInArrival_ = i + 1 < replies.size();
        Judge(replies[i]);
    }
    moreInArrival_ = false;
    TakeHeld();
}

// ---- The dialogue -----------------------------------------------------------------------------

// The reply line shows what the server said, never the password (a server may quote the command
// it refuses).
void ImapCheck::ShowServerLine(const QByteArray &bytes)
{
    QString line = QString::fromUtf8(bytes);
    if (!account_.password.isEmpty())
        line.replace(account_.password, QStringLiteral("******"));
    ShowReplyLine(line, false);
}

void ImapCheck::Judge(const ReplyFramer::Reply &bytes)
{
    const ImapReply reply = ParseImapReply(bytes.bytes, bytes.cut);
    ShowServerLine(bytes.bytes);
    if (state_ == ImapState::Connect) {
        OnGreeting(reply);
        return;
    }
    switch (reply.kind) {
    case ImapReply::Kind::Unreadable:
        return;
    case ImapReply::Kind::Continuation:
        if (!pieces_.isEmpty()) {
            Send(pieces_.takeFirst());
            replyTimer_.start();
        }
        return;
    case ImapReply::Kind::Untagged:
        if (reply.status == ImapReply::Status::Bye) {
            byeSeen_ = true; // the close follows; the check ends there
            return;
        }
        TakeCapabilities(reply);
        if (state_ == ImapState::Status && reply.isStatus && reply.mailbox.toUpper() == "INBOX" && reply.messages) {
            statusCount_ = reply.messages;
            statusUidNext_ = reply.uidNext;
            statusUidValidity_ = reply.uidValidity;
        }
        if (state_ == ImapState::Search) {
            if (reply.status == ImapReply::Status::Ok && reply.uidValidity && !examined_)
                examineUidValidity_ = reply.uidValidity;
            if (reply.isSearch && reply.foundRead) {
                foundRead_ = true;
                // Only the UIDs asked for: a server may say more than it was asked.
                for (const quint32 uid : reply.found)
                    if (uid >= searchFrom_ && uid < *statusUidNext_)
                        ++foundNew_;
            } else if (reply.isSearch) {
                foundUnread_ = true;
            }
        }
        return;
    case ImapReply::Kind::Tagged:
        break;
    }
    if (state_ == ImapState::Search && !examined_ && reply.tag == examineTag_) {
        examined_ = true;
        if (reply.status != ImapReply::Status::Ok)
            foundUnread_ = true; // the search that follows cannot find anything
        return;
    }
    if (reply.tag != tag_)
        return; // not the end of the command sent: nobody asked for it
    TakeCapabilities(reply);
    pieces_.clear();
    switch (state_) {
    case ImapState::Capability:
        OnCapabilityReply(reply);
        break;
    case ImapState::StartTls:
        OnStartTlsReply(reply);
        break;
    case ImapState::Login:
        OnLoginReply(reply);
        break;
    case ImapState::Status:
        OnStatusReply(reply);
        break;
    case ImapState::Search:
        OnSearchReply(reply);
        break;
    case ImapState::LoggedOn:
        OnLogoutReply(reply);
        break;
    case ImapState::Disconnect:
    case ImapState::WaitConnect:
    case ImapState::Connect:
    case ImapState::StartingTls:
        break;
    }
}

void ImapCheck::TakeCapabilities(const ImapReply &reply)
{
    if (!reply.hasCapabilities)
        return;
    capabilities_ = reply.capabilities;
    hasCapabilities_ = true;
}

QByteArray ImapCheck::Send(const QByteArray &command)
{
    Winsock1.SendData(command);
    return command;
}

void ImapCheck::OnGreeting(const ImapReply &reply)
{
    const bool ok = reply.kind == ImapReply::Kind::Untagged &&
                    (reply.status == ImapReply::Status::Ok || reply.status == ImapReply::Status::Preauth);
    if (!ok) {
        Refuse(QStringLiteral("Couldn't Connect"), QStringLiteral("Couldn't Connect"));
        return;
    }
    TakeCapabilities(reply);
    if (reply.status == ImapReply::Status::Preauth) {
        if (Winsock1.WantsStartTls()) {
            // Logged in already, in plain: STARTTLS cannot come any more.
            EndBeforeTls(kPreauthInPlain, QStringLiteral("STARTTLS Refused"));
            return;
        }
        SendStatus();
        return;
    }
    if (!hasCapabilities_) {
        SendCapability();
        return;
    }
    AfterCapabilities();
}

void ImapCheck::SendCapability()
{
    SetState(ImapState::Capability);
    const QByteArray sent = Send(Tagged(nextTag_, tag_, "CAPABILITY\r\n"));
    replyTimer_.start();
    emit ShowStatus(QString::fromUtf8(sent.sliced(tag_.size() + 1)));
}

void ImapCheck::OnCapabilityReply(const ImapReply &reply)
{
    if (reply.status != ImapReply::Status::Ok) {
        if (Winsock1.WantsStartTls() && !tlsUp_) {
            EndBeforeTls(kStartTlsRefused, QStringLiteral("STARTTLS Refused"));
            return;
        }
        Refuse(QStringLiteral("Couldn't Connect"), QStringLiteral("Couldn't Connect"));
        return;
    }
    AfterCapabilities();
}

// What comes once the capabilities are known: TLS first where it is asked for, then the login.
void ImapCheck::AfterCapabilities()
{
    if (Winsock1.WantsStartTls() && !tlsUp_) {
        if (!capabilities_.contains("STARTTLS")) {
            EndBeforeTls(kNoStartTls, QStringLiteral("STARTTLS Refused"));
            return;
        }
        SendStartTls();
        return;
    }
    SendLogin();
}

void ImapCheck::SendStartTls()
{
    SetState(ImapState::StartTls);
    const QByteArray sent = Send(Tagged(nextTag_, tag_, "STARTTLS\r\n"));
    replyTimer_.start();
    emit ShowStatus(QString::fromUtf8(sent.sliced(tag_.size() + 1)));
}

// The agreement is judged strictly: OK, and nothing after its line. What a server (or someone in
// between) sends in plain after agreeing would be taken as if it had come over TLS.
void ImapCheck::OnStartTlsReply(const ImapReply &reply)
{
    if (reply.status != ImapReply::Status::Ok) {
        EndBeforeTls(kStartTlsRefused, QStringLiteral("STARTTLS Refused"));
        return;
    }
    if (moreInArrival_ || framer_.Pending() > 0 || framer_.Dropping() || !held_.isEmpty()) {
        EndBeforeTls(kMoreInPlain, QStringLiteral("STARTTLS Refused"));
        return;
    }
    if (Winsock1.State() != Winsock::Connected)
        return; // the server has closed: EndConnection follows
    SetState(ImapState::StartingTls);
    replyTimer_.stop();
    emit ShowStatus(QStringLiteral("Starting TLS"));
    Winsock1.StartTls();
}

void ImapCheck::SendLogin()
{
    const ImapLogin login = MakeImapLogin(account_.userName.toUtf8(), account_.password.toUtf8(), capabilities_);
    if (!login.possible) {
        // Nothing is to be said any more on this connection but the quit.
        SetState(ImapState::Disconnect);
        replyTimer_.stop();
        framer_.Clear();
        Box(kLoginDisabled);
        emit ShowStatus(QStringLiteral("Password Not Sent"));
        SendQuit();
        return;
    }
    SetState(ImapState::Login);
    Send(Tagged(nextTag_, tag_, login.first));
    pieces_ = login.rest;
    replyTimer_.start();
    emit ShowStatus(login.authenticate ? QStringLiteral("AUTHENTICATE PLAIN ******")
                                       : QStringLiteral("LOGIN ") + account_.userName + QStringLiteral(" ******"));
}

void ImapCheck::OnLoginReply(const ImapReply &reply)
{
    if (reply.status != ImapReply::Status::Ok) {
        if (RefuseForReason(reply))
            return;
        const QString message = QStringLiteral("Bad Password for ") + account_.userName;
        Refuse(message, message);
        return;
    }
    SendStatus();
}

// A refusal whose response code (RFC 5530) says the server, not the password or the command,
// is why: the box and the status line say what the server meant, in the words the POP3 check has
// for the same reasons. [AUTHENTICATIONFAILED] and codes we do not know say no more than a plain
// refusal. True when the check has been ended so.
bool ImapCheck::RefuseForReason(const ImapReply &reply)
{
    if (reply.code == "INUSE") {
        RefuseFor(ServerReason::InUse);
        return true;
    }
    if (reply.code == "UNAVAILABLE" || reply.code == "LIMIT") {
        RefuseFor(ServerReason::Temporary);
        return true;
    }
    if (reply.code == "SERVERBUG" || reply.code == "CORRUPTION") {
        RefuseFor(ServerReason::Lasting);
        return true;
    }
    return false;
}

// A refused STATUS says why as a refused login does; [NOPERM], which only a command after the
// login can meet, says that the user may not read the INBOX.
bool ImapCheck::RefuseStatusForReason(const ImapReply &reply)
{
    if (reply.code == "NOPERM") {
        const QString host = Quoted(Winsock1.RemoteHost());
        Refuse(QStringLiteral("The server %1 does not let %2 read the INBOX, so Quenby could not count the mail. The "
                              "password was not refused; the server's administrator can give the access.")
                   .arg(host, account_.userName),
               QStringLiteral("No access to the INBOX on %1").arg(host));
        return true;
    }
    return RefuseForReason(reply);
}

void ImapCheck::SendStatus()
{
    SetState(ImapState::Status);
    statusCount_.reset();
    statusUidNext_.reset();
    statusUidValidity_.reset();
    // Without the choice the command is the count alone, as it has always been.
    byUid_ = CountsByUid();
    const QByteArray sent = Send(Tagged(nextTag_, tag_, byUid_ ? "STATUS INBOX (MESSAGES UIDNEXT UIDVALIDITY)\r\n"
                                                               : "STATUS INBOX (MESSAGES)\r\n"));
    replyTimer_.start();
    emit ShowStatus(QString::fromUtf8(sent.sliced(tag_.size() + 1)));
}

void ImapCheck::OnStatusReply(const ImapReply &reply)
{
    // A count only from the INBOX's STATUS reply before the command's OK: a refusal, a STATUS of
    // another mailbox or none at all is not understood, and neither count changes.
    if (reply.status != ImapReply::Status::Ok && RefuseStatusForReason(reply))
        return;
    if (reply.status != ImapReply::Status::Ok || !statusCount_) {
        Refuse(QStringLiteral("Unknown Server Error, disconnecting"),
               QStringLiteral("Couldn't understand server, disconnected"));
        return;
    }
    if (byUid_ && statusUidNext_ && statusUidValidity_) {
        CountByUid(*statusCount_);
        return;
    }
    EndCount(std::nullopt);
}

// New mail by UID. The server gives each message of the INBOX a UID above all given before, and
// never gives one twice while UIDVALIDITY stays (RFC 3501, 2.3.1.1): what arrived since the last
// check is what holds a UID from the last check's UIDNEXT on. So the ids file needs no list of
// UIDs, only the last STATUS (UIDVALIDITY, UIDNEXT, MESSAGES), and most checks need no command
// more than STATUS:
//  - the same UIDNEXT: nothing arrived (what went is no new mail);
//  - UIDNEXT grown by as many as MESSAGES: each UID between was given to a message that is
//    there, and none went, so all of them are new;
//  - otherwise some of the new UIDs went again, or old mail went while new came: which of the
//    UIDs between are there is asked for (SendSearch).
// A UIDVALIDITY not seen before (a mailbox made anew, or never checked with the choice), or a
// UIDNEXT that went back (a server that broke its word), is a first check: the counts are
// compared, and the mark kept is where the next check starts.
void ImapCheck::CountByUid(qint32 count)
{
    const std::optional<ImapMailboxMark> last = seenIds_->ImapMark(account_.server, account_.userName);
    const quint32 next = *statusUidNext_;
    if (!last || last->uidValidity != *statusUidValidity_ || next < last->uidNext) {
        KeepMark();
        EndCount(std::nullopt);
        return;
    }
    if (next == last->uidNext) {
        KeepMark();
        EndCount(0);
        return;
    }
    const qint64 arrived = qint64(next) - last->uidNext;
    if (qint64(count) - last->messages == arrived) {
        KeepMark();
        EndCount(qint32(arrived));
        return;
    }
    SendSearch(last->uidNext);
}

// EXAMINE INBOX (read-only: nothing is marked seen) and UID SEARCH of the UIDs from the last
// UIDNEXT to the one STATUS gave, in one write: the search needs a mailbox selected, and the two
// cost one round trip so. The range is closed: "n:*" would hold the last message whatever its UID
// where no message is at n or above; and mail that arrives after STATUS is left for the next
// check, which starts at this STATUS's UIDNEXT. Only the UIDs found come back, not the whole
// mailbox's.
void ImapCheck::SendSearch(quint32 from)
{
    SetState(ImapState::Search);
    searchFrom_ = from;
    examined_ = false;
    examineUidValidity_.reset();
    foundNew_ = 0;
    foundRead_ = false;
    foundUnread_ = false;
    QByteArray examine = Tagged(nextTag_, examineTag_, "EXAMINE INBOX\r\n");
    const QByteArray search = Tagged(nextTag_, tag_,
                                     "UID SEARCH UID " + QByteArray::number(from) + ':' +
                                         QByteArray::number(*statusUidNext_ - 1) + "\r\n");
    Send(examine + search);
    replyTimer_.start();
    emit ShowStatus(QString::fromUtf8(search.sliced(tag_.size() + 1)));
}

// The search's end. A refused EXAMINE or search, findings that could not be read, or a mailbox
// made anew between STATUS and EXAMINE leave the count to be compared, as at a first check.
void ImapCheck::OnSearchReply(const ImapReply &reply)
{
    const bool understood = reply.status == ImapReply::Status::Ok && examined_ && foundRead_ && !foundUnread_ &&
                            examineUidValidity_ == statusUidValidity_;
    KeepMark();
    EndCount(understood ? std::optional<qint32>(std::min(foundNew_, *statusCount_)) : std::nullopt);
}

// The mark of this STATUS, where the next check starts.
void ImapCheck::KeepMark()
{
    QString why;
    if (!seenIds_->KeepImapMark(account_.server, account_.userName,
                                {*statusUidValidity_, *statusUidNext_, *statusCount_}, &why))
        qCWarning(lcSession).noquote() << "the UIDs seen could not be kept:" << why;
}

// The steps of a good count, and the quit. newMessages is the number that arrived since the last
// check where the UIDs told it; otherwise the count is compared with LastCount.
void ImapCheck::EndCount(std::optional<qint32> newMessages)
{
    SetState(ImapState::LoggedOn);
    CountSteps(*statusCount_, newMessages);
    SendQuit();
    emit AccountChecked(account_, lastCount_);
}

void ImapCheck::TakePushedCount(const CheckAccount &account, qint32 count)
{
    if (state_ == ImapState::Disconnect)
        account_ = account;
    CountSteps(count, std::nullopt);
    emit AccountChecked(account, lastCount_);
}

void ImapCheck::OnLogoutReply(const ImapReply &)
{
    // The server's answer to LOGOUT: it closes next.
}

void ImapCheck::DropDialogue()
{
    held_.clear();
    pieces_.clear();
}

QString ImapCheck::SendQuitCommand()
{
    Send(Tagged(nextTag_, tag_, "LOGOUT\r\n"));
    return QStringLiteral("LOGOUT");
}

// An error while STARTTLS is awaited or the handshake runs ends the check before TLS is up.
bool ImapCheck::SettingUpTls() const
{
    return state_ == ImapState::StartingTls || (state_ == ImapState::StartTls && !tlsUp_);
}

QString ImapCheck::TlsFailedText() const
{
    return kTlsFailed;
}

// The half of a check both protocols share: the start and its refusals, the countdown, the
// limits of the dialogue, the boxes and what is held meanwhile, the ends of a connection.
#include "session/CheckDialogue.h"

#include "common/LineEnd.h"
#include "common/Logging.h"
#include "common/NumberText.h"
#include "platform/Clock.h"
#include "session/StatusBoard.h"

#include <utility>

namespace {

const QString kFieldsTitle = QStringLiteral("Quenby - Please Fill Out All Fields");

// A user name or password holding one of these would end the command early and let the rest
// of the text go to the server as commands of its own.
bool HoldsLineBreak(const QString &text)
{
    return text.contains(u'\r') || text.contains(u'\n') || text.contains(QChar(0));
}

} // namespace

CheckDialogue::CheckDialogue(Winsock &socket, const Clock &clock, ReplyFramer::Mode mode, int heldReplies,
                             QObject *parent)
    : QObject(parent), socket_(socket), clock_(clock), framer_(mode), heldReplies_(heldReplies)
{
    timer2_.setInterval(1000);
    replyTimer_.setSingleShot(true);
    replyTimer_.setInterval(kReplyLimitMs);
    quitTimer_.setSingleShot(true);
    quitTimer_.setInterval(kQuitLimitMs);
    connect(&timer2_, &QTimer::timeout, this, &CheckDialogue::CountDown);
    connect(&replyTimer_, &QTimer::timeout, this, &CheckDialogue::ReplyLimitPassed);
    connect(&quitTimer_, &QTimer::timeout, this, &CheckDialogue::QuitLimitPassed);
    connect(&socket_, &Winsock::CloseEvent, this, &CheckDialogue::Closed);
    connect(&socket_, &Winsock::ErrorEvent, this, &CheckDialogue::Failed);
}

QString CheckDialogue::Quoted(const QString &host)
{
    return u'"' + host + u'"';
}

void CheckDialogue::Box(const QString &text, const QString &title)
{
    ShowJudgedReply(); // the reply that brought the box is on its line while the box is open
    ++boxesOpen_;
    emit ShowBox(text, title);
    --boxesOpen_;
}

void CheckDialogue::ShowReplyLine(const QString &text, bool tellsWhy)
{
    replyTellsWhy_ = tellsWhy;
    emit ShowReply(text);
}

void CheckDialogue::FirstValues()
{
    msgCount_ = 0;
    lastCount_ = 0;
    connectTimeout_ = 20.0;
    EnterStage(Stage::Disconnect);
}

// ---- Starting a check -------------------------------------------------------------------------

void CheckDialogue::Start(const CheckAccount &account)
{
    TryStart(account);
    // What came for a running check while "Allready Connected" waited for the user.
    TakeHeld();
}

void CheckDialogue::TryStart(const CheckAccount &account)
{
    if (socket_.State() != Winsock::Closed) {
        Box(QStringLiteral("Allready Connected"));
        return;
    }
    if (account.server.isEmpty()) {
        Box(QStringLiteral("No Server Specified!"), kFieldsTitle);
        return;
    }
    if (account.userName.isEmpty()) {
        Box(QStringLiteral("User Name Not Specified!"), kFieldsTitle);
        return;
    }
    if (account.password.isEmpty()) {
        Box(QStringLiteral("Password Not Entered!"), kFieldsTitle);
        return;
    }
    if (HoldsLineBreak(account.userName)) {
        Box(QStringLiteral("The user name holds a line break or a NUL character, which cannot be sent "
                           "to the server. Please type it again."));
        return;
    }
    if (HoldsLineBreak(account.password)) {
        Box(QStringLiteral("The password holds a line break or a NUL character, which cannot be sent "
                           "to the server. Please type it again."));
        return;
    }

    account_ = account;
    // A quit limit of the connection before must not reach into this one.
    StopDialogueLimits();
    ForgetConnection();
    socket_.SetRemoteHost(account_.server);
    socket_.Connect();
    EnterStage(Stage::WaitConnect);
    emit ShowStatus(QStringLiteral("Waiting for Connection"));
    secondsLeft_ = connectTimeout_;
    timer2_.start();
    emit CheckBegan();
}

// ---- The socket's events ----------------------------------------------------------------------

void CheckDialogue::Connected()
{
    emit ShowStatus(QStringLiteral("Connected"));
    EnterStage(Stage::Connect);
    framer_.Clear();
    connected_ = true;
    // A connection to be secured is not made for the dialogue until TLS is up: the countdown
    // goes on over the greeting, the protocol's command that asks for TLS and the handshake.
    if (socket_.WantsStartTls())
        return;
    timer2_.stop();
    // The greeting is the first reply after the connection is made; from here on a silent
    // server is given up after the reply limit.
    replyTimer_.start();
}

void CheckDialogue::Closed()
{
    if (boxesOpen_ > 0) {
        if (!heldEnd_)
            heldEnd_ = HeldEnd{};
        return;
    }
    EndConnection(QString());
    TakeHeld();
}

void CheckDialogue::Ended(const QString &replyLine, bool unfinished)
{
    timer2_.stop(); // it runs on until TLS is up
    StopDialogueLimits();
    EnterStage(Stage::Disconnect);
    socket_.Close();
    ForgetConnection();
    ShowReplyLine(replyLine, !replyLine.isEmpty()); // a close says nothing, an error why
    if (unfinished)
        emit ShowStatus(QStringLiteral("Connection to ") + Quoted(socket_.RemoteHost()) +
                        QStringLiteral(" ended before the count was read."));
}

void CheckDialogue::Failed(qint16 number, const QString &description)
{
    // Before any box: a countdown left running would give up under it ("Connect Failed!").
    timer2_.stop();
    if (boxesOpen_ > 0) {
        if (!heldEnd_)
            heldEnd_ = HeldEnd{true, number, description};
        return;
    }
    if (SettingUpTls()) {
        // The handshake failed (a certificate not trusted, for one): no fall-back to plain.
        EndBeforeTls(TlsFailedText() + QLatin1String(LineEnd) + description, QStringLiteral("TLS Failed"));
        ShowReplyLine(description, true);
        TakeHeld();
        return;
    }
    if (connected_) {
        // A connection that breaks off (a reset) ends like one the server closes; the reply line
        // says what the network reported.
        EndConnection(description);
        TakeHeld();
        return;
    }
    StopDialogueLimits();
    EnterStage(Stage::Disconnect);
    Box(QStringLiteral("Error Number ") + NumberText(number) + QLatin1String(LineEnd) + description);
    socket_.Close();
    ForgetConnection();
    ShowReplyLine(description, true);
    TakeHeld();
}

bool CheckDialogue::Hold(const ReplyFramer::Reply &reply)
{
    if (held_.size() >= heldReplies_)
        return false;
    held_ << reply;
    return true;
}

// What came while a box was open, taken now that none is: the held replies first, then the end
// of the connection. Judging may open a box again, and what comes meanwhile is held anew.
void CheckDialogue::TakeHeld()
{
    while (boxesOpen_ == 0) {
        if (!held_.isEmpty()) {
            const ReplyFramer::Reply reply = held_.takeFirst();
            if (!Disconnected())
                JudgeHeld(reply);
        } else if (heldEnd_) {
            const HeldEnd end = *std::exchange(heldEnd_, std::nullopt);
            if (end.error)
                Failed(end.number, end.description);
            else
                Closed();
        } else {
            return;
        }
    }
}

void CheckDialogue::ForgetDialogue()
{
    framer_.Clear();
    held_.clear();
    heldEnd_.reset();
    connected_ = false;
}

// The check ends before TLS is up: the connection is closed without another word (not even the
// quit), then the box says why.
void CheckDialogue::EndBeforeTls(const QString &message, const QString &status)
{
    EnterStage(Stage::Disconnect);
    timer2_.stop();
    StopDialogueLimits();
    socket_.Close();
    ForgetConnection();
    Box(message);
    emit ShowStatus(status);
}

void CheckDialogue::Refuse(const QString &message, const QString &status)
{
    EnterStage(Stage::Disconnect);
    timer2_.stop(); // still running for a greeting refused before TLS is asked for
    replyTimer_.stop();
    framer_.Clear(); // nothing more of this connection is judged
    DropDialogue();
    Box(message);
    emit ShowStatus(status);
    SendQuit();
}

void CheckDialogue::RefuseFor(ServerReason reason)
{
    const QString host = Quoted(socket_.RemoteHost());
    const QString &user = account_.userName;
    switch (reason) {
    case ServerReason::InUse:
        Refuse(QStringLiteral("The server %1 says that the mailbox of %2 is in use by another program, so it did not "
                              "let Quenby count the mail now. The password was not refused; try again once the other "
                              "program is done with the mailbox.")
                   .arg(host, user),
               QStringLiteral("Mailbox in use by another program on %1").arg(host));
        return;
    case ServerReason::Temporary:
        Refuse(QStringLiteral("The server %1 has a temporary problem and could not open the mailbox of %2. The "
                              "password was not refused; try again later.")
                   .arg(host, user),
               QStringLiteral("A temporary problem on the server %1").arg(host));
        return;
    case ServerReason::Lasting:
        Refuse(QStringLiteral("The server %1 has a lasting problem and could not open the mailbox of %2. The password "
                              "was not refused, but trying again will not help until the server's administrator has "
                              "mended it.")
                   .arg(host, user),
               QStringLiteral("A lasting problem on the server %1").arg(host));
        return;
    }
}

// ---- The count and the quit -------------------------------------------------------------------

void CheckDialogue::CountSteps(qint32 count, std::optional<qint32> newMessages)
{
    msgCount_ = count;
    if (newMessages)
        lastCount_ = msgCount_ - *newMessages;
    else if (msgCount_ < lastCount_)
        lastCount_ = 0;
    ShowJudgedReply();
    emit ShowCount(CountLine(qint64(msgCount_) - lastCount_, msgCount_), clock_.TimeOfDayText());
    emit CheckCounted(msgCount_, lastCount_);
    lastCount_ = msgCount_;
}

void CheckDialogue::SendQuit()
{
    SendQuitCommand();
    replyTimer_.stop();
    // The server is to close now; one that does not is closed after the quit limit. Where it has
    // closed already (while a box was open) there is nothing left to wait for.
    if (socket_.State() != Winsock::Closed && !quitTimer_.isActive())
        quitTimer_.start();
}

void CheckDialogue::StopDialogueLimits()
{
    replyTimer_.stop();
    quitTimer_.stop();
}

// ---- The limits, the countdown and the cancel -------------------------------------------------

void CheckDialogue::ReplyLimitPassed()
{
    qCDebug(lcSession).noquote() << socket_.RemoteHost() << ": no reply within" << replyTimer_.interval() << "ms";
    StopDialogueLimits();
    EnterStage(Stage::Disconnect);
    const QString host = Quoted(socket_.RemoteHost());
    emit ShowStatus(QStringLiteral("No Reply from ") + host);
    ShowReplyLine(QStringLiteral("Server ") + host + QStringLiteral(" sent no reply for ") +
                      QString::number(replyTimer_.interval() / 1000) + QStringLiteral(" seconds."),
                  true);
    socket_.Close();
    ForgetConnection();
}

void CheckDialogue::QuitLimitPassed()
{
    qCDebug(lcSession).noquote() << socket_.RemoteHost() << ": no close after the quit command; closing";
    // The server never closed after the quit command: close as its close would have.
    Closed();
}

// One tick a second while the connection is awaited; the 21st gives the attempt up.
void CheckDialogue::CountDown()
{
    secondsLeft_ -= 1;
    ShowReplyLine(QStringLiteral("Timeout in ") + NumberText(qint64(secondsLeft_ + 1)) + QStringLiteral(" seconds."),
                  false);
    if (secondsLeft_ >= 0)
        return;
    timer2_.stop();
    // The reply limit runs beside the countdown only while a connection to be secured asks for
    // TLS, which not every protocol waits for under the limit.
    replyTimer_.stop();
    EnterStage(Stage::Disconnect);
    emit ShowStatus(QStringLiteral("Connect Failed!"));
    secondsLeft_ = connectTimeout_;
    ShowReplyLine(QStringLiteral("Connection to ") + Quoted(socket_.RemoteHost()) + QStringLiteral(" timed out."), true);
    socket_.Close();
    ForgetConnection();
}

void CheckDialogue::Cancel()
{
    EnterStage(Stage::Disconnect);
    const qint16 state = socket_.State();
    if (state == Winsock::Connected || state == Winsock::Open) {
        // The quit goes out only where the socket lets it (on a connection to be secured, before
        // TLS too).
        ShowReplyLine(SendQuitCommand(), false);
        emit ShowStatus(QStringLiteral("Connection Canceled"));
        socket_.Close();
        StopDialogueLimits();
        ForgetConnection();
    }
    // The name lookup comes first on the way to every named server: a cancel there ends the
    // attempt as one while connecting does, or the connection would be made after all, with
    // no countdown left to limit it.
    const qint16 after = socket_.State();
    if (after == Winsock::Connecting || after == Winsock::ConnectionPending || after == Winsock::ResolvingHost ||
        after == Winsock::HostResolved) {
        socket_.Close();
        ForgetConnection();
        emit ShowStatus(QStringLiteral("Connection Canceled"));
    }
    timer2_.stop();
}

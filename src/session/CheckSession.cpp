// One check of the mailbox: StartCheck and the socket's events, the POP3 dialogue on the
// replies, the connection timeout, the cancel, and the limits of a dialogue that stalls.
#include "session/CheckSession.h"

#include "common/LineEnd.h"
#include "common/NumberText.h"
#include "common/WildcardMatch.h"
#include "platform/Clock.h"
#include "platform/MessageBoxes.h"

#include <QComboBox>
#include <QLineEdit>

namespace {

const QString kFieldsTitle = QStringLiteral("Quenby - Please Fill Out All Fields");

// A user name or password holding one of these would end the command early and let the rest
// of the text go to the server as commands of its own.
bool HoldsLineBreak(const QString &text)
{
    return text.contains(u'\r') || text.contains(u'\n') || text.contains(QChar(0));
}

QString Quoted(const QString &host)
{
    return u'"' + host + u'"';
}

} // namespace

CheckSession::CheckSession(Winsock &socket, const SessionControls &controls, MessageBoxes &boxes,
                           const Clock &clock, QObject *parent)
    : QObject(parent), Winsock1(socket), ui_(controls), boxes_(boxes), clock_(clock)
{
    Timer2.setInterval(1000);
    ReplyTimer.setSingleShot(true);
    ReplyTimer.setInterval(kReplyLimitMs);
    QuitTimer.setSingleShot(true);
    QuitTimer.setInterval(kQuitLimitMs);
    connect(&Timer2, &QTimer::timeout, this, &CheckSession::Timer2_Timer);
    connect(&ReplyTimer, &QTimer::timeout, this, &CheckSession::ReplyTimer_Timer);
    connect(&QuitTimer, &QTimer::timeout, this, &CheckSession::QuitTimer_Timer);
    connect(&Winsock1, &Winsock::ConnectEvent, this, &CheckSession::Winsock1_Connect);
    connect(&Winsock1, &Winsock::CloseEvent, this, &CheckSession::Winsock1_Close);
    connect(&Winsock1, &Winsock::ErrorEvent, this, &CheckSession::Winsock1_Error);
    connect(&Winsock1, &Winsock::SendComplete, this, &CheckSession::Winsock1_SendComplete);
    connect(&Winsock1, &Winsock::DataArrival, this, &CheckSession::Winsock1_DataArrival);
}

void CheckSession::SetState(const QString &state)
{
    SessionState = state;
}

// ---- Starting a check -------------------------------------------------------------------------

void CheckSession::StartCheck()
{
    if (Winsock1.State() != Winsock::Closed) {
        boxes_.Show(QStringLiteral("Allready Connected"));
        return;
    }
    if (ui_.Cmb_Server->currentText().isEmpty()) {
        boxes_.Show(QStringLiteral("No Server Specified!"), kFieldsTitle);
        return;
    }
    if (ui_.Cmb_Name->currentText().isEmpty()) {
        boxes_.Show(QStringLiteral("User Name Not Specified!"), kFieldsTitle);
        return;
    }
    if (ui_.Txt_Pass->text().isEmpty()) {
        boxes_.Show(QStringLiteral("Password Not Entered!"), kFieldsTitle);
        return;
    }
    if (!CredentialsSendable())
        return;

    // A quit limit of the connection before must not reach into this one.
    StopDialogueLimits();
    framer_.Clear();
    Winsock1.SetRemoteHost(ui_.Cmb_Server->currentText());
    Winsock1.Connect();
    SetState(QStringLiteral("wait_connect"));
    ui_.Txt_lastStatus->setText(QStringLiteral("Waiting for Connection"));
    SecondsLeft = ConnectTimeout;
    Timer2.start();
}

bool CheckSession::CredentialsSendable()
{
    if (HoldsLineBreak(ui_.Cmb_Name->currentText())) {
        boxes_.Show(QStringLiteral("The user name holds a line break or a NUL character, which cannot be sent "
                                   "to the server. Please type it again."));
        return false;
    }
    if (HoldsLineBreak(ui_.Txt_Pass->text())) {
        boxes_.Show(QStringLiteral("The password holds a line break or a NUL character, which cannot be sent "
                                   "to the server. Please type it again."));
        return false;
    }
    return true;
}

void CheckSession::Butn_Check_Click()
{
    if (SessionState == QLatin1String("disconnect"))
        StartCheck();
}

// ---- The socket's events ----------------------------------------------------------------------

void CheckSession::Winsock1_Connect()
{
    ui_.Txt_lastStatus->setText(QStringLiteral("Connected"));
    SetState(QStringLiteral("connect"));
    Timer2.stop();
    framer_.Clear();
    // The greeting is the first reply after the connection is made; from here on a silent
    // server is given up after the reply limit.
    ReplyTimer.start();
}

void CheckSession::Winsock1_Close()
{
    StopDialogueLimits();
    SetState(QStringLiteral("disconnect"));
    Winsock1.Close();
    framer_.Clear();
    ui_.txt_winsock->clear();
}

void CheckSession::Winsock1_Error(qint16 number, const QString &description)
{
    StopDialogueLimits();
    SetState(QStringLiteral("disconnect"));
    boxes_.Show(QStringLiteral("Error Number ") + NumberText(number) + QLatin1String(LineEnd) + description);
    Winsock1.Close();
    framer_.Clear();
    ui_.txt_winsock->setText(description);
    Timer2.stop();
}

void CheckSession::Winsock1_SendComplete() {}

// ---- The POP3 dialogue ------------------------------------------------------------------------

void CheckSession::Winsock1_DataArrival(qint32)
{
    const std::optional<QByteArray> bytes = framer_.Feed(Winsock1.GetData());
    if (!bytes)
        return;
    if (ReplyTimer.isActive())
        ReplyTimer.start(); // the server is still talking: the limit counts from this reply

    const QString reply = QString::fromUtf8(*bytes);
    ui_.txt_winsock->setText(reply);
    // A negative answer is a refusal whatever it quotes further on.
    const bool accepted = !reply.startsWith(QLatin1String("-ERR")) && WildcardMatch(reply, u"*+OK*");

    if (SessionState == QLatin1String("connect"))
        OnGreeting(accepted);
    else if (SessionState == QLatin1String("username"))
        OnUserReply(accepted);
    else if (SessionState == QLatin1String("password"))
        OnPasswordReply(accepted);
    else if (SessionState == QLatin1String("stat"))
        OnStatReply(accepted, reply);
    else
        OnReplyOutsideDialogue(accepted);
}

void CheckSession::OnGreeting(bool accepted)
{
    if (!accepted) {
        Refuse(QStringLiteral("Couldn't Connect"), QStringLiteral("Couldn't Connect"));
        return;
    }
    SetState(QStringLiteral("username"));
    const QByteArray sent = Send(QStringLiteral("USER ") + ui_.Cmb_Name->currentText());
    ui_.Txt_lastStatus->setText(QString::fromUtf8(sent));
}

void CheckSession::OnUserReply(bool accepted)
{
    if (!accepted) {
        Refuse(QStringLiteral("Bad User Name"), QStringLiteral("Bad User Name"));
        return;
    }
    SetState(QStringLiteral("password"));
    Send(QStringLiteral("pass ") + ui_.Txt_Pass->text());
    ui_.Txt_lastStatus->setText(QStringLiteral("pass ******"));
}

void CheckSession::OnPasswordReply(bool accepted)
{
    if (!accepted) {
        const QString message = QStringLiteral("Bad Password for ") + ui_.Cmb_Name->currentText();
        Refuse(message, message);
        return;
    }
    SetState(QStringLiteral("stat"));
    // STAT takes no argument; a blank before the line end makes a strict server refuse it.
    const QByteArray sent = Send(QStringLiteral("stat"));
    ui_.Txt_lastStatus->setText(QString::fromUtf8(sent));
}

void CheckSession::OnStatReply(bool accepted, const QString &reply)
{
    if (!accepted) {
        Refuse(QStringLiteral("Unknown Server Error, disconnecting"),
               QStringLiteral("Couldn't understand server, disconnected"));
        return;
    }
    SetState(QStringLiteral("loggedon"));
    // The count stands from the fifth character ("+OK" and its blank before it) to the next blank.
    const QString rest = reply.mid(4);
    const qsizetype blank = rest.indexOf(u' ');
    MsgCount = RoundToInt32(ParseNumber(QStringView(rest).left(blank < 0 ? rest.size() : blank)));
    if (MsgCount < LastCount)
        LastCount = 0;
    ui_.Txt_lastStatus->setText(NumberText(qint64(MsgCount) - LastCount) + QLatin1String(" New Message(s), ") +
                                NumberText(MsgCount) + QLatin1String(" Total."));
    ui_.Txt_LastCheck->setText(clock_.TimeOfDayText());
    if (ShowCheckResult)
        ShowCheckResult();
    LastCount = MsgCount;
    SendQuit();
    if (RememberAccount)
        RememberAccount();
}

void CheckSession::OnReplyOutsideDialogue(bool accepted)
{
    // The server's answer to the quit command, or a reply nobody asked for.
    if (!accepted) {
        const QString message = QStringLiteral("Couldn't Understand state or command");
        Refuse(message, message);
    }
}

void CheckSession::Refuse(const QString &message, const QString &status)
{
    SetState(QStringLiteral("disconnect"));
    ReplyTimer.stop();
    boxes_.Show(message);
    ui_.Txt_lastStatus->setText(status);
    SendQuit();
}

QByteArray CheckSession::Send(const QString &command)
{
    const QByteArray line = command.toUtf8() + LineEnd;
    Winsock1.SendData(line);
    return line;
}

void CheckSession::SendQuit()
{
    Send(QStringLiteral("quit"));
    ReplyTimer.stop();
    // The server is to close now; one that does not is closed after the quit limit. Where it has
    // closed already (while a box was open) there is nothing left to wait for.
    if (Winsock1.State() != Winsock::Closed && !QuitTimer.isActive())
        QuitTimer.start();
}

void CheckSession::StopDialogueLimits()
{
    ReplyTimer.stop();
    QuitTimer.stop();
}

void CheckSession::ReplyTimer_Timer()
{
    StopDialogueLimits();
    SetState(QStringLiteral("disconnect"));
    const QString host = Quoted(Winsock1.RemoteHost());
    ui_.Txt_lastStatus->setText(QStringLiteral("No Reply from ") + host);
    ui_.txt_winsock->setText(QStringLiteral("Server ") + host + QStringLiteral(" sent no reply for ") +
                             QString::number(kReplyLimitMs / 1000) + QStringLiteral(" seconds."));
    Winsock1.Close();
    framer_.Clear();
}

void CheckSession::QuitTimer_Timer()
{
    // The server never closed after the quit command: close as its close would have.
    Winsock1_Close();
}

// ---- Connection timeout and cancel ------------------------------------------------------------

void CheckSession::Timer2_Timer()
{
    SecondsLeft -= 1;
    ui_.txt_winsock->setText(QStringLiteral("Timeout in ") + NumberText(qint64(SecondsLeft + 1)) +
                             QStringLiteral(" seconds."));
    if (SecondsLeft >= 0)
        return;
    Timer2.stop();
    SetState(QStringLiteral("disconnect"));
    ui_.Txt_lastStatus->setText(QStringLiteral("Connect Failed!"));
    SecondsLeft = ConnectTimeout;
    ui_.txt_winsock->setText(QStringLiteral("Connection to ") + Quoted(Winsock1.RemoteHost()) +
                             QStringLiteral(" timed out."));
    Winsock1.Close();
}

void CheckSession::Butn_Cancel_Click()
{
    SetState(QStringLiteral("disconnect"));
    const qint16 state = Winsock1.State();
    if (state == Winsock::Connected || state == Winsock::Open) {
        Send(QStringLiteral("quit"));
        ui_.txt_winsock->setText(QStringLiteral("QUIT"));
        ui_.Txt_lastStatus->setText(QStringLiteral("Connection Canceled"));
        Winsock1.Close();
        StopDialogueLimits();
        framer_.Clear();
    }
    const qint16 after = Winsock1.State();
    if (after == Winsock::Connecting || after == Winsock::ConnectionPending) {
        Winsock1.Close();
        ui_.Txt_lastStatus->setText(QStringLiteral("Connection Canceled"));
    }
    Timer2.stop();
}

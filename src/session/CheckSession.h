// One check of the mailbox, from the request to the count line: the session fields, StartCheck,
// the socket's events, the POP3 dialogue, the connection timeout and the cancel.
#pragma once

#include "platform/Winsock.h"
#include "session/ReplyFramer.h"

#include <QByteArray>
#include <QString>
#include <QTimer>

#include <functional>

class QComboBox;
class QLineEdit;
class Clock;
class MessageBoxes;

// The controls of the main window that a check reads and writes.
struct SessionControls {
    QComboBox *Cmb_Server = nullptr;
    QComboBox *Cmb_Name = nullptr;
    QLineEdit *Txt_Pass = nullptr;
    QLineEdit *Txt_lastStatus = nullptr;
    QLineEdit *Txt_LastCheck = nullptr;
    QLineEdit *txt_winsock = nullptr;
};

class CheckSession : public QObject {
    Q_OBJECT

public:
    CheckSession(Winsock &socket, const SessionControls &controls, MessageBoxes &boxes, const Clock &clock,
                 QObject *parent = nullptr);

    // How long the dialogue may wait for the server's next reply, and for the server to close
    // the connection after the quit command.
    static constexpr int kReplyLimitMs = 60000;
    static constexpr int kQuitLimitMs = 10000;

    // Run after a good statistics reply: the notification, then (after the quit) the history.
    std::function<void()> ShowCheckResult;
    std::function<void()> RememberAccount;

    // Session fields; the window's load gives them their first values.
    QString SessionState = QStringLiteral("disconnect");
    qint32 MsgCount = 0;
    qint32 LastCount = 0;
    double ConnectTimeout = 20.0;
    double SecondsLeft = 0;
    QTimer Timer2; // the one-second tick of the connection timeout

    // Single-shot limits of the dialogue once connected: no reply for kReplyLimitMs gives the
    // check up; no close kQuitLimitMs after the quit command closes the connection ourselves.
    QTimer ReplyTimer;
    QTimer QuitTimer;

    Winsock &Winsock1;

    void StartCheck();
    void Butn_Check_Click();
    void Butn_Cancel_Click();
    void Timer2_Timer();
    void ReplyTimer_Timer();
    void QuitTimer_Timer();

    void Winsock1_Connect();
    void Winsock1_Close();
    void Winsock1_Error(qint16 number, const QString &description);
    void Winsock1_SendComplete();
    void Winsock1_DataArrival(qint32 bytesTotal);

    // What has arrived of a reply that is not complete yet.
    const ReplyFramer &Replies() const { return framer_; }

private:
    void SetState(const QString &state);
    bool CredentialsSendable();
    void StopDialogueLimits();
    QByteArray Send(const QString &command);
    void SendQuit();
    void Refuse(const QString &message, const QString &status);
    void OnGreeting(bool accepted);
    void OnUserReply(bool accepted);
    void OnPasswordReply(bool accepted);
    void OnStatReply(bool accepted, const QString &reply);
    void OnReplyOutsideDialogue(bool accepted);

    SessionControls ui_;
    MessageBoxes &boxes_;
    const Clock &clock_;
    ReplyFramer framer_;
};

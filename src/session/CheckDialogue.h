// The half of a check that does not depend on the protocol, shared by the POP3 check
// (CheckSession) and the IMAP check (ImapCheck): the refusals of a start, the connection
// countdown (Timer2, SecondsLeft), the limits of a dialogue once connected (the reply limit and
// the quit limit), the boxes and what is held while one is open, the ends of a connection that
// are the same for both protocols, and the steps of a good count (MsgCount, LastCount).
//
// The protocol's own class keeps the dialogue: its states, what it sends and how it judges a
// reply. It tells this half what it needs through the hooks below (which of its states stands
// for "disconnect", "wait_connect" and "connect", how it quits, how a held reply is judged), and
// keeps the window's names for the requests and events, each handing over to a step here.
//
// While a box is open the event loop runs inside it: a reply that comes is held (up to the
// protocol's number of replies; more is dropped), a close or an error waits, and both are taken
// once the step that opened the box has finished (TakeHeld). So at most one box is ever open.
#pragma once

#include "common/ReplyFramer.h"
#include "platform/Winsock.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>

class Clock;

// The account one check logs in with: the three fields as StartCheck was handed them.
struct CheckAccount {
    QString server;
    QString userName;
    QString password;
    bool operator==(const CheckAccount &) const = default;
};

class CheckDialogue : public QObject {
    Q_OBJECT

public:
    // How long the dialogue may wait for the server's next reply, and for the server to close
    // the connection after the quit command.
    static constexpr int kReplyLimitMs = 60000;
    static constexpr int kQuitLimitMs = 10000;

signals:
    // The status line "Last Status" (Txt_lastStatus).
    void ShowStatus(const QString &text);
    // The line that shows what the server last sent (txt_winsock); an empty text empties it.
    void ShowReply(const QString &text);
    // After a good count: the count line (Txt_lastStatus), then the time of the check
    // (Txt_LastCheck).
    void ShowCount(const QString &countLine, const QString &time);
    // A modal box with an OK button only and no icon; returns when the user has closed it.
    void ShowBox(const QString &text, const QString &title);
    // A check has begun: the connection is asked for with the account StartCheck was handed.
    void CheckBegan();
    // After the count line: the new count and the count to compare it with (the notification).
    void CheckCounted(qint32 msgCount, qint32 lastCount);
    // After the quit command: the account the check logged in with and its count (the history).
    void AccountChecked(const CheckAccount &account, qint32 count);

protected:
    // The states this half enters; each protocol has its own for them.
    enum class Stage { Disconnect, WaitConnect, Connect };

    // heldReplies: the most replies held while a box is open.
    CheckDialogue(Winsock &socket, const Clock &clock, ReplyFramer::Mode mode, int heldReplies, QObject *parent);

    // ---- What the protocol tells this half ----
    virtual void EnterStage(Stage stage) = 0;
    virtual bool Disconnected() const = 0;
    // Nothing of the connection before is kept; calls ForgetDialogue for this half's part.
    virtual void ForgetConnection() = 0;
    // The server closed the connection, or it broke off (with the network's word on the reply line).
    virtual void EndConnection(const QString &replyLine) = 0;
    virtual void JudgeHeld(const ReplyFramer::Reply &reply) = 0;
    // Sends the protocol's quit command; returns its name as a cancel shows it on the reply line.
    virtual QString SendQuitCommand() = 0;
    // Whether TLS is being set up on a connection to be secured: an error then ends the check
    // before TLS is up, with the text TlsFailedText gives.
    virtual bool SettingUpTls() const = 0;
    virtual QString TlsFailedText() const = 0;
    // The reply being judged, put on the reply line before a box and before the count line.
    virtual void ShowJudgedReply() {}
    // After a refusal: what the protocol keeps of the dialogue beyond the framer is dropped too.
    virtual void DropDialogue() {}

    // ---- The steps both protocols take ----
    void FirstValues();
    // StartCheck: the start, then what came for a running check while a refusal's box was open.
    void Start(const CheckAccount &account);
    void Box(const QString &text, const QString &title = QStringLiteral("Quenby"));
    void ShowReplyLine(const QString &text, bool tellsWhy);
    // The connection is made: the greeting is awaited.
    void Connected();
    void Closed();
    // The end of a connection the server closed or that broke off, once the protocol has judged
    // what was left; unfinished: the count was not read and no refusal was shown.
    void Ended(const QString &replyLine, bool unfinished);
    void Failed(qint16 number, const QString &description);
    // A reply that came while a box was open (or while held ones wait); false when dropped.
    bool Hold(const ReplyFramer::Reply &reply);
    void TakeHeld();
    void ForgetDialogue();
    void EndBeforeTls(const QString &message, const QString &status);
    // A refused reply: "disconnect", a box, the status line, then the quit. Whatever the server
    // sends after that is read and dropped.
    void Refuse(const QString &message, const QString &status);
    // A refusal whose code says that the server, not the password, is why, in the same words
    // for both protocols: the mailbox in use by another program, a temporary problem, a lasting one.
    enum class ServerReason { InUse, Temporary, Lasting };
    void RefuseFor(ServerReason reason);
    // The count of a good check: the count line, the notification, LastCount takes MsgCount.
    // newMessages is the number of messages not there at the last check where the protocol told
    // it; otherwise the count is compared with LastCount.
    void CountSteps(qint32 count, std::optional<qint32> newMessages);
    void SendQuit();
    void StopDialogueLimits();
    void CountDown();
    void ReplyLimitPassed();
    void QuitLimitPassed();
    void Cancel();
    static QString Quoted(const QString &host);

    Winsock &socket_;
    const Clock &clock_;
    ReplyFramer framer_;
    CheckAccount account_;

    qint32 msgCount_ = 0;
    qint32 lastCount_ = 0;
    double connectTimeout_ = 20.0;
    double secondsLeft_ = 0;
    QTimer timer2_;
    QTimer replyTimer_;
    QTimer quitTimer_;

    bool connected_ = false; // the connection of this check was made and has not ended yet
    bool replyTellsWhy_ = false;
    int boxesOpen_ = 0;
    QList<ReplyFramer::Reply> held_;

private:
    // An end of the connection (the server's close, or an error) that came while a box was open.
    struct HeldEnd {
        bool error = false;
        qint16 number = 0;
        QString description;
    };

    void TryStart(const CheckAccount &account);

    const int heldReplies_;
    std::optional<HeldEnd> heldEnd_;
};

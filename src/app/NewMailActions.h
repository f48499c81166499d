// What the user's own choices do when mail arrives, beside the design's sound and icons: the
// new-mail message's "Open Mail" starts the mail program, and the command on new mail runs once
// for each account with new mail. Neither goes through a shell: each is split into a program and
// its arguments as a desktop entry's Exec line is.
#pragma once

#include "accounts/Choices.h"
#include "session/CheckSession.h"

#include <QObject>
#include <QString>
#include <QStringList>

class DesktopNotifications;

class NewMailActions : public QObject {
    Q_OBJECT

public:
    // How long the command on new mail may run before it is ended.
    static constexpr int kCommandLimitMs = 60000;

    explicit NewMailActions(DesktopNotifications *notifications, QObject *parent = nullptr);

    // The choices "MailProgram" and "NewMailCommand" as they stand now.
    void SetChoices(const Choices &choices);
    void SetCommandLimit(int milliseconds) { commandLimitMs_ = milliseconds; }

    // An account's check found new mail (the sound has started).
    void NewMailFound(const CheckAccount &account, qint32 newMessages, qint32 totalMessages);
    // "Open Mail" on the new-mail message.
    void OpenMail();

    // The mail program "Open Mail" starts: the choice, else the desktop's default; empty: none.
    QStringList MailProgram() const;

private:
    void RunCommand(const QStringList &command, const CheckAccount &account, qint32 newMessages, qint32 totalMessages);
    void TellCannotStart(const QString &why);

    DesktopNotifications *notifications_;
    Choices choices_;
    int commandLimitMs_ = kCommandLimitMs;
    bool toldCannotStart_ = false; // a command that cannot start is told once, until it changes
};

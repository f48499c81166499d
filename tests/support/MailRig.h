// One check through the seam the window uses (MailCheck: POP3 or IMAP by the server text), each
// protocol on a real socket of its own, without a window: every report is recorded in order and
// the three lines are kept as the window would show them; boxes are recorded (and may run events
// while "open").
#pragma once

#include "platform/net/SystemWinsock.h"
#include "session/MailCheck.h"
#include "support/CallLog.h"
#include "support/FixedClock.h"
#include "support/RecordingMessageBoxes.h"

#include <QList>

struct MailRig {
    struct Counted {
        qint32 msgCount;
        qint32 lastCount;
        bool operator==(const Counted &) const = default;
    };

    SystemWinsock pop3Socket;
    SystemWinsock imapSocket;
    SystemWinsock pushSocket;
    RecordingMessageBoxes boxes;
    FixedClock clock;
    CallLog log; // "status TEXT", "reply TEXT", "count LINE", "box TEXT", "result M L", "account S|N|C"
    MailCheck check{pop3Socket, imapSocket, pushSocket, clock};
    CheckAccount account;
    bool keepLog = true;

    QString status = QStringLiteral("Unknown");
    QString reply = QStringLiteral("Unknown");
    QList<Counted> results;
    QList<QPair<CheckAccount, qint32>> remembered;

    MailRig(const QString &server, const QString &name, const QString &password) : account{server, name, password}
    {
        QObject::connect(&check, &MailCheck::ShowStatus, [this](const QString &text) {
            Log(QStringLiteral("status ") + text);
            status = text;
        });
        QObject::connect(&check, &MailCheck::ShowReply, [this](const QString &text) {
            Log(QStringLiteral("reply ") + text);
            reply = text;
        });
        QObject::connect(&check, &MailCheck::ShowCount, [this](const QString &line, const QString &) {
            Log(QStringLiteral("count ") + line);
            status = line;
        });
        QObject::connect(&check, &MailCheck::ShowBox, [this](const QString &text, const QString &title) {
            Log(QStringLiteral("box ") + text);
            boxes.Show(text, title);
        });
        QObject::connect(&check, &MailCheck::CheckCounted, [this](qint32 m, qint32 l) {
            Log(QStringLiteral("result %1 %2").arg(m).arg(l));
            results.append({m, l});
        });
        QObject::connect(&check, &MailCheck::AccountChecked, [this](const CheckAccount &a, qint32 count) {
            Log(QStringLiteral("account %1|%2|%3").arg(a.server, a.userName).arg(count));
            remembered.append({a, count});
        });
    }

    void Log(const QString &entry)
    {
        if (keepLog)
            log << entry;
    }
    void StartCheck() { check.StartCheck(account); }
    QString State() const { return check.SessionStateText(); }
};

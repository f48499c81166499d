// One check without a window: the rig records every report of the check in order, keeps the three
// lines as the window would show them, and records the boxes (which may run events while "open").
// A log shared with the socket double shows the reports and the socket calls in one order.
#pragma once

#include "session/CheckSession.h"
#include "support/CallLog.h"
#include "support/FixedClock.h"
#include "support/RecordingMessageBoxes.h"

#include <QList>

struct SessionRig {
    struct Counted {
        qint32 msgCount;
        qint32 lastCount;
        bool operator==(const Counted &) const = default;
    };
    struct Remembered {
        CheckAccount account;
        qint32 count;
        bool operator==(const Remembered &) const = default;
    };

    RecordingMessageBoxes boxes;
    FixedClock clock;
    CallLog ownLog;
    // Every report as one entry: "status TEXT", "reply TEXT", "count LINE|TIME", "box TEXT",
    // "result MSGCOUNT LASTCOUNT", "account SERVER|NAME|PASSWORD|COUNT".
    CallLog &log;
    CheckSession check;
    CheckAccount account; // what StartCheck and Butn_Check_Click hand over

    // The lines as the window shows them, with the window's first texts.
    QString status = QStringLiteral("Unknown");  // Txt_lastStatus
    QString reply = QStringLiteral("Unknown");   // txt_winsock
    QString lastCheck = QStringLiteral("Never"); // Txt_LastCheck
    QList<Counted> results;                       // ShowCheckResult's arguments
    QList<Remembered> remembered;                 // RememberAccount's arguments

    explicit SessionRig(Winsock &socket, CallLog *sharedLog = nullptr)
        : log(sharedLog ? *sharedLog : ownLog), check(socket, clock)
    {
        QObject::connect(&check, &CheckSession::ShowStatus, [this](const QString &text) {
            log << QStringLiteral("status ") + text;
            status = text;
        });
        QObject::connect(&check, &CheckSession::ShowReply, [this](const QString &text) {
            log << QStringLiteral("reply ") + text;
            reply = text;
        });
        QObject::connect(&check, &CheckSession::ShowCount, [this](const QString &line, const QString &time) {
            log << QStringLiteral("count ") + line + u'|' + time;
            status = line;
            lastCheck = time;
        });
        QObject::connect(&check, &CheckSession::ShowBox, [this](const QString &text, const QString &title) {
            log << QStringLiteral("box ") + text;
            boxes.Show(text, title);
        });
        QObject::connect(&check, &CheckSession::CheckCounted, [this](qint32 msgCount, qint32 lastCount) {
            log << QStringLiteral("result %1 %2").arg(msgCount).arg(lastCount);
            results.append({msgCount, lastCount});
        });
        QObject::connect(&check, &CheckSession::AccountChecked, [this](const CheckAccount &a, qint32 count) {
            log << QStringLiteral("account %1|%2|%3|%4").arg(a.server, a.userName, a.password).arg(count);
            remembered.append({a, count});
        });
    }

    void Fill(const QString &server, const QString &name, const QString &password) { account = {server, name, password}; }
    void StartCheck() { check.StartCheck(account); }
    void Butn_Check_Click() { check.Butn_Check_Click(account); }
    QString State() const { return check.SessionStateText(); }

    CheckSession &operator*() { return check; }
    CheckSession *operator->() { return &check; }
};

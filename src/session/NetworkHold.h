// Scheduled checks that wait for the network. Where the machine can tell (NetworkWatch), a
// scheduled check that comes due while it is offline is not started: it is held, the status line
// says so, and it runs as soon as the network is back. After a wake from suspend the network is
// usually not back yet, so for a while (at most kResumeWaitMs) a due check waits until the watch
// reports the network online again; where only the wake can be told, it waits that while out.
// Where neither can be told nothing is ever held. Checks the user asks for never come here.
#pragma once

#include "platform/NetworkWatch.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

class NetworkHold : public QObject {
    Q_OBJECT

public:
    // The longest a due check waits after a wake for the network to be reported back.
    static constexpr int kResumeWaitMs = 60000;

    // runHeld starts the held check; false when it cannot start just now (one of the program's
    // boxes is open), and the check then stays held.
    NetworkHold(NetworkWatch &watch, std::function<bool()> runHeld, QObject *parent = nullptr);

    // A scheduled check has come due: true when it must wait (it is then held and the status line
    // says why), false when it may start now (and replaces one held before).
    bool HoldDueCheck();
    // Runs the held check once nothing holds it any more; the schedule calls it on every tick
    // that starts nothing, for a check the network let go while a box was open.
    void TryHeld();

    bool Holding() const { return holding_; }
    // Runs from a wake until the network is reported back, or for kResumeWaitMs at most.
    const QTimer &ResumeTimer() const { return resumeTimer_; }

    // The watch's signals, and the end of the wait after a wake; public for tests.
    void OnOnlineChanged(bool online);
    void OnResumed();
    void ResumeTimer_Timer();

signals:
    // The status line "Last Status" (Txt_lastStatus).
    void ShowStatus(const QString &text);

private:
    // Why a due check must wait now, if it must.
    std::optional<QString> Reason() const;

    QPointer<NetworkWatch> watch_;
    std::function<bool()> runHeld_;
    bool holding_ = false;
    QString shown_; // the reason the status line gives for the check held
    QTimer resumeTimer_;
};

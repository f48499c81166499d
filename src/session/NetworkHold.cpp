// Holding scheduled checks while the network is away. A check held is one check: further due
// ticks while it waits add none, and the schedule goes on counting its intervals meanwhile.
#include "session/NetworkHold.h"

#include "common/Logging.h"

NetworkHold::NetworkHold(NetworkWatch &watch, std::function<bool()> runHeld, QObject *parent)
    : QObject(parent), watch_(&watch), runHeld_(std::move(runHeld))
{
    resumeTimer_.setSingleShot(true);
    resumeTimer_.setInterval(kResumeWaitMs);
    connect(&resumeTimer_, &QTimer::timeout, this, &NetworkHold::ResumeTimer_Timer);
    connect(&watch, &NetworkWatch::OnlineChanged, this, &NetworkHold::OnOnlineChanged);
    connect(&watch, &NetworkWatch::Resumed, this, &NetworkHold::OnResumed);
}

std::optional<QString> NetworkHold::Reason() const
{
    if (!watch_)
        return std::nullopt;
    if (watch_->Known() && !watch_->Online())
        return QStringLiteral("Offline: the check waits for the network");
    if (resumeTimer_.isActive())
        return QStringLiteral("Woken from sleep: the check waits for the network");
    return std::nullopt;
}

bool NetworkHold::HoldDueCheck()
{
    const std::optional<QString> reason = Reason();
    if (!reason) {
        holding_ = false;
        return false;
    }
    holding_ = true;
    qCDebug(lcSession).noquote() << "scheduled check held:" << *reason;
    shown_ = *reason;
    emit ShowStatus(shown_);
    return true;
}

void NetworkHold::TryHeld()
{
    if (!holding_)
        return;
    if (const std::optional<QString> reason = Reason()) {
        // Still waiting, perhaps now for another reason (the wait after a wake is over, but the
        // network is still away).
        if (*reason != shown_) {
            shown_ = *reason;
            emit ShowStatus(shown_);
        }
        return;
    }
    if (!runHeld_())
        return; // a box is open: the next tick tries again
    qCDebug(lcSession) << "held check started";
    holding_ = false;
}

void NetworkHold::OnOnlineChanged(bool online)
{
    if (!online)
        return; // the next check that comes due is held
    resumeTimer_.stop(); // the network is back after the wake
    TryHeld();
}

void NetworkHold::OnResumed()
{
    qCDebug(lcSession) << "woken from sleep: due checks wait for the network";
    resumeTimer_.start();
}

void NetworkHold::ResumeTimer_Timer()
{
    resumeTimer_.stop();
    TryHeld();
}

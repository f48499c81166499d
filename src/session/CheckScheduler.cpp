// The check schedule: one tick of Timer1 is a tenth of a minute; when the minutes left fall
// below zero the interval starts again and a check is asked for.
#include "session/CheckScheduler.h"

#include "common/Logging.h"
#include "common/NumberText.h"

CheckScheduler::CheckScheduler(const QString &intervalText, std::function<void()> startCheck,
                               std::function<bool()> mayStartNow, std::function<bool()> userTyping, QObject *parent)
    : QObject(parent), startCheck_(std::move(startCheck)), mayStartNow_(std::move(mayStartNow)),
      userTyping_(std::move(userTyping))
{
    Timer1.setInterval(6000);
    connect(&Timer1, &QTimer::timeout, this, &CheckScheduler::Timer1_Timer);
    // The interval the box holds now counts even when restoring the saved text raises no
    // change (the saved text is the one the box already shows).
    Txt_Interval_Change(intervalText);
    // The schedule runs from the window's load until the program ends.
    Timer1.start();
}

void CheckScheduler::Timer1_Timer()
{
    MinutesLeft -= 0.1;
    if (!(MinutesLeft < 0 && CheckInterval != 0)) {
        if (network_)
            network_->TryHeld();
        return;
    }
    // Half a server name would be looked up, the start of another user's name sent the password:
    // while the user types into the account, the check stays due (the minutes stay below zero)
    // and the first tick after the typing has moved on starts it.
    if (userTyping_ && userTyping_()) {
        qCDebug(lcSession) << "scheduled check waits while the account is being typed";
        return;
    }
    if (loginHeld_ && loginHeld_()) {
        qCDebug(lcSession) << "scheduled check waits: the server asks for more time between logins";
        return;
    }
    MinutesLeft = CheckInterval;
    // While a box waits for the user, a check would only stack another box on it; the next
    // try comes one interval later.
    if (mayStartNow_ && !mayStartNow_()) {
        qCDebug(lcSession) << "scheduled check held back until the next interval";
        return;
    }
    if (network_ && network_->HoldDueCheck())
        return;
    startCheck_();
}

void CheckScheduler::WatchNetwork(NetworkWatch &watch)
{
    network_ = std::make_unique<NetworkHold>(watch, [this] { return RunHeldCheck(); });
}

bool CheckScheduler::RunHeldCheck()
{
    if (CheckInterval == 0)
        return true; // scheduled checks were switched off meanwhile: nothing to run
    if ((mayStartNow_ && !mayStartNow_()) || (userTyping_ && userTyping_()) || (loginHeld_ && loginHeld_()))
        return false;
    MinutesLeft = CheckInterval;
    startCheck_();
    return true;
}

void CheckScheduler::Txt_Interval_Change(const QString &intervalText)
{
    CheckInterval = ParseNumber(intervalText);
    MinutesLeft = CheckInterval;
}

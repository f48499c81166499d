// The schedule that starts checks by itself every few minutes.
#pragma once

#include "session/NetworkHold.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class CheckScheduler : public QObject {
    Q_OBJECT

public:
    // intervalText is the interval box's text when the schedule is made; startCheck is called when
    // the minutes have run out and mayStartNow says yes (it says no while one of the program's
    // message boxes waits for the user, and the check is then held back an interval).
    // userTyping says whether the user is typing into one of the account's boxes: the check then
    // stays due and starts at the first tick after the typing has moved on.
    CheckScheduler(const QString &intervalText, std::function<void()> startCheck, std::function<bool()> mayStartNow,
                   std::function<bool()> userTyping = {}, QObject *parent = nullptr);

    double CheckInterval = 0; // minutes; 0 switches scheduled checks off
    double MinutesLeft = 0;
    QTimer Timer1; // ticks every 6000 ms, one tick is 0.1 minute

    void Timer1_Timer();
    // Every change of the interval box's text, the user's and the program's alike.
    void Txt_Interval_Change(const QString &intervalText);

    // A due check also stays due while held says so (the account's server asks for time between
    // logins, LoginPacing): it starts at the first tick after.
    void HoldWhile(std::function<bool()> held) { loginHeld_ = std::move(held); }

    // From now on a due check waits while the watch says the network is away (NetworkHold); a
    // held check that then runs starts the next interval. Without a watch nothing waits.
    void WatchNetwork(NetworkWatch &watch);
    NetworkHold *Network() const { return network_.get(); }

private:
    bool RunHeldCheck();

    std::function<void()> startCheck_;
    std::function<bool()> mayStartNow_;
    std::function<bool()> userTyping_;
    std::function<bool()> loginHeld_;
    std::unique_ptr<NetworkHold> network_;
};

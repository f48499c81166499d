// The schedule that starts checks by itself every few minutes.
#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

class QLineEdit;
class MessageBoxes;

class CheckScheduler : public QObject {
    Q_OBJECT

public:
    // startCheck is called when the minutes have run out; boxes tells whether one of the
    // program's message boxes is open, when a scheduled check is held back.
    CheckScheduler(QLineEdit &Txt_Interval, std::function<void()> startCheck, const MessageBoxes &boxes,
                   QObject *parent = nullptr);

    double CheckInterval = 0; // minutes; 0 switches scheduled checks off
    double MinutesLeft = 0;
    QTimer Timer1; // ticks every 6000 ms, one tick is 0.1 minute

    void Timer1_Timer();
    void Txt_Interval_Change();

private:
    QLineEdit &txtInterval_;
    std::function<void()> startCheck_;
    const MessageBoxes &boxes_;
};

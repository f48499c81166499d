// The check schedule. (Being written: wired, its steps still to come.)
#include "CheckScheduler.h"

#include "MessageBoxes.h"

#include <QLineEdit>

CheckScheduler::CheckScheduler(QLineEdit &Txt_Interval, std::function<void()> startCheck,
                               const MessageBoxes &boxes, QObject *parent)
    : QObject(parent), txtInterval_(Txt_Interval), startCheck_(std::move(startCheck)), boxes_(boxes)
{
    Timer1.setInterval(6000);
    connect(&Timer1, &QTimer::timeout, this, &CheckScheduler::Timer1_Timer);
    connect(&txtInterval_, &QLineEdit::textChanged, this, &CheckScheduler::Txt_Interval_Change);
}

void CheckScheduler::Timer1_Timer() {}
void CheckScheduler::Txt_Interval_Change() {}

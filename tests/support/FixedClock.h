// A clock double that always shows the same time of day, and whose steady time moves only when a
// test moves it.
#pragma once

#include "platform/Clock.h"

class FixedClock final : public Clock {
public:
    QString text = QStringLiteral("12:34:56");
    qint64 ms = 1000000;
    QString TimeOfDayText() const override { return text; }
    qint64 MonotonicMs() const override { return ms; }
};

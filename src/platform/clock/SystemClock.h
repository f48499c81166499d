// The system clock in the user's own time format.
#pragma once

#include "platform/Clock.h"

class SystemClock final : public Clock {
public:
    QString TimeOfDayText() const override;
    qint64 MonotonicMs() const override;
};

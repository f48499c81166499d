// A clock double that always shows the same time of day.
#pragma once

#include "platform/Clock.h"

class FixedClock final : public Clock {
public:
    QString text = QStringLiteral("12:34:56");
    QString TimeOfDayText() const override { return text; }
};

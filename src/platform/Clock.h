// The time of day as the program shows it, behind an interface so tests can fix it.
#pragma once

#include <QString>

class Clock {
public:
    virtual ~Clock() = default;
    // The current time of day in the system's time format: hours, minutes and seconds, no date.
    virtual QString TimeOfDayText() const = 0;
};

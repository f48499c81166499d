// The time of day as the program shows it, and a steady count of time for spacing what must be
// spaced, behind an interface so tests can fix both.
#pragma once

#include <QString>

class Clock {
public:
    virtual ~Clock() = default;
    // The current time of day in the system's time format: hours, minutes and seconds, no date.
    virtual QString TimeOfDayText() const = 0;
    // Milliseconds from some fixed moment of this run, never going back (a change of the system's
    // time or time zone does not move it).
    virtual qint64 MonotonicMs() const = 0;
};

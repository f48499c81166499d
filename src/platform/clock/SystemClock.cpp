// The system clock in the user's own time format.
#include "platform/clock/SystemClock.h"

#include <QLocale>
#include <QTime>

#include <chrono>

QString SystemClock::TimeOfDayText() const
{
    // The long format carries the seconds; the time zone it may add is no part of a time of day.
    QString format = QLocale::system().timeFormat(QLocale::LongFormat);
    format.remove(QLatin1Char('t')).replace(QLatin1String("  "), QLatin1String(" "));
    return QLocale::system().toString(QTime::currentTime(), format.trimmed());
}

qint64 SystemClock::MonotonicMs() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

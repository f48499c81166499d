// One log of calls shared by several doubles, so that a test sees the order of calls across the
// parts. A double given no log records nothing there.
#pragma once

#include <QStringList>

using CallLog = QStringList;

// Appends to a log that may be absent.
inline void LogCall(CallLog *log, const QString &entry)
{
    if (log)
        log->append(entry);
}

/*
 * Looks a piece up by exact name in the environment's comma-separated list.
 */
#include "common/BenchSwitches.h"

#ifdef QUENBY_BENCH_SWITCHES
#include <QByteArray>
#include <QList>
#include <QtGlobal>

bool BenchSwitchedOff(const char *piece)
{
    return qgetenv("QUENBY_BENCH_WITHOUT").split(',').contains(QByteArray(piece));
}
#endif

// Core dumps off, unless asked for while debugging.
#include "app/CoreDumps.h"

#include <cstdlib>
#include <cstring>
#include <sys/prctl.h>
#include <sys/resource.h>

bool SwitchOffCoreDumps()
{
    const char *allow = std::getenv(AllowCoreDumpsVariable);
    if (allow && std::strcmp(allow, "1") == 0)
        return false;
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    return true;
}

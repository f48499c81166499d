// A TLS module in name only, for the loader's checks: built as one of another version
// (STAND_IN_VERSION), as one of the modules from before the version was carried
// (STAND_IN_UNVERSIONED), which exported the engine's function alone, and as a library that
// exports neither (STAND_IN_STRANGER). Its engine must never be asked for: it aborts.
#include "platform/tls/TlsEngine.h"

#include <cstdlib>

namespace {

TlsEngine *NoEngine()
{
    std::abort();
}

} // namespace

#if defined(STAND_IN_STRANGER)
extern "C" __attribute__((visibility("default"))) TlsEngine *SomethingElse()
{
    return NoEngine();
}
#elif defined(STAND_IN_UNVERSIONED)
extern "C" __attribute__((visibility("default"))) TlsEngine *QuenbyTlsEngine()
{
    return NoEngine();
}
#else
extern "C" __attribute__((visibility("default"))) const TlsModuleEntry QuenbyTlsModule{STAND_IN_VERSION, &NoEngine};
#endif

/*
 * Turns off shared-memory painting through Qt's environment switch, unless a benchmark leaves this
 * piece out.
 */
#include "app/X11SharedMemory.h"

#include "common/BenchSwitches.h"
#include "common/ProgramEnvironment.h"

void SwitchOffX11SharedMemory()
{
    if (BenchSwitchedOff("x11-switch"))
        return;
    SetForThisProgramOnly("QT_XCB_NO_MITSHM", QByteArrayLiteral("1"));
}

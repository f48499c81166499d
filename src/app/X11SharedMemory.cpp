#include "app/X11SharedMemory.h"

#include "common/ProgramEnvironment.h"

void SwitchOffX11SharedMemory()
{
    SetForThisProgramOnly("QT_XCB_NO_MITSHM", QByteArrayLiteral("1"));
}

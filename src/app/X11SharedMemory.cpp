#include "app/X11SharedMemory.h"

#include <QByteArray>
#include <QtGlobal>

void SwitchOffX11SharedMemory()
{
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", QByteArrayLiteral("1"));
}

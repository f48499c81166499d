/*
 * Turns off Qt's MIT-SHM drawing under X11 unless already configured.
 */
#include "app/DisplaySettings.h"

#include <QByteArray>
#include <QtGlobal>

void PrepareDisplaySettings()
{
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", QByteArrayLiteral("1"));
}

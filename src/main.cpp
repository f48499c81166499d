// The start routine: the application, the main window, the event loop.
#include "QtMessageBoxes.h"
#include "QtWinsock.h"
#include "QuenbyMain.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quenby"));
    QApplication::setOrganizationName(QStringLiteral("Quenby"));

    QtWinsock socket;
    QtMessageBoxes boxes;
    SystemClock clock;
    QuenbyMain window({&socket, &boxes, &clock});
    boxes.SetParent(&window);
    window.show();
    return app.exec();
}

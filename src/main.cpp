// The start routine: the application, the platform components, the main window, the event loop.
#include "Artwork.h"
#include "FileDialog.h"
#include "MediaPlayer.h"
#include "QtMessageBoxes.h"
#include "QtWinsock.h"
#include "QuenbyMain.h"
#include "TrayIcon.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quenby"));
    QApplication::setOrganizationName(QStringLiteral("Quenby"));
    QApplication::setWindowIcon(QuenbyMain::UpTo256(ProgramIcon()));
    // The window hides into the tray and the program runs on; only closing the window ends it.
    QApplication::setQuitOnLastWindowClosed(false);

    QtWinsock socket;
    QtMessageBoxes boxes;
    SystemClock clock;
    QtTrayIcon tray;
    QtMediaPlayer player;
    QtFileDialog fileDialog;
    QuenbyMain window({&socket, &boxes, &clock, &tray, &player, &fileDialog});
    boxes.SetParent(&window);
    fileDialog.SetParent(&window);
    QObject::connect(&window, &QuenbyMain::Unloaded, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    window.Start();
    return app.exec();
}

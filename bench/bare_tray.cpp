// The yardstick for start-up and memory: the least a Qt 6 tray program is, an application with a
// tray icon and one small window shown. Quenby is measured against it in the same run.
//
//   build/bench/bare_tray
#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QSystemTrayIcon>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QPixmap picture(22, 22);
    picture.fill(Qt::darkBlue);
    QSystemTrayIcon tray{QIcon(picture)};
    tray.setToolTip(QStringLiteral("Bare tray"));
    tray.show();
    QLabel window(QStringLiteral("A bare tray program"));
    window.setWindowTitle(QStringLiteral("Bare tray"));
    window.resize(200, 80);
    window.show();
    return app.exec();
}

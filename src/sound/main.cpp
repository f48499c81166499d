// The sound process (quenby-sound): the program starts it to play the new-mail sound or clip, so
// that Qt Multimedia and the sound server's libraries live only as long as a play does. It speaks
// with the program through its standard input and output (platform/sound/SoundLines.h) and ends when
// its input ends or, asked, when it has nothing left to do.
#include "common/BuildSettings.h"
#include "sound/PlayerHost.h"

#include <QApplication>
#include <QIcon>

#include <csignal>

int main(int argc, char *argv[])
{
    // A program that has gone is seen as the end of the input, not as a signal that kills.
    std::signal(SIGPIPE, SIG_IGN);
    QApplication app(argc, argv);
    // The sound server and the desktop show the program's name and icon for the sound and the clip.
    QApplication::setApplicationName(QStringLiteral("Quenby"));
    QGuiApplication::setDesktopFileName(QStringLiteral(QUENBY_APPLICATION_ID));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral(QUENBY_APPLICATION_ID)));
    // A clip's window closing is no reason to end: the program ends the process.
    QApplication::setQuitOnLastWindowClosed(false);
    PlayerHost host;
    return app.exec();
}

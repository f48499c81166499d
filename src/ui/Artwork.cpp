// The program's own pictures, compiled in from resources/qrc/pictures: the mailbox icons at
// every size they were drawn for, the program icon and the About artwork.
#include "ui/Artwork.h"

#include <QGuiApplication>
#include <QString>

namespace {
// The sizes rendered from the drawings; up to 24 px they come from the hand-tuned small drawing.
constexpr int IconSizes[] = {16, 20, 22, 24, 32, 40, 44, 48, 64, 96, 128, 256, 512};

QIcon MailboxIcon(const QString& name)
{
    // Pixmaps by real pixel size: QIcon picks the one that fits the size and device pixel ratio
    // asked for, so the window, the tray and a high-density screen each get a crisp picture.
    QIcon icon;
    for (int size : IconSizes)
        icon.addFile(QStringLiteral(":/pictures/%1-%2.png").arg(name).arg(size), QSize(size, size));
    return icon;
}

// The 1x picture, or on a high-density screen the 2x one marked with its ratio, so that its
// device-independent size is the same.
QPixmap Picture(const QString& name)
{
    if (qGuiApp && qGuiApp->devicePixelRatio() > 1.0) {
        QPixmap sharp(QStringLiteral(":/pictures/%1@2x.png").arg(name));
        sharp.setDevicePixelRatio(2.0);
        return sharp;
    }
    return QPixmap(QStringLiteral(":/pictures/%1.png").arg(name));
}
} // namespace

QIcon LoadIcon(int resourceNumber)
{
    return MailboxIcon(resourceNumber == 102 ? QStringLiteral("102") : QStringLiteral("101"));
}

QIcon ProgramIcon()
{
    return LoadIcon(101);
}

QPixmap AboutArtwork()
{
    return Picture(QStringLiteral("about"));
}

QPixmap LogoBanner()
{
    return Picture(QStringLiteral("banner"));
}

QIcon AboutEmblem()
{
    QIcon icon;
    for (int size : {16, 32, 64})
        icon.addFile(QStringLiteral(":/pictures/emblem-%1.png").arg(size), QSize(size, size));
    return icon;
}

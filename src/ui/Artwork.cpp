// Placeholder pictures until the drawn artwork is in the resources.
#include "Artwork.h"

#include <QPainter>

namespace {
QPixmap Filled(int w, int h, QColor c)
{
    QPixmap p(w, h);
    p.fill(c);
    return p;
}
} // namespace

QIcon LoadIcon(int resourceNumber)
{
    return QIcon(Filled(32, 32, resourceNumber == 102 ? Qt::darkGreen : Qt::gray));
}

QIcon ProgramIcon()
{
    return LoadIcon(101);
}

QPixmap AboutArtwork()
{
    return Filled(338, 350, QColor(0x4a, 0x6f, 0x8a));
}

QPixmap LogoBanner()
{
    return Filled(250, 33, Qt::white);
}

QIcon AboutEmblem()
{
    return LoadIcon(101);
}

// Qt asks a window to paint its changed parts with an UpdateRequest event, sent at once for a
// repaint() or posted for an update(); while one is held back here, Qt keeps gathering the changed
// parts and asks no more, so the one request sent at the end of the frame paints them all.
#include "ui/PaintPacing.h"

#include <QCoreApplication>
#include <QEvent>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>

PaintPacer::PaintPacer(QWidget &window) : QObject(&window), window_(window)
{
    endOfFrame_.setSingleShot(true);
    endOfFrame_.setTimerType(Qt::PreciseTimer);
    connect(&endOfFrame_, &QTimer::timeout, this, &PaintPacer::PaintGathered);
    window_.installEventFilter(this);
}

int PaintPacer::FrameMs() const
{
    const QScreen *screen = window_.screen();
    const qreal rate = screen && screen->refreshRate() >= 1 ? screen->refreshRate() : 60.0;
    return std::max(1, int(std::lround(1000.0 / rate)));
}

bool PaintPacer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != &window_ || event->type() != QEvent::UpdateRequest || letThrough_)
        return QObject::eventFilter(watched, event);
    if (!endOfFrame_.isActive())
        endOfFrame_.start(FrameMs());
    return true; // gathered into the paint at the frame's end
}

void PaintPacer::PaintGathered()
{
    letThrough_ = true;
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(&window_, &request);
    letThrough_ = false;
}

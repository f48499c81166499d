// Qt asks a window to paint its changed parts with an UpdateRequest event, sent at once for a
// repaint() or posted for an update(); while one is held back here, Qt keeps gathering the changed
// parts and asks no more, so the one request sent at the end of the frame paints them all.
#include "ui/PaintPacing.h"

#include <QCoreApplication>
#include <QEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

class QtFrameTimer final : public FrameTimer {
public:
    QtFrameTimer()
    {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] { atEnd_(); });
    }
    void Start(int milliseconds, std::function<void()> atEnd) override
    {
        atEnd_ = std::move(atEnd);
        timer_.start(milliseconds);
    }
    bool Running() const override { return timer_.isActive(); }

private:
    QTimer timer_;
    std::function<void()> atEnd_;
};

} // namespace

PaintPacer::PaintPacer(QWidget &window, std::unique_ptr<FrameTimer> frames)
    : QObject(&window), window_(window), endOfFrame_(frames ? std::move(frames) : std::make_unique<QtFrameTimer>())
{
    // The window's paint requests, and the presses that go to the widget under the mouse or with
    // the focus, are seen on their way through the application; one filter, so each is seen once.
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
    else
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
    const QEvent::Type type = event->type();
    if (type == QEvent::KeyPress || type == QEvent::MouseButtonPress) {
        if (auto *widget = qobject_cast<QWidget *>(watched); widget && widget->window() == &window_)
            pressed_ = true;
        return false;
    }
    if (watched != &window_ || type != QEvent::UpdateRequest || letThrough_)
        return false;
    if (pressed_) {
        // A press may be painted half a frame after the last paint: soon enough to feel at once,
        // and still at most two paints a frame.
        const int soonest = FrameMs() / 2;
        const qint64 since = lastPaint_.isValid() ? lastPaint_.elapsed() : soonest;
        if (since >= soonest) {
            pressed_ = false;
            lastPaint_.start();
            return false; // painted now, with whatever was gathered
        }
        if (!endOfFrame_->Running())
            endOfFrame_->Start(int(soonest - since), [this] { PaintGathered(); });
        return true;
    }
    // The first change starts the frame; later ones within it wait for its end, they never
    // put it off (steady changes, such as a countdown, would otherwise keep the paint away).
    if (!endOfFrame_->Running())
        endOfFrame_->Start(FrameMs(), [this] { PaintGathered(); });
    return true; // gathered into the paint at the frame's end
}

void PaintPacer::PaintGathered()
{
    letThrough_ = true;
    pressed_ = false;
    lastPaint_.start();
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(&window_, &request);
    letThrough_ = false;
}

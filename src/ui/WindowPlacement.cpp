// Keeping the windows on the screen.
#include "ui/WindowPlacement.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

QPoint ClientPlaceInside(QPoint wanted, QSize clientSize, QMargins frame, QRect available)
{
    // Along one axis: the far edge pulled back inside first, then the near edge, so that a
    // window too large for the area shows its start.
    auto inside = [](int start, int length, int before, int after, int areaStart, int areaLength) {
        start = std::min(start, areaStart + areaLength - after - length);
        return std::max(start, areaStart + before);
    };
    return {inside(wanted.x(), clientSize.width(), frame.left(), frame.right(), available.x(), available.width()),
            inside(wanted.y(), clientSize.height(), frame.top(), frame.bottom(), available.y(), available.height())};
}

namespace {

// Moves the window just inside its screen's available area, counting `frame` around it. Returns
// false when there is no screen to place it on.
bool PlaceInside(QWidget &window, QMargins frame)
{
    QScreen *screen = window.screen();
    if (!screen)
        return false;
    const QRect client = window.geometry();
    const QPoint place = ClientPlaceInside(client.topLeft(), client.size(), frame, screen->availableGeometry());
    if (place != client.topLeft())
        window.setGeometry(QRect(place, client.size())); // by the client area, as it was placed
    return true;
}

// Places its window once more when the window is first on the screen: an X11 window manager puts
// its frame around a window only when it maps it, so before that the frame counts for nothing,
// and a window placed against the foot of the screen would have the frame's foot off it.
class PlaceWhenFramed final : public QObject {
public:
    PlaceWhenFramed(QWidget &window) : QObject(&window), window_(&window)
    {
        window.windowHandle()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && static_cast<QWindow *>(watched)->isExposed()) {
            watched->removeEventFilter(this);
            // The window manager's frame extents arrive with the map; the move goes after them.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (window_ && window_->windowHandle())
                        PlaceInside(*window_, window_->windowHandle()->frameMargins());
                    deleteLater();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    QPointer<QWidget> window_;
};

} // namespace

void KeepInsideScreen(QWidget &window)
{
    // The frame is known once the platform window exists, where the platform draws it itself; a
    // window manager's is known once the window is mapped (PlaceWhenFramed).
    if (!window.windowHandle())
        window.winId(); // makes the platform window
    QWindow *handle = window.windowHandle();
    const QMargins frame = handle ? handle->frameMargins() : QMargins();
    if (!PlaceInside(window, frame))
        return;
    // A Wayland compositor places the windows itself.
    if (handle && frame.isNull() && !window.isVisible() &&
        !QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        new PlaceWhenFramed(window);
}

namespace {

// Minimizes its window once, right after the window's first picture has gone to the compositor.
class MinimizeWhenMapped final : public QObject {
public:
    MinimizeWhenMapped(QWidget &window) : QObject(&window), window_(&window)
    {
        window.windowHandle()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && static_cast<QWindow *>(watched)->isExposed()) {
            watched->removeEventFilter(this);
            // The window paints and commits its picture while the expose is handled; the
            // request goes after that.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (window_)
                        window_->setWindowState(window_->windowState() | Qt::WindowMinimized);
                    deleteLater();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    QPointer<QWidget> window_;
};

} // namespace

void ShowMinimized(QWidget &window)
{
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        window.showMinimized();
        return;
    }
    window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.show();
    if (window.windowHandle())
        new MinimizeWhenMapped(window);
}

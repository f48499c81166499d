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

void KeepInsideScreen(QWidget &window)
{
    QScreen *screen = window.screen();
    if (!screen)
        return;
    // The frame is known once the platform window exists; a window manager may still add its
    // own when the window is first shown, which it then keeps on the screen itself.
    if (!window.windowHandle())
        window.winId(); // makes the platform window
    const QMargins frame = window.windowHandle() ? window.windowHandle()->frameMargins() : QMargins();
    const QRect client = window.geometry();
    const QPoint place = ClientPlaceInside(client.topLeft(), client.size(), frame, screen->availableGeometry());
    if (place != client.topLeft())
        window.setGeometry(QRect(place, client.size())); // by the client area, as it was placed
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

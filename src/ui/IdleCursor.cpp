// Stopping the blink: the widgets' text cursors blink at the application's cursor flash time and
// follow each change of it at once; a flash time of 0 leaves the cursor shown without a timer.
#include "ui/IdleCursor.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

IdleCursor::IdleCursor(std::chrono::milliseconds idleAfter, QObject *parent)
    : QObject(parent), desktopFlashTime_(QApplication::cursorFlashTime())
{
    idle_.setSingleShot(true);
    idle_.setInterval(idleAfter);
    connect(&idle_, &QTimer::timeout, this, &IdleCursor::Rest);
    // A window of the program coming to the front counts as the user turning to it; all of them
    // going to the back (another program's window, hidden into the tray) as the user leaving.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            Wake();
        else
            Rest();
    });
    qApp->installEventFilter(this);
    if (QGuiApplication::applicationState() == Qt::ApplicationActive)
        Wake();
    else
        Rest();
}

IdleCursor::~IdleCursor()
{
    qApp->removeEventFilter(this);
    QApplication::setCursorFlashTime(desktopFlashTime_);
}

bool IdleCursor::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
        Wake();
        break;
    case QEvent::Hide:
    case QEvent::WindowStateChange:
        // The window with the text cursor hidden into the tray or minimized is not looked at,
        // whether or not the desktop took the focus from it. (A tooltip or a list that closes
        // leaves it as it is.)
        if (auto *w = qobject_cast<QWidget *>(watched); w && w->isWindow()) {
            const QWidget *focused = QApplication::focusWidget();
            if (!focused || !focused->window()->isVisible() || focused->window()->isMinimized())
                Rest();
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void IdleCursor::Wake()
{
    idle_.start();
    SetBlinking(true);
}

void IdleCursor::Rest()
{
    idle_.stop();
    SetBlinking(false);
}

void IdleCursor::SetBlinking(bool on)
{
    if (on == blinking_ && QApplication::cursorFlashTime() == (on ? desktopFlashTime_ : 0))
        return;
    blinking_ = on;
    QApplication::setCursorFlashTime(on ? desktopFlashTime_ : 0);
}

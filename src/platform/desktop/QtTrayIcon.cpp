// The tray icon on QSystemTrayIcon. Every press on the icon, with any button, is reported as a
// mouse press; there is no context menu, so a right click brings the window back like a left one.
//
// The first showing of the icon is done on the event loop's next turn: handing an icon to the
// tray means finding the tray (a word with the session bus, then with the X server) and takes
// longer than opening the whole window, which the load shows right after asking for the icon.
#include "platform/desktop/QtTrayIcon.h"

#include <QApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

QtTrayIcon::QtTrayIcon(QObject *parent) : TrayIcon(parent), icon_(std::make_unique<QSystemTrayIcon>())
{
    icon_->setToolTip(DefaultTip());
    connect(icon_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        switch (reason) {
        case QSystemTrayIcon::Trigger:
            emit MouseDown(int(Qt::LeftButton), 0);
            break;
        case QSystemTrayIcon::MiddleClick:
            emit MouseDown(int(Qt::MiddleButton), 0);
            break;
        case QSystemTrayIcon::Context:
            emit MouseDown(int(Qt::RightButton), 0);
            break;
        case QSystemTrayIcon::DoubleClick:
            emit MouseDblClick(int(Qt::LeftButton), 0);
            break;
        case QSystemTrayIcon::Unknown:
            break;
        }
    });
}

// The icon leaves the notification area with the program.
QtTrayIcon::~QtTrayIcon() = default;

void QtTrayIcon::Set_intray(bool shown)
{
    wanted_ = shown;
    if (placed_) {
        if (shown && !Showable())
            return;
        icon_->setVisible(shown);
    } else if (shown && !placing_) {
        placing_ = true;
        QMetaObject::invokeMethod(this, &QtTrayIcon::PutIntoTray, Qt::QueuedConnection);
    }
}

// On X11 Qt shows the icon once a tray comes, however late. Elsewhere (Wayland) it has no way to
// know of a tray but the StatusNotifier one that Available() finds, and showing the icon without
// one only makes Qt warn that it cannot watch for the X11 tray.
bool QtTrayIcon::Showable() const
{
    return QGuiApplication::platformName().startsWith(QLatin1String("xcb")) || Available();
}

void QtTrayIcon::PutIntoTray()
{
    placing_ = false;
    if (placed_ || !wanted_ || !Showable())
        return;
    placed_ = true;
    icon_->setVisible(true);
}

bool QtTrayIcon::intray() const
{
    return wanted_;
}

void QtTrayIcon::Set_trayicon(const QIcon &icon)
{
    // The same icon again would only be drawn and handed to the tray once more.
    if (icon.cacheKey() != icon_->icon().cacheKey())
        icon_->setIcon(icon);
}

QIcon QtTrayIcon::trayicon() const
{
    return icon_->icon();
}

void QtTrayIcon::Set_traytip(const QString &tip)
{
    if (tip != icon_->toolTip())
        icon_->setToolTip(tip);
}

QString QtTrayIcon::traytip() const
{
    return icon_->toolTip();
}

bool QtTrayIcon::Available() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void QtTrayIcon::ShowMessage(const QString &title, const QString &text, const QIcon &icon)
{
    if (!wanted_)
        return;
    PutIntoTray(); // the message comes from the icon
    if (icon_->isVisible())
        icon_->showMessage(title, text, icon);
}

QRect QtTrayIcon::Geometry() const
{
    return icon_->geometry();
}

namespace {

// Ends the wait of ShowBeforeWindow once the icon's first painting is over.
class FirstPaint final : public QObject {
public:
    explicit FirstPaint(QEventLoop &loop) : loop_(loop) {}

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The loop ends on its next turn, after the painting is put on the screen.
        if (event->type() == QEvent::Paint)
            QMetaObject::invokeMethod(&loop_, &QEventLoop::quit, Qt::QueuedConnection);
        return false;
    }

private:
    QEventLoop &loop_;
};

} // namespace

void QtTrayIcon::ShowBeforeWindow(const QIcon &icon, int mostMs)
{
    Set_trayicon(icon);
    wanted_ = true;
    PutIntoTray();
    if (!placed_)
        return;
    // On X11 without a status notifier service Qt paints the icon into a small window of its own
    // that the tray takes in; it is painted once the tray has shown it.
    QPointer<QWidget> painted; // Qt may take it away meanwhile (the tray gone)
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->inherits("QSystemTrayIconSys"))
            painted = widget;
    if (!painted)
        return;
    QEventLoop loop;
    FirstPaint firstPaint(loop);
    painted->installEventFilter(&firstPaint);
    QTimer::singleShot(mostMs, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers);
    if (painted)
        painted->removeEventFilter(&firstPaint);
}

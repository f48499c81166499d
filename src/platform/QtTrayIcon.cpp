// The tray icon on QSystemTrayIcon. Every press on the icon, with any button, is reported as a
// mouse press; there is no context menu, so a right click brings the window back like a left one.
#include "platform/QtTrayIcon.h"

#include <QGuiApplication>
#include <QSystemTrayIcon>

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
    intray_ = shown;
    // On X11 Qt shows the icon once a tray comes, however late. Elsewhere (Wayland) it has no way
    // to know of a tray but the StatusNotifier one that Available() finds, and showing the icon
    // without one only makes Qt warn that it cannot watch for the X11 tray.
    if (shown && !Available() && !QGuiApplication::platformName().startsWith(QLatin1String("xcb")))
        return;
    icon_->setVisible(shown);
}

bool QtTrayIcon::intray() const
{
    return intray_;
}

void QtTrayIcon::Set_trayicon(const QIcon &icon)
{
    icon_->setIcon(icon);
}

QIcon QtTrayIcon::trayicon() const
{
    return icon_->icon();
}

void QtTrayIcon::Set_traytip(const QString &tip)
{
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
    if (icon_->isVisible())
        icon_->showMessage(title, text, icon);
}

QRect QtTrayIcon::Geometry() const
{
    return icon_->geometry();
}

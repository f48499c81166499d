// The desktop's notification service: a message that shows on the screen for a while, beside
// whatever the tray does. The window hands it the new-mail message; how the message reaches the
// desktop is the implementation's matter.
#pragma once

#include <QIcon>
#include <QObject>
#include <QString>

class DesktopNotifications : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Shows the new-mail message, in the place of the one shown before when that is still on the
    // screen, so that messages never stack. False when the desktop has no service to take it: the
    // caller then shows it its own way.
    virtual bool ShowNewMail(const QString &summary, const QString &body, const QIcon &icon) = 0;

signals:
    // The user chose the message itself (clicked it): the program should come to the front.
    void Activated();
};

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

    // A message of its own beside the new-mail one (which it neither replaces nor is replaced by),
    // for something the user should know without a box. False when there is no service.
    virtual bool ShowNotice(const QString &summary, const QString &body)
    {
        Q_UNUSED(summary);
        Q_UNUSED(body);
        return false;
    }

    // Whether the new-mail message offers "Open Mail" (where the service shows actions): a mail
    // program is known.
    virtual void OfferOpenMail(bool offered) { Q_UNUSED(offered); }

signals:
    // The user chose the message itself (clicked it): the program should come to the front.
    void Activated();
    // The user chose "Open Mail" on the message.
    void OpenMailChosen();
};

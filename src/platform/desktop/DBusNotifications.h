// The desktop notifications on the freedesktop.org notification service
// (org.freedesktop.Notifications on the session bus), reached with Qt DBus.
#pragma once

#include "platform/DesktopNotifications.h"

#include <QDBusConnection>

#include <optional>

class QDBusPendingCallWatcher;

class DBusNotifications final : public DesktopNotifications {
    Q_OBJECT

public:
    explicit DBusNotifications(const QDBusConnection &bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);

    bool ShowNewMail(const QString &summary, const QString &body, const QIcon &icon) override;
    void OfferOpenMail(bool offered) override { openMailOffered_ = offered; }
    bool ShowNotice(const QString &summary, const QString &body) override;

    // Whether the service is on the bus now, running or ready to be started by the bus.
    bool ServiceAvailable() const;
    // The id the service gave the message on the screen; 0 while there is none.
    uint ShownId() const { return shownId_; }
    // The size of the picture sent with the message.
    static constexpr int PictureSize = 64;

private slots:
    void OnActionInvoked(uint id, const QString &action);
    void OnActivationToken(uint id, const QString &token);
    void OnNotificationClosed(uint id, uint reason);

private:
    struct Message {
        QString summary, body;
        QIcon icon;
    };
    void Send(const Message &message);
    void OnReply(QDBusPendingCallWatcher *call);
    void Notify(const Message &message);

    QDBusConnection bus_;
    uint shownId_ = 0;
    bool waiting_ = false;          // a Notify call has not been answered yet
    std::optional<Message> queued_; // the message to send once it is: it replaces the one before
    bool openMailOffered_ = false;
    std::optional<bool> serviceHasActions_; // asked once, before the first message
};

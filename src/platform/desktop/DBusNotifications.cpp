// The desktop notifications over D-Bus. The message goes out as an asynchronous Notify call, so
// a slow or freshly started service never holds up the window; the id the service answers with is
// given as replaces_id with the next message, which then takes the place of the one before.
//
// The picture travels as pixels in the "image-data" hint: every common service shows it (the
// GNOME and Plasma shells, xfce4-notifyd, dunst, mako, notification-daemon), and unlike an icon
// name or a file path it needs nothing installed, so the new-mail picture shows from any prefix
// and from the build tree alike. The program's own icon goes by its installed name as app_icon.
#include "platform/desktop/DBusNotifications.h"

#include "common/BuildSettings.h"
#include "common/Logging.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QGuiApplication>
#include <QImage>

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");
const QString DefaultAction = QStringLiteral("default");
const QString OpenMailAction = QStringLiteral("open-mail");

// The "image-data" hint: (iiibiiay) width, height, rowstride, has alpha, bits per sample,
// channels, and the rows of RGBA bytes, not premultiplied.
struct NotificationImage {
    QImage image;
};

QDBusArgument &operator<<(QDBusArgument &out, const NotificationImage &picture)
{
    const QImage &image = picture.image;
    out.beginStructure();
    out << image.width() << image.height() << int(image.bytesPerLine()) << true << 8 << 4
        << QByteArray(reinterpret_cast<const char *>(image.constBits()), int(image.sizeInBytes()));
    out.endStructure();
    return out;
}

const QDBusArgument &operator>>(const QDBusArgument &in, NotificationImage &)
{
    return in; // only ever sent
}

} // namespace

Q_DECLARE_METATYPE(NotificationImage)

DBusNotifications::DBusNotifications(const QDBusConnection &bus, QObject *parent)
    : DesktopNotifications(parent), bus_(bus)
{
    qDBusRegisterMetaType<NotificationImage>();
    // Signals are taken from the service's present owner only; each names the message it is about.
    bus_.connect(Service, Path, Interface, QStringLiteral("ActionInvoked"), this,
                 SLOT(OnActionInvoked(uint, QString)));
    bus_.connect(Service, Path, Interface, QStringLiteral("ActivationToken"), this,
                 SLOT(OnActivationToken(uint, QString)));
    bus_.connect(Service, Path, Interface, QStringLiteral("NotificationClosed"), this,
                 SLOT(OnNotificationClosed(uint, uint)));
}

bool DBusNotifications::ServiceAvailable() const
{
    if (!bus_.isConnected() || !bus_.interface())
        return false;
    QDBusConnectionInterface *daemon = bus_.interface();
    if (daemon->isServiceRegistered(Service))
        return true;
    const QDBusReply<QStringList> activatable = daemon->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(Service);
}

bool DBusNotifications::ShowNewMail(const QString &summary, const QString &body, const QIcon &icon)
{
    if (!ServiceAvailable())
        return false;
    Message message{summary, body, icon};
    if (waiting_)
        queued_ = message; // sent with the id of the one still being shown
    else
        Send(message);
    return true;
}

// The first message waits for the service's capabilities, so that "Open Mail" is offered only
// where the service shows actions; the question is asked once, without holding up the window.
void DBusNotifications::Send(const Message &message)
{
    if (serviceHasActions_) {
        Notify(message);
        return;
    }
    waiting_ = true;
    QDBusMessage ask = QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("GetCapabilities"));
    auto *watcher = new QDBusPendingCallWatcher(bus_.asyncCall(ask), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, message](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusPendingReply<QStringList> reply = *call;
        serviceHasActions_ = !reply.isError() && reply.value().contains(QStringLiteral("actions"));
        Notify(message);
    });
}

void DBusNotifications::Notify(const Message &message)
{
    QImage picture = message.icon.pixmap(PictureSize, PictureSize).toImage().convertToFormat(QImage::Format_RGBA8888);
    QVariantMap hints{
        {QStringLiteral("category"), QStringLiteral("email.arrived")},
        {QStringLiteral("desktop-entry"), QStringLiteral(QUENBY_APPLICATION_ID)},
    };
    if (!picture.isNull())
        hints.insert(QStringLiteral("image-data"), QVariant::fromValue(NotificationImage{picture}));

    QStringList actions{DefaultAction, QStringLiteral("Show Quenby")};
    if (openMailOffered_ && serviceHasActions_.value_or(false))
        actions << OpenMailAction << QStringLiteral("Open Mail");
    QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("Notify"));
    call << QStringLiteral("Quenby") << shownId_ << QStringLiteral(QUENBY_APPLICATION_ID) << message.summary
         << message.body << actions << hints << qint32(-1);
    waiting_ = true;
    auto *watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &DBusNotifications::OnReply);
}

bool DBusNotifications::ShowNotice(const QString &summary, const QString &body)
{
    if (!ServiceAvailable())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("Notify"));
    call << QStringLiteral("Quenby") << uint(0) << QStringLiteral(QUENBY_APPLICATION_ID) << summary << body
         << QStringList{} << QVariantMap{{QStringLiteral("desktop-entry"), QStringLiteral(QUENBY_APPLICATION_ID)}}
         << qint32(-1);
    bus_.asyncCall(call);
    return true;
}

void DBusNotifications::OnReply(QDBusPendingCallWatcher *call)
{
    call->deleteLater();
    waiting_ = false;
    const QDBusPendingReply<uint> reply = *call;
    if (reply.isError()) {
        qCDebug(lcPlatform) << "the notification service refused the message:" << reply.error().message();
        shownId_ = 0;
    } else {
        shownId_ = reply.value();
    }
    if (queued_) {
        const Message next = *queued_;
        queued_.reset();
        Send(next);
    }
}

void DBusNotifications::OnActionInvoked(uint id, const QString &action)
{
    // The signal goes to every program on the bus: only a click on our own message counts.
    if (id == 0 || id != shownId_)
        return;
    if (action == DefaultAction)
        emit Activated();
    else if (action == OpenMailAction)
        emit OpenMailChosen();
}

void DBusNotifications::OnActivationToken(uint id, const QString &token)
{
    // Sent just before ActionInvoked: on Wayland the compositor lets a window come to the front
    // only with such a token, which Qt takes from the environment when it activates a window.
    if (id != 0 && id == shownId_ && !token.isEmpty() &&
        QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        qputenv("XDG_ACTIVATION_TOKEN", token.toUtf8());
}

void DBusNotifications::OnNotificationClosed(uint id, uint)
{
    if (id != 0 && id == shownId_)
        shownId_ = 0; // the next message is a new one
}

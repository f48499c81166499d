// Reachability is NetworkManager's State, asked of its main object on the system bus when the
// watch is made and then followed through the object's PropertiesChanged. Nothing else is asked
// where NetworkManager is missing: GLib's network monitor, the other source a Linux desktop has,
// reads the state once and then never hears of a change with the GLib of Debian 12, so a machine
// that started offline would seem offline for good, and no scheduled check would ever run again.
// Without NetworkManager the watch says it cannot tell.
//
// NetworkManager's "asleep" (suspended, or networking switched off), "connecting" and "unknown"
// say nothing definite. After it has once said connected or disconnected, they mean "not
// connected now", which is what a check waiting after a resume must hear; at the start, before
// any such word, they leave the program as it would be without a watch.
#include "platform/net/NetworkManagerWatch.h"

#include "common/Logging.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>

#include <optional>

namespace {

const QString kNetworkManagerService = QStringLiteral("org.freedesktop.NetworkManager");
const QString kNetworkManagerPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kNetworkManagerInterface = QStringLiteral("org.freedesktop.NetworkManager");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kStateProperty = QStringLiteral("State");
const QString kLogin1Service = QStringLiteral("org.freedesktop.login1");

// NetworkManager answers within a millisecond; one that has not answered by then leaves the watch
// starting from "unknown", still following the changes.
constexpr int kStateReadTimeoutMs = 1000;

// NetworkManager's states (its NMState), as its State property gives them.
enum NmState : uint {
    NmUnknown = 0,
    NmAsleep = 10,
    NmDisconnected = 20,
    NmDisconnecting = 30,
    NmConnecting = 40,
    NmConnectedLocal = 50,
    NmConnectedSite = 60,
    NmConnectedGlobal = 70,
};

enum class Reachability { Unknown, Disconnected, Connected };

Reachability ReachabilityOf(uint state)
{
    switch (state) {
    case NmDisconnected:
    case NmDisconnecting: // no point in starting a check now
        return Reachability::Disconnected;
    case NmConnectedLocal: // a server on the local network may well be reached
    case NmConnectedSite:
    case NmConnectedGlobal:
        return Reachability::Connected;
    case NmUnknown:
    case NmAsleep:
    case NmConnecting:
    default: // and any state a later NetworkManager may add
        return Reachability::Unknown;
    }
}

// The State as NetworkManager sends it, a uint; anything else is no word at all.
std::optional<uint> StateIn(const QVariant &value)
{
    if (value.metaType() != QMetaType::fromType<uint>())
        return std::nullopt;
    return value.toUInt();
}

std::optional<uint> ReadState(const QDBusConnection &bus)
{
    QDBusMessage get =
        QDBusMessage::createMethodCall(kNetworkManagerService, kNetworkManagerPath, kPropertiesInterface,
                                       QStringLiteral("Get"));
    get << kNetworkManagerInterface << kStateProperty;
    get.setAutoStartService(false); // asked only of a NetworkManager already running, never to start one
    const QDBusMessage reply = bus.call(get, QDBus::Block, kStateReadTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        qCDebug(lcPlatform) << "network watch: NetworkManager's state not read:" << reply.errorMessage();
        return std::nullopt;
    }
    return StateIn(reply.arguments().constFirst().value<QDBusVariant>().variant());
}

} // namespace

NetworkManagerWatch::NetworkManagerWatch(QObject *parent) : NetworkWatch(parent)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    QDBusConnectionInterface *daemon = bus.isConnected() ? bus.interface() : nullptr;
    const auto running = [daemon](const QString &service) {
        return daemon && daemon->isServiceRegistered(service).value();
    };

    if (running(kNetworkManagerService)) {
        // Only NetworkManager's own word counts, not one that another program sends under its
        // name. With each change of State NetworkManager also sends its own StateChanged: one of
        // the two is enough, and hearing both would take every change twice.
        known_ = bus.connect(kNetworkManagerService, kNetworkManagerPath, kPropertiesInterface,
                             QStringLiteral("PropertiesChanged"), this,
                             SLOT(OnPropertiesChanged(QString, QVariantMap, QStringList)));
        // Read after the changes are heard, so that none is lost in between: one announced while
        // the reading is on its way is taken after it, and since NetworkManager's words arrive in
        // order, the last one taken is its latest state. Read with a blocking call rather than an
        // asynchronous one, so that Online() is right from the moment the watch is made: a watch
        // that said online first and offline a moment later would announce a change the network
        // never made. The one round trip comes once the window is up, when the watch is made.
        if (known_) {
            backend_ = QStringLiteral("NetworkManager");
            if (const std::optional<uint> state = ReadState(bus))
                TakeState(*state);
        }
    }

    if (daemon) {
        // Only logind's own signal counts, not one that another program sends under its name.
        const bool matched = bus.connect(kLogin1Service, QStringLiteral("/org/freedesktop/login1"),
                                         QStringLiteral("org.freedesktop.login1.Manager"),
                                         QStringLiteral("PrepareForSleep"), this, SLOT(OnPrepareForSleep(bool)));
        resumeKnown_ = matched && running(kLogin1Service);
    }
    qCDebug(lcPlatform) << "network watch: reachability" << (known_ ? backend_ : QStringLiteral("not known"))
                        << "online" << online_ << "resume" << (resumeKnown_ ? "known" : "not known");
}

void NetworkManagerWatch::OnPropertiesChanged(const QString &interface, const QVariantMap &changed,
                                         const QStringList & /*invalidated: NetworkManager always sends values*/)
{
    // The main object's other properties (devices, connections, connectivity) change without
    // its State as often as with it.
    if (interface != kNetworkManagerInterface)
        return;
    const auto found = changed.constFind(kStateProperty);
    if (found == changed.cend())
        return;
    const std::optional<uint> state = StateIn(*found);
    if (state && TakeState(*state))
        emit OnlineChanged(online_);
}

bool NetworkManagerWatch::TakeState(uint state)
{
    bool online = online_;
    switch (ReachabilityOf(state)) {
    case Reachability::Disconnected:
        online = false;
        definite_ = true;
        break;
    case Reachability::Connected:
        online = true;
        definite_ = true;
        break;
    case Reachability::Unknown:
        if (definite_)
            online = false;
        break;
    }
    qCDebug(lcPlatform) << "network watch: NetworkManager state" << state << "online" << online;
    const bool moved = online != online_;
    online_ = online;
    return moved;
}

void NetworkManagerWatch::OnPrepareForSleep(bool sleeping)
{
    qCDebug(lcPlatform) << "network watch:" << (sleeping ? "going to sleep" : "resumed");
    if (!sleeping)
        emit Resumed();
}

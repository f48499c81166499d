// Only Qt's NetworkManager backend is taken for reachability. Qt's other backend on Linux, GLib's
// network monitor, reads the state once and then never hears of a change with the GLib of Debian
// 12 (its netlink monitor does not announce the "connectivity" property that backend listens
// to): a machine that started offline would seem offline for good, and no scheduled check would
// ever run again. Without NetworkManager the watch says it cannot tell.
//
// NetworkManager's "asleep" (suspended, or networking switched off) and "connecting" reach us as
// Unknown. After it has once said connected or disconnected, that means "not connected now", which
// is what a check waiting after a resume must hear; at the start, before any such word, Unknown
// leaves the program as it would be without a watch.
#include "platform/QtNetworkWatch.h"

#include "common/Logging.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

namespace {

const QString kNetworkManagerService = QStringLiteral("org.freedesktop.NetworkManager");
const QString kLogin1Service = QStringLiteral("org.freedesktop.login1");

} // namespace

QtNetworkWatch::QtNetworkWatch(QObject *parent) : NetworkWatch(parent)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    QDBusConnectionInterface *daemon = bus.isConnected() ? bus.interface() : nullptr;
    const auto running = [daemon](const QString &service) {
        return daemon && daemon->isServiceRegistered(service).value();
    };

    // Qt's backends are plugins that bring GLib's and NetworkManager's layers along (some
    // megabytes for the rest of the run): loaded only where NetworkManager is there to be asked.
    QNetworkInformation *info = QNetworkInformation::instance();
    if (!info && running(kNetworkManagerService) && QNetworkInformation::loadBackendByName(u"networkmanager"))
        info = QNetworkInformation::instance();
    if (info && info->backendName() == QLatin1String("networkmanager")
        && info->supports(QNetworkInformation::Feature::Reachability)) {
        backend_ = info->backendName();
        known_ = true;
        OnReachability(info->reachability());
        connect(info, &QNetworkInformation::reachabilityChanged, this, &QtNetworkWatch::OnReachability,
                Qt::QueuedConnection);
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

void QtNetworkWatch::OnReachability(QNetworkInformation::Reachability reachability)
{
    using R = QNetworkInformation::Reachability;
    bool online = online_;
    switch (reachability) {
    case R::Disconnected:
        online = false;
        definite_ = true;
        break;
    case R::Local: // a server on the local network may well be reached
    case R::Site:
    case R::Online:
        online = true;
        definite_ = true;
        break;
    case R::Unknown:
        if (definite_)
            online = false;
        break;
    }
    qCDebug(lcPlatform) << "network watch: reachability" << reachability << "online" << online;
    if (online == online_)
        return;
    online_ = online;
    emit OnlineChanged(online);
}

void QtNetworkWatch::OnPrepareForSleep(bool sleeping)
{
    qCDebug(lcPlatform) << "network watch:" << (sleeping ? "going to sleep" : "resumed");
    if (!sleeping)
        emit Resumed();
}

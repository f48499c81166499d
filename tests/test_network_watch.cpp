// The network watch on the real D-Bus: a private bus daemon stands in for the system bus
// (DBUS_SYSTEM_BUS_ADDRESS), with a NetworkManager and a logind of the test's own on it that say
// what the real ones say, so that the watch hears them as on a desktop. Without a system bus, or
// with neither service on it, the watch says it can tell nothing.
//
// Qt D-Bus makes one system bus connection per process, so every case runs in this program
// started again.
#include "platform/net/NetworkManagerWatch.h"
#include "session/CheckScheduler.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>

namespace {

constexpr int kEventTimeoutMs = 10000;
const QString kNmPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kNmInterface = QStringLiteral("org.freedesktop.NetworkManager");

// NetworkManager's states (its NMState) as its State property gives them.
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

// The part of NetworkManager's main object that the watch reads: its State property (beside
// Connectivity, which changes with it). It lives in a thread of its own, since the watch asks for
// the State with a blocking call from the main thread.
class FakeNetworkManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.NetworkManager")
    Q_PROPERTY(uint State READ state)
    Q_PROPERTY(uint Connectivity READ connectivity)

public:
    uint state() const { return state_; }
    uint connectivity() const { return 4; } // full
    std::atomic<uint> state_{NmUnknown};
};

// Counts the test's own Sync signal. The services send it after a signal for the watch: both come
// through the same connection in order, so once Sync is here (and the posted events delivered),
// the watch has had its signal.
class SyncCounter : public QObject {
    Q_OBJECT

public:
    int count = 0;

public slots:
    void Sync() { ++count; }
};

// A private bus daemon, and one connection to it that offers the services.
class PrivateSystemBus {
public:
    PrivateSystemBus() = default;
    PrivateSystemBus(const PrivateSystemBus &) = delete;
    PrivateSystemBus &operator=(const PrivateSystemBus &) = delete;
    ~PrivateSystemBus()
    {
        if (nm_) {
            services_.unregisterObject(QStringLiteral("/org/freedesktop/NetworkManager"));
            nm_->deleteLater();
        }
        thread_.quit();
        thread_.wait();
        QDBusConnection::disconnectFromBus(QStringLiteral("quenby-test-services"));
        daemon_.terminate();
        daemon_.waitForFinished(5000);
    }

    // Starts the daemon and points this process's system bus at it; empty on success.
    QString Start()
    {
        if (!dir_.isValid())
            return QStringLiteral("no temporary folder");
        QFile config(dir_.filePath(QStringLiteral("bus.conf")));
        if (!config.open(QIODevice::WriteOnly))
            return QStringLiteral("cannot write the bus configuration");
        config.write(QStringLiteral(
                         "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                         "<busconfig>\n"
                         "  <listen>unix:path=%1/system_bus_socket</listen>\n"
                         "  <auth>EXTERNAL</auth>\n"
                         "  <policy context=\"default\">\n"
                         "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                         "    <allow eavesdrop=\"true\"/>\n"
                         "    <allow own=\"*\"/>\n"
                         "  </policy>\n"
                         "</busconfig>\n")
                         .arg(dir_.path())
                         .toUtf8());
        config.close();
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                       QStringLiteral("--print-address")});
        if (!daemon_.waitForStarted(kEventTimeoutMs))
            return QStringLiteral("dbus-daemon does not start: ") + daemon_.errorString();
        if (!QTest::qWaitFor([this] { return daemon_.canReadLine(); }, kEventTimeoutMs))
            return QStringLiteral("dbus-daemon gave no address: ") + QString::fromLocal8Bit(daemon_.readAllStandardError());
        const QString address = QString::fromUtf8(daemon_.readLine()).trimmed();
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", address.toUtf8());
        services_ = QDBusConnection::connectToBus(address, QStringLiteral("quenby-test-services"));
        if (!services_.isConnected())
            return QStringLiteral("cannot connect to the private bus: ") + services_.lastError().message();
        thread_.start();
        return {};
    }

    bool OfferNetworkManager(uint state)
    {
        nm_ = new FakeNetworkManager;
        nm_->state_ = state;
        nm_->moveToThread(&thread_);
        return services_.registerObject(kNmPath, nm_, QDBusConnection::ExportAllProperties)
               && OfferNetworkManagerName();
    }
    // The name alone: asked for its State, "NetworkManager" answers with an error.
    bool OfferNetworkManagerName()
    {
        return services_.registerService(QStringLiteral("org.freedesktop.NetworkManager"));
    }

    // NetworkManager's state moves on, and it says so twice, as it does: PropertiesChanged,
    // then its own StateChanged.
    void SetState(uint state)
    {
        if (nm_)
            nm_->state_ = state;
        services_.send(PropertiesChanged(kNmPath, kNmInterface, {{QStringLiteral("State"), state}}));
        QDBusMessage stateChanged = QDBusMessage::createSignal(kNmPath, kNmInterface, QStringLiteral("StateChanged"));
        stateChanged << state;
        services_.send(stateChanged);
    }
    static QDBusMessage PropertiesChanged(const QString &path, const QString &interface, const QVariantMap &changed)
    {
        QDBusMessage signal = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                         QStringLiteral("PropertiesChanged"));
        signal << interface << changed << QStringList{};
        return signal;
    }
    void Send(const QDBusMessage &message) { services_.send(message); }

    // Marks that everything sent before has reached this process (see SyncCounter).
    void Sync()
    {
        services_.send(QDBusMessage::createSignal(QStringLiteral("/quenby/test"), QStringLiteral("org.quenby.Test"),
                                                  QStringLiteral("Sync")));
    }
    bool WaitForSync(SyncCounter &counter)
    {
        const int before = counter.count;
        Sync();
        if (!QTest::qWaitFor([&] { return counter.count > before; }, kEventTimeoutMs))
            return false;
        QCoreApplication::sendPostedEvents(); // what the watch queued on the way
        QCoreApplication::sendPostedEvents();
        return true;
    }
    static bool ListenForSync(SyncCounter &counter)
    {
        return QDBusConnection::systemBus().connect(QString(), QStringLiteral("/quenby/test"),
                                                    QStringLiteral("org.quenby.Test"), QStringLiteral("Sync"),
                                                    &counter, SLOT(Sync()));
    }

    bool OfferLogin1() { return services_.registerService(QStringLiteral("org.freedesktop.login1")); }
    static QDBusMessage PrepareForSleep(bool sleeping)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                         QStringLiteral("org.freedesktop.login1.Manager"),
                                                         QStringLiteral("PrepareForSleep"));
        signal << sleeping;
        return signal;
    }
    void SendPrepareForSleep(bool sleeping) { services_.send(PrepareForSleep(sleeping)); }
    QString Address() const { return qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS"); }

private:
    QTemporaryDir dir_;
    QProcess daemon_;
    QDBusConnection services_{QString()};
    QThread thread_;
    FakeNetworkManager *nm_ = nullptr;
};

// Writes down the watch's signals, in order.
class Recorder : public QObject {
public:
    explicit Recorder(NetworkWatch &watch)
    {
        connect(&watch, &NetworkWatch::OnlineChanged, this,
                [this](bool online) { log << (online ? QStringLiteral("online") : QStringLiteral("offline")); });
        connect(&watch, &NetworkWatch::Resumed, this, [this] { log << QStringLiteral("resumed"); });
    }
    QStringList log;
};

// NetworkManager's State on this process's system bus, asked by the test itself; unknown when
// it cannot be read.
uint NetworkManagerStateHere()
{
    QDBusMessage get = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.NetworkManager"), kNmPath,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << kNmInterface << QStringLiteral("State");
    const QDBusMessage reply = QDBusConnection::systemBus().call(get);
    return reply.arguments().value(0).value<QDBusVariant>().variant().toUInt();
}

void Drain()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// In the parent: runs the current test function (and data row) in this program started again;
// true there. In that fresh process: false, and the test goes on.
bool RanInFreshProcess(const QStringList &extraEnv = {})
{
    if (qEnvironmentVariableIsSet("QUENBY_FRESH_PROCESS"))
        return false;
    QString function = QString::fromUtf8(QTest::currentTestFunction());
    if (QTest::currentDataTag() && *QTest::currentDataTag())
        function += u':' + QString::fromUtf8(QTest::currentDataTag());
    QProcess self;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUENBY_FRESH_PROCESS"), QStringLiteral("1"));
    for (const QString &kv : extraEnv)
        env.insert(kv.section(u'=', 0, 0), kv.section(u'=', 1));
    self.setProcessEnvironment(env);
    self.setProcessChannelMode(QProcess::MergedChannels);
    self.start(QCoreApplication::applicationFilePath(), {function});
    const bool finished = self.waitForFinished(60000);
    const QByteArray output = self.readAll();
    if (!finished || self.exitStatus() != QProcess::NormalExit || self.exitCode() != 0)
        QTest::qFail(output.constData(), __FILE__, __LINE__);
    else if (output.contains("SKIP   :"))
        QTest::qSkip(output.constData(), __FILE__, __LINE__);
    return true;
}

} // namespace

class TestNetworkWatch : public QObject {
    Q_OBJECT

    PrivateSystemBus *bus_ = nullptr;

    // The private system bus for this fresh process; skips where no bus daemon can be run.
    void StartBus()
    {
        bus_ = new PrivateSystemBus;
        const QString problem = bus_->Start();
        if (!problem.isEmpty())
            QSKIP(qPrintable(problem));
    }

private slots:
    void cleanup()
    {
        delete bus_;
        bus_ = nullptr;
    }

    // This machine as it is: the watch either tells through NetworkManager, agreeing with the
    // State the test reads there itself, or says it can tell nothing; either way without a signal
    // of its own at the start.
    void thisMachine()
    {
        if (RanInFreshProcess())
            return;
        NetworkManagerWatch watch;
        Recorder events(watch);
        qInfo("reachability %s, resume %s", watch.Known() ? qPrintable(watch.BackendName()) : "not known",
              watch.ResumeKnown() ? "known" : "not known");
        if (watch.Known()) {
            QCOMPARE(watch.BackendName(), QStringLiteral("NetworkManager"));
            const uint state = NetworkManagerStateHere();
            QCOMPARE(watch.Online(), state != NmDisconnected && state != NmDisconnecting);
        } else {
            QCOMPARE(watch.BackendName(), QString());
            QVERIFY(watch.Online());
        }
        Drain();
        QVERIFY(events.log.isEmpty());
    }

    // No system bus at all (a bare container, a minimal session): the watch can tell nothing,
    // and the program goes on as without it.
    void noSystemBus()
    {
        if (RanInFreshProcess({QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/quenby-test-bus")}))
            return;
        NetworkManagerWatch watch;
        Recorder events(watch);
        QVERIFY(!watch.Known());
        QVERIFY(watch.Online());
        QVERIFY(!watch.ResumeKnown());
        QCOMPARE(watch.BackendName(), QString());
        Drain();
        QVERIFY(events.log.isEmpty());
    }

    // A system bus without NetworkManager and logind: nothing can be told either.
    void noServicesOnTheBus()
    {
        if (RanInFreshProcess())
            return;
        StartBus();
        NetworkManagerWatch watch;
        QVERIFY(!watch.Known());
        QVERIFY(watch.Online());
        QVERIFY(!watch.ResumeKnown());
        QCOMPARE(watch.BackendName(), QString());
    }

    // What NetworkManager says at the start. Its "asleep" and "connecting" say nothing definite:
    // before any connected or disconnected, that leaves the program as without a watch.
    void atTheStart_data()
    {
        QTest::addColumn<uint>("state");
        QTest::addColumn<bool>("online");
        QTest::newRow("disconnected") << uint(NmDisconnected) << false;
        QTest::newRow("disconnecting") << uint(NmDisconnecting) << false;
        QTest::newRow("connected, local only") << uint(NmConnectedLocal) << true;
        QTest::newRow("connected, site") << uint(NmConnectedSite) << true;
        QTest::newRow("connected, global") << uint(NmConnectedGlobal) << true;
        QTest::newRow("connecting") << uint(NmConnecting) << true;
        QTest::newRow("asleep") << uint(NmAsleep) << true;
        QTest::newRow("unknown") << uint(NmUnknown) << true;
    }
    void atTheStart()
    {
        if (RanInFreshProcess())
            return;
        StartBus();
        QFETCH(uint, state);
        QVERIFY(bus_->OfferNetworkManager(state));
        NetworkManagerWatch watch;
        Recorder events(watch);
        QVERIFY(watch.Known());
        QCOMPARE(watch.BackendName(), QStringLiteral("NetworkManager"));
        QTEST(watch.Online(), "online");
        QVERIFY(!watch.ResumeKnown());
        Drain();
        QVERIFY(events.log.isEmpty());
    }

    // The network goes and comes back as on a laptop: one signal per change of Online, none for
    // a change that leaves it as it is, and none inside a call.
    void changes()
    {
        if (RanInFreshProcess())
            return;
        StartBus();
        QVERIFY(bus_->OfferNetworkManager(NmDisconnected));
        NetworkManagerWatch watch;
        Recorder events(watch);
        QVERIFY(!watch.Online());

        struct Step {
            uint state;
            bool online;
            const char *signal; // nullptr: none
        };
        const Step steps[] = {
            {NmConnecting, false, nullptr},           // still not connected
            {NmConnectedGlobal, true, "online"},
            {NmConnectedLocal, true, nullptr},        // a local network may hold the server
            {NmDisconnecting, false, "offline"},
            {NmDisconnected, false, nullptr},
            {NmConnectedSite, true, "online"},
            {NmAsleep, false, "offline"},             // going to sleep
            {NmConnecting, false, nullptr},           // waking: still not connected, no change
            {NmConnectedGlobal, true, "online"},
            {NmUnknown, false, "offline"},            // after a definite word: not connected now
            {NmDisconnected, false, nullptr},
        };
        SyncCounter sync;
        QVERIFY(PrivateSystemBus::ListenForSync(sync));
        QStringList expected;
        for (const Step &step : steps) {
            bus_->SetState(step.state);
            if (step.signal)
                expected << QLatin1String(step.signal);
            QVERIFY(bus_->WaitForSync(sync));
            QVERIFY2(events.log == expected,
                     qPrintable(QStringLiteral("after state %1: %2").arg(step.state).arg(events.log.join(u' '))));
            QVERIFY2(watch.Online() == step.online, qPrintable(QString::number(step.state)));
        }
        Drain();
        QCOMPARE(events.log, expected);
    }

    // NetworkManager is there, but its State cannot be read at the start (here it answers with an
    // error): the watch still tells, starting as without a watch, and follows the changes.
    void stateUnreadableAtTheStart()
    {
        if (RanInFreshProcess())
            return;
        StartBus();
        QVERIFY(bus_->OfferNetworkManagerName());
        NetworkManagerWatch watch;
        Recorder events(watch);
        QVERIFY(watch.Known());
        QCOMPARE(watch.BackendName(), QStringLiteral("NetworkManager"));
        QVERIFY(watch.Online());
        SyncCounter sync;
        QVERIFY(PrivateSystemBus::ListenForSync(sync));
        QVERIFY(bus_->WaitForSync(sync));
        QCOMPARE(events.log, QStringList{});
        bus_->SetState(NmDisconnected);
        QVERIFY(bus_->WaitForSync(sync));
        QCOMPARE(events.log, QStringList{QStringLiteral("offline")});
        QVERIFY(!watch.Online());
    }

    // A PropertiesChanged that is not NetworkManager's word on its State changes nothing, where
    // taking it would say offline; NetworkManager's own word still counts after it.
    void otherPropertiesChanged_data()
    {
        QTest::addColumn<bool>("fromNetworkManager");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("interface");
        QTest::addColumn<QVariantMap>("changed");
        const QString state = QStringLiteral("State");
        const QString devicePath = QStringLiteral("/org/freedesktop/NetworkManager/Devices/1");
        const QString deviceInterface = QStringLiteral("org.freedesktop.NetworkManager.Device");
        const uint deviceDisconnected = 30; // a device's own state, NetworkManager's "disconnecting"
        QTest::newRow("another program, under its own name")
            << false << kNmPath << kNmInterface << QVariantMap{{state, uint(NmDisconnected)}};
        QTest::newRow("on another object")
            << true << devicePath << kNmInterface << QVariantMap{{state, uint(NmDisconnected)}};
        QTest::newRow("another interface's State, on the main object")
            << true << kNmPath << deviceInterface << QVariantMap{{state, deviceDisconnected}};
        QTest::newRow("other properties, without State")
            << true << kNmPath << kNmInterface
            << QVariantMap{{QStringLiteral("Connectivity"), 1U}, // none
                           {QStringLiteral("PrimaryConnection"),
                            QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")))}};
        QTest::newRow("State not a uint") << true << kNmPath << kNmInterface
                                          << QVariantMap{{state, int(NmDisconnected)}};
    }
    void otherPropertiesChanged()
    {
        if (RanInFreshProcess())
            return;
        StartBus();
        QFETCH(bool, fromNetworkManager);
        QFETCH(QString, path);
        QFETCH(QString, interface);
        QFETCH(QVariantMap, changed);
        QVERIFY(bus_->OfferNetworkManager(NmConnectedGlobal));
        NetworkManagerWatch watch;
        Recorder events(watch);
        QVERIFY(watch.Online());
        SyncCounter sync;
        QVERIFY(PrivateSystemBus::ListenForSync(sync));

        const QDBusMessage message = PrivateSystemBus::PropertiesChanged(path, interface, changed);
        if (fromNetworkManager) {
            bus_->Send(message);
        } else {
            QDBusConnection other = QDBusConnection::connectToBus(bus_->Address(), QStringLiteral("other"));
            QVERIFY(other.isConnected());
            QVERIFY(other.send(message));
            other.interface()->isServiceRegistered(kNmInterface); // the bus has handled it
        }
        QVERIFY(bus_->WaitForSync(sync));
        QCOMPARE(events.log, QStringList{});
        QVERIFY(watch.Online());

        bus_->SetState(NmDisconnected);
        QVERIFY(bus_->WaitForSync(sync));
        QCOMPARE(events.log, QStringList{QStringLiteral("offline")});
        QDBusConnection::disconnectFromBus(QStringLiteral("other"));
    }

    // The schedule on the real backend: a check due while NetworkManager says disconnected is held,
    // and runs when it says connected.
    void scheduledCheckWaitsForTheNetwork()
    {
        if (RanInFreshProcess())
            return;
        StartBus();
        QVERIFY(bus_->OfferNetworkManager(NmDisconnected));
        NetworkManagerWatch watch;
        QVERIFY(watch.Known() && !watch.Online());
        int checks = 0;
        CheckScheduler scheduler(QStringLiteral("0.1"), [&] { ++checks; }, [] { return true; });
        scheduler.WatchNetwork(watch);
        scheduler.Timer1_Timer();
        scheduler.Timer1_Timer();
        QCOMPARE(checks, 0);
        QVERIFY(scheduler.Network()->Holding());
        SyncCounter sync;
        QVERIFY(PrivateSystemBus::ListenForSync(sync));
        bus_->SetState(NmConnectedGlobal);
        QVERIFY(bus_->WaitForSync(sync));
        QCOMPARE(checks, 1);
        QVERIFY(!scheduler.Network()->Holding());
    }

    // The same on this machine's own system bus, where NetworkManager runs: a due check starts
    // exactly when the machine is online.
    void scheduledCheckOnThisMachine()
    {
        if (RanInFreshProcess())
            return;
        NetworkManagerWatch watch;
        if (!watch.Known())
            QSKIP("this machine cannot tell its reachability (no NetworkManager on the system bus)");
        int checks = 0;
        CheckScheduler scheduler(QStringLiteral("0.1"), [&] { ++checks; }, [] { return true; });
        scheduler.WatchNetwork(watch);
        const bool online = watch.Online();
        scheduler.Timer1_Timer();
        scheduler.Timer1_Timer();
        QCOMPARE(checks, online ? 1 : 0);
        QCOMPARE(scheduler.Network()->Holding(), !online);
    }

    // The wake from suspend: logind's PrepareForSleep(false), and only logind's.
    void resumeFromLogind()
    {
        if (RanInFreshProcess())
            return;
        StartBus();
        QVERIFY(bus_->OfferLogin1());
        NetworkManagerWatch watch;
        Recorder events(watch);
        QVERIFY(watch.ResumeKnown());
        QVERIFY(!watch.Known()); // no NetworkManager here

        // Another program on the bus sends the same signal under its own name: not taken.
        QDBusConnection impostor = QDBusConnection::connectToBus(bus_->Address(), QStringLiteral("impostor"));
        QVERIFY(impostor.isConnected());
        QVERIFY(impostor.send(PrivateSystemBus::PrepareForSleep(false)));
        impostor.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.login1")); // the bus has handled it

        SyncCounter sync;
        QVERIFY(PrivateSystemBus::ListenForSync(sync));
        bus_->SendPrepareForSleep(true); // going to sleep: nothing yet
        QVERIFY(bus_->WaitForSync(sync));
        QCOMPARE(events.log, QStringList{});
        bus_->SendPrepareForSleep(false);
        QVERIFY(bus_->WaitForSync(sync));
        QCOMPARE(events.log, QStringList{QStringLiteral("resumed")});
        bus_->SendPrepareForSleep(true);
        bus_->SendPrepareForSleep(false);
        QVERIFY(bus_->WaitForSync(sync));
        QCOMPARE(events.log, (QStringList{QStringLiteral("resumed"), QStringLiteral("resumed")}));
        QDBusConnection::disconnectFromBus(QStringLiteral("impostor"));
    }
};

QTEST_GUILESS_MAIN(TestNetworkWatch)
#include "test_network_watch.moc"

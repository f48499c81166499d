// The new-mail message through the desktop's notification service, on a private D-Bus session
// bus of the test's own with a small recording service in the place of a notification daemon:
// what the Notify call carries, each message replacing the one before, a click on the message
// bringing the window up, and the tray's balloon when there is no service.
#include "common/BuildSettings.h"
#include "platform/desktop/DBusNotifications.h"
#include "support/WindowFixture.h"
#include "ui/Artwork.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");

struct NotifyCall {
    QString appName;
    uint replacesId;
    QString appIcon, summary, body;
    QStringList actions;
    QVariantMap hints;
    int expireTimeout;
};

struct Picture {
    int width = 0, height = 0, rowstride = 0;
    bool hasAlpha = false;
    int bitsPerSample = 0, channels = 0;
    QByteArray data;
};

Picture ReadPicture(const QVariant &hint)
{
    Picture p;
    const QDBusArgument arg = hint.value<QDBusArgument>();
    if (arg.currentSignature() != QLatin1String("(iiibiiay)"))
        return p;
    arg.beginStructure();
    arg >> p.width >> p.height >> p.rowstride >> p.hasAlpha >> p.bitsPerSample >> p.channels >> p.data;
    arg.endStructure();
    return p;
}

} // namespace

// Stands where a notification daemon would: answers Notify with an id as the freedesktop.org
// notifications protocol has it (the same id when it replaces a message it still shows) and
// records every call.
class RecordingService final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    QList<NotifyCall> calls;
    uint nextId = 41;
    QSet<uint> shown;

public slots:
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int expireTimeout)
    {
        calls.append({appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout});
        const uint id = shown.contains(replacesId) ? replacesId : ++nextId;
        shown.insert(id);
        return id;
    }
    QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }
    void CloseNotification(uint) {}
};

class TestDesktopNotification : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QProcess bus;
    QString address;
    std::unique_ptr<RecordingService> recorder;

    // The window of the window tests with the notifications on the given bus, loaded, and the
    // tray's calls of the load forgotten.
    struct Window {
        DBusNotifications notifications;
        WindowFixture fixture;
        QuenbyMain &window = fixture.window;
        FakeTray &tray = fixture.tray;
        explicit Window(const QDBusConnection &connection)
            : notifications(connection), fixture({.notifications = &notifications})
        {
            window.Form_Load();
            tray.calls.clear();
        }
    };
    std::unique_ptr<Window> t;

    static QDBusConnection ServiceSide() { return QDBusConnection(QStringLiteral("service")); }

    void NewMail(int msgCount, int lastCount)
    {
        t->window.ShowCheckResult(msgCount, lastCount);
    }

    // A signal of the notification service, as a daemon sends it to everyone on the bus.
    void SendSignal(QDBusConnection from, const QString &name, const QVariantList &args)
    {
        QDBusMessage signal = QDBusMessage::createSignal(Path, Interface, name);
        signal.setArguments(args);
        QVERIFY(from.send(signal));
    }

private slots:
    void initTestCase()
    {
        // A bus of the test's own that starts no services: only what the test registers is there.
        const QString config = dir.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                                  "<auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
                                  "<allow own=\"*\"/></policy></busconfig>")
                       .arg(dir.path())
                       .toUtf8());
        file.close();
        bus.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        QVERIFY2(bus.waitForStarted(), "dbus-daemon (package dbus-daemon) is needed");
        QTRY_VERIFY_WITH_TIMEOUT(bus.canReadLine(), 10000);
        address = QString::fromUtf8(bus.readLine()).trimmed();
        QVERIFY(!address.isEmpty());

        QDBusConnection service = QDBusConnection::connectToBus(address, QStringLiteral("service"));
        QVERIFY(service.isConnected());
        recorder = std::make_unique<RecordingService>();
        QVERIFY(service.registerObject(Path, recorder.get(), QDBusConnection::ExportAllSlots));
        QVERIFY(QDBusConnection::connectToBus(address, QStringLiteral("client")).isConnected());
        QVERIFY(QDBusConnection::connectToBus(address, QStringLiteral("stranger")).isConnected());
    }
    void cleanupTestCase()
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("service"));
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
        QDBusConnection::disconnectFromBus(QStringLiteral("stranger"));
        bus.kill();
        bus.waitForFinished();
    }

    void init()
    {
        QVERIFY(ServiceSide().registerService(Service));
        recorder->calls.clear();
        recorder->shown.clear();
        t = std::make_unique<Window>(QDBusConnection(QStringLiteral("client")));
    }
    void cleanup()
    {
        t.reset();
        ServiceSide().unregisterService(Service);
    }

    // One message per check with new mail: the program's name, the count, the new-mail picture,
    // the category and desktop entry, and a default action; no balloon of the tray's beside it.
    void notifyCarriesTheMessage_data()
    {
        QTest::addColumn<int>("msgCount");
        QTest::addColumn<int>("lastCount");
        QTest::addColumn<QString>("body");
        QTest::newRow("3 new") << 5 << 2 << "3 new messages";
        QTest::newRow("1 new") << 1 << 0 << "1 new message";
    }
    void notifyCarriesTheMessage()
    {
        QFETCH(int, msgCount);
        QFETCH(int, lastCount);
        QFETCH(QString, body);
        NewMail(msgCount, lastCount);
        QTRY_COMPARE(recorder->calls.size(), 1);
        const NotifyCall &call = recorder->calls.first();
        QCOMPARE(call.appName, QStringLiteral("Quenby"));
        QCOMPARE(call.replacesId, 0u);
        QCOMPARE(call.appIcon, QStringLiteral(QUENBY_APPLICATION_ID));
        QCOMPARE(call.summary, QStringLiteral("Quenby"));
        QCOMPARE(call.body, body);
        QCOMPARE(call.actions.value(0), QStringLiteral("default"));
        QCOMPARE(call.actions.size(), 2); // pairs of key and label
        QCOMPARE(call.expireTimeout, -1);
        QCOMPARE(call.hints.value(QStringLiteral("category")).toString(), QStringLiteral("email.arrived"));
        QCOMPARE(call.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("invalid.quenby.Quenby"));

        // The picture is the new-mail icon, as RGBA rows.
        const Picture p = ReadPicture(call.hints.value(QStringLiteral("image-data")));
        QCOMPARE(p.width, DBusNotifications::PictureSize);
        QCOMPARE(p.height, DBusNotifications::PictureSize);
        QVERIFY(p.hasAlpha);
        QCOMPARE(p.bitsPerSample, 8);
        QCOMPARE(p.channels, 4);
        QCOMPARE(p.data.size(), p.rowstride * p.height);
        const QImage sent(reinterpret_cast<const uchar *>(p.data.constData()), p.width, p.height, p.rowstride,
                          QImage::Format_RGBA8888);
        const QImage newMail = LoadIcon(102).pixmap(p.width, p.height).toImage().convertToFormat(QImage::Format_RGBA8888);
        QCOMPARE(sent, newMail);
        QVERIFY(sent != LoadIcon(101).pixmap(p.width, p.height).toImage().convertToFormat(QImage::Format_RGBA8888));

        QCOMPARE(t->tray.messages, 0);
        QCOMPARE(t->tray.traytip(), QStringLiteral("Quenby -  %1 new messages.").arg(msgCount - lastCount));
    }

    void noNewMailSendsNothing()
    {
        NewMail(4, 4);
        NewMail(2, 4);
        QTest::qWait(200);
        QVERIFY(recorder->calls.isEmpty());
        QCOMPARE(t->tray.messages, 0);
    }

    // Each message takes the place of the one before, also when the second comes before the
    // service has answered the first; once the user has closed it, the next one is new.
    void messagesReplaceEachOther_data()
    {
        QTest::addColumn<bool>("waitForAnswer");
        QTest::newRow("after the answer") << true;
        QTest::newRow("before the answer") << false;
    }
    void messagesReplaceEachOther()
    {
        QFETCH(bool, waitForAnswer);
        NewMail(2, 0);
        if (waitForAnswer)
            QTRY_VERIFY(t->notifications.ShownId() != 0);
        NewMail(5, 2);
        QTRY_COMPARE(recorder->calls.size(), 2);
        const uint first = *recorder->shown.begin();
        QCOMPARE(recorder->calls[0].replacesId, 0u);
        QCOMPARE(recorder->calls[1].replacesId, first);
        QCOMPARE(recorder->calls[1].body, QStringLiteral("3 new messages"));
        QTRY_COMPARE(t->notifications.ShownId(), first);
        QCOMPARE(recorder->shown.size(), 1); // one message on the screen

        SendSignal(ServiceSide(), QStringLiteral("NotificationClosed"), {first, 2u});
        QTRY_COMPARE(t->notifications.ShownId(), 0u);
        NewMail(6, 5);
        QTRY_COMPARE(recorder->calls.size(), 3);
        QCOMPARE(recorder->calls[2].replacesId, 0u);
    }

    // A click on the message brings the hidden window up, as a click on the tray icon does; a
    // click on some other message, another action, or a signal from another program does not.
    void defaultActionBringsTheWindowUp_data()
    {
        QTest::addColumn<QString>("sender");
        QTest::addColumn<bool>("ownId");
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("shown");
        QTest::newRow("our message clicked") << "service" << true << "default" << true;
        QTest::newRow("another message clicked") << "service" << false << "default" << false;
        QTest::newRow("another action") << "service" << true << "reply" << false;
        QTest::newRow("not from the service") << "stranger" << true << "default" << false;
    }
    void defaultActionBringsTheWindowUp()
    {
        QFETCH(QString, sender);
        QFETCH(bool, ownId);
        QFETCH(QString, action);
        QFETCH(bool, shown);
        t->window.Start();
        QVERIFY(QTest::qWaitForWindowExposed(&t->window));
        t->window.setWindowState(Qt::WindowMinimized); // hidden into the tray
        QVERIFY(!t->window.isVisible());
        NewMail(1, 0);
        QTRY_VERIFY(t->notifications.ShownId() != 0);
        const uint id = ownId ? t->notifications.ShownId() : t->notifications.ShownId() + 100;
        SendSignal(QDBusConnection(sender), QStringLiteral("ActionInvoked"), {id, action});
        if (shown) {
            QTRY_VERIFY(t->window.isVisible());
            QVERIFY(!t->window.isMinimized());
        } else {
            QTest::qWait(300);
            QVERIFY(!t->window.isVisible());
        }
    }

    // Without the service (none on the bus, or no bus at all) the tray shows its own balloon.
    void withoutServiceTheTrayBalloon_data()
    {
        QTest::addColumn<bool>("busThere");
        QTest::newRow("no service on the bus") << true;
        QTest::newRow("no bus") << false;
    }
    void withoutServiceTheTrayBalloon()
    {
        QFETCH(bool, busThere);
        ServiceSide().unregisterService(Service);
        if (!busThere)
            t = std::make_unique<Window>(QDBusConnection(QStringLiteral("no such bus")));
        QVERIFY(!t->notifications.ServiceAvailable());
        NewMail(3, 0);
        QCOMPARE(t->tray.messages, 1);
        QCOMPARE(t->tray.calls.last(), QStringLiteral("message=Quenby|Quenby -  3 new messages."));
        QTest::qWait(200);
        QVERIFY(recorder->calls.isEmpty());
    }

    // A window built without the notifications shows the tray's balloon.
    void windowWithoutNotificationsUsesTheTray()
    {
        WindowFixture plain;
        plain.window.Form_Load();
        plain.window.ShowCheckResult(2, 0);
        QCOMPARE(plain.tray.messages, 1);
    }
};

QTEST_MAIN(TestDesktopNotification)
#include "test_desktop_notification.moc"

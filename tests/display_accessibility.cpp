// The main window as a screen reader meets it on a Linux desktop: over AT-SPI. The display's
// session bus starts the accessibility bus, Qt's bridge serves the window on it as it does while
// a screen reader runs, and the test reads the window's objects over that bus: the fields' names,
// the read-only lines' states, Last Status as the status bar, and each change of Last Status going
// out as a change of its text.
#include "platform/QtWinsock.h"
#include "support/FakeFileDialog.h"
#include "support/FakePlayer.h"
#include "support/FakeTray.h"
#include "support/FixedClock.h"
#include "support/RecordingMessageBoxes.h"
#include "ui/QuenbyMain.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>

namespace {

constexpr int kWaitMs = 15000; // only bounds a run that hangs
// AT-SPI state numbers (atspi-constants.h).
constexpr int StateEditable = 7;
constexpr int StateReadOnly = 43;

struct TextChange {
    QString path, kind, text;
};

} // namespace

class DisplayAccessibility : public QObject {
    Q_OBJECT

    QDBusConnection reader{QString()};
    QString application; // the program's name on the accessibility bus
    QList<TextChange> changes;

    QtWinsock socket;
    RecordingMessageBoxes boxes;
    FixedClock clock;
    FakeTray tray;
    FakePlayer player;
    FakeFileDialog dialog;
    std::unique_ptr<QuenbyMain> window;

    // The bridge answers on this thread, so the reader never blocks on it: it waits with the
    // event loop running.
    QDBusMessage Call(QDBusMessage call)
    {
        QDBusPendingCallWatcher watcher(reader.asyncCall(call));
        for (int waited = 0; !watcher.isFinished() && waited < kWaitMs; waited += 20)
            QTest::qWait(20);
        return watcher.reply();
    }
    static QString PathOf(QObject *object)
    {
        return QStringLiteral("/org/a11y/atspi/accessible/") +
               QString::number(QAccessible::uniqueId(QAccessible::queryAccessibleInterface(object)));
    }
    QString Name(QObject *object)
    {
        QDBusMessage get = QDBusMessage::createMethodCall(application, PathOf(object),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get << QStringLiteral("org.a11y.atspi.Accessible") << QStringLiteral("Name");
        return Call(get).arguments().value(0).value<QDBusVariant>().variant().toString();
    }
    QString RoleName(QObject *object)
    {
        return Call(QDBusMessage::createMethodCall(application, PathOf(object), QStringLiteral("org.a11y.atspi.Accessible"),
                                                   QStringLiteral("GetRoleName")))
            .arguments()
            .value(0)
            .toString();
    }
    bool HasState(QObject *object, int state)
    {
        const QDBusMessage reply = Call(QDBusMessage::createMethodCall(
            application, PathOf(object), QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetState")));
        QList<uint> words;
        reply.arguments().value(0).value<QDBusArgument>() >> words;
        return words.size() == 2 && (words[state / 32] >> (state % 32)) & 1;
    }

private slots:
    void OnTextChanged(const QDBusMessage &signal)
    {
        if (signal.service() == application)
            changes.append({signal.path(), signal.arguments().value(0).toString(),
                            signal.arguments().value(3).value<QDBusVariant>().variant().toString()});
    }

    void initTestCase()
    {
        // Asking for the accessibility bus starts it, as a desktop session does.
        const QDBusMessage address = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"),
            QStringLiteral("GetAddress")));
        QVERIFY2(address.type() == QDBusMessage::ReplyMessage, qPrintable(address.errorMessage()));
        QTRY_VERIFY_WITH_TIMEOUT(QAccessible::isActive(), kWaitMs);
        reader = QDBusConnection::connectToBus(address.arguments().value(0).toString(), QStringLiteral("reader"));
        QVERIFY(reader.isConnected());
        application = QDBusConnection(QStringLiteral("a11y")).baseService();
        QVERIFY(!application.isEmpty());
        // A screen reader says which events it listens to; the bridge sends only those.
        QVERIFY(reader.connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Object"),
                               QStringLiteral("TextChanged"), this, SLOT(OnTextChanged(QDBusMessage))));
        QDBusMessage listen = QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/registry"),
            QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"));
        listen << QStringLiteral("object:text-changed");
        QCOMPARE(Call(listen).type(), QDBusMessage::ReplyMessage);

        window = std::make_unique<QuenbyMain>(MainComponents{&socket, &boxes, &clock, &tray, &player, &dialog});
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Nothing the bridge does with the window may warn (a change event it cannot send, say).
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    }
    void cleanupTestCase()
    {
        window.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("reader"));
    }

    // What a screen reader says for each field: its label's words, whatever the field holds.
    void names()
    {
        window->Cmb_Server->setEditText(QStringLiteral("pop.example.org"));
        window->Cmb_Name->setEditText(QStringLiteral("alice"));
        QCOMPARE(Name(window->Cmb_Server), QStringLiteral("Mail Server"));
        QCOMPARE(Name(window->Cmb_Name), QStringLiteral("User Name"));
        QCOMPARE(Name(window->Txt_Pass), QStringLiteral("Password"));
        QCOMPARE(Name(window->Txt_Interval), QStringLiteral("Interval"));
        QCOMPARE(Name(window->Txt_lastStatus), QStringLiteral("Last Status"));
        QCOMPARE(RoleName(window->Cmb_Server), QStringLiteral("combo box"));
        QCOMPARE(RoleName(window->Txt_lastStatus), QStringLiteral("status bar"));
    }

    void readOnlyLinesAreNotEditable_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("readOnly");
        for (const char *name : {"Txt_SndFile", "Txt_LastCheck", "Txt_lastStatus", "txt_winsock"})
            QTest::newRow(name) << name << true;
        for (const char *name : {"Txt_Pass", "Txt_Interval", "Cmb_Server"})
            QTest::newRow(name) << name << false;
    }
    void readOnlyLinesAreNotEditable()
    {
        QFETCH(QString, control);
        QFETCH(bool, readOnly);
        QWidget *w = window->findChild<QWidget *>(control);
        QVERIFY(w);
        QCOMPARE(HasState(w, StateReadOnly), readOnly);
        QCOMPARE(HasState(w, StateEditable), !readOnly);
    }

    // Each new Last Status goes out as a change of the line's text, and the whole line can be read.
    void lastStatusChangesGoOut()
    {
        changes.clear();
        window->Txt_lastStatus->setText(QStringLiteral("Waiting for Connection"));
        const QString path = PathOf(window->Txt_lastStatus);
        auto inserted = [&](const QString &text) {
            for (const TextChange &c : changes)
                if (c.path == path && c.kind == QLatin1String("insert") && c.text == text)
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(inserted(QStringLiteral("Waiting for Connection")), kWaitMs);
        window->Txt_lastStatus->setText(QStringLiteral("Connect Failed!"));
        QTRY_VERIFY_WITH_TIMEOUT(inserted(QStringLiteral("Connect Failed!")), kWaitMs);

        QDBusMessage text = QDBusMessage::createMethodCall(application, path, QStringLiteral("org.a11y.atspi.Text"),
                                                           QStringLiteral("GetText"));
        text << 0 << -1;
        QCOMPARE(Call(text).arguments().value(0).toString(), QStringLiteral("Connect Failed!"));
    }
};

int main(int argc, char *argv[])
{
    // As while a screen reader runs: Qt's bridge serves the accessible tree on the accessibility bus.
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    QApplication app(argc, argv);
    DisplayAccessibility test;
    return QTest::qExec(&test, argc, argv);
}

#include "display_accessibility.moc"

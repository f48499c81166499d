// "Open Mail" on the new-mail message and the command on new mail, on a private session bus with
// a notification service of the test's own that records messages and invokes their actions, and a
// recording script for the programs started: the configured mail program, the desktop's default
// mailto handler from a desktop entry and mimeapps.list of the test's own, none at all; the
// command's arguments and environment, one that hangs, one that cannot start.
#include "app/NewMailActions.h"
#include "platform/desktop/DBusNotifications.h"
#include "support/WindowFixture.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <signal.h>

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");

struct NotifyCall {
    QString summary, body;
    QStringList actions;
    uint id = 0;
};

bool WriteFile(const QString &path, const QByteArray &text, bool executable = false)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return false;
    file.close();
    return !executable || file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}

QStringList ReadLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

// Where a notification daemon would be: records each message and says whether it shows actions.
class ActionService final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    QList<NotifyCall> calls;
    bool showsActions = true;
    uint nextId = 7;

public slots:
    uint Notify(const QString &, uint, const QString &, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &, int)
    {
        calls.append({summary, body, actions, ++nextId});
        return nextId;
    }
    QStringList GetCapabilities()
    {
        return showsActions ? QStringList{QStringLiteral("actions"), QStringLiteral("body")} : QStringList{QStringLiteral("body")};
    }
    void CloseNotification(uint) {}
};

class TestNewMailActions : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QProcess bus_;
    std::unique_ptr<ActionService> service_;
    QString recorder_; // a script that writes its arguments, then the QUENBY_ variables, to $RECORD_TO

    QString Record() const { return dir_.filePath(QStringLiteral("record")); }

    static QDBusConnection ServiceSide() { return QDBusConnection(QStringLiteral("service")); }
    static QDBusConnection ClientSide() { return QDBusConnection(QStringLiteral("client")); }

    // The message as the service got it, once it has come.
    NotifyCall NewMailMessage(DBusNotifications &notifications)
    {
        service_->calls.clear();
        notifications.ShowNewMail(QStringLiteral("Quenby"), QStringLiteral("2 new messages"), QIcon());
        if (!QTest::qWaitFor([&] { return !service_->calls.isEmpty(); }, 10000))
            return {};
        return service_->calls.last();
    }

    void InvokeAction(uint id, const QString &action)
    {
        QDBusMessage signal = QDBusMessage::createSignal(Path, Interface, QStringLiteral("ActionInvoked"));
        signal.setArguments({id, action});
        QVERIFY(ServiceSide().send(signal));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        const QString config = dir_.filePath(QStringLiteral("bus.conf"));
        QVERIFY(WriteFile(config, QStringLiteral("<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                                                 "<auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\"/>"
                                                 "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy></busconfig>")
                                      .arg(dir_.path())
                                      .toUtf8()));
        bus_.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        QVERIFY2(bus_.waitForStarted(), "dbus-daemon (package dbus-daemon) is needed");
        QTRY_VERIFY_WITH_TIMEOUT(bus_.canReadLine(), 10000);
        const QString address = QString::fromUtf8(bus_.readLine()).trimmed();
        QVERIFY(QDBusConnection::connectToBus(address, QStringLiteral("service")).isConnected());
        QVERIFY(QDBusConnection::connectToBus(address, QStringLiteral("client")).isConnected());
        service_ = std::make_unique<ActionService>();
        QVERIFY(ServiceSide().registerObject(Path, service_.get(), QDBusConnection::ExportAllSlots));
        QVERIFY(ServiceSide().registerService(Service));

        recorder_ = dir_.filePath(QStringLiteral("record.sh"));
        QVERIFY(WriteFile(recorder_,
                          "#!/bin/sh\n{ for a in \"$@\"; do printf 'arg %s\\n' \"$a\"; done; env | grep -E '^QUENBY_(NEW_MESSAGES|TOTAL_MESSAGES|SERVER|USER|PASS[A-Z]*)=' | sort; } "
                          "> \"$RECORD_TO.part\"\nmv \"$RECORD_TO.part\" \"$RECORD_TO\"\n",
                          true));
        qputenv("RECORD_TO", QFile::encodeName(Record()));
        // The desktop's lists and entries are the test's own.
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_DIRS"})
            qputenv(name, QFile::encodeName(dir_.filePath(QString::fromLatin1(name))));
        qunsetenv("XDG_CURRENT_DESKTOP");
        QVERIFY(QDir().mkpath(dir_.filePath(QStringLiteral("XDG_DATA_HOME/applications"))));
        QVERIFY(QDir().mkpath(dir_.filePath(QStringLiteral("XDG_CONFIG_HOME"))));
    }
    void cleanupTestCase()
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("service"));
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
        bus_.kill();
        bus_.waitForFinished();
    }
    void init()
    {
        QFile::remove(Record());
        QFile::remove(dir_.filePath(QStringLiteral("XDG_CONFIG_HOME/mimeapps.list")));
        service_->showsActions = true;
    }

    // "Open Mail" starts the mail program of the choice, else the desktop's mailto handler (its
    // field codes dropped, so it opens on its mailboxes); with neither, or a service that shows no
    // actions, the message does not offer it.
    void openMail_data()
    {
        QTest::addColumn<QString>("choice");       // MailProgram
        QTest::addColumn<bool>("mailtoHandler");   // a default mailto handler is set up
        QTest::addColumn<bool>("serviceActions");
        QTest::addColumn<QStringList>("started");  // the arguments it is started with; empty: not offered
        QTest::newRow("the chosen program") << "RECORDER --mail \"two words\" %u" << true << true
                                            << QStringList{QStringLiteral("--mail"), QStringLiteral("two words")};
        QTest::newRow("the desktop's mailto handler") << "" << true << true << QStringList{QStringLiteral("--inbox")};
        QTest::newRow("no mail program") << "" << false << true << QStringList{};
        QTest::newRow("a service without actions") << "RECORDER" << true << false << QStringList{};
    }
    void openMail()
    {
        QFETCH(QString, choice);
        QFETCH(bool, mailtoHandler);
        QFETCH(bool, serviceActions);
        QFETCH(QStringList, started);
        service_->showsActions = serviceActions;
        if (mailtoHandler) {
            QVERIFY(WriteFile(dir_.filePath(QStringLiteral("XDG_CONFIG_HOME/mimeapps.list")),
                              "[Default Applications]\nx-scheme-handler/mailto=quenby-test-mail.desktop;\n"));
            QVERIFY(WriteFile(dir_.filePath(QStringLiteral("XDG_DATA_HOME/applications/quenby-test-mail.desktop")),
                              "[Desktop Entry]\nType=Application\nName=Test mail\nExec=" + recorder_.toUtf8() +
                                  " --inbox %U\n"));
        }
        DBusNotifications notifications(ClientSide());
        NewMailActions actions(&notifications);
        Choices choices;
        choices.mailProgram = choice.replace(QStringLiteral("RECORDER"), recorder_);
        actions.SetChoices(choices);
        const NotifyCall message = NewMailMessage(notifications);
        QVERIFY(!message.actions.isEmpty());
        const bool offered = message.actions.contains(QStringLiteral("open-mail"));
        QCOMPARE(offered, !started.isEmpty());
        if (!offered)
            return;
        QCOMPARE(message.actions.at(message.actions.indexOf(QStringLiteral("open-mail")) + 1), QStringLiteral("Open Mail"));
        InvokeAction(message.id + 1000, QStringLiteral("open-mail")); // another program's message: nothing
        InvokeAction(message.id, QStringLiteral("open-mail"));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(Record()), 10000);
        QStringList args;
        for (const QString &line : ReadLines(Record()))
            if (line.startsWith(QLatin1String("arg ")))
                args << line.mid(4);
        QCOMPARE(args, started);
    }

    // The command runs with the counts and the account in its environment, never the password,
    // and only once its check found new mail.
    void commandOnNewMail()
    {
        DBusNotifications notifications(ClientSide());
        NewMailActions actions(&notifications);
        Choices choices;
        choices.newMailCommand = recorder_ + QStringLiteral(" --led \"on now\"");
        actions.SetChoices(choices);
        actions.NewMailFound({QStringLiteral("pop3s://mail.example.org"), QStringLiteral("alice"), QStringLiteral("sesame")}, 3, 5);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(Record()), 10000);
        const QStringList lines = ReadLines(Record());
        QCOMPARE(lines, (QStringList{QStringLiteral("arg --led"), QStringLiteral("arg on now"), QStringLiteral("QUENBY_NEW_MESSAGES=3"),
                                     QStringLiteral("QUENBY_SERVER=pop3s://mail.example.org"), QStringLiteral("QUENBY_TOTAL_MESSAGES=5"),
                                     QStringLiteral("QUENBY_USER=alice")}));
        QFile record(Record());
        QVERIFY(record.open(QIODevice::ReadOnly));
        QVERIFY(!record.readAll().contains("sesame"));
    }

    // The window hands the command the account its check logged in with.
    void windowTellsTheAccountOfTheCheck()
    {
        WindowFixture fixture;
        fixture.window.Form_Load();
        QSignalSpy found(&fixture.window, &QuenbyMain::NewMailFound);
        fixture.window.ShowCheckResult(5, 2);
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first().at(1).toInt(), 3);
        QCOMPARE(found.first().at(2).toInt(), 5);
        fixture.window.ShowCheckResult(5, 5);
        QCOMPARE(found.size(), 1); // no new mail, no command
    }

    // A command that hangs is ended after the limit.
    void hangingCommandIsEnded()
    {
        const QString pidFile = dir_.filePath(QStringLiteral("pid"));
        const QString hang = dir_.filePath(QStringLiteral("hang.sh"));
        QVERIFY(WriteFile(hang, "#!/bin/sh\necho $$ > \"$1.part\"; mv \"$1.part\" \"$1\"\nexec sleep 60\n", true));
        DBusNotifications notifications(ClientSide());
        NewMailActions actions(&notifications);
        actions.SetCommandLimit(500);
        Choices choices;
        choices.newMailCommand = hang + u' ' + pidFile;
        actions.SetChoices(choices);
        actions.NewMailFound({QStringLiteral("mail.example.org"), QStringLiteral("alice"), QStringLiteral("x")}, 1, 1);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(pidFile), 10000);
        const pid_t pid = pid_t(ReadLines(pidFile).value(0).toInt());
        QVERIFY(pid > 0);
        QVERIFY(::kill(pid, 0) == 0); // running
        QTRY_VERIFY_WITH_TIMEOUT(::kill(pid, 0) != 0, 10000);
    }

    // A command that cannot start is told once, in a notification of its own, never in a box.
    void commandThatCannotStartIsToldOnce()
    {
        DBusNotifications notifications(ClientSide());
        NewMailActions actions(&notifications);
        Choices choices;
        choices.newMailCommand = dir_.filePath(QStringLiteral("no-such-program"));
        actions.SetChoices(choices);
        service_->calls.clear();
        for (int i = 0; i < 2; ++i)
            actions.NewMailFound({QStringLiteral("mail.example.org"), QStringLiteral("alice"), QStringLiteral("x")}, 1, 1);
        QTRY_COMPARE_WITH_TIMEOUT(service_->calls.size(), 1, 10000);
        QTest::qWait(300);
        QCOMPARE(service_->calls.size(), 1);
        QVERIFY2(service_->calls.first().body.contains(QStringLiteral("cannot be started")), qPrintable(service_->calls.first().body));
        QVERIFY(service_->calls.first().actions.isEmpty());
    }
};

QTEST_MAIN(TestNewMailActions)
#include "test_new_mail_actions.moc"

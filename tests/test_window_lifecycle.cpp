// The load and the unload of the main window: the first values of the session, the check that
// starts at once when a user name was restored, and the order of the steps that others fill in;
// then the whole program put together from doubles that share one log, so the order of every
// call across the cipher, the settings store, the tray, the player and the socket shows.
#include "accounts/Persistence.h"
#include "support/WindowFixture.h"
#include "ui/AboutWindows.h"
#include "ui/Artwork.h"
#include "app/Program.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <utility>

namespace {

// One run of the program on doubles that share one log. The window's own icon changes, its showing
// and the closing of the About windows go into the same log as the parts' calls.
struct ProgramRig : QObject {
    WindowFixture t;
    CallLog &log = t.log;
    const QIcon noMail = LoadIcon(101);
    const QIcon newMail = LoadIcon(102);
    QString iconShown; // the picture last logged: the platform repeats the icon event on showing

    // The program built on the settings saved so far ("Key=text", all in "Startup"). A saved
    // password deciphers to "secret" whatever its stored text.
    explicit ProgramRig(const QStringList &saved)
        : t({.program = true, .logged = true, .fakeSocket = true, .saved = saved})
    {
        t.cipher.plainBytes = QByteArray("secret\xff");
        t.window.installEventFilter(this);
    }
    QuenbyMain &Window() { return t.window; }
    void Watch(QWidget *w) { w->installEventFilter(this); }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *w = qobject_cast<QWidget *>(watched);
        if (event->type() == QEvent::WindowIconChange) {
            const QString icon = SamePicture(w->windowIcon(), noMail)    ? QStringLiteral("window icon 101")
                                 : SamePicture(w->windowIcon(), newMail) ? QStringLiteral("window icon 102")
                                                                          : QStringLiteral("window icon other");
            if (icon != std::exchange(iconShown, icon))
                log << icon;
        } else if (event->type() == QEvent::Show) {
            log << watched->objectName() + QStringLiteral(" shown");
        } else if (event->type() == QEvent::Close && watched != &t.window) {
            log << watched->objectName() + QStringLiteral(" closed");
        }
        return false;
    }
};

// The restore's reads of a store that holds no history, then the sound file's change as the window
// shows what was read. An empty stored password is not given to the cipher.
QStringList RestoreReads(const QString &soundFile, const QString &deviceType, bool password = true)
{
    QStringList reads{"read Startup/Server", "read Startup/User", "read Startup/Pass"};
    if (password)
        reads << "decipher";
    return reads + QStringList{
            "read Startup/Interval",
            "read Startup/SoundFile",
            "read Startup/StartMinimized",
            "read StartUp/ServerListSize",
            "read StartUp/NameListSize",
            "read StartUp/PassListSize",
            // The choices beyond the window's fields, each at its default when it is not saved.
            "read Startup/CheckAllAccounts",
            "read Startup/Push",
            "read Startup/PasswordStore",
            "read Startup/ExactNewMail",
            "read Startup/Pipelining",
            "read Startup/MailProgram",
            "read Startup/NewMailCommand",
            "player Close",
            "player FileName=" + soundFile,
            "player DeviceType=" + deviceType,
            "player Open"};
}

// The load from the restore's end to the first values: icon, tray, the player's set-up and type.
QStringList IconTrayPlayer(const QString &deviceType)
{
    return {"window icon 101",       "tray trayicon",        "tray intray=true",
            "player Notify=true",    "player Wait=false",    "player Shareable=false",
            "player DeviceType=" + deviceType};
}

QStringList Saves(const QStringList &history = {})
{
    QStringList s{"write Startup/Server", "write Startup/User", "encipher", "write Startup/Pass",
                  "write Startup/Interval", "write Startup/SoundFile"};
    return s + history +
           QStringList{"write Startup/NameListSize", "write Startup/ServerListSize", "write Startup/PassListSize",
                       "write Startup/StartMinimized", "sync"};
}

} // namespace

class TestWindowLifecycle : public QObject {
    Q_OBJECT

    std::unique_ptr<WindowFixture> t;

private slots:
    void init() { t = std::make_unique<WindowFixture>(); }
    void cleanup() { t.reset(); }

    void firstValues_data()
    {
        QTest::addColumn<QString>("interval");
        QTest::addColumn<double>("minutes");
        QTest::newRow("design text") << "5" << 5.0;
        QTest::newRow("ten") << "10" << 10.0;
        QTest::newRow("empty: no scheduled checks") << "" << 0.0;
    }
    void firstValues()
    {
        QFETCH(QString, interval);
        QFETCH(double, minutes);
        CheckSession &s = t->window.Session().Pop3();
        s.SetLastCount(3);
        emit t->Socket().ConnectEvent(); // the session in "connect"
        t->window.InServerChange = true;
        t->window.RestoreSettings = [&] { t->window.Txt_Interval->setText(interval); };
        t->window.Form_Load();
        QCOMPARE(s.MsgCount(), 0);
        QCOMPARE(s.LastCount(), 0);
        QCOMPARE(s.ConnectTimeout(), 20.0);
        QCOMPARE(s.SessionStateText(), QStringLiteral("disconnect"));
        QCOMPARE(t->window.InServerChange, false);
        QCOMPARE(t->window.Scheduler().CheckInterval, minutes);
        QCOMPARE(t->window.Scheduler().MinutesLeft, minutes);
    }

    // Only the box's own text "UserName", exactly, means that no account was restored.
    void checkAtStart_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("started");
        QTest::newRow("first run") << "UserName" << false;
        QTest::newRow("small letters") << "username" << true;
        QTest::newRow("a restored name") << "alice" << true;
    }
    void checkAtStart()
    {
        QFETCH(QString, name);
        QFETCH(bool, started);
        // With the server left empty a started check stops at once with its box, before the window
        // is displayed.
        t->window.RestoreSettings = [&] {
            t->window.Cmb_Server->setEditText(QString());
            t->window.Cmb_Name->setEditText(name);
        };
        bool shownDuringBox = true;
        t->boxes.whileOpen = [&] { shownDuringBox = t->window.isVisible(); };
        t->window.Start();
        QCOMPARE(t->boxes.Texts(), started ? QStringList{"No Server Specified!"} : QStringList{});
        if (started)
            QVERIFY(!shownDuringBox);
        QVERIFY(t->window.isVisible());
    }

    void stepsInOrder()
    {
        QStringList order;
        t->window.RestoreSettings = [&] { order << "restore, tray: " + t->tray.calls.join(u','); };
        t->window.Form_Load();
        QCOMPARE(order, QStringList{"restore, tray: "}); // the restore comes before the tray icon
        t->player.calls.clear();
        t->window.SaveSettings = [&] { order << "save, player: " + t->player.Commands().join(u','); };
        t->window.CloseAboutWindows = [&] { order << QStringLiteral("about windows"); };
        QSignalSpy ended(&t->window, &QuenbyMain::Unloaded);
        t->window.close();
        QCOMPARE(order, (QStringList{"restore, tray: ", "save, player: Close", "about windows"}));
        QCOMPARE(ended.count(), 1);
    }

    // Closing the window while a check waits for the server's greeting cuts the connection off,
    // without the quit command.
    void closingCutsARunningCheckOff()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        t->window.RestoreSettings = [&] {
            t->window.Cmb_Server->setEditText(QStringLiteral("127.0.0.1:%1").arg(server.serverPort()));
            t->window.Cmb_Name->setEditText(QStringLiteral("alice"));
        };
        t->window.Start();
        QVERIFY(t->boxes.boxes.isEmpty());
        QVERIFY(server.waitForNewConnection(10000));
        QTcpSocket *peer = server.nextPendingConnection();
        QTRY_COMPARE(t->window.Session().SessionStateText(), QStringLiteral("connect"));
        t->window.close();
        QCOMPARE(t->Socket().State(), qint16(Winsock::Closed));
        QTRY_COMPARE(peer->state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(peer->readAll(), QByteArray()); // the server never greeted: nothing, not even a quit
    }

    // ---- The whole program on doubles ----

    // The load in its order, case by case: the key before anything is read, the restore's reads,
    // icon 101 and the tray, the player, the device type, the check; and what the window shows.
    void programLoad_data()
    {
        QTest::addColumn<QStringList>("saved");
        QTest::addColumn<QStringList>("load");
        QTest::addColumn<bool>("shown");
        const QString key = QStringLiteral("cipher key");
        const QStringList wave = RestoreReads("EMail1.wav", "WaveAudio") + IconTrayPlayer("WaveAudio");
        const QStringList firstRun = RestoreReads("EMail1.wav", "WaveAudio", false) + IconTrayPlayer("WaveAudio");
        const QStringList check{"socket RemoteHost=127.0.0.1", "socket Connect"};

        QTest::newRow("first run: no check") << QStringList{} << QStringList{key} + firstRun + QStringList{"QuenbyMain shown"}
                                             << true;
        QTest::newRow("user name in small letters: a check")
            << QStringList{"Server=127.0.0.1", "User=username", "Pass=x"}
            << QStringList{key} + wave + check + QStringList{"QuenbyMain shown"} << true;
        QTest::newRow("saved user, empty server: the box before the window")
            << QStringList{"Server=", "User=alice", "Pass=x"}
            << QStringList{key} + wave + QStringList{"box No Server Specified!", "QuenbyMain shown"} << true;
        // The minimize hides the window into the tray at once: it is never shown.
        QTest::newRow("start minimized: only the tray, still a check")
            << QStringList{"Server=127.0.0.1", "User=alice", "Pass=x", "StartMinimized= 1"}
            << QStringList{key} + wave + check + QStringList{"tray intray=true"} << false;
        QTest::newRow("CLIP.AVI is a wave sound")
            << QStringList{"SoundFile=CLIP.AVI"}
            << QStringList{key} + RestoreReads("CLIP.AVI", "WaveAudio", false) + IconTrayPlayer("WaveAudio") +
                   QStringList{"QuenbyMain shown"}
            << true;
        QTest::newRow("clip.avi is a clip")
            << QStringList{"SoundFile=clip.avi"}
            << QStringList{key} + RestoreReads("clip.avi", "AVIVideo", false) + IconTrayPlayer("AVIVideo") +
                   QStringList{"QuenbyMain shown"}
            << true;
    }
    void programLoad()
    {
        QFETCH(QStringList, saved);
        QFETCH(QStringList, load);
        QFETCH(bool, shown);
        ProgramRig rig(saved);
        QuenbyMain &w = rig.Window();
        bool visibleDuringBox = true;
        rig.t.boxes.whileOpen = [&] { visibleDuringBox = w.isVisible(); };
        rig.t.program().Start();

        QCOMPARE(rig.log, load);
        QCOMPARE(rig.t.cipher.keyText, QStringLiteral("1,2,3,4,5,6,7,8,9,10,11,12,13"));
        QCOMPARE(w.isVisible(), shown);
        QVERIFY(rig.t.tray.intray());
        QVERIFY(SamePicture(rig.t.tray.trayicon(), rig.noMail));
        QCOMPARE(w.Txt_SndFile->text(), rig.t.player.FileName());
        if (!rig.t.boxes.boxes.isEmpty()) {
            QCOMPARE(rig.t.boxes.boxes.first().title, QStringLiteral("Quenby - Please Fill Out All Fields"));
            QVERIFY(!visibleDuringBox);
        }
        if (saved.isEmpty()) {
            QCOMPARE(w.Cmb_Server->currentText(), QLatin1String(PlaceholderServer));
            QCOMPARE(w.Cmb_Name->currentText(), QStringLiteral("UserName"));
            QCOMPARE(w.Session().SessionStateText(), QStringLiteral("disconnect"));
        }
        if (load.contains(QStringLiteral("socket Connect")))
            QCOMPARE(w.Session().SessionStateText(), QStringLiteral("wait_connect"));
    }

    // A saved interval of 10: the start-up sets the schedule from it, and the first scheduled
    // check comes on the 101st tick.
    void programFirstScheduledCheck()
    {
        ProgramRig rig({"Server=127.0.0.1", "Pass=x", "Interval=10"}); // "UserName": no check at start
        QuenbyMain &w = rig.Window();
        rig.t.program().Start();
        QCOMPARE(w.Scheduler().CheckInterval, 10.0);
        QCOMPARE(w.Scheduler().MinutesLeft, 10.0);
        rig.log.clear();
        for (int tick = 1; tick <= 100; ++tick)
            w.Scheduler().Timer1_Timer();
        QCOMPARE(rig.log, QStringList{});
        w.Scheduler().Timer1_Timer();
        QCOMPARE(rig.log, (QStringList{"socket RemoteHost=127.0.0.1", "socket Connect"}));
    }

    // The unload in its order while a check waits for the server: the player closed, the socket
    // closed without the quit command, the saves, then frmAbout and frmAboutMore, which were
    // opened through the window's About button and dismissed. Nothing of the program is left.
    void programUnload()
    {
        ProgramRig rig({"Server=127.0.0.1", "User=alice", "Pass=x", "ServerListSize= 1",
                        "ServerList 0=pop.example.invalid", "NameListSize= 1", "NameList 0=bob", "PassListSize= 1",
                        "PassList 0=y"});
        QuenbyMain &w = rig.Window();
        rig.t.program().Start();
        QCOMPARE(w.History().Count(), 1);
        rig.t.fakeSocket.RaiseConnect(); // the server says nothing yet
        QCOMPARE(w.Session().SessionStateText(), QStringLiteral("connect"));

        // About, More, OK, Ok: each step runs inside the modal showing it finds open.
        AboutWindows &about = rig.t.program().About();
        QStringList open;
        auto openNow = [&] {
            QWidget *m = QApplication::activeModalWidget();
            open << (m ? m->objectName() : QStringLiteral("none"));
        };
        QTimer::singleShot(0, &w, [&] {
            openNow();
            rig.Watch(about.About());
            QTimer::singleShot(0, &w, [&] {
                openNow();
                rig.Watch(about.AboutMore());
                about.AboutMore()->butn_ok->click();
                QTimer::singleShot(0, &w, [&] {
                    openNow();
                    about.About()->butn_ok->click();
                });
            });
            about.About()->butn_more->click();
        });
        w.Butn_About->click();
        QCOMPARE(open, (QStringList{"frmAbout", "frmAboutMore", "frmAbout"}));
        QVERIFY(about.About() && !about.About()->isVisible());
        QVERIFY(about.AboutMore() && !about.AboutMore()->isVisible());

        rig.log.clear();
        QSignalSpy ended(&w, &QuenbyMain::Unloaded);
        w.close();
        const QStringList unload = QStringList{"player Close", "socket Close"} +
                                   Saves({"write Startup/ServerList 0", "write Startup/NameList 0", "encipher",
                                          "write Startup/PassList 0"}) +
                                   QStringList{"frmAbout closed", "frmAboutMore closed"};
        QCOMPARE(rig.log, unload);
        QCOMPARE(ended.count(), 1);
        QCOMPARE(rig.t.fakeSocket.sent, QByteArrayList()); // connected, and cut off without a word
        // The history as it was before the check; the running check recorded nothing.
        QCOMPARE(rig.t.store.Get("Startup", "ServerListSize"), QStringLiteral(" 1"));
        QCOMPARE(rig.t.store.Get("Startup", "ServerList 0"), QStringLiteral("pop.example.invalid"));
        QVERIFY(!rig.t.store.Has("Startup", "ServerList 1"));
        QCOMPARE(rig.t.store.Get("Startup", "User"), QStringLiteral("alice"));
        // The About windows are unloaded, not hidden: nothing is left that could hold the program.
        QVERIFY(!about.About() && !about.AboutMore());
        auto aboutWindowsLeft = [] {
            int left = 0;
            for (QWidget *top : QApplication::topLevelWidgets())
                left += top->objectName().startsWith(QLatin1String("frmAbout"));
            return left;
        };
        QTRY_COMPARE(aboutWindowsLeft(), 0);
        QVERIFY(!w.isVisible());
    }
};

QTEST_MAIN(TestWindowLifecycle)
#include "test_window_lifecycle.moc"

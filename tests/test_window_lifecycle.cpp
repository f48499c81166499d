// The load and the unload of the main window: the first values of the session, the check that
// starts at once when a user name was restored, and the order of the steps that others fill in.
#include "TestWindow.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

class TestWindowLifecycle : public QObject {
    Q_OBJECT

    std::unique_ptr<TestWindow> t;

private slots:
    void init() { t = std::make_unique<TestWindow>(); }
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
        CheckSession &s = t->window.Session();
        s.MsgCount = 7;
        s.LastCount = 3;
        s.ConnectTimeout = 1;
        s.SessionState = QStringLiteral("stat");
        t->window.Completion().InServerChange = true;
        t->window.RestoreSettings = [&] { t->window.Txt_Interval->setText(interval); };
        t->window.Form_Load();
        QCOMPARE(s.MsgCount, 0);
        QCOMPARE(s.LastCount, 0);
        QCOMPARE(s.ConnectTimeout, 20.0);
        QCOMPARE(s.SessionState, QStringLiteral("disconnect"));
        QCOMPARE(t->window.Completion().InServerChange, false);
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
        QTRY_COMPARE(t->window.Session().SessionState, QStringLiteral("connect"));
        t->window.close();
        QCOMPARE(t->socket.State(), qint16(Winsock::Closed));
        QTRY_COMPARE(peer->state(), QAbstractSocket::UnconnectedState);
        QVERIFY(!peer->readAll().contains("QUIT"));
    }
};

QTEST_MAIN(TestWindowLifecycle)
#include "test_window_lifecycle.moc"

// Hiding the window and bringing it back through the tray icon, and every call the window makes on
// the tray, in the order each caller makes them.
#include "support/WindowFixture.h"
#include "ui/Artwork.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

class TestTray : public QObject {
    Q_OBJECT

    std::unique_ptr<WindowFixture> t;

    void ShowLoaded()
    {
        t->window.Start();
        QVERIFY(QTest::qWaitForWindowExposed(&t->window));
        t->tray.calls.clear();
    }

private slots:
    void init() { t = std::make_unique<WindowFixture>(); }
    void cleanup() { t.reset(); }

    void loadShowsTheNoMailIconInTheTray()
    {
        QCOMPARE(t->tray.traytip(), QStringLiteral("(default tip)"));
        t->window.Form_Load();
        QCOMPARE(t->tray.calls, (QStringList{"trayicon", "intray=true"}));
        QVERIFY(SamePicture(t->tray.icon, LoadIcon(101)));
        QCOMPARE(t->tray.icon.cacheKey(), t->window.windowIcon().cacheKey()); // the window's own icon
        QCOMPARE(t->tray.traytip(), QStringLiteral("(default tip)"));       // untouched until a check
    }

    void hideKeepsTheTrayIcon()
    {
        ShowLoaded();
        const QPoint place = t->window.pos();
        t->window.butn_hide->click();
        QVERIFY(!t->window.isVisible());
        QVERIFY(!t->window.isMinimized());
        QVERIFY(t->tray.calls.isEmpty()); // the icon shown since the load stays as it is
        QVERIFY(t->tray.shown);
        t->tray.Press(Qt::LeftButton);
        QVERIFY(t->window.isVisible());
        QCOMPARE(t->window.pos(), place);
    }

    void minimizingHides()
    {
        ShowLoaded();
        t->window.setWindowState(Qt::WindowMinimized);
        QCOMPARE(t->tray.calls, QStringList{"intray=true"});
        QVERIFY(!t->window.isVisible());
        QVERIFY(t->window.isMinimized());
    }

    // Any press on the icon, with any button, or a double-click brings the window back, shown and
    // not minimized, from either way of leaving the screen.
    void restore_data()
    {
        QTest::addColumn<int>("button"); // 0: double-click
        QTest::addColumn<bool>("minimize");
        for (bool minimize : {false, true}) {
            const char *how = minimize ? "minimized" : "hidden";
            QTest::addRow("%s, left", how) << int(Qt::LeftButton) << minimize;
            QTest::addRow("%s, middle", how) << int(Qt::MiddleButton) << minimize;
            QTest::addRow("%s, right", how) << int(Qt::RightButton) << minimize;
            QTest::addRow("%s, double-click", how) << 0 << minimize;
        }
    }
    void restore()
    {
        QFETCH(int, button);
        QFETCH(bool, minimize);
        ShowLoaded();
        if (minimize)
            t->window.setWindowState(Qt::WindowMinimized);
        else
            t->window.butn_hide_Click();
        QVERIFY(!t->window.isVisible());
        t->tray.calls.clear();
        if (button == 0)
            t->tray.DoubleClick();
        else
            t->tray.Press(Qt::MouseButton(button));
        QVERIFY(t->window.isVisible());
        QVERIFY(!t->window.isMinimized());
        // Coming back from minimized runs the resize handling, which keeps the icon shown.
        QCOMPARE(t->tray.calls, minimize ? QStringList{"intray=true"} : QStringList{});
    }

    void pressOnAShownWindowChangesNothing()
    {
        ShowLoaded();
        const QRect before = t->window.geometry();
        t->tray.Press(Qt::LeftButton);
        t->tray.DoubleClick();
        QVERIFY(t->window.isVisible());
        QCOMPARE(t->window.geometry(), before);
    }

    // The order of ShowCheckResult's tray calls, and the extra intray of a minimized window.
    void checkResultCalls_data()
    {
        QTest::addColumn<bool>("minimize");
        QTest::addColumn<int>("msgCount");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("shown, no mail") << false << 0
                                        << QStringList{"traytip=Quenby - No New Mail", "intray=true", "trayicon"};
        QTest::newRow("minimized, no mail")
            << true << 0 << QStringList{"traytip=Quenby - No New Mail", "intray=true", "trayicon", "intray=true"};
        QTest::newRow("minimized, new mail")
            << true << 2
            << QStringList{"traytip=Quenby -  2 new messages.", "intray=true", "trayicon", "intray=true",
                           "message=Quenby|Quenby -  2 new messages."};
    }
    void checkResultCalls()
    {
        QFETCH(bool, minimize);
        QFETCH(int, msgCount);
        QFETCH(QStringList, calls);
        ShowLoaded();
        if (minimize)
            t->window.setWindowState(Qt::WindowMinimized);
        t->tray.calls.clear();
        t->window.ShowCheckResult(msgCount, 0);
        QCOMPARE(t->tray.calls, calls);
        QCOMPARE(t->tray.icon.cacheKey(), t->window.windowIcon().cacheKey());
    }

    // A scheduled check that runs while the window is hidden still changes the icon and the tip,
    // and plays the sound, without bringing the window back.
    void checkWhileHidden()
    {
        ShowLoaded();
        t->window.butn_hide_Click();
        t->window.ShowCheckResult(4, 0);
        QVERIFY(!t->window.isVisible());
        QCOMPARE(t->tray.traytip(), QStringLiteral("Quenby -  4 new messages."));
        QVERIFY(SamePicture(t->tray.icon, LoadIcon(102)));
        QVERIFY(t->player.Commands().contains(QStringLiteral("Play")));
    }

    void minimizedStart()
    {
        t->window.chk_stmin->setChecked(true);
        t->window.Start();
        QCOMPARE(t->tray.calls, (QStringList{"trayicon", "intray=true", "intray=true"}));
        QVERIFY(!t->window.isVisible());
        t->tray.Press(Qt::RightButton);
        QVERIFY(t->window.isVisible());
        QVERIFY(!t->window.isMinimized());
    }

    // Without a notification area a hidden window could never come back: it stays in the task bar.
    void withoutTrayTheWindowStaysMinimized_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Hide") << "hide";
        QTest::newRow("minimize") << "minimize";
        QTest::newRow("minimized start") << "start";
    }
    void withoutTrayTheWindowStaysMinimized()
    {
        QFETCH(QString, how);
        t->tray.available = false;
        if (how == QLatin1String("start")) {
            t->window.chk_stmin->setChecked(true);
            t->window.Start();
        } else {
            ShowLoaded();
            if (how == QLatin1String("hide"))
                t->window.butn_hide->click();
            else
                t->window.setWindowState(Qt::WindowMinimized);
        }
        QVERIFY(t->window.isVisible());
        QVERIFY(t->window.isMinimized());
    }

    // Closing the window ends the program, even while it would otherwise run on hidden.
    void closingEndsTheProgram()
    {
        ShowLoaded();
        QSignalSpy ended(&t->window, &QuenbyMain::Unloaded);
        QVERIFY(t->window.close());
        QCOMPARE(ended.count(), 1);
        QVERIFY(t->tray.calls.isEmpty()); // the unload makes no call on the tray
    }
};

QTEST_MAIN(TestTray)
#include "test_tray.moc"

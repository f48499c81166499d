// The check schedule: which ticks of Timer1 ask for a check, for the intervals a user may type,
// the tick held back while one of the program's boxes waits for the user, and the check that
// waits while the user types into the account's boxes.
#include "platform/QtWinsock.h"
#include "session/CheckScheduler.h"
#include "support/FakeFileDialog.h"
#include "support/FakePlayer.h"
#include "support/FakeTray.h"
#include "support/FakeWinsock.h"
#include "support/FixedClock.h"
#include "support/RecordingMessageBoxes.h"
#include "ui/QuenbyMain.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

namespace {

struct SchedulerRig {
    RecordingMessageBoxes boxes;
    QList<int> checkTicks;
    int tick = 0;
    bool typing = false;
    CheckScheduler scheduler{QStringLiteral("5"), [this] { checkTicks << tick; }, [this] { return !boxes.AnyOpen(); },
                             [this] { return typing; }};

    // The interval box's text changes, as each keystroke or the restore changes it.
    void Type(const QString &text) { scheduler.Txt_Interval_Change(text); }

    void Ticks(int n)
    {
        for (int i = 0; i < n; ++i) {
            ++tick;
            scheduler.Timer1_Timer();
        }
    }
};

} // namespace

class TestScheduler : public QObject {
    Q_OBJECT

private slots:
    void timerRunsFromTheStart()
    {
        SchedulerRig rig;
        QVERIFY(rig.scheduler.Timer1.isActive());
        QCOMPARE(rig.scheduler.Timer1.interval(), 6000);
    }

    // A saved interval of 10 that restoring put into the box before the schedule was made.
    void startsFromTheIntervalInTheBox()
    {
        int checks = 0;
        CheckScheduler scheduler(QStringLiteral("10"), [&] { ++checks; }, [] { return true; });
        QCOMPARE(scheduler.CheckInterval, 10.0);
        QCOMPARE(scheduler.MinutesLeft, 10.0);
        for (int tick = 1; tick <= 100; ++tick)
            scheduler.Timer1_Timer();
        QCOMPARE(checks, 0);
        scheduler.Timer1_Timer();
        QCOMPARE(checks, 1);
    }

    void ticksThatStartChecks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("first");  // 0: never
        QTest::addColumn<int>("second");
        QTest::newRow("5") << "5" << 51 << 102;
        QTest::newRow("2") << "2" << 20 << 40;
        QTest::newRow("1") << "1" << 11 << 22;
        QTest::newRow("30") << "30" << 300 << 600;
        QTest::newRow("999") << "999" << 9990 << 19980;
        QTest::newRow("0.1") << "0.1" << 2 << 4;
        QTest::newRow(".1") << ".1" << 2 << 4;
        QTest::newRow("1.5") << "1.5" << 15 << 30;
        QTest::newRow("-5") << "-5" << 1 << 2;
        QTest::newRow(".05") << ".05" << 1 << 2;
        QTest::newRow("0") << "0" << 0 << 0;
        QTest::newRow("empty") << "" << 0 << 0;
        QTest::newRow("abc") << "abc" << 0 << 0;
    }
    void ticksThatStartChecks()
    {
        QFETCH(QString, text);
        QFETCH(int, first);
        QFETCH(int, second);
        SchedulerRig rig;
        rig.Type(text);
        rig.Ticks(20000);
        if (first == 0) {
            QVERIFY(rig.checkTicks.isEmpty());
            QCOMPARE(rig.scheduler.CheckInterval, 0.0);
            return;
        }
        QVERIFY(rig.checkTicks.size() >= 2);
        QCOMPARE(rig.checkTicks[0], first);
        QCOMPARE(rig.checkTicks[1], second);
    }

    void typingRestartsTheCountdownAtEachChange()
    {
        SchedulerRig rig;
        rig.Type(QString());
        rig.Type(QStringLiteral("1"));
        QCOMPARE(rig.scheduler.MinutesLeft, 1.0);
        rig.Ticks(5);
        rig.Type(QStringLiteral("15"));
        QCOMPARE(rig.scheduler.CheckInterval, 15.0);
        QCOMPARE(rig.scheduler.MinutesLeft, 15.0);
        rig.Ticks(400);
        QCOMPARE(rig.checkTicks.value(0), 5 + 151);
    }

    // While a box is open a due tick starts nothing but still begins the next interval.
    void dueTickWhileABoxIsOpenWaitsAnInterval()
    {
        SchedulerRig rig;
        rig.Type(QStringLiteral("0.1"));
        rig.Ticks(1);
        rig.boxes.whileOpen = [&] {
            QVERIFY(rig.boxes.AnyOpen());
            rig.Ticks(1); // the second tick is due
        };
        rig.boxes.Show(QStringLiteral("Bad User Name"));
        QVERIFY(!rig.boxes.AnyOpen());
        QVERIFY(rig.checkTicks.isEmpty());
        QCOMPARE(rig.scheduler.MinutesLeft, 0.1);
        rig.Ticks(2);
        QCOMPARE(rig.checkTicks, QList<int>{4});
    }

    // While the user types into the account the check stays due: no tick starts it, and the
    // first tick after the typing has moved on does; the next interval counts from there.
    void dueCheckWaitsWhileTheAccountIsTyped()
    {
        SchedulerRig rig;
        rig.Type(QStringLiteral("0.5"));
        rig.typing = true;
        rig.Ticks(12); // due from the 6th
        QVERIFY(rig.checkTicks.isEmpty());
        QVERIFY(rig.scheduler.MinutesLeft < 0);
        rig.typing = false;
        rig.Ticks(1);
        QCOMPARE(rig.checkTicks, QList<int>{13});
        rig.Ticks(6);
        QCOMPARE(rig.checkTicks, (QList<int>{13, 19}));
        // Typing while nothing is due holds nothing back.
        rig.typing = true;
        rig.Ticks(4);
        QCOMPARE(rig.checkTicks, (QList<int>{13, 19}));
    }

    // The window's side: the focus in the server, user-name or password box, typed into since
    // the last check began. The completion's and the restore's texts are not typing; leaving the
    // box, hiding the window, Enter and the check button end the wait.
    void windowHoldsTheCheckWhileTheAccountIsTyped_data()
    {
        QTest::addColumn<QString>("box");
        QTest::newRow("server") << "Cmb_Server";
        QTest::newRow("user name") << "Cmb_Name";
        QTest::newRow("password") << "Txt_Pass";
    }
    void windowHoldsTheCheckWhileTheAccountIsTyped()
    {
        QFETCH(QString, box);
        FakeWinsock socket;
        RecordingMessageBoxes boxes;
        FixedClock clock;
        FakeTray tray;
        FakePlayer player;
        FakeFileDialog dialog;
        QuenbyMain w{{&socket, &boxes, &clock, &tray, &player, &dialog}};
        w.Cmb_Server->setEditText(QStringLiteral("mail.example"));
        w.Cmb_Name->setEditText(QStringLiteral("bob"));
        w.Txt_Pass->setText(QStringLiteral("secret"));
        w.Txt_Interval->setText(QStringLiteral("0.1"));
        w.show();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        CheckScheduler &s = w.Scheduler();
        auto *typedInto = w.findChild<QWidget *>(box);
        QLineEdit *edit = box == QLatin1String("Txt_Pass") ? w.Txt_Pass : static_cast<QComboBox *>(typedInto)->lineEdit();
        // The check that started is ended (by a cancel while the name is looked up).
        auto checkEnded = [&] {
            QCOMPARE(w.Session().SessionStateText(), QStringLiteral("wait_connect"));
            w.Session().Butn_Cancel_Click();
        };

        // Focus in the box, nothing typed: the schedule checks as ever.
        typedInto->setFocus();
        s.Timer1_Timer();
        s.Timer1_Timer();
        QCOMPARE(socket.connects, 1);
        checkEnded();

        // Typed into: held at every due tick, for as long as the focus stays.
        QTest::keyClicks(edit, QStringLiteral("x"));
        for (int tick = 0; tick < 6; ++tick)
            s.Timer1_Timer();
        QCOMPARE(socket.connects, 1);
        // Focus moved on: the first tick checks what the boxes hold now.
        w.Txt_Interval->setFocus();
        s.Timer1_Timer();
        QCOMPARE(socket.connects, 2);
        checkEnded();
        const CheckAccount typed = {w.Cmb_Server->currentText(), w.Cmb_Name->currentText(), w.Txt_Pass->text()};
        QCOMPARE(socket.remoteHost, typed.server);

        // Back in the box without typing since that check began: no wait.
        typedInto->setFocus();
        s.Timer1_Timer();
        s.Timer1_Timer();
        QCOMPARE(socket.connects, 3);
        checkEnded();

        // Typed into, then Enter: checked at once, and the schedule is free again after.
        QTest::keyClicks(edit, QStringLiteral("y"));
        s.Timer1_Timer();
        s.Timer1_Timer();
        QCOMPARE(socket.connects, 3);
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(socket.connects, 4);
        checkEnded();
        s.Timer1_Timer();
        s.Timer1_Timer();
        QCOMPARE(socket.connects, 5);
        checkEnded();

        // A program text (the completion's, the restore's) is not typing.
        w.Cmb_Name->setEditText(QStringLiteral("eve"));
        w.Txt_Pass->setText(QStringLiteral("other"));
        w.Cmb_Server->setEditText(QStringLiteral("pop.example"));
        s.Timer1_Timer();
        s.Timer1_Timer();
        QCOMPARE(socket.connects, 6);
        checkEnded();

        // Typed into, then the window hidden into the tray: the user has left, checks go on.
        QTest::keyClicks(edit, QStringLiteral("z"));
        s.Timer1_Timer();
        s.Timer1_Timer();
        QCOMPARE(socket.connects, 6);
        w.hide();
        s.Timer1_Timer();
        QCOMPARE(socket.connects, 7);
        QVERIFY(boxes.boxes.isEmpty());
    }

    // The window hands every text of its interval box to the schedule, keystroke by keystroke,
    // and holds a due check back while one of its boxes is open.
    void windowWiring()
    {
        QtWinsock socket;
        RecordingMessageBoxes boxes;
        FixedClock clock;
        FakeTray tray;
        FakePlayer player;
        FakeFileDialog dialog;
        QuenbyMain w{{&socket, &boxes, &clock, &tray, &player, &dialog}};
        CheckScheduler &s = w.Scheduler();
        QCOMPARE(s.CheckInterval, 5.0);
        w.Txt_Interval->clear();
        QCOMPARE(s.CheckInterval, 0.0);
        QTest::keyClick(w.Txt_Interval, Qt::Key_1);
        QCOMPARE(s.MinutesLeft, 1.0);
        s.Timer1_Timer();
        QTest::keyClick(w.Txt_Interval, Qt::Key_5);
        QCOMPARE(s.CheckInterval, 15.0);
        QCOMPARE(s.MinutesLeft, 15.0);

        // With the server box empty, a check that starts shows "No Server Specified!".
        w.Txt_Interval->setText(QStringLiteral("0.1"));
        s.Timer1_Timer();
        boxes.whileOpen = [&] { s.Timer1_Timer(); }; // due while the box is open: held back
        boxes.Show(QStringLiteral("Bad User Name"));
        boxes.whileOpen = nullptr;
        QCOMPARE(boxes.Texts(), QStringList{QStringLiteral("Bad User Name")});
        s.Timer1_Timer();
        s.Timer1_Timer();
        QCOMPARE(boxes.Texts(), (QStringList{"Bad User Name", "No Server Specified!"}));
    }
};

QTEST_MAIN(TestScheduler)
#include "test_scheduler.moc"

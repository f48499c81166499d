// The check schedule: which ticks of Timer1 ask for a check, for the intervals a user may type,
// and the tick held back while one of the program's boxes waits for the user.
#include "session/CheckScheduler.h"
#include "support/RecordingMessageBoxes.h"
#include "support/WindowFixture.h"

#include <QLineEdit>
#include <QTest>

namespace {

struct SchedulerRig {
    RecordingMessageBoxes boxes;
    QList<int> checkTicks;
    int tick = 0;
    CheckScheduler scheduler{QStringLiteral("5"), [this] { checkTicks << tick; }, [this] { return !boxes.AnyOpen(); }};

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

    // The window hands every text of its interval box to the schedule, keystroke by keystroke,
    // and holds a due check back while one of its boxes is open.
    void windowWiring()
    {
        WindowFixture t;
        QuenbyMain &w = t.window;
        RecordingMessageBoxes &boxes = t.boxes;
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

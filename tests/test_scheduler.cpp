// The check schedule: which ticks of Timer1 ask for a check, for the intervals a user may type,
// and the tick held back while one of the program's boxes waits for the user.
#include "session/CheckScheduler.h"
#include "support/RecordingMessageBoxes.h"

#include <QLineEdit>
#include <QTest>

namespace {

struct SchedulerRig {
    QLineEdit Txt_Interval;
    RecordingMessageBoxes boxes;
    QList<int> checkTicks;
    int tick = 0;
    CheckScheduler scheduler{Txt_Interval, [this] { checkTicks << tick; }, boxes};

    SchedulerRig() { Txt_Interval.setMaxLength(3); }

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
        QLineEdit box(QStringLiteral("10"));
        RecordingMessageBoxes boxes;
        int checks = 0;
        CheckScheduler scheduler(box, [&] { ++checks; }, boxes);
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
        rig.Txt_Interval.setText(QStringLiteral("9")); // so that even the empty text is a change
        rig.Txt_Interval.setText(text);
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
        rig.Txt_Interval.clear();
        QTest::keyClick(&rig.Txt_Interval, Qt::Key_1);
        QCOMPARE(rig.scheduler.MinutesLeft, 1.0);
        rig.Ticks(5);
        QTest::keyClick(&rig.Txt_Interval, Qt::Key_5);
        QCOMPARE(rig.Txt_Interval.text(), QStringLiteral("15"));
        QCOMPARE(rig.scheduler.CheckInterval, 15.0);
        QCOMPARE(rig.scheduler.MinutesLeft, 15.0);
        rig.Ticks(400);
        QCOMPARE(rig.checkTicks.value(0), 5 + 151);
    }

    // While a box is open a due tick starts nothing but still begins the next interval.
    void dueTickWhileABoxIsOpenWaitsAnInterval()
    {
        SchedulerRig rig;
        rig.Txt_Interval.setText(QStringLiteral("0.1"));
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
};

QTEST_MAIN(TestScheduler)
#include "test_scheduler.moc"

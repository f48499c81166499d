// Scheduled checks that wait for the network, through the window with a network watch double and
// the socket double: the hold while offline and the check when the network is back, the wait
// after a wake from suspend, the checks the user asks for, and a machine that can tell nothing.
#include "support/FakeNetworkWatch.h"
#include "support/WindowFixture.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QTest>

namespace {

const QString kOffline = QStringLiteral("Offline: the check waits for the network");
const QString kWoken = QStringLiteral("Woken from sleep: the check waits for the network");
const QString kWaiting = QStringLiteral("Waiting for Connection");

// The window with an account in its fields and a check due every second tick (0.1 minute).
struct HoldRig {
    WindowFixture t{{.fakeSocket = true}};
    FakeNetworkWatch watch;

    explicit HoldRig(bool known, bool online = true, bool resumeKnown = false)
    {
        watch.known = known;
        watch.online = online;
        watch.resumeKnown = resumeKnown;
        t.window.Cmb_Server->setEditText(QStringLiteral("pop.example.invalid"));
        t.window.Cmb_Name->setEditText(QStringLiteral("alice"));
        t.window.Txt_Pass->setText(QStringLiteral("s3cret"));
        t.window.Txt_Interval->setText(QStringLiteral("0.1"));
        t.window.WatchNetwork(watch);
    }
    CheckScheduler &Scheduler() { return t.window.Scheduler(); }
    NetworkHold &Hold() { return *Scheduler().Network(); }
    int Connects() const { return t.fakeSocket.connects; }
    QString Status() const { return t.window.Txt_lastStatus->text(); }
    void Ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            Scheduler().Timer1_Timer();
    }
    // The check that ran is over (the server closed), so that the next one may connect.
    void EndCheck()
    {
        t.fakeSocket.RaiseServerClose();
        QCOMPARE(t.fakeSocket.state, qint16(Winsock::Closed));
    }
};

} // namespace

class TestNetworkHold : public QObject {
    Q_OBJECT

private slots:
    // Where reachability cannot be told (or the network is there), a due check starts as it
    // always did; Online() of a watch that cannot tell counts for nothing.
    void dueCheckStarts_data()
    {
        QTest::addColumn<bool>("known");
        QTest::addColumn<bool>("online");
        QTest::newRow("nothing can be told") << false << true;
        QTest::newRow("cannot tell, says offline") << false << false;
        QTest::newRow("online") << true << true;
    }
    void dueCheckStarts()
    {
        QFETCH(bool, known);
        QFETCH(bool, online);
        HoldRig rig(known, online);
        rig.Ticks(1);
        QCOMPARE(rig.Connects(), 0);
        rig.Ticks(1);
        QCOMPARE(rig.Connects(), 1);
        QCOMPARE(rig.Status(), kWaiting);
        QVERIFY(!rig.Hold().Holding());
    }

    // Offline: every due check is held, with a word in the status line and no box; when the
    // network is back the one held check runs at once, and the next interval counts from it.
    void offlineHoldsUntilTheNetworkIsBack()
    {
        HoldRig rig(true, false);
        rig.Ticks(2);
        QCOMPARE(rig.Connects(), 0);
        QCOMPARE(rig.Status(), kOffline);
        QVERIFY(rig.Hold().Holding());
        rig.Ticks(7); // three more come due meanwhile, and the quiet ticks in between start nothing
        QCOMPARE(rig.Connects(), 0);
        QVERIFY(rig.t.boxes.boxes.isEmpty());

        rig.Scheduler().MinutesLeft = 0.05;
        rig.watch.SetOnline(true);
        QCOMPARE(rig.Connects(), 1); // one check, however many came due
        QCOMPARE(rig.Status(), kWaiting);
        QCOMPARE(rig.Scheduler().MinutesLeft, 0.1);
        QVERIFY(!rig.Hold().Holding());
        rig.EndCheck();
        rig.Ticks(1);
        QCOMPARE(rig.Connects(), 1);
        rig.Ticks(1);
        QCOMPARE(rig.Connects(), 2);
        rig.EndCheck();

        // Offline again: held again; back without a check held: nothing extra.
        rig.watch.SetOnline(false);
        rig.Ticks(2);
        QCOMPARE(rig.Connects(), 2);
        QCOMPARE(rig.Status(), kOffline);
        rig.watch.SetOnline(true);
        QCOMPARE(rig.Connects(), 3);
        rig.EndCheck();
        rig.watch.SetOnline(false);
        rig.watch.SetOnline(true);
        QCOMPARE(rig.Connects(), 3);
        QVERIFY(rig.t.boxes.boxes.isEmpty());
    }

    // The network comes back while one of the program's boxes waits for the user: the held check
    // does not stack on it, and runs at the first tick after the box is closed.
    void backWhileABoxIsOpen()
    {
        HoldRig rig(true, false);
        rig.Ticks(2);
        QVERIFY(rig.Hold().Holding());
        rig.Scheduler().MinutesLeft = 1; // no check comes due in this test any more
        rig.t.boxes.whileOpen = [&] {
            rig.watch.SetOnline(true);
            rig.Ticks(1); // not due: only the held check is tried
        };
        rig.t.boxes.Show(QStringLiteral("Bad User Name"));
        rig.t.boxes.whileOpen = nullptr;
        QCOMPARE(rig.Connects(), 0);
        QVERIFY(rig.Hold().Holding());
        rig.Ticks(1);
        QCOMPARE(rig.Connects(), 1);
        QCOMPARE(rig.t.boxes.Texts(), QStringList{QStringLiteral("Bad User Name")});
    }

    // Scheduled checks switched off while one is held: the network coming back starts nothing.
    void switchedOffWhileHeld()
    {
        HoldRig rig(true, false);
        rig.Ticks(2);
        rig.t.window.Txt_Interval->setText(QStringLiteral("0"));
        rig.watch.SetOnline(true);
        QCOMPARE(rig.Connects(), 0);
        QVERIFY(!rig.Hold().Holding());
    }

    // Enter and "Quenby Now!" check at once, offline or just woken.
    void userChecksAlwaysRun()
    {
        HoldRig rig(true, false, true);
        rig.watch.RaiseResumed();
        QVERIFY(rig.Hold().ResumeTimer().isActive());
        rig.t.window.Butn_Check->click();
        QCOMPARE(rig.Connects(), 1);
        QCOMPARE(rig.Status(), kWaiting);
        rig.t.window.Session().Butn_Cancel_Click();
        rig.t.fakeSocket.state = Winsock::Closed;
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(&rig.t.window, &enter);
        QCOMPARE(rig.Connects(), 2);
    }

    // After a wake the network is reported away (NetworkManager asleep, then connecting): a check
    // that comes due waits until it is back.
    void wakeThenOfflineThenBack()
    {
        HoldRig rig(true, true, true);
        rig.watch.SetOnline(false); // going to sleep
        rig.watch.RaiseResumed();
        rig.Ticks(2);
        QCOMPARE(rig.Connects(), 0);
        QCOMPARE(rig.Status(), kOffline);
        rig.watch.SetOnline(true);
        QCOMPARE(rig.Connects(), 1);
        QVERIFY(!rig.Hold().ResumeTimer().isActive());
    }

    // Reported online throughout (the watch had no time to hear of the sleep, or the network
    // stayed): after a wake a due check still waits for a word that the network is back, but
    // never beyond the limit of the wait.
    void wakeWhileReportedOnline()
    {
        HoldRig rig(true, true, true);
        rig.watch.RaiseResumed();
        QCOMPARE(rig.Hold().ResumeTimer().interval(), NetworkHold::kResumeWaitMs);
        rig.Ticks(2);
        QCOMPARE(rig.Connects(), 0);
        QCOMPARE(rig.Status(), kWoken);
        rig.Hold().ResumeTimer_Timer(); // the limit
        QCOMPARE(rig.Connects(), 1);
        rig.EndCheck();
        rig.Ticks(2); // the wait is over: due checks start again
        QCOMPARE(rig.Connects(), 2);

        // A word that the network is back ends the wait at once.
        rig.EndCheck();
        rig.watch.RaiseResumed();
        rig.Ticks(2);
        QCOMPARE(rig.Connects(), 2);
        rig.watch.SetOnline(false);
        rig.watch.SetOnline(true);
        QCOMPARE(rig.Connects(), 3);
    }

    // Only the wake can be told: a check due soon after it waits the while out; one that is
    // offline when the wait ends waits on, now for the network, with the status line saying so.
    void wakeWaitEnds_data()
    {
        QTest::addColumn<bool>("known");
        QTest::addColumn<bool>("onlineAtTheEnd");
        QTest::newRow("only the wake can be told") << false << true;
        QTest::newRow("still offline at the end") << true << false;
    }
    void wakeWaitEnds()
    {
        QFETCH(bool, known);
        QFETCH(bool, onlineAtTheEnd);
        HoldRig rig(known, true, true);
        rig.watch.RaiseResumed();
        rig.Ticks(2);
        QCOMPARE(rig.Status(), kWoken);
        if (!onlineAtTheEnd)
            rig.watch.online = false; // unannounced, as if the change were still on its way
        rig.Hold().ResumeTimer_Timer();
        QCOMPARE(rig.Connects(), onlineAtTheEnd ? 1 : 0);
        if (onlineAtTheEnd)
            return;
        QCOMPARE(rig.Status(), kOffline);
        rig.watch.SetOnline(true);
        QCOMPARE(rig.Connects(), 1);
    }
};

QTEST_MAIN(TestNetworkHold)
#include "test_network_hold.moc"

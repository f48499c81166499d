// The server's reasons for a refusal: each code of RFC 3206 after USER and after PASS gives a box
// and a status of its own, [AUTH] and a refusal without a code the plain ones; a refusal as too
// soon holds the schedule of that account back, and the user's own check still goes.
#include "platform/net/SystemWinsock.h"
#include "session/CheckScheduler.h"
#include "support/ScriptedServer.h"
#include "support/SessionRig.h"

#include <QTest>

namespace {

struct Check {
    SystemWinsock socket;
    SessionRig rig{socket};

    explicit Check(const QString &server) { rig.Fill(server, QStringLiteral("bob"), QStringLiteral("secret")); }
    CheckSession *operator->() { return &rig.check; }
};

#define RUN_TO_END(server, check)                                                                            \
    do {                                                                                                     \
        (check).rig.StartCheck();                                                                            \
        QTRY_VERIFY2_WITH_TIMEOUT((server).Finished(), qPrintable((server).Where()), 10000);                \
        QTRY_COMPARE_WITH_TIMEOUT((check).socket.State(), qint16(Winsock::Closed), 10000);                  \
    } while (false)

QString Quoted(const QString &host)
{
    return u'"' + host + u'"';
}

} // namespace

class TestServerReasons : public QObject {
    Q_OBJECT

private slots:
    void refusalWithCode_data()
    {
        QTest::addColumn<bool>("afterPass");
        QTest::addColumn<QByteArray>("refusal");
        QTest::addColumn<QString>("box");    // %1 the server, quoted; %2 the user name
        QTest::addColumn<QString>("status"); // %1 the server, quoted

        const QString inUse = QStringLiteral(
            "The server %1 says that the mailbox of %2 is in use by another program, so it did not let Quenby count "
            "the mail now. The password was not refused; try again once the other program is done with the mailbox.");
        const QString inUseStatus = QStringLiteral("Mailbox in use by another program on %1");
        const QString delay = QStringLiteral(
            "The server %1 asks to wait longer before the next login to the mailbox of %2, so it did not let Quenby "
            "in now. The password was not refused; the scheduled checks of this account wait a while before they try "
            "again.");
        const QString delayStatus = QStringLiteral("The server %1 asks to wait before the next login");
        const QString temp = QStringLiteral("The server %1 has a temporary problem and could not open the mailbox of "
                                            "%2. The password was not refused; try again later.");
        const QString tempStatus = QStringLiteral("A temporary problem on the server %1");
        const QString perm = QStringLiteral(
            "The server %1 has a lasting problem and could not open the mailbox of %2. The password was not refused, "
            "but trying again will not help until the server's administrator has mended it.");
        const QString permStatus = QStringLiteral("A lasting problem on the server %1");
        const QString badUser = QStringLiteral("Bad User Name");
        const QString badPassword = QStringLiteral("Bad Password for bob");

        for (const bool afterPass : {false, true}) {
            const char *when = afterPass ? "PASS" : "USER";
            const auto row = [&](const char *name) -> QTestData & { return QTest::addRow("%s after %s", name, when); };
            const QString plain = afterPass ? badPassword : badUser;
            row("IN-USE") << afterPass << QByteArray("-ERR [IN-USE] Mailbox locked by another session") << inUse
                          << inUseStatus;
            row("LOGIN-DELAY") << afterPass << QByteArray("-ERR [LOGIN-DELAY] wait 10 minutes") << delay << delayStatus;
            row("SYS/TEMP") << afterPass << QByteArray("-ERR [SYS/TEMP] Try again later") << temp << tempStatus;
            row("SYS/PERM") << afterPass << QByteArray("-ERR [SYS/PERM] Mail store broken") << perm << permStatus;
            row("a deeper level") << afterPass << QByteArray("-ERR [SYS/TEMP/QUOTA] later") << temp << tempStatus;
            row("small letters") << afterPass << QByteArray("-ERR [in-use] busy") << inUse << inUseStatus;
            row("AUTH") << afterPass << QByteArray("-ERR [AUTH] Authentication failed") << plain << plain;
            row("no code") << afterPass << QByteArray("-ERR Mailbox locked [IN-USE]") << plain << plain;
            row("an unknown code") << afterPass << QByteArray("-ERR [SYS] something") << plain << plain;
            row("-err in small letters") << afterPass << QByteArray("-err [IN-USE] busy") << plain << plain;
            row("a code without -ERR") << afterPass << QByteArray("[IN-USE] busy") << plain << plain;
            row("an unclosed code") << afterPass << QByteArray("-ERR [IN-USE busy") << plain << plain;
        }
    }
    void refusalWithCode()
    {
        QFETCH(bool, afterPass);
        QFETCH(QByteArray, refusal);
        QFETCH(QString, box);
        QFETCH(QString, status);
        QByteArrayList script{"S: +OK ready", "C: USER bob"};
        if (afterPass)
            script << "S: +OK" << "C: pass secret";
        script << "S: " + refusal << "C: quit" << "S: +OK bye" << "close";
        ScriptedServer server(script);
        Check check(server.HostText());
        check->SetLastCount(4);
        QString stateWhileOpen;
        check.rig.boxes.whileOpen = [&] { stateWhileOpen = check.rig.State(); };

        RUN_TO_END(server, check);

        const QString host = Quoted(server.HostText());
        const QString expectedBox = box.contains(u'%') ? box.arg(host, QStringLiteral("bob")) : box;
        const QString expectedStatus = status.contains(u'%') ? status.arg(host) : status;
        QCOMPARE(check.rig.boxes.Texts(), QStringList{expectedBox});
        QCOMPARE(check.rig.status, expectedStatus);
        QCOMPARE(stateWhileOpen, QStringLiteral("disconnect"));
        // The server's own words stood on the reply line while the box was open.
        QVERIFY(check.rig.log.contains(QStringLiteral("reply ") + QString::fromUtf8(refusal) + QStringLiteral("\r\n")));
        QCOMPARE(check->LastCount(), 4);
        QVERIFY(check.rig.results.isEmpty());
        QVERIFY(check.rig.remembered.isEmpty());
        // A refusal as too soon holds the schedule back; every other one does not.
        const bool tooSoon = RefusalCodeOf(QString::fromUtf8(refusal)) == RefusalCode::LoginDelay;
        QCOMPARE(check->LoginHeld(check.rig.account), tooSoon);
    }

    // After "-ERR [LOGIN-DELAY]" with no delay announced, the scheduled checks of the account wait
    // five minutes from the refusal, then the check that stayed due runs at the next tick; another
    // account is not held, and "Quenby Now!" goes at once.
    void refusalAsTooSoonHoldsTheSchedule()
    {
        ScriptedServer server({"S: +OK ready", "C: USER bob", "S: +OK", "C: pass secret",
                               "S: -ERR [LOGIN-DELAY] too soon", "C: quit", "S: +OK bye", "close"});
        Check check(server.HostText());
        const qint64 refusedAt = check.rig.clock.ms;
        RUN_TO_END(server, check);

        CheckAccount fields = check.rig.account;
        int started = 0;
        CheckScheduler scheduler(
            QStringLiteral("1"), [&] { ++started; }, [] { return true; }, {});
        scheduler.Timer1.stop(); // the ticks are the test's
        scheduler.HoldWhile([&] { return check->LoginHeld(fields); });

        for (int tick = 0; tick < 11; ++tick)
            scheduler.Timer1_Timer();
        QCOMPARE(started, 0);
        QVERIFY(scheduler.MinutesLeft < 0); // still due
        check.rig.clock.ms = refusedAt + LoginPacing::kWaitAfterRefusalMs - 1;
        scheduler.Timer1_Timer();
        QCOMPARE(started, 0);
        check.rig.clock.ms = refusedAt + LoginPacing::kWaitAfterRefusalMs;
        scheduler.Timer1_Timer();
        QCOMPARE(started, 1);
        QCOMPARE(scheduler.MinutesLeft, 1.0); // the next interval counts from this start

        // Another user on the same server is not held.
        check.rig.clock.ms = refusedAt;
        QVERIFY(check->LoginHeld(fields));
        fields.userName = QStringLiteral("alice");
        QVERIFY(!check->LoginHeld(fields));

        // The user's own check is never held.
        check.rig.Butn_Check_Click();
        QCOMPARE(check.rig.State(), QStringLiteral("wait_connect"));
        QTRY_COMPARE(server.Connections(), 2);
        check->Butn_Cancel_Click();
    }
};

QTEST_MAIN(TestServerReasons)
#include "test_server_reasons.moc"

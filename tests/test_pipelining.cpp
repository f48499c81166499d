// The choice Pipelining against scripted servers: the capability list is asked for first; where
// it announces PIPELINING the login and STAT go out in one write (and without asking again at the
// next check), and their replies are judged one by one in order; where it does not, or CAPA is
// refused, the commands go one at a time. A LOGIN-DELAY in the list spaces the scheduled checks.
#include "platform/net/SystemWinsock.h"
#include "session/CheckScheduler.h"
#include "support/ScriptedServer.h"
#include "support/SessionRig.h"

#include <QTest>

namespace {

struct Check {
    SystemWinsock socket;
    SessionRig rig{socket};

    explicit Check(const QString &server)
    {
        rig.Fill(server, QStringLiteral("bob"), QStringLiteral("secret"));
        Choices choices;
        choices.pipelining = true;
        rig.check.SetChoices(choices);
    }
    CheckSession *operator->() { return &rig.check; }
};

#define RUN_TO_END(server, check)                                                                            \
    do {                                                                                                     \
        (check).rig.StartCheck();                                                                            \
        QTRY_VERIFY2_WITH_TIMEOUT((server).Finished(), qPrintable((server).Where()), 10000);                \
        QTRY_COMPARE_WITH_TIMEOUT((check).socket.State(), qint16(Winsock::Closed), 10000);                  \
        QCOMPARE((check).rig.State(), QStringLiteral("disconnect"));                                        \
    } while (false)

const QByteArrayList kEnding{"C: quit", "S: +OK bye", "close"};

QByteArrayList CapaScript(const QByteArrayList &lines)
{
    QByteArrayList script{"S: +OK ready", "C: CAPA", "S: +OK Capability list follows"};
    for (const QByteArray &line : lines)
        script << "S: " + line;
    return script << "S: .";
}

// The login one command at a time, the count 3.
const QByteArrayList kOneByOne{"C: USER bob", "S: +OK", "C: pass secret", "S: +OK", "C: stat", "S: +OK 3 300"};
// The login in one write, its replies one by one.
const QByteArrayList kTogether{"C: USER bob", "C: pass secret", "C: stat", "S: +OK", "S: +OK", "S: +OK 3 300"};

} // namespace

class TestPipelining : public QObject {
    Q_OBJECT

private slots:
    void loginGoesTogetherWhereAnnounced_data()
    {
        QTest::addColumn<QByteArrayList>("script");
        QTest::addColumn<QByteArrayList>("writes");
        QTest::addColumn<bool>("remembered");
        QTest::newRow("PIPELINING announced")
            << CapaScript({"TOP", "PIPELINING", "UIDL"}) + kTogether
            << QByteArrayList{"CAPA\r\n", "USER bob\r\npass secret\r\nstat\r\n", "quit\r\n"} << true;
        QTest::newRow("in small letters") << CapaScript({"pipelining"}) + kTogether
                                          << QByteArrayList{"CAPA\r\n", "USER bob\r\npass secret\r\nstat\r\n",
                                                            "quit\r\n"}
                                          << true;
        QTest::newRow("not announced") << CapaScript({"TOP", "USER", "UIDL"}) + kOneByOne
                                       << QByteArrayList{"CAPA\r\n", "USER bob\r\n", "pass secret\r\n", "stat\r\n",
                                                         "quit\r\n"}
                                       << false;
        QTest::newRow("only as part of a word")
            << CapaScript({"X-PIPELINING-LATER", "SASL PIPELINING"}) + kOneByOne
            << QByteArrayList{"CAPA\r\n", "USER bob\r\n", "pass secret\r\n", "stat\r\n", "quit\r\n"} << false;
        QTest::newRow("CAPA refused") << QByteArrayList{"S: +OK ready", "C: CAPA", "S: -ERR unknown command"} +
                                             kOneByOne
                                      << QByteArrayList{"CAPA\r\n", "USER bob\r\n", "pass secret\r\n", "stat\r\n",
                                                        "quit\r\n"}
                                      << false;
    }
    void loginGoesTogetherWhereAnnounced()
    {
        QFETCH(QByteArrayList, script);
        QFETCH(QByteArrayList, writes);
        QFETCH(bool, remembered);
        ScriptedServer server(script + kEnding);
        Check check(server.HostText());
        check->SetLastCount(1);

        RUN_TO_END(server, check);

        QVERIFY2(check.rig.boxes.boxes.isEmpty(), qPrintable(check.rig.boxes.Texts().join(u'|')));
        QCOMPARE(server.Reads(), writes);
        QCOMPARE(check.rig.status, QStringLiteral(" 2 New Message(s),  3 Total."));
        QCOMPARE(check.rig.results, (QList<SessionRig::Counted>{{3, 1}}));
        QCOMPARE(check->KnownToPipeline(check.rig.account), remembered);
        // The status line passes through the design's texts in their order, whichever way the
        // commands went.
        QStringList statuses;
        for (const QString &entry : check.rig.log)
            if (entry.startsWith(QLatin1String("status ")))
                statuses << entry.mid(7);
        const QStringList login{"USER bob\r\n", "pass ******", "stat\r\n"};
        QCOMPARE(statuses.mid(statuses.indexOf(login[0]), 3), login);
    }

    // The next check of an account whose server announced PIPELINING sends the login at once
    // after the greeting, without asking again; another user on the same server is asked.
    void announcementIsRememberedForTheNextCheck()
    {
        ScriptedServer server(CapaScript({"PIPELINING"}) + kTogether + kEnding);
        Check check(server.HostText());
        RUN_TO_END(server, check);
        QVERIFY(check->KnownToPipeline(check.rig.account));

        server.PlayNext(QByteArrayList{"S: +OK ready"} + kTogether + kEnding);
        RUN_TO_END(server, check);
        QCOMPARE(server.Reads(), (QByteArrayList{"USER bob\r\npass secret\r\nstat\r\n", "quit\r\n"}));
        QVERIFY(check.rig.boxes.boxes.isEmpty());

        CheckAccount other = check.rig.account;
        other.userName = QStringLiteral("alice");
        QVERIFY(!check->KnownToPipeline(other));
    }

    // A pipelined login that ends before the count: the next check asks for the list again.
    void brokenPipelinedLoginAsksAgain()
    {
        ScriptedServer server(CapaScript({"PIPELINING"}) + QByteArrayList{"C: USER bob", "C: pass secret", "C: stat",
                                                                             "S: +OK", "close"});
        Check check(server.HostText());
        RUN_TO_END(server, check);
        QVERIFY(check.rig.results.isEmpty());
        QVERIFY(!check->KnownToPipeline(check.rig.account));
        server.PlayNext(CapaScript({"PIPELINING"}) + kTogether + kEnding);
        RUN_TO_END(server, check);
        QCOMPARE(server.Reads().first(), QByteArray("CAPA\r\n"));
    }

    // All three replies in one arrival: in the dialogue's own reading they would be one reply;
    // here each is judged in its turn.
    void repliesTogetherAreJudgedOneByOne()
    {
        ScriptedServer server(CapaScript({"PIPELINING"}) +
                              QByteArrayList{"C: USER bob", "C: pass secret", "C: stat", "S| +OK\r\n+OK\r\n+OK 7 700\r\n"} +
                              kEnding);
        Check check(server.HostText());
        RUN_TO_END(server, check);
        QVERIFY(check.rig.boxes.boxes.isEmpty());
        QCOMPARE(check.rig.status, QStringLiteral(" 7 New Message(s),  7 Total."));
    }

    // A refusal in a pipelined login shows its one box, as the design's order would; the replies
    // after it are not judged (no second box), and quit follows.
    void refusalInAPipelinedLogin_data()
    {
        QTest::addColumn<QByteArray>("replies");
        QTest::addColumn<QString>("box");
        QTest::newRow("USER refused") << QByteArray("-ERR no such user\r\n-ERR not authorized\r\n-ERR not logged in\r\n")
                                      << "Bad User Name";
        QTest::newRow("PASS refused") << QByteArray("+OK\r\n-ERR [AUTH] invalid password\r\n-ERR not logged in\r\n")
                                      << "Bad Password for bob";
        QTest::newRow("STAT refused") << QByteArray("+OK\r\n+OK\r\n-ERR no\r\n")
                                      << "Unknown Server Error, disconnecting";
    }
    void refusalInAPipelinedLogin()
    {
        QFETCH(QByteArray, replies);
        QFETCH(QString, box);
        ScriptedServer server(CapaScript({"PIPELINING"}) +
                              QByteArrayList{"C: USER bob", "C: pass secret", "C: stat", "S| " + replies} + kEnding);
        Check check(server.HostText());
        check->SetLastCount(2);
        RUN_TO_END(server, check);
        QCOMPARE(check.rig.boxes.Texts(), QStringList{box});
        QCOMPARE(server.Reads().last(), QByteArray("quit\r\n"));
        QVERIFY(check.rig.results.isEmpty());
        QCOMPARE(check->LastCount(), 2);
    }

    // LOGIN-DELAY in the capability list: no scheduled check comes sooner than that many seconds
    // after the last login; the user's own check goes at once.
    void loginDelayInTheCapabilities()
    {
        ScriptedServer server(CapaScript({"PIPELINING", "LOGIN-DELAY 900"}) + kTogether + kEnding);
        Check check(server.HostText());
        const qint64 loginAt = check.rig.clock.ms;
        RUN_TO_END(server, check);
        QCOMPARE(check->Pacing().DelaySeconds(LoginPacing::Key(check.rig.account.server, QStringLiteral("bob"))),
                 std::optional<qint64>(900));

        int started = 0;
        CheckScheduler scheduler(
            QStringLiteral("5"), [&] { ++started; }, [] { return true; }, {});
        scheduler.Timer1.stop();
        scheduler.HoldWhile([&] { return check->LoginHeld(check.rig.account); });
        for (int tick = 0; tick < 51; ++tick)
            scheduler.Timer1_Timer();
        QCOMPARE(started, 0); // due after five minutes, held for fifteen
        check.rig.clock.ms = loginAt + 900 * 1000 - 1;
        scheduler.Timer1_Timer();
        QCOMPARE(started, 0);
        check.rig.clock.ms = loginAt + 900 * 1000;
        scheduler.Timer1_Timer();
        QCOMPARE(started, 1);

        check.rig.clock.ms = loginAt + 1;
        QVERIFY(check->LoginHeld(check.rig.account));
        check.rig.Butn_Check_Click();
        QCOMPARE(check.rig.State(), QStringLiteral("wait_connect"));
        QTRY_COMPARE(server.Connections(), 2);
        check->Butn_Cancel_Click();
    }

    // With the choice off nothing new goes on the wire: no CAPA, whatever the server offers.
    void choiceOffAsksNothingMore()
    {
        ScriptedServer server(QByteArrayList{"S: +OK ready"} + kOneByOne + kEnding);
        Check check(server.HostText());
        check->SetChoices(Choices{});
        RUN_TO_END(server, check);
        QCOMPARE(server.Received(), QByteArray("USER bob\r\npass secret\r\nstat\r\nquit\r\n"));
    }
};

QTEST_MAIN(TestPipelining)
#include "test_pipelining.moc"

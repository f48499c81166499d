// Servers that misbehave on purpose or by fault, played on loopback against the real socket
// component: floods, counts that are not numbers, connections that end in the middle, and a
// cancel while the name is looked up. The program's memory stays bounded, at most one of its
// boxes is open at a time, and the user is told what happened.
#include "platform/net/SystemWinsock.h"
#include "support/ProcessMemory.h"
#include "support/ScriptedServer.h"
#include "support/SessionRig.h"

#include <QFile>
#include <QHostInfo>
#include <QTest>

#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// Freed buffers go back to the allocator soon, so that the memory figures below mean under
// AddressSanitizer nearly what they mean in a plain build (its quarantine would keep 256 MB).
extern "C" const char *__asan_default_options()
{
    return "quarantine_size_mb=4";
}
constexpr qint64 kFewMB = 16 * 1024; // KiB; the sanitizer's own bookkeeping comes on top
#else
constexpr qint64 kFewMB = 8 * 1024; // KiB
#endif

namespace {

const QString kDisconnect = QStringLiteral("disconnect");

QByteArrayList Login()
{
    return {"S: +OK ready", "C: USER bob", "S: +OK", "C: pass secret", "S: +OK logged in", "C: stat"};
}

// One check of the mailbox through the real socket component. Each box stays "open" for a
// moment with the event loop running inside it, as a real one does while the user reads it.
struct Check {
    SystemWinsock socket;
    SessionRig rig{socket};
    int open = 0;
    int mostOpen = 0;

    explicit Check(const QString &server, int boxMs = 200)
    {
        rig.Fill(server, QStringLiteral("bob"), QStringLiteral("secret"));
        // The window shows one reply line at a time; the rig's log of every report would grow
        // with a flood and hide what the program itself holds.
        QObject::connect(&rig.check, &CheckSession::ShowReply, [this] { rig.log.clear(); });
        rig.boxes.whileOpen = [this, boxMs] {
            mostOpen = qMax(mostOpen, ++open);
            QTest::qWait(boxMs);
            --open;
        };
    }
    CheckSession *operator->() { return &rig.check; }
};

#define WAIT_FOR_SCRIPT(server) QTRY_VERIFY2_WITH_TIMEOUT((server).Finished(), qPrintable((server).Where()), 60000)

#define WAIT_FOR_END(check)                                                                                  \
    do {                                                                                                     \
        QTRY_COMPARE_WITH_TIMEOUT((check).socket.State(), qint16(Winsock::Closed), 20000);                  \
        QCOMPARE((check).rig.State(), kDisconnect);                                                          \
    } while (false)


} // namespace

class TestHostileServers : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(ResetPeak()); }

    // Floods of a fixed size (the server stops after it). The connection holds a few MB at most
    // whatever comes; one box; the quit goes out after it, once.
    void floods_data()
    {
        QTest::addColumn<QByteArrayList>("script");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QByteArray>("received");
        const QByteArray kib(1024, 'x');
        const QByteArray endless64MB = "S* 65536 " + kib; // 64 MB without a line end
        QTest::newRow("64 MB without a line end for a greeting")
            << QByteArrayList{endless64MB, "C: quit", "close"} << QStringList{"Couldn't Connect"}
            << "Couldn't Connect" << QByteArray("quit\r\n");
        QTest::newRow("64 MB without a line end after the user name")
            << QByteArrayList{"S: +OK ready", "C: USER bob", endless64MB, "C: quit", "close"}
            << QStringList{"Bad User Name"} << "Bad User Name" << QByteArray("USER bob\r\nquit\r\n");
        // Judged once on its first 64 KiB (accepted), the rest of the line dropped; the next
        // line is the answer to the user name.
        QTest::newRow("a 64 MB greeting that starts with +OK")
            << QByteArrayList{"S| +OK ", endless64MB, "S: ", "C: USER bob", "S: -ERR no", "C: quit", "close"}
            << QStringList{"Bad User Name"} << "Bad User Name" << QByteArray("USER bob\r\nquit\r\n");
        QTest::newRow("a million refusals after a refused user name")
            << QByteArrayList{"S: +OK ready", "C: USER bob", "S* 1000000 -ERR no\r\n", "C: quit", "close"}
            << QStringList{"Bad User Name"} << "Bad User Name" << QByteArray("USER bob\r\nquit\r\n");
        QTest::newRow("a million refusals for a greeting")
            << QByteArrayList{"S* 1000000 -ERR go away\r\n", "C: quit", "close"} << QStringList{"Couldn't Connect"}
            << "Couldn't Connect" << QByteArray("quit\r\n");
        QTest::newRow("a million answers to the quit")
            << Login() + QByteArrayList{"S: +OK 2 20", "C: quit", "S* 1000000 +OK bye\r\n", "close"} << QStringList{}
            << " 2 New Message(s),  2 Total." << QByteArray("USER bob\r\npass secret\r\nstat\r\nquit\r\n");
    }
    void floods()
    {
        QFETCH(QByteArrayList, script);
        QFETCH(QStringList, boxes);
        QFETCH(QString, status);
        QFETCH(QByteArray, received);
        ScriptedServer server(script);
        Check check(server.HostText());
        QVERIFY(ResetPeak());
        const qint64 before = StatusKiB("VmHWM:"); // the memory held now

        check.rig.StartCheck();
        WAIT_FOR_SCRIPT(server);
        WAIT_FOR_END(check);

        const qint64 grown = StatusKiB("VmHWM:") - before;
        qInfo("%s: memory grew by %lld KiB at most", QTest::currentDataTag(), grown);
        QVERIFY2(grown < kFewMB, qPrintable(QString::number(grown)));
        QCOMPARE(check.mostOpen, boxes.isEmpty() ? 0 : 1);
        QCOMPARE(check.rig.boxes.Texts(), boxes);
        QCOMPARE(check.rig.status, status);
        QCOMPARE(server.Received(), received);
        QCOMPARE(check->Replies().Pending(), qsizetype(0));
    }

    // A count that is not a whole number from 0 to 2147483647 in digits is not understood: the
    // box and the status of a refused statistics reply, and neither count changes, as the next
    // good check shows (3 known before, 5 now: 2 new).
    void malformedCount_data()
    {
        QTest::addColumn<QByteArray>("statReply");
        for (const char *reply : {"+OK abc", "+OK -5 0", "+OK", "+OK 99999999999 1", "+OK 2147483648 0",
                                  "+OK 12abc 3", "+OK 1e3 0", "+OK 1.0 0", "+OK &H10 0", "+OK  5 0", "+OK +5 0"})
            QTest::newRow(reply) << QByteArray(reply);
    }
    void malformedCount()
    {
        QFETCH(QByteArray, statReply);
        ScriptedServer bad(Login() + QByteArrayList{"S: " + statReply, "C: quit", "S: +OK bye", "close"});
        Check check(bad.HostText());
        check->SetLastCount(3);
        check.rig.StartCheck();
        WAIT_FOR_SCRIPT(bad);
        WAIT_FOR_END(check);
        QCOMPARE(check.rig.boxes.Texts(), QStringList{QStringLiteral("Unknown Server Error, disconnecting")});
        QCOMPARE(check.rig.status, QStringLiteral("Couldn't understand server, disconnected"));
        QCOMPARE(check->MsgCount(), 0);
        QCOMPARE(check->LastCount(), 3);
        QCOMPARE(check.rig.lastCheck, QStringLiteral("Never"));
        QVERIFY(check.rig.results.isEmpty());
        QVERIFY(check.rig.remembered.isEmpty());

        ScriptedServer good(Login() + QByteArrayList{"S: +OK 5 50", "C: quit", "S: +OK bye", "close"});
        check.rig.account.server = good.HostText();
        check.rig.Butn_Check_Click();
        WAIT_FOR_SCRIPT(good);
        WAIT_FOR_END(check);
        QCOMPARE(check.rig.status, QStringLiteral(" 2 New Message(s),  5 Total."));
        QCOMPARE(check.rig.results, (QList<SessionRig::Counted>{{5, 3}}));
        QCOMPARE(check.rig.boxes.boxes.size(), 1);
    }

    // The server closes or resets the connection after each step of the dialogue. Before the
    // count: the status line names the host, no box, no time of a check, nothing remembered.
    void connectionEndsAtEachStep_data()
    {
        QTest::addColumn<QByteArrayList>("script");
        QTest::addColumn<QByteArray>("end");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QString>("status"); // %1: the host
        const QString ended = QStringLiteral("Connection to \"%1\" ended before the count was read.");
        struct Step {
            const char *name;
            QByteArrayList script;
            QStringList boxes;
            QString status;
        };
        const Step steps[] = {
            {"before the greeting", {}, {}, ended},
            {"after the user name", {"S: +OK ready", "C: USER bob"}, {}, ended},
            {"after the password", {"S: +OK ready", "C: USER bob", "S: +OK", "C: pass secret"}, {}, ended},
            {"after the statistics command", Login(), {}, ended},
            {"after the count", Login() + QByteArrayList{"S: +OK 2 20", "C: quit"}, {}, " 2 New Message(s),  2 Total."},
            {"after a refusal", {"S: -ERR busy", "C: quit"}, {"Couldn't Connect"}, "Couldn't Connect"},
        };
        for (const Step &step : steps)
            for (const char *end : {"close", "reset"})
                QTest::addRow("%s %s", end, step.name) << step.script << QByteArray(end) << step.boxes << step.status;
    }
    void connectionEndsAtEachStep()
    {
        QFETCH(QByteArrayList, script);
        QFETCH(QByteArray, end);
        QFETCH(QStringList, boxes);
        QFETCH(QString, status);
        // The end waits until the check has its connection (the countdown stopped), so that each
        // row ends at its own step; a reset that races the connect itself is resetRightAfterAccept's.
        ScriptedServer server(script + QByteArrayList{"pause", end});
        Check check(server.HostText());
        check.rig.StartCheck();
        QTRY_VERIFY2_WITH_TIMEOUT(server.Paused(), qPrintable(server.Where()), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(check->Timer2().isActive(), false, 10000);
        server.Resume();
        WAIT_FOR_SCRIPT(server);
        WAIT_FOR_END(check);
        QCOMPARE(server.Connections(), 1);
        QCOMPARE(check.rig.boxes.Texts(), boxes);
        QCOMPARE(check.rig.status, QString(status).replace(QLatin1String("%1"), server.HostText()));
        const bool counted = status.startsWith(u' ');
        QCOMPARE(check.rig.lastCheck, counted ? QStringLiteral("12:34:56") : QStringLiteral("Never"));
        QCOMPARE(check.rig.remembered.size(), counted ? 1 : 0);
        if (end == "close")
            QCOMPARE(check.rig.reply, QString());
        QVERIFY(!check->QuitTimer().isActive());
        QVERIFY(!check->ReplyTimer().isActive());

        // The next check starts as usual.
        ScriptedServer good(Login() + QByteArrayList{"S: +OK 4 40", "C: quit", "close"});
        check.rig.account.server = good.HostText();
        check.rig.Butn_Check_Click();
        WAIT_FOR_SCRIPT(good);
        WAIT_FOR_END(check);
        QCOMPARE(check.rig.status, QStringLiteral(" %1 New Message(s),  4 Total.").arg(counted ? 2 : 4));
    }

    // The server's last words without a line end, then its close: judged as its reply.
    void lastReplyWithoutLineEndBeforeTheClose_data()
    {
        QTest::addColumn<QByteArrayList>("script");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QString>("status");
        QTest::newRow("greeting refused") << QByteArrayList{"S| -ERR go away", "close"}
                                          << QStringList{"Couldn't Connect"} << "Couldn't Connect";
        QTest::newRow("password refused")
            << QByteArrayList{"S: +OK ready", "C: USER bob", "S: +OK", "C: pass secret", "S| -ERR bad password", "close"}
            << QStringList{"Bad Password for bob"} << "Bad Password for bob";
        QTest::newRow("statistics") << Login() + QByteArrayList{"S| +OK 3 30", "close"} << QStringList{}
                                    << " 3 New Message(s),  3 Total.";
        QTest::newRow("malformed statistics") << Login() + QByteArrayList{"S| +OK many", "close"}
                                              << QStringList{"Unknown Server Error, disconnecting"}
                                              << "Couldn't understand server, disconnected";
    }
    void lastReplyWithoutLineEndBeforeTheClose()
    {
        QFETCH(QByteArrayList, script);
        QFETCH(QStringList, boxes);
        QFETCH(QString, status);
        ScriptedServer server(script);
        Check check(server.HostText());
        check.rig.StartCheck();
        WAIT_FOR_SCRIPT(server);
        WAIT_FOR_END(check);
        QCOMPARE(check.rig.boxes.Texts(), boxes);
        QCOMPARE(check.rig.status, status);
        QCOMPARE(check.rig.results.size(), boxes.isEmpty() ? 1 : 0);
        QCOMPARE(check.rig.reply, QString());
    }

    // A server that resets every connection as soon as it has accepted it, on a thread of its own
    // so that the reset races the client's own taking in of its connect, as a real server's does.
    // Whenever the reset comes, the check ends the same way: as for a close before the count, the
    // status line names the host, and no box opens.
    void resetRightAfterAccept()
    {
        constexpr int kChecks = 200;
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        QVERIFY(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0);
        QVERIFY(::listen(listener, 8) == 0);
        QVERIFY(::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) == 0);
        std::thread resetter([listener] {
            for (int i = 0; i < kChecks; ++i) {
                const int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (peer < 0)
                    return; // the test has ended early
                const linger now{1, 0}; // a close with nothing lingering sends RST
                ::setsockopt(peer, SOL_SOCKET, SO_LINGER, &now, sizeof now);
                ::close(peer);
            }
        });
        struct Join {
            std::thread &thread;
            int listener;
            ~Join()
            {
                ::shutdown(listener, SHUT_RDWR); // wakes an accept that waits still
                thread.join();
                ::close(listener);
            }
        } join{resetter, listener};

        const QString host = QStringLiteral("127.0.0.1:%1").arg(ntohs(address.sin_port));
        const QString ended = QStringLiteral("Connection to \"%1\" ended before the count was read.").arg(host);
        QMap<QString, int> outcomes; // each distinct outcome, with how many checks had it
        Check check(host, 0);
        for (int i = 0; i < kChecks; ++i) {
            check.rig.status.clear();
            check.rig.boxes.boxes.clear();
            check.rig.StartCheck();
            WAIT_FOR_END(check);
            const QString outcome = check.rig.boxes.Texts().join(u'|') + QStringLiteral(" / ") + check.rig.status;
            ++outcomes[outcome];
        }
        QCOMPARE(outcomes, (QMap<QString, int>{{QStringLiteral(" / ") + ended, kChecks}}));
    }

    // Every named server is looked up first. A cancel then ends the attempt: no connection is
    // made afterwards, with or without a countdown.
    void cancelWhileTheNameIsLookedUp()
    {
        ScriptedServer server({"S: +OK ready", "C: USER bob"});
        Check check(QStringLiteral("localhost:") + QString::number(server.Port()));
        check.rig.StartCheck();
        QCOMPARE(check.socket.State(), qint16(Winsock::ResolvingHost));

        check->Butn_Cancel_Click();

        QCOMPARE(check.rig.State(), kDisconnect);
        QCOMPARE(check.socket.State(), qint16(Winsock::Closed));
        QCOMPARE(check.rig.status, QStringLiteral("Connection Canceled"));
        QVERIFY(!check->Timer2().isActive());
        // The lookup the socket had asked for has come back by the time this one does.
        bool looked = false;
        QHostInfo::lookupHost(QStringLiteral("localhost"), this, [&](const QHostInfo &) { looked = true; });
        QTRY_VERIFY_WITH_TIMEOUT(looked, 10000);
        QTest::qWait(200);
        QCOMPARE(server.Connections(), 0);
        QCOMPARE(check.rig.State(), kDisconnect);
        QCOMPARE(check.rig.status, QStringLiteral("Connection Canceled"));
        QVERIFY(check.rig.boxes.boxes.isEmpty());
    }

    // A refused connection: the countdown has stopped before the error box opens, so nothing
    // gives the attempt up under it, however long the box stays open.
    void countdownStopsBeforeTheErrorBox()
    {
        quint16 port = 0;
        {
            QTcpServer probe; // a port that was free a moment ago, and that nothing listens on now
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            port = probe.serverPort();
        }
        Check check(QStringLiteral("127.0.0.1:") + QString::number(port), 1500);
        QStringList whileOpen; // what the check reports while the box is open
        for (auto report : {&CheckSession::ShowStatus, &CheckSession::ShowReply})
            connect(&check.rig.check, report, this, [&](const QString &text) {
                if (check.open > 0)
                    whileOpen << text;
            });
        bool countdownWhileOpen = true;
        check.rig.boxes.whileOpen = [&, inner = check.rig.boxes.whileOpen] {
            countdownWhileOpen = check->Timer2().isActive();
            inner();
        };
        check.rig.StartCheck();
        QTRY_COMPARE_WITH_TIMEOUT(check.rig.boxes.boxes.size(), 1, 10000);
        QVERIFY(!countdownWhileOpen);
        QVERIFY2(whileOpen.isEmpty(), qPrintable(whileOpen.join(u'|')));
        QCOMPARE(check.rig.status, QStringLiteral("Waiting for Connection"));
        QVERIFY(check.rig.reply.startsWith(QLatin1String("The server refused the connection")));
    }
};

QTEST_MAIN(TestHostileServers)
#include "test_hostile_servers.moc"

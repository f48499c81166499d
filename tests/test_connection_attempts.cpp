// How a connection to a name is made: its addresses tried in the resolver's order with the
// families in turn, a new attempt a step after the one before while that one has not answered,
// the first connection made kept and the others closed, no attempt given up by itself; and the
// name lookups, on one thread however many are cancelled, with failures in the resolver's words.
//
// The names come from files of the test's own (hosts, gai.conf, resolv.conf) mounted over the
// system's in a mount namespace of this program started again; the addresses are loopback ones,
// and a dead address is one whose listen queue is full, so that its connection attempts are
// never answered and nothing leaves the machine. The name server that never answers runs in a
// network namespace of the row's own.
#include "platform/net/NameLookup.h"
#include "platform/net/SystemWinsock.h"
#include "platform/net/TcpConnection.h"
#include "support/PrivateNamespace.h"
#include "support/ScriptedServer.h"
#include "support/SessionRig.h"

#include <QDir>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTest>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kEventTimeoutMs = 10000;
const QByteArray kName = "mail.quenby.test";

// The system's resolver sorts IPv6 loopback before IPv4 loopback; this one puts IPv4 first, so
// that a name's first address can be an IPv4 one and the families are seen to alternate.
const QByteArray kIpv4First = "precedence ::ffff:0:0/96 100\nprecedence ::1/128 50\nprecedence ::/0 40\n";
// Names come from the hosts file alone: a family the file does not list would otherwise be asked
// of the system's name server, which may be slow, and off the machine.
const QByteArray kHostsFileOnly = "hosts: files\n";

int CountEntries(const char *folder)
{
    return int(QDir(QString::fromLatin1(folder)).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size());
}
int OpenDescriptors() { return CountEntries("/proc/self/fd"); }
int Threads() { return CountEntries("/proc/self/task"); }

sockaddr_storage Address(const QString &ip, quint16 port)
{
    LookupResult r = LookUpName(ip.toLatin1(), port, AI_NUMERICHOST);
    return r.addresses.empty() ? sockaddr_storage{} : r.addresses.front();
}

// An address and port whose listen queue is full: a connection attempt to it is never answered
// (its SYN is dropped), as to a host behind a broken route.
class DeadListener {
public:
    DeadListener(const QString &ip, quint16 port)
    {
        const sockaddr_storage address = Address(ip, port);
        const socklen_t length = address.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
        listener_ = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(listener_, reinterpret_cast<const sockaddr *>(&address), length) < 0 || ::listen(listener_, 0) < 0)
            return;
        // The one connection a queue of length 0 holds, never accepted.
        filler_ = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ok_ = ::connect(filler_, reinterpret_cast<const sockaddr *>(&address), length) == 0;
    }
    ~DeadListener()
    {
        for (int fd : {filler_, listener_})
            if (fd >= 0)
                ::close(fd);
    }
    bool Ok() const { return ok_; }

private:
    int listener_ = -1;
    int filler_ = -1;
    bool ok_ = false;
};

// Everything one TcpConnection signals, with the time since the start of the connection.
struct Watch {
    explicit Watch(TcpConnection &c)
    {
        QObject::connect(&c, &TcpConnection::AttemptStarted, [this](const QString &address) {
            attempts << address;
            attemptTimes << clock.elapsed();
        });
        QObject::connect(&c, &TcpConnection::Connected, [this] { events << QStringLiteral("connected"); });
        QObject::connect(&c, &TcpConnection::Disconnected, [this] { events << QStringLiteral("disconnected"); });
        QObject::connect(&c, &TcpConnection::Failed, [this](TcpConnection::Failure, const QString &text) {
            events << QStringLiteral("failed ") + text;
        });
        clock.start();
    }
    QElapsedTimer clock;
    QStringList attempts;
    QList<qint64> attemptTimes;
    QStringList events;
};

QString Listed(const QString &ip, quint16 port)
{
    return (ip.contains(u':') ? u'[' + ip + u']' : ip) + u':' + QString::number(port);
}

// A port free on loopback right now, for every address the row uses.
quint16 FreePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress(QStringLiteral("127.0.0.2")), 0);
    return probe.serverPort();
}

} // namespace

class TestConnectionAttempts : public QObject {
    Q_OBJECT

private slots:
    // The order of the attempts: the first address's family first, then the families in turn,
    // each in the resolver's order.
    void attemptOrder_data()
    {
        QTest::addColumn<QStringList>("resolved");
        QTest::addColumn<QStringList>("tried");
        QTest::newRow("one address") << QStringList{"192.0.2.1"} << QStringList{"192.0.2.1"};
        QTest::newRow("one family: the resolver's order")
            << QStringList{"192.0.2.7", "192.0.2.1", "192.0.2.4"} << QStringList{"192.0.2.7", "192.0.2.1", "192.0.2.4"};
        QTest::newRow("IPv6 first, then in turn")
            << QStringList{"2001:db8::9", "2001:db8::1", "192.0.2.5", "192.0.2.1"}
            << QStringList{"2001:db8::9", "192.0.2.5", "2001:db8::1", "192.0.2.1"};
        QTest::newRow("IPv4 first, more IPv6 than IPv4")
            << QStringList{"192.0.2.1", "2001:db8::1", "2001:db8::2", "2001:db8::3"}
            << QStringList{"192.0.2.1", "2001:db8::1", "2001:db8::2", "2001:db8::3"};
        QTest::newRow("IPv4 first, the families interleaved")
            << QStringList{"192.0.2.1", "192.0.2.2", "192.0.2.3", "2001:db8::1"}
            << QStringList{"192.0.2.1", "2001:db8::1", "192.0.2.2", "192.0.2.3"};
    }
    void attemptOrder()
    {
        QFETCH(QStringList, resolved);
        QFETCH(QStringList, tried);
        std::vector<sockaddr_storage> addresses;
        for (const QString &ip : resolved)
            addresses.push_back(Address(ip, 110));
        QStringList got;
        for (const sockaddr_storage &a : TcpConnection::AttemptOrder(addresses)) {
            char text[INET6_ADDRSTRLEN] = {};
            const void *raw = a.ss_family == AF_INET6 ? static_cast<const void *>(&reinterpret_cast<const sockaddr_in6 &>(a).sin6_addr)
                                                      : static_cast<const void *>(&reinterpret_cast<const sockaddr_in &>(a).sin_addr);
            inet_ntop(a.ss_family, raw, text, sizeof text);
            got << QString::fromLatin1(text);
        }
        QCOMPARE(got, tried);
    }

    // No signal comes from inside ConnectTo, and an aborted connection's queued ones never come.
    void signalsOnlyThroughTheEventLoop()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        TcpConnection connection;
        Watch watch(connection);
        connection.ConnectTo(QStringLiteral("127.0.0.1"), server.serverPort());
        QCOMPARE(watch.attempts, QStringList{});
        connection.Abort();
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        QTest::qWait(3 * TcpConnection::kAttemptStepMs);
        QCOMPARE(watch.attempts, QStringList{});
        QCOMPARE(watch.events, QStringList{});

        connection.ConnectTo(QStringLiteral("127.0.0.1"), server.serverPort());
        QTRY_COMPARE_WITH_TIMEOUT(watch.events, QStringList{QStringLiteral("connected")}, kEventTimeoutMs);
        QCOMPARE(watch.attempts, QStringList{Listed(QStringLiteral("127.0.0.1"), server.serverPort())});
    }

    // A name's addresses against servers that answer and addresses that never do. The attempts
    // come in order, each a step after the one before when that one has not answered; the first
    // connection made is kept and every other attempt closed; and when none answers, none is
    // given up by the connection itself (the check's countdown ends the whole attempt).
    void addressesOfAName_data()
    {
        QTest::addColumn<QStringList>("resolved"); // the hosts file's addresses of the name, in order
        QTest::addColumn<QStringList>("dead");
        QTest::addColumn<QStringList>("tried");
        QTest::addColumn<QString>("winner"); // empty: none answers
        QTest::newRow("a dead first address: the second a step later")
            << QStringList{"127.0.0.2", "127.0.0.3"} << QStringList{"127.0.0.2"}
            << QStringList{"127.0.0.2", "127.0.0.3"} << "127.0.0.3";
        QTest::newRow("the first answers: the second is never tried")
            << QStringList{"127.0.0.3", "127.0.0.4"} << QStringList{} << QStringList{"127.0.0.3"} << "127.0.0.3";
        QTest::newRow("the families in turn")
            << QStringList{"127.0.0.2", "127.0.0.3", "::1"} << QStringList{"127.0.0.2"}
            << QStringList{"127.0.0.2", "::1"} << "::1";
        QTest::newRow("two dead addresses: both tried, neither given up")
            << QStringList{"127.0.0.2", "127.0.0.5"} << QStringList{"127.0.0.2", "127.0.0.5"}
            << QStringList{"127.0.0.2", "127.0.0.5"} << "";
    }
    void addressesOfAName()
    {
        QFETCH(QStringList, resolved);
        if (!InPrivateNamespace()) {
            QByteArray hosts = "127.0.0.1 localhost\n";
            for (const QString &ip : resolved)
                hosts += ip.toLatin1() + ' ' + kName + '\n';
            RunThisRowInPrivateNamespace((QList<QPair<QString, QByteArray>>{{"/etc/hosts", hosts},
                                                                             {"/etc/gai.conf", kIpv4First},
                                                                             {"/etc/nsswitch.conf", kHostsFileOnly}}),
                                         false);
            return;
        }
        QFETCH(QStringList, dead);
        QFETCH(QStringList, tried);
        QFETCH(QString, winner);
        const quint16 port = FreePort();
        QVERIFY(port != 0);
        // The machine must give the name every address of the row (IPv6 left out where it has
        // none).
        const LookupResult names = LookUpName(kName, port, AI_ADDRCONFIG);
        if (int(names.addresses.size()) != resolved.size())
            QSKIP("the resolver here leaves some of the name's addresses out (no IPv6?)");

        std::vector<std::unique_ptr<DeadListener>> deadOnes;
        std::vector<std::unique_ptr<QTcpServer>> live;
        QHash<QString, QTcpServer *> liveAt;
        for (const QString &ip : resolved) {
            if (dead.contains(ip)) {
                deadOnes.push_back(std::make_unique<DeadListener>(ip, port));
                QVERIFY2(deadOnes.back()->Ok(), qPrintable(ip));
            } else {
                live.push_back(std::make_unique<QTcpServer>());
                QVERIFY2(live.back()->listen(QHostAddress(ip), port), qPrintable(ip));
                liveAt.insert(ip, live.back().get());
            }
        }
        const int descriptors = OpenDescriptors();

        TcpConnection connection;
        Watch watch(connection);
        connection.ConnectTo(QString::fromLatin1(kName), port);
        QStringList expected;
        for (const QString &ip : tried)
            expected << Listed(ip, port);

        if (winner.isEmpty()) {
            QTRY_COMPARE_WITH_TIMEOUT(watch.attempts, expected, kEventTimeoutMs);
            // Well past the last start, nothing has been given up: only the caller ends it.
            QTest::qWait(1500);
            QCOMPARE(watch.events, QStringList{});
            QCOMPARE(connection.CurrentStage(), TcpConnection::Stage::Connecting);
            QCOMPARE(OpenDescriptors(), descriptors + int(tried.size()));
            connection.Abort();
            QCOMPARE(OpenDescriptors(), descriptors);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(watch.events, QStringList{QStringLiteral("connected")}, kEventTimeoutMs);
            QTRY_VERIFY_WITH_TIMEOUT(liveAt.value(winner)->hasPendingConnections(), kEventTimeoutMs);
            QCoreApplication::processEvents();
            QCOMPARE(watch.attempts, expected);
            for (auto it = liveAt.cbegin(); it != liveAt.cend(); ++it)
                if (it.key() != winner)
                    QVERIFY2(!it.value()->hasPendingConnections(), qPrintable(it.key()));
            // The connection and the server's end of it: the attempts to the dead ones are closed.
            QCOMPARE(OpenDescriptors(), descriptors + 2);
        }
        // Each attempt after one that did not answer starts a step after it, never at once.
        for (qsizetype i = 1; i < watch.attemptTimes.size(); ++i)
            QVERIFY2(watch.attemptTimes[i] >= i * (TcpConnection::kAttemptStepMs - 10),
                     qPrintable(QStringLiteral("attempt %1 after %2 ms").arg(i + 1).arg(watch.attemptTimes[i])));
    }

    // The case users meet: the name's first address is dead (a broken route), the second one
    // serves. The check is made, through the second.
    void checkWithADeadFirstAddress()
    {
        if (!InPrivateNamespace()) {
            RunThisRowInPrivateNamespace(
                (QList<QPair<QString, QByteArray>>{{"/etc/hosts", "127.0.0.2 " + kName + "\n127.0.0.3 " + kName + "\n"},
                                                   {"/etc/gai.conf", kIpv4First},
                                                   {"/etc/nsswitch.conf", kHostsFileOnly}}),
                false);
            return;
        }
        ScriptedServer server({"S: +OK ready", "C: USER bob", "S: +OK", "C: pass secret", "S: +OK logged in", "C: stat",
                               "S: +OK 3 30", "C: quit", "close"},
                              QHostAddress(QStringLiteral("127.0.0.3")));
        QVERIFY(server.Failure().isEmpty());
        DeadListener deadOne(QStringLiteral("127.0.0.2"), server.Port());
        QVERIFY(deadOne.Ok());
        SystemWinsock socket;
        SessionRig rig(socket);
        rig.Fill(QString::fromLatin1(kName) + u':' + QString::number(server.Port()), QStringLiteral("bob"),
                 QStringLiteral("secret"));
        rig.StartCheck();
        QTRY_VERIFY2_WITH_TIMEOUT(server.Finished(), qPrintable(server.Where()), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(socket.State(), qint16(Winsock::Closed), kEventTimeoutMs);
        QCOMPARE(rig.status, QStringLiteral(" 3 New Message(s),  3 Total."));
        QVERIFY(rig.boxes.boxes.isEmpty());
    }

    // No address answers: the check's countdown, and nothing before it, gives the whole attempt
    // up, and every attempt's socket goes with it.
    void countdownEndsEveryAttempt()
    {
        if (!InPrivateNamespace()) {
            RunThisRowInPrivateNamespace(
                (QList<QPair<QString, QByteArray>>{{"/etc/hosts", "127.0.0.2 " + kName + "\n127.0.0.5 " + kName + "\n"},
                                                   {"/etc/nsswitch.conf", kHostsFileOnly}}),
                false);
            return;
        }
        const quint16 port = FreePort();
        DeadListener first(QStringLiteral("127.0.0.2"), port), second(QStringLiteral("127.0.0.5"), port);
        QVERIFY(first.Ok() && second.Ok());
        const int descriptors = OpenDescriptors();
        SystemWinsock socket;
        SessionRig rig(socket);
        rig.Fill(QString::fromLatin1(kName) + u':' + QString::number(port), QStringLiteral("bob"), QStringLiteral("secret"));
        rig.StartCheck();
        // Both attempts run (the second a step after the first), unanswered.
        QTRY_COMPARE_WITH_TIMEOUT(OpenDescriptors(), descriptors + 2, kEventTimeoutMs);
        QTest::qWait(3 * TcpConnection::kAttemptStepMs);
        QCOMPARE(rig.State(), QStringLiteral("wait_connect"));
        QVERIFY(rig->Timer2().isActive());
        QVERIFY(rig.boxes.boxes.isEmpty());
        // The countdown's ticks, at once rather than a second apart.
        for (int tick = 0; tick < 30 && rig->Timer2().isActive(); ++tick)
            rig->Timer2_Timer();
        QCOMPARE(rig.status, QStringLiteral("Connect Failed!"));
        QCOMPARE(socket.State(), qint16(Winsock::Closed));
        QCOMPARE(OpenDescriptors(), descriptors);
        QVERIFY(rig.boxes.boxes.isEmpty());
    }

    // A name the resolver does not know, and a name server that never answers: the failure in the
    // resolver's own words (getaddrinfo's codes are not errno values).
    void lookupFailuresInTheResolversWords_data()
    {
        QTest::addColumn<QByteArray>("nsswitch");
        QTest::addColumn<bool>("silentNameServer");
        QTest::addColumn<int>("code");
        QTest::newRow("an unknown name") << QByteArray("hosts: files\n") << false << int(EAI_NONAME);
        QTest::newRow("a silent name server") << QByteArray("hosts: dns\n") << true << int(EAI_AGAIN);
    }
    void lookupFailuresInTheResolversWords()
    {
        QFETCH(QByteArray, nsswitch);
        QFETCH(bool, silentNameServer);
        if (!InPrivateNamespace()) {
            RunThisRowInPrivateNamespace((QList<QPair<QString, QByteArray>>{
                                             {"/etc/hosts", "127.0.0.1 localhost\n"},
                                             {"/etc/nsswitch.conf", nsswitch},
                                             {"/etc/resolv.conf", "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n"}}),
                                         true);
            return;
        }
        QFETCH(int, code);
        const int silent = silentNameServer ? BindSilentNameServer() : -1;
        SystemWinsock socket;
        QList<qint16> numbers;
        QStringList texts;
        connect(&socket, &Winsock::ErrorEvent, this, [&](qint16 number, const QString &text) {
            numbers << number;
            texts << text;
        });
        socket.SetRemoteHost(QString::fromLatin1(kName));
        socket.Connect();
        QTRY_COMPARE_WITH_TIMEOUT(numbers.size(), 1, 20000);
        QCOMPARE(numbers.front(), qint16(SystemWinsock::ErrHostNotFound));
        const QString words = QString::fromLocal8Bit(gai_strerror(code));
        QVERIFY2(texts.front().endsWith(u'(' + words + u')'), qPrintable(texts.front()));
        if (silent >= 0)
            ::close(silent);
    }

    // Checks cancelled while their names are looked up at a name server that never answers: the
    // program holds one lookup thread and the descriptors of one lookup, the lookup ends within
    // the resolver's limit, and the next name is looked up as usual.
    void cancelledLookupsHoldOneThread()
    {
        if (!InPrivateNamespace()) {
            RunThisRowInPrivateNamespace((QList<QPair<QString, QByteArray>>{
                                             {"/etc/hosts", "127.0.0.1 localhost\n"},
                                             {"/etc/nsswitch.conf", "hosts: files dns\n"},
                                             {"/etc/resolv.conf", "nameserver 127.0.0.1\noptions timeout:2 attempts:1\n"}}),
                                         true);
            return;
        }
        const int silent = BindSilentNameServer();
        QVERIFY(silent >= 0);
        const int threads = Threads();
        const int descriptors = OpenDescriptors();
        SystemWinsock socket;
        for (int i = 0; i < 300; ++i) {
            socket.SetRemoteHost(QStringLiteral("check%1.quenby.test").arg(i));
            socket.Connect();
            QCOMPARE(socket.State(), qint16(Winsock::ResolvingHost));
            QCoreApplication::processEvents();
            socket.Close();
        }
        QVERIFY2(Threads() <= threads + 1, qPrintable(QString::number(Threads() - threads)));
        QVERIFY2(OpenDescriptors() <= descriptors + 3, qPrintable(QString::number(OpenDescriptors() - descriptors)));
        QVERIFY(NameLookup::Pending() <= 1);
        // The lookup that ran ends within the resolver's limit (2 s for each of its queries).
        QTRY_COMPARE_WITH_TIMEOUT(NameLookup::Pending(), 0, 15000);
        QVERIFY(OpenDescriptors() <= descriptors + 1);

        // And the thread looks the next name up.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        QStringList events;
        connect(&socket, &Winsock::ConnectEvent, this, [&] { events << QStringLiteral("connect"); });
        connect(&socket, &Winsock::ErrorEvent, this, [&](qint16, const QString &text) { events << text; });
        socket.SetRemoteHost(QStringLiteral("localhost:%1").arg(server.serverPort()));
        socket.Connect();
        QTRY_COMPARE_WITH_TIMEOUT(events, QStringList{QStringLiteral("connect")}, kEventTimeoutMs);
        socket.Close();
        ::close(silent);
    }

private:
    // A name server on loopback port 53 that takes every query and answers none.
    static int BindSilentNameServer()
    {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(53);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) < 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
};

QTEST_GUILESS_MAIN(TestConnectionAttempts)
#include "test_connection_attempts.moc"

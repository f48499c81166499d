// The socket component against real loopback sockets: its promises to the check (events only
// through the event loop, none after the program's own Close, GetData takes everything), the
// errors, the server's close, the low-delay option, IPv6, the parsing of the server text, and that
// a plain connection leaves the TLS library unloaded.
#include "common/BuildSettings.h"
#include "platform/net/SystemWinsock.h"
#include "common/RemoteAddress.h"
#include "platform/tls/TrustStore.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QPointer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QHash>
#include <QTemporaryDir>
#include <QTest>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

// Writes down every event of one socket, in order.
class Recorder : public QObject {
public:
    explicit Recorder(Winsock &socket)
    {
        connect(&socket, &Winsock::ConnectEvent, this, [this] { log << QStringLiteral("connect"); });
        connect(&socket, &Winsock::DataArrival, this, [this](qint32 bytes) {
            log << QStringLiteral("data");
            arrivals << bytes;
        });
        connect(&socket, &Winsock::CloseEvent, this, [this] { log << QStringLiteral("close"); });
        connect(&socket, &Winsock::SendComplete, this, [this] { log << QStringLiteral("sent"); });
        connect(&socket, &Winsock::ErrorEvent, this, [this](qint16 number, const QString &description) {
            log << QStringLiteral("error");
            errorNumber = number;
            errorText = description;
        });
    }
    int Count(const char *event) const { return int(log.count(QLatin1String(event))); }

    QStringList log;
    QList<qint32> arrivals;
    qint16 errorNumber = 0;
    QString errorText;
};

// Takes the socket's data just before any of its queued events is delivered, as a handler of
// an earlier event could.
class TakeBeforeDelivery : public QObject {
public:
    explicit TakeBeforeDelivery(Winsock &socket) : socket_(socket) { socket.installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MetaCall)
            taken += socket_.GetData();
        return false;
    }
    QByteArray taken;

private:
    Winsock &socket_;
};

// A server on a loopback port of the system's choosing, and the one client it accepts.
class LoopbackServer {
public:
    explicit LoopbackServer(const QHostAddress &address = QHostAddress::LocalHost)
    {
        server.listen(address, 0);
    }
    bool Listening() const { return server.isListening(); }
    QString HostPort() const
    {
        const QHostAddress a = server.serverAddress();
        const QString host = a.protocol() == QAbstractSocket::IPv6Protocol ? u'[' + a.toString() + u']' : a.toString();
        return host + u':' + QString::number(server.serverPort());
    }
    QTcpSocket *Accept()
    {
        if (!peer && QTest::qWaitFor([this] { return server.hasPendingConnections(); }))
            peer = server.nextPendingConnection();
        return peer;
    }
    // Waits until the client has sent at least this much, and gives all it sent.
    QByteArray Received(qsizetype atLeast)
    {
        const bool enough = QTest::qWaitFor([&] {
            got += peer->readAll();
            return got.size() >= atLeast;
        });
        return enough ? got : got + "<too little>";
    }

    QTcpServer server;
    QPointer<QTcpSocket> peer;
    QByteArray got;
};

// A port on loopback that nothing listens on right now.
quint16 FreePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

constexpr int kEventTimeoutMs = 10000;

// Set in this program when it runs again inside a namespace of its own.
constexpr char kInNamespace[] = "QUENBY_IN_NAMESPACE";

// Runs the current test row in this program started again under the given command (unshare and
// its arguments), which ends with the program and its row; fails the row when that one fails.
void RunThisRowIn(QStringList command)
{
    QProcess self;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kInNamespace), QStringLiteral("1"));
    self.setProcessEnvironment(env);
    self.setProcessChannelMode(QProcess::MergedChannels);
    const QString program = command.takeFirst();
    command << QCoreApplication::applicationFilePath()
            << QString::fromLatin1(QTest::currentTestFunction()) + u':' + QString::fromUtf8(QTest::currentDataTag());
    self.start(program, command);
    QVERIFY(self.waitForFinished(60000));
    QVERIFY2(self.exitStatus() == QProcess::NormalExit && self.exitCode() == 0, self.readAll().constData());
}

// Our socket connected to a loopback server: the connect event seen, the server's end taken.
struct Connection {
    LoopbackServer server;
    SystemWinsock socket;
    Recorder events{socket};
    QTcpSocket *peer = nullptr;
};

// Connects; a failed wait ends the test, and peer stays null for the caller to check.
void Open(Connection &c)
{
    c.socket.SetRemoteHost(c.server.HostPort());
    c.socket.Connect();
    QTRY_COMPARE_WITH_TIMEOUT(c.events.Count("connect"), 1, kEventTimeoutMs);
    c.peer = c.server.Accept();
}

// Delivers everything already queued, so that an event that should not come would have come.
void Drain()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// The files of the TLS stack mapped into this process: Qt's TLS plugins and OpenSSL.
QStringList TlsLibraries()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return {QStringLiteral("<no /proc/self/maps>")};
    QStringList found;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const QString file = QString::fromLocal8Bit(line.mid(line.lastIndexOf(' ') + 1));
        const QString name = file.section(u'/', -1);
        const bool tls = file.contains(QLatin1String("/plugins/tls/")) || name.startsWith(QLatin1String("libssl.so"))
                         || name == QLatin1String(QUENBY_TLS_MODULE_FILE)
                         || name.startsWith(QLatin1String("libcrypto.so"));
        if (tls && !found.contains(name))
            found << name;
    }
    return found;
}

} // namespace

class TestSocket : public QObject {
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("tls");
        QTest::addColumn<bool>("startTls");
        QTest::newRow("bare host: the POP3 port") << "mail.example.org" << true << "mail.example.org" << 110 << false << false;
        QTest::newRow("host:port") << "mail.example.org:1110" << true << "mail.example.org" << 1110 << false << false;
        QTest::newRow("IPv4 literal") << "127.0.0.1:110" << true << "127.0.0.1" << 110 << false << false;
        QTest::newRow("[v6]:port") << "[2001:db8::1]:1995" << true << "2001:db8::1" << 1995 << false << false;
        QTest::newRow("[v6] alone") << "[::1]" << true << "::1" << 110 << false << false;
        QTest::newRow("bare v6: all colons belong to it") << "2001:db8::1" << true << "2001:db8::1" << 110 << false << false;
        QTest::newRow("v6 with a zone") << "[fe80::1%eth0]:110" << true << "fe80::1%eth0" << 110 << false << false;
        QTest::newRow("pop3:// is plain") << "pop3://mail.example.org" << true << "mail.example.org" << 110 << false << false;
        QTest::newRow("pop3://host:port") << "pop3://mail.example.org:2110" << true << "mail.example.org" << 2110 << false << false;
        QTest::newRow("pop3s://: TLS on 995") << "pop3s://mail.example.org" << true << "mail.example.org" << 995 << true << false;
        QTest::newRow("pop3s://host:port") << "pop3s://mail.example.org:1995" << true << "mail.example.org" << 1995 << true << false;
        QTest::newRow("pop3s://[v6]:port") << "pop3s://[::1]:1995" << true << "::1" << 1995 << true << false;
        QTest::newRow("scheme in capitals") << "POP3S://mail.example.org" << true << "mail.example.org" << 995 << true << false;
        QTest::newRow("pop3+starttls://: STLS on 110") << "pop3+starttls://mail.example.org" << true << "mail.example.org" << 110 << false << true;
        QTest::newRow("pop3+starttls://host:port") << "pop3+starttls://mail.example.org:2110" << true << "mail.example.org" << 2110 << false << true;
        QTest::newRow("pop3+starttls://[v6]:port") << "pop3+starttls://[::1]:2110" << true << "::1" << 2110 << false << true;
        QTest::newRow("STLS scheme in capitals") << "POP3+STARTTLS://mail.example.org" << true << "mail.example.org" << 110 << false << true;
        QTest::newRow("STLS scheme alone") << "pop3+starttls://" << false << "" << 0 << false << false;
        QTest::newRow("STLS scheme misspelt") << "pop3+tls://mail.example.org" << false << "" << 0 << false << false;
        QTest::newRow("STLS scheme not leading") << "mail.example.org/pop3+starttls://" << false << "" << 0 << false << false;
        QTest::newRow("international name") << "post.bücher.example" << true << "post.bücher.example" << 110 << false << false;
        QTest::newRow("port 65535") << "h:65535" << true << "h" << 65535 << false << false;
        QTest::newRow("port 0") << "h:0" << false << "" << 0 << false << false;
        QTest::newRow("port 65536") << "h:65536" << false << "" << 0 << false << false;
        QTest::newRow("port with a letter") << "h:11o" << false << "" << 0 << false << false;
        QTest::newRow("port with a sign") << "h:+110" << false << "" << 0 << false << false;
        QTest::newRow("empty port") << "h:" << false << "" << 0 << false << false;
        QTest::newRow("empty text") << "" << false << "" << 0 << false << false;
        QTest::newRow("empty host with a port") << ":110" << false << "" << 0 << false << false;
        QTest::newRow("scheme alone") << "pop3s://" << false << "" << 0 << false << false;
        QTest::newRow("empty brackets") << "[]:110" << false << "" << 0 << false << false;
        QTest::newRow("unclosed bracket") << "[::1:110" << false << "" << 0 << false << false;
        QTest::newRow("junk after the bracket") << "[::1]110" << false << "" << 0 << false << false;
        QTest::newRow("another scheme") << "smtp://mail.example.org" << false << "" << 0 << false << false;
        QTest::newRow("blanks only") << "   " << false << "" << 0 << false << false;
        QTest::newRow("trailing blank") << "mail.example.org " << false << "" << 0 << false << false;
        QTest::newRow("user part") << "pop3s://me@mail.example.org" << false << "" << 0 << false << false;
        QTest::newRow("path") << "pop3s://mail.example.org/" << false << "" << 0 << false << false;
    }
    void parse()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        const RemoteAddress a = RemoteAddress::Parse(text);
        QCOMPARE(a.valid, valid);
        if (!valid) {
            QVERIFY(!a.problem.isEmpty());
            return;
        }
        QTEST(a.host, "host");
        QTEST(int(a.port), "port");
        QTEST(a.tls, "tls");
        QTEST(a.startTls, "startTls");
    }

    // The three IMAP forms: the protocol, IMAP's own ports, the kind of TLS; the rest of the text
    // is read as for POP3.
    void parseImap_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("imap");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("tls");
        QTest::addColumn<bool>("startTls");
        QTest::newRow("imap://: plain on 143") << "imap://mail.example.org" << true << "mail.example.org" << 143 << false << false;
        QTest::newRow("imaps://: TLS on 993") << "imaps://mail.example.org" << true << "mail.example.org" << 993 << true << false;
        QTest::newRow("imap+starttls://: STARTTLS on 143") << "imap+starttls://mail.example.org" << true << "mail.example.org" << 143 << false << true;
        QTest::newRow("imap://host:port") << "imap://mail.example.org:1143" << true << "mail.example.org" << 1143 << false << false;
        QTest::newRow("imaps://[v6]:port") << "imaps://[::1]:1993" << true << "::1" << 1993 << true << false;
        QTest::newRow("imap+starttls://[v6]") << "imap+starttls://[2001:db8::1]" << true << "2001:db8::1" << 143 << false << true;
        QTest::newRow("mixed case") << "IMAPS://mail.example.org" << true << "mail.example.org" << 993 << true << false;
        QTest::newRow("mixed case STARTTLS") << "Imap+StartTLS://mail.example.org" << true << "mail.example.org" << 143 << false << true;
        QTest::newRow("pop3s:// stays POP3") << "pop3s://mail.example.org" << false << "mail.example.org" << 995 << true << false;
        QTest::newRow("no scheme stays POP3") << "mail.example.org" << false << "mail.example.org" << 110 << false << false;
    }
    void parseImap()
    {
        QFETCH(QString, text);
        const RemoteAddress a = RemoteAddress::Parse(text);
        QVERIFY(a.valid);
        QTEST(a.protocol == RemoteAddress::Protocol::Imap, "imap");
        QTEST(a.host, "host");
        QTEST(int(a.port), "port");
        QTEST(a.tls, "tls");
        QTEST(a.startTls, "startTls");
        for (const QString &bad : {QStringLiteral("imap://"), QStringLiteral("imap4://mail.example.org"),
                                   QStringLiteral("imaps://me@mail.example.org")})
            QVERIFY2(!RemoteAddress::Parse(bad).valid, qPrintable(bad));
    }

    // The check asks the socket whether to send STLS: only the STLS scheme says so.
    void wantsStartTls_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("wants");
        QTest::newRow("STLS") << "pop3+starttls://mail.example.org" << true;
        QTest::newRow("STLS with a port") << "Pop3+StartTls://127.0.0.1:11110" << true;
        QTest::newRow("plain") << "mail.example.org" << false;
        QTest::newRow("pop3://") << "pop3://mail.example.org" << false;
        QTest::newRow("pop3s://") << "pop3s://mail.example.org" << false;
        QTest::newRow("STLS, but no host") << "pop3+starttls://:110" << false;
    }
    void wantsStartTls()
    {
        QFETCH(QString, text);
        SystemWinsock socket;
        socket.SetRemoteHost(text);
        QTEST(socket.WantsStartTls(), "wants");
    }

    // The user's file as read: absent, unreadable, and the certificates the TLS engine finds in it
    // (a damaged one passed over, text around them ignored).
    void trustedCertificates()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("trusted-certificates.pem"));
        const TrustedCertificates absent = LoadTrustedCertificates(path);
        QVERIFY(absent.pem.isEmpty());
        QVERIFY(absent.problem.isEmpty());
        QVERIFY(QDir().mkpath(path));
        QVERIFY(LoadTrustedCertificates(path).problem.contains(QLatin1String("could not be read")));
        QVERIFY(QDir(path).removeRecursively());

        QFile bundle(QStringLiteral("/etc/ssl/certs/ca-certificates.crt"));
        if (!bundle.open(QIODevice::ReadOnly))
            QSKIP("this machine has no bundle of system certificates");
        const QList<QByteArray> blocks = bundle.readAll().split('\n');
        QByteArrayList certificates{{}};
        for (const QByteArray &line : blocks) {
            certificates.last() += line + '\n';
            if (line.startsWith("-----END CERTIFICATE-----")) {
                if (certificates.size() == 2)
                    break;
                certificates << QByteArray();
            }
        }
        QCOMPARE(certificates.size(), 2);
        const QByteArray damaged = "-----BEGIN CERTIFICATE-----\nnot base64 at all\n-----END CERTIFICATE-----\n";
        QString problem;
        TlsEngine *engine = SharedTlsEngine(&problem);
        QVERIFY2(engine, qPrintable(problem));
        const QList<std::pair<QByteArray, int>> cases{
            {"", 0},
            {"not a certificate\n", 0},
            {damaged, 0},
            {certificates[0], 1},
            {"my server:\n" + certificates[0] + damaged + certificates[1] + "the end\n", 2},
        };
        for (const auto &[pem, count] : cases) {
            int found = -1;
            QVERIFY(engine->StartClient(QStringLiteral("localhost"), pem, &found));
            QVERIFY2(found == count, pem.constData());
        }
    }

    // The file is read again whenever it changed, however little: rewritten in place with a
    // text of the same length, replaced, removed.
    void trustedFileReadAgainWhenChanged()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("trusted-certificates.pem"));
        auto write = [&](const QByteArray &bytes, QIODevice::OpenMode mode) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly | mode));
            f.write(bytes);
        };
        write("first\n", QIODevice::Truncate);
        QCOMPARE(LoadTrustedCertificates(path).pem, QByteArray("first\n"));
        QCOMPARE(LoadTrustedCertificates(path).pem, QByteArray("first\n"));
        write("other\n", QIODevice::ExistingOnly); // in place, same length
        QCOMPARE(LoadTrustedCertificates(path).pem, QByteArray("other\n"));
        QVERIFY(QFile::remove(path));
        QVERIFY(LoadTrustedCertificates(path).pem.isEmpty());
        write("first\n", QIODevice::Truncate);
        QCOMPARE(LoadTrustedCertificates(path).pem, QByteArray("first\n"));
    }

    void errorNumbersHaveTheirOwnWords()
    {
        QSet<QString> seen;
        for (qint16 n = SystemWinsock::ErrRefused; n <= SystemWinsock::ErrTlsBroken; ++n) {
            const QString text = SystemWinsock::ErrorDescription(SystemWinsock::ErrorNumber(n));
            QVERIFY2(!text.isEmpty() && !seen.contains(text), qPrintable(QString::number(n)));
            seen.insert(text);
        }
    }

    // The whole exchange of one connection, with the promises that go with each call.
    void connectExchangeAndGetData()
    {
        LoopbackServer server;
        QVERIFY(server.Listening());
        SystemWinsock socket;
        Recorder events(socket);
        socket.SetRemoteHost(server.HostPort());
        socket.Connect();
        QVERIFY2(events.log.isEmpty(), "no event inside Connect");
        QVERIFY(socket.State() != Winsock::Closed);
        socket.SendData("too early\r\n"); // not connected yet: nothing goes out
        QTRY_COMPARE_WITH_TIMEOUT(events.log, QStringList{QStringLiteral("connect")}, kEventTimeoutMs);
        QCOMPARE(socket.State(), qint16(Winsock::Connected));

        QTcpSocket *peer = server.Accept();
        QVERIFY(peer);
        peer->write("+OK one\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(events.Count("data"), 1, kEventTimeoutMs);
        peer->write("+OK two\r\n"); // arrives while the first is not taken yet
        QTRY_COMPARE_WITH_TIMEOUT(events.Count("data"), 2, kEventTimeoutMs);
        QCOMPARE(socket.GetData(), QByteArray("+OK one\r\n+OK two\r\n"));
        QCOMPARE(socket.GetData(), QByteArray());

        socket.SendData("USER me\r\n");
        QVERIFY2(events.Count("sent") == 0, "no event inside SendData");
        QTRY_COMPARE_WITH_TIMEOUT(events.Count("sent"), 1, kEventTimeoutMs);
        QCOMPARE(server.Received(9), QByteArray("USER me\r\n"));
    }

    // An arrival that an earlier GetData took raises no event with nothing to take.
    void noArrivalWithNothingToTake()
    {
        LoopbackServer server;
        SystemWinsock socket;
        Recorder events(socket);
        QByteArray taken;
        connect(&socket, &Winsock::DataArrival, this, [&] { taken += socket.GetData(); });
        socket.SetRemoteHost(server.HostPort());
        socket.Connect();
        QTRY_COMPARE_WITH_TIMEOUT(events.Count("connect"), 1, kEventTimeoutMs);
        QTcpSocket *peer = server.Accept();
        QVERIFY(peer);
        QByteArray sent;
        for (int i = 0; i < 50; ++i) {
            const QByteArray line = "+OK line " + QByteArray::number(i) + "\r\n";
            sent += line;
            peer->write(line);
            peer->flush();
        }
        QTRY_COMPARE_WITH_TIMEOUT(taken, sent, kEventTimeoutMs);
        for (qint32 bytes : std::as_const(events.arrivals))
            QVERIFY(bytes > 0);
        QCOMPARE(events.errorNumber, qint16(0));
    }

    // The program took the data (in some other handler) while its arrival event was still
    // queued: that event is dropped rather than announcing nothing.
    void arrivalTakenBeforeDelivery()
    {
        Connection connection;
        Open(connection);
        QVERIFY(connection.peer);
        auto &[server, socket, events, peer] = connection;
        TakeBeforeDelivery early(socket);
        peer->write("+OK early\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(early.taken, QByteArray("+OK early\r\n"), kEventTimeoutMs);
        Drain();
        QCOMPARE(events.Count("data"), 0);
    }

    void refusedConnection()
    {
        SystemWinsock socket;
        Recorder events(socket);
        socket.SetRemoteHost(QStringLiteral("127.0.0.1:%1").arg(FreePort()));
        socket.Connect();
        QVERIFY2(events.log.isEmpty(), "no event inside Connect");
        QTRY_COMPARE_WITH_TIMEOUT(events.log, QStringList{QStringLiteral("error")}, kEventTimeoutMs);
        QCOMPARE(events.errorNumber, qint16(SystemWinsock::ErrRefused));
        QVERIFY2(events.errorText.startsWith(SystemWinsock::ErrorDescription(SystemWinsock::ErrRefused)),
                 qPrintable(events.errorText));
        QVERIFY2(socket.State() != Winsock::Closed, "State stays non-zero until Close");
        socket.Close();
        QCOMPARE(socket.State(), qint16(Winsock::Closed));
    }

    void badAddressFailsWithoutALookup()
    {
        SystemWinsock socket;
        Recorder events(socket);
        socket.SetRemoteHost(QStringLiteral("mail example org"));
        socket.Connect();
        QVERIFY(events.log.isEmpty());
        QVERIFY(socket.State() != Winsock::Closed);
        QTRY_COMPARE_WITH_TIMEOUT(events.log, QStringList{QStringLiteral("error")}, kEventTimeoutMs);
        QCOMPARE(events.errorNumber, qint16(SystemWinsock::ErrBadAddress));
        QVERIFY(events.errorText.contains(QLatin1String("blank")));
    }

    // Events already on their way when the program closes (here: the error of a bad server
    // text, queued inside Connect) never arrive, neither after Close nor after the next Connect.
    void noStaleEventAfterCloseOrNewConnect()
    {
        LoopbackServer server;
        SystemWinsock socket;
        Recorder events(socket);
        socket.SetRemoteHost(QStringLiteral(":bad"));
        socket.Connect();
        socket.Close();
        socket.Connect(); // the same bad text again, replaced at once by a good one
        socket.SetRemoteHost(server.HostPort());
        socket.Connect();
        QTRY_COMPARE_WITH_TIMEOUT(events.Count("connect"), 1, kEventTimeoutMs);
        QVERIFY(server.Accept());
        Drain();
        QCOMPARE(events.log, QStringList{QStringLiteral("connect")});
    }

    void serverClose()
    {
        Connection connection;
        Open(connection);
        QVERIFY(connection.peer);
        auto &[server, socket, events, peer] = connection;
        peer->write("+OK bye\r\n");
        peer->disconnectFromHost();
        QTRY_COMPARE_WITH_TIMEOUT(events.Count("close"), 1, kEventTimeoutMs);
        QVERIFY2(events.log == (QStringList{QStringLiteral("connect"), QStringLiteral("data"), QStringLiteral("close")}), qPrintable(events.log.join(u' ')));
        QVERIFY2(socket.State() != Winsock::Closed, "State stays non-zero until Close");
        QCOMPARE(socket.GetData(), QByteArray("+OK bye\r\n"));
        socket.SendData("quit\r\n"); // the server is gone: nothing happens
        socket.Close();
        QCOMPARE(socket.State(), qint16(Winsock::Closed));
        socket.SendData("quit\r\n");
        Drain();
        QCOMPARE(events.Count("close"), 1);
        QCOMPARE(events.Count("error"), 0);
    }

    // The program closes while the server's reply and close are under way: nothing of them
    // reaches the program.
    void ownCloseRaisesNoEvent()
    {
        Connection connection;
        Open(connection);
        QVERIFY(connection.peer);
        auto &[server, socket, events, peer] = connection;
        // Closed from inside the first arrival, while the rest and the close are on their way.
        connect(&socket, &Winsock::DataArrival, this, [&] { socket.Close(); });
        peer->write("+OK one\r\n");
        peer->flush();
        peer->write("+OK two\r\n");
        peer->disconnectFromHost();
        QTRY_COMPARE_WITH_TIMEOUT(events.Count("data"), 1, kEventTimeoutMs);
        QCOMPARE(socket.State(), qint16(Winsock::Closed));
        Drain();
        QCOMPARE(events.log, (QStringList{QStringLiteral("connect"), QStringLiteral("data")}));
        QCOMPARE(socket.GetData(), QByteArray());
    }

    // A cancel sends quit and closes at once: the quit still reaches the server, which then
    // sees the connection end.
    void quitReachesServerDespiteClose()
    {
        Connection connection;
        Open(connection);
        QVERIFY(connection.peer);
        auto &[server, socket, events, peer] = connection;
        socket.SendData("quit\r\n");
        socket.Close();
        QCOMPARE(socket.State(), qint16(Winsock::Closed));
        QCOMPARE(server.Received(6), QByteArray("quit\r\n"));
        QTRY_COMPARE_WITH_TIMEOUT(peer->state(), QAbstractSocket::UnconnectedState, kEventTimeoutMs);
        QCOMPARE(events.log, QStringList{QStringLiteral("connect")});
    }

    void sendDataOnClosedSocket()
    {
        SystemWinsock socket;
        Recorder events(socket);
        socket.SendData("quit\r\n");
        socket.Close();
        socket.SendData("quit\r\n");
        QCOMPARE(socket.GetData(), QByteArray());
        QCOMPARE(socket.State(), qint16(Winsock::Closed));
        Drain();
        QVERIFY(events.log.isEmpty());
    }

    void lowDelayIsSet()
    {
        LoopbackServer server;
        SystemWinsock socket;
        Recorder events(socket);
        socket.SetRemoteHost(server.HostPort());
        socket.Connect();
        QTRY_COMPARE_WITH_TIMEOUT(events.Count("connect"), 1, kEventTimeoutMs);
        int noDelay = 0;
        socklen_t size = sizeof noDelay;
        QCOMPARE(getsockopt(int(socket.SocketDescriptor()), IPPROTO_TCP, TCP_NODELAY, &noDelay, &size), 0);
        QVERIFY(noDelay != 0);
    }

    // "localhost" goes through the name lookup (State passes "resolving") and may find ::1
    // before 127.0.0.1; the connection is made to whichever listens.
    void hostNameAndIpv6_data()
    {
        QTest::addColumn<QString>("listenOn");
        QTest::addColumn<QString>("hostText"); // %1 is the port
        QTest::newRow("name") << "127.0.0.1" << "localhost:%1";
        QTest::newRow("[::1]:port") << "::1" << "[::1]:%1";
        QTest::newRow("pop3://[::1]:port") << "::1" << "pop3://[::1]:%1";
    }
    void hostNameAndIpv6()
    {
        QFETCH(QString, listenOn);
        QFETCH(QString, hostText);
        LoopbackServer server{QHostAddress(listenOn)};
        if (!server.Listening())
            QSKIP("this machine has no loopback address for it");
        SystemWinsock socket;
        Recorder events(socket);
        socket.SetRemoteHost(hostText.arg(server.server.serverPort()));
        socket.Connect();
        QTRY_COMPARE_WITH_TIMEOUT(events.log, QStringList{QStringLiteral("connect")}, kEventTimeoutMs);
        QTcpSocket *peer = server.Accept();
        QVERIFY(peer);
        peer->write("+OK v6\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(events.Count("data"), 1, kEventTimeoutMs);
        QCOMPARE(socket.GetData(), QByteArray("+OK v6\r\n"));
    }

    // Failures that need the network or a name service: run in a network namespace of their
    // own (no interface up, nothing can leave the machine), by this program started again.
    void noNetwork_data()
    {
        QTest::addColumn<QString>("hostText");
        QTest::addColumn<int>("number");
        QTest::newRow("host not found") << "quenby-test.invalid" << int(SystemWinsock::ErrHostNotFound);
        QTest::newRow("network unreachable") << "192.0.2.1:110" << int(SystemWinsock::ErrNetworkUnreachable);
    }
    void noNetwork()
    {
        if (!qEnvironmentVariableIsSet(kInNamespace)) {
            if (QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("-n"), QStringLiteral("true")}) != 0)
                QSKIP("no network namespace can be made here (unshare -n)");
            RunThisRowIn({QStringLiteral("unshare"), QStringLiteral("-n")});
            return;
        }
        QFETCH(QString, hostText);
        SystemWinsock socket;
        Recorder events(socket);
        socket.SetRemoteHost(hostText);
        socket.Connect();
        QVERIFY(events.log.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(events.log, QStringList{QStringLiteral("error")}, 30000);
        QFETCH(int, number);
        QVERIFY2(events.errorNumber == number, qPrintable(events.errorText));
        QVERIFY(socket.State() != Winsock::Closed);
    }

    // A name with two addresses: the one the system sorts first (127.0.0.1) refuses, the next
    // is tried. The name is localhost, given both addresses by a hosts file of the test's own,
    // mounted over /etc/hosts in a mount namespace of this program started again.
    void everyAddressOfANameIsTried_data()
    {
        QTest::addColumn<bool>("secondListens");
        QTest::newRow("the second address listens") << true;
        QTest::newRow("neither listens") << false;
    }
    void everyAddressOfANameIsTried()
    {
        if (!qEnvironmentVariableIsSet(kInNamespace)) {
            QTemporaryDir dir;
            QFile hosts(dir.filePath(QStringLiteral("hosts")));
            QVERIFY(hosts.open(QIODevice::WriteOnly));
            hosts.write("127.0.0.1 localhost\n127.0.0.3 localhost\n");
            hosts.close();
            const QString mount = QStringLiteral("mount --bind '%1' /etc/hosts && exec \"$0\" \"$1\"").arg(hosts.fileName());
            if (QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"),
                                                              mount, QStringLiteral("true")})
                != 0)
                QSKIP("no mount namespace can be made here (unshare -m, mount --bind)");
            RunThisRowIn({QStringLiteral("unshare"), QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"), mount});
            return;
        }
        QFETCH(bool, secondListens);
        const quint16 port = FreePort();
        QTcpServer second;
        if (secondListens)
            QVERIFY(second.listen(QHostAddress(QStringLiteral("127.0.0.3")), port));
        SystemWinsock socket;
        Recorder events(socket);
        socket.SetRemoteHost(QStringLiteral("localhost:%1").arg(port));
        socket.Connect();
        if (secondListens) {
            QTRY_COMPARE_WITH_TIMEOUT(events.log, QStringList{QStringLiteral("connect")}, kEventTimeoutMs);
            QTRY_VERIFY_WITH_TIMEOUT(second.hasPendingConnections(), kEventTimeoutMs);
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(events.log, QStringList{QStringLiteral("error")}, kEventTimeoutMs);
        QVERIFY2(events.errorNumber == SystemWinsock::ErrRefused, qPrintable(events.errorText));
    }

    // A plain connection is made without the TLS library: it stays out of the process (some
    // megabytes all day long) until a "pop3s://" connection asks for it. Each row runs in this
    // program started again, so that no earlier test has loaded it.
    void tlsLoadedOnlyForPop3s_data()
    {
        QTest::addColumn<QString>("hostText"); // %1 is the port
        QTest::addColumn<bool>("tlsLoaded");
        QTest::newRow("host:port") << "127.0.0.1:%1" << false;
        QTest::newRow("pop3://host:port") << "pop3://127.0.0.1:%1" << false;
        QTest::newRow("pop3s://host:port") << "pop3s://127.0.0.1:%1" << true;
    }
    void tlsLoadedOnlyForPop3s()
    {
        if (!qEnvironmentVariableIsSet("QUENBY_FRESH_PROCESS")) {
            QProcess self;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("QUENBY_FRESH_PROCESS"), QStringLiteral("1"));
            self.setProcessEnvironment(env);
            self.setProcessChannelMode(QProcess::MergedChannels);
            self.start(QCoreApplication::applicationFilePath(),
                       {QStringLiteral("tlsLoadedOnlyForPop3s:") + QString::fromUtf8(QTest::currentDataTag())});
            QVERIFY(self.waitForFinished(60000));
            QVERIFY2(self.exitStatus() == QProcess::NormalExit && self.exitCode() == 0, self.readAll().constData());
            return;
        }
        QFETCH(QString, hostText);
        QFETCH(bool, tlsLoaded);
        QCOMPARE(TlsLibraries(), QStringList{}); // nothing before the connection

        // The server speaks plain POP3: a plain connection gets its greeting, a TLS one fails.
        LoopbackServer server;
        QVERIFY(server.Listening());
        SystemWinsock socket;
        Recorder events(socket);
        socket.SetRemoteHost(hostText.arg(server.server.serverPort()));
        socket.Connect();
        QTcpSocket *peer = server.Accept();
        QVERIFY(peer);
        peer->write("+OK plain\r\n");
        if (tlsLoaded) {
            QTRY_COMPARE_WITH_TIMEOUT(events.log, QStringList{QStringLiteral("error")}, kEventTimeoutMs);
            QCOMPARE(events.errorNumber, qint16(SystemWinsock::ErrTls));
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(events.Count("data"), 1, kEventTimeoutMs);
            QCOMPARE(socket.GetData(), QByteArray("+OK plain\r\n"));
            socket.SendData("quit\r\n");
            QCOMPARE(server.Received(6), QByteArray("quit\r\n"));
        }
        socket.Close();
        Drain();
        const QStringList loaded = TlsLibraries();
        QVERIFY2(loaded.isEmpty() != tlsLoaded, qPrintable(loaded.join(u' ')));
    }

    // The socket goes away with events still queued and a connection lingering.
    void destroyedWithEventsPending()
    {
        LoopbackServer server;
        auto *socket = new SystemWinsock;
        bool any = false;
        connect(socket, &Winsock::ErrorEvent, this, [&] { any = true; });
        socket->SetRemoteHost(QStringLiteral("bad text"));
        socket->Connect();
        delete socket;
        Drain();
        QVERIFY(!any);
    }
};

QTEST_GUILESS_MAIN(TestSocket)
#include "test_socket.moc"

// POP3 over TLS through the socket component against a private Dovecot: the certificate check
// (trusted through the user's trusted-certificates file, untrusted, another host, expired), the
// plain port asked for TLS, and a cancel during the handshake. The configuration folder is a
// temporary one, so that the user's own is never read or touched.
#include "platform/QtWinsock.h"
#include "support/Testbed.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

constexpr int kEventTimeoutMs = 15000;

class Recorder : public QObject {
public:
    explicit Recorder(Winsock &socket) : socket_(socket)
    {
        connect(&socket, &Winsock::ConnectEvent, this, [this] { log << QStringLiteral("connect"); });
        connect(&socket, &Winsock::DataArrival, this, [this] { received += socket_.GetData(); });
        connect(&socket, &Winsock::CloseEvent, this, [this] { log << QStringLiteral("close"); });
        connect(&socket, &Winsock::ErrorEvent, this, [this](qint16 number, const QString &description) {
            log << QStringLiteral("error");
            errorNumber = number;
            errorText = description;
        });
    }
    // The next whole reply line; empty when none comes.
    QByteArray Reply()
    {
        if (!QTest::qWaitFor([this] { return received.contains("\r\n"); }, kEventTimeoutMs))
            return {};
        const qsizetype end = received.indexOf("\r\n") + 2;
        const QByteArray line = received.left(end);
        received.remove(0, end);
        return line;
    }
    bool WaitFor(const char *event)
    {
        return QTest::qWaitFor([&] { return log.contains(QLatin1String(event)); }, kEventTimeoutMs);
    }

    QStringList log;
    QByteArray received;
    qint16 errorNumber = 0;
    QString errorText;

private:
    Winsock &socket_;
};

void Drain()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

} // namespace

class Pop3Tls : public QObject {
    Q_OBJECT

    QTemporaryDir config_;
    std::unique_ptr<Testbed> testbed_;      // its certificate covers localhost and 127.0.0.1
    std::unique_ptr<Testbed> localhostOnly_; // covers localhost only
    std::unique_ptr<Testbed> expired_;      // covers both, expired in 2020

    // Where the README tells users to put a certificate they trust, written out here rather than
    // asked of the program: a program looking elsewhere would ignore the user's certificate.
    QString UserTrustFile() const { return config_.filePath(QStringLiteral("Quenby/trusted-certificates.pem")); }

    void Trust(const QString &certificateFile)
    {
        QFile::remove(UserTrustFile());
        QVERIFY(QFile::copy(certificateFile, UserTrustFile()));
    }
    // Dovecot has written the end of every connection so far, counted by its "Disconnected" lines.
    static bool ServerDone(const Testbed &tb, int disconnects)
    {
        return QTest::qWaitFor([&] { return tb.LogText().count(QLatin1String("Disconnected")) >= disconnects; },
                               kEventTimeoutMs);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(config_.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_.path()));
        QVERIFY(QDir().mkpath(config_.filePath(QStringLiteral("Quenby"))));
        testbed_ = std::make_unique<Testbed>();
        QVERIFY2(testbed_->Ok(), qPrintable(testbed_->Error()));
        QVERIFY(testbed_->Pop3sPort() != 0);
        localhostOnly_ = std::make_unique<Testbed>(QStringList{}, [](const QString &dir) {
            return Testbed::MakeCertificate(dir, QStringLiteral("DNS:localhost"));
        });
        QVERIFY2(localhostOnly_->Ok(), qPrintable(localhostOnly_->Error()));
        expired_ = std::make_unique<Testbed>(QStringList{}, [](const QString &dir) {
            return Testbed::MakeCertificate(dir, QStringLiteral("DNS:localhost,IP:127.0.0.1"), true);
        });
        QVERIFY2(expired_->Ok(), qPrintable(expired_->Error()));
    }
    void cleanupTestCase()
    {
        testbed_.reset();
        localhostOnly_.reset();
        expired_.reset();
    }
    void cleanup() { QFile::remove(UserTrustFile()); }

    // The whole dialogue over TLS with the server's own certificate trusted through the file; the
    // quit sent just before Close reaches the server (it logs the user out rather than seeing a
    // dropped connection).
    void trustedThroughTheFile_data()
    {
        QTest::addColumn<QString>("host");
        QTest::newRow("address") << "127.0.0.1";
        QTest::newRow("name") << "localhost";
    }
    void trustedThroughTheFile()
    {
        QFETCH(QString, host);
        Trust(testbed_->CertPath());
        const int loggedOut = int(testbed_->LogText().count(QLatin1String("Logged out")));
        QtWinsock socket;
        Recorder events(socket);
        socket.SetRemoteHost(QStringLiteral("pop3s://%1:%2").arg(host).arg(testbed_->Pop3sPort()));
        socket.Connect();
        QVERIFY(events.log.isEmpty());
        QVERIFY2(events.WaitFor("connect"), qPrintable(events.errorText));
        QCOMPARE(events.log, QStringList{QStringLiteral("connect")});
        QCOMPARE(socket.State(), qint16(Winsock::Connected));
        QVERIFY(events.Reply().startsWith("+OK"));
        socket.SendData("USER test\r\n");
        QVERIFY(events.Reply().startsWith("+OK"));
        socket.SendData("PASS test\r\n");
        QVERIFY(events.Reply().startsWith("+OK"));
        socket.SendData("STAT\r\n");
        QVERIFY(events.Reply().startsWith("+OK 0 "));
        socket.SendData("QUIT\r\n");
        socket.Close();
        QTRY_COMPARE_WITH_TIMEOUT(int(testbed_->LogText().count(QLatin1String("Logged out"))), loggedOut + 1,
                                  kEventTimeoutMs);
        Drain();
        QCOMPARE(events.log, QStringList{QStringLiteral("connect")});
    }

    void plainStaysPlain()
    {
        QtWinsock socket;
        Recorder events(socket);
        socket.SetRemoteHost(QStringLiteral("pop3://127.0.0.1:%1").arg(testbed_->Pop3Port()));
        socket.Connect();
        QVERIFY(events.WaitFor("connect"));
        QVERIFY(events.Reply().startsWith("+OK")); // readable greeting: no TLS in between
    }

    // Certificates that cannot be accepted: the error event, never the connect event, and the
    // server never sees a login, even though the program tries to send one.
    void refusedCertificate_data()
    {
        QTest::addColumn<int>("server"); // 0 own certificate, 1 localhost only, 2 expired
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("trustFile"); // "cert": the server's own; "junk", "folder"; "": none
        QTest::addColumn<int>("number");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("self-signed, not trusted")
            << 0 << "127.0.0.1" << "" << int(QtWinsock::ErrCertUntrusted)
            << QStringList{QStringLiteral("self-signed"), UserTrustFile()};
        QTest::newRow("trusted file holds no certificate")
            << 0 << "127.0.0.1" << "junk" << int(QtWinsock::ErrCertUntrusted)
            << QStringList{QStringLiteral("self-signed"), QStringLiteral("holds no certificate")};
        QTest::newRow("trusted file cannot be read")
            << 0 << "127.0.0.1" << "folder" << int(QtWinsock::ErrCertUntrusted)
            << QStringList{QStringLiteral("could not be read")};
        QTest::newRow("issued for localhost, asked for 127.0.0.1")
            << 1 << "127.0.0.1" << "cert" << int(QtWinsock::ErrCertWrongHost)
            << QStringList{QStringLiteral("another host name"), QStringLiteral("issued for localhost.")};
        QTest::newRow("issued for localhost and 127.0.0.1, asked for ::1")
            << 0 << "[::1]" << "cert" << int(QtWinsock::ErrCertWrongHost)
            << QStringList{QStringLiteral("issued for localhost, 127.0.0.1.")};
        QTest::newRow("not trusted and asked for ::1: the host comes first")
            << 0 << "[::1]" << "" << int(QtWinsock::ErrCertWrongHost)
            << QStringList{QStringLiteral("another host name"), QStringLiteral("self-signed")};
        QTest::newRow("expired") << 2 << "127.0.0.1" << "cert" << int(QtWinsock::ErrCertExpired)
                                 << QStringList{QStringLiteral("expired")};
    }
    void refusedCertificate()
    {
        QFETCH(int, server);
        QFETCH(QString, host);
        QFETCH(QString, trustFile);
        QFETCH(int, number);
        QFETCH(QStringList, words);
        const Testbed &tb = server == 0 ? *testbed_ : server == 1 ? *localhostOnly_ : *expired_;
        if (trustFile == QLatin1String("cert")) {
            Trust(tb.CertPath());
        } else if (trustFile == QLatin1String("junk")) {
            QFile junk(UserTrustFile());
            QVERIFY(junk.open(QIODevice::WriteOnly));
            junk.write("not a certificate\n");
        } else if (trustFile == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(UserTrustFile()));
        }
        const int disconnects = int(tb.LogText().count(QLatin1String("Disconnected")));
        const int logins = int(tb.LogText().count(QLatin1String("Login:")));

        QtWinsock socket;
        Recorder events(socket);
        // The connection is refused before the program could send anything; had the connect
        // event come, the login would follow at once.
        connect(&socket, &Winsock::ConnectEvent, this, [&] { socket.SendData("USER test\r\nPASS test\r\n"); });
        socket.SetRemoteHost(QStringLiteral("pop3s://%1:%2").arg(host).arg(tb.Pop3sPort()));
        socket.Connect();
        QVERIFY(events.WaitFor("error"));
        socket.SendData("USER test\r\nPASS test\r\n"); // failed: nothing goes out
        QDir(UserTrustFile()).removeRecursively();
        QCOMPARE(events.log, QStringList{QStringLiteral("error")});
        QVERIFY2(events.errorNumber == number, qPrintable(events.errorText));
        for (const QString &w : std::as_const(words))
            QVERIFY2(events.errorText.contains(w), qPrintable(events.errorText));
        QVERIFY(socket.State() != Winsock::Closed);
        socket.Close();
        QVERIFY2(ServerDone(tb, disconnects + 1), qPrintable(tb.LogText()));
        QVERIFY2(tb.LogText().count(QLatin1String("Login:")) == logins, qPrintable(tb.LogText()));
    }

    // TLS asked of the plain port: the server's plain greeting ends the handshake at once.
    void tlsOnThePlainPort()
    {
        Trust(testbed_->CertPath());
        QtWinsock socket;
        Recorder events(socket);
        socket.SetRemoteHost(QStringLiteral("pop3s://127.0.0.1:%1").arg(testbed_->Pop3Port()));
        socket.Connect();
        QVERIFY(events.WaitFor("error"));
        QCOMPARE(events.log, QStringList{QStringLiteral("error")});
        QCOMPARE(events.errorNumber, qint16(QtWinsock::ErrTls));
        QVERIFY2(events.errorText.contains(QLatin1String("995")), qPrintable(events.errorText));
    }

    // A cancel while the handshake runs (a peer that takes the connection and never answers the
    // TLS greeting): State is "connecting" as while the connection is made, and Close ends the
    // connection without any event.
    void cancelDuringHandshake()
    {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        QtWinsock socket;
        Recorder events(socket);
        socket.SetRemoteHost(QStringLiteral("pop3s://127.0.0.1:%1").arg(silent.serverPort()));
        socket.Connect();
        QVERIFY(QTest::qWaitFor([&] { return silent.hasPendingConnections(); }, kEventTimeoutMs));
        QPointer<QTcpSocket> peer = silent.nextPendingConnection();
        QVERIFY(QTest::qWaitFor([&] { return peer->bytesAvailable() > 0; }, kEventTimeoutMs)); // the TLS hello
        QCOMPARE(socket.State(), qint16(Winsock::Connecting));
        socket.SendData("USER test\r\n");
        socket.Close();
        QCOMPARE(socket.State(), qint16(Winsock::Closed));
        QTRY_COMPARE_WITH_TIMEOUT(peer->state(), QAbstractSocket::UnconnectedState, kEventTimeoutMs);
        QVERIFY(!peer->readAll().contains("USER"));
        Drain();
        QVERIFY(events.log.isEmpty());

        // The socket is good for the next check at once.
        Trust(testbed_->CertPath());
        socket.SetRemoteHost(QStringLiteral("pop3s://127.0.0.1:%1").arg(testbed_->Pop3sPort()));
        socket.Connect();
        QVERIFY(events.WaitFor("connect"));
        QVERIFY(events.Reply().startsWith("+OK"));
        QCOMPARE(events.log, QStringList{QStringLiteral("connect")});
    }

    // The same against the real server: a relay in front of it passes the client's hello on and
    // holds the server's answer back, so that the program closes while the server is mid-way.
    void cancelDuringHandshakeWithTheServer()
    {
        Trust(testbed_->CertPath());
        QTcpServer relay;
        QVERIFY(relay.listen(QHostAddress::LocalHost, 0));
        QtWinsock socket;
        Recorder events(socket);
        socket.SetRemoteHost(QStringLiteral("pop3s://127.0.0.1:%1").arg(relay.serverPort()));
        const int disconnects = int(testbed_->LogText().count(QLatin1String("Disconnected")));
        socket.Connect();
        QVERIFY(QTest::qWaitFor([&] { return relay.hasPendingConnections(); }, kEventTimeoutMs));
        QPointer<QTcpSocket> client = relay.nextPendingConnection();
        QTcpSocket server;
        server.connectToHost(QHostAddress::LocalHost, testbed_->Pop3sPort());
        QVERIFY(server.waitForConnected(kEventTimeoutMs));
        QVERIFY(QTest::qWaitFor([&] { return client->bytesAvailable() > 0; }, kEventTimeoutMs));
        server.write(client->readAll()); // the hello reaches the server
        QVERIFY(QTest::qWaitFor([&] { return server.bytesAvailable() > 0; }, kEventTimeoutMs)); // its answer, held
        QCOMPARE(socket.State(), qint16(Winsock::Connecting));
        socket.Close();
        QTRY_COMPARE_WITH_TIMEOUT(client->state(), QAbstractSocket::UnconnectedState, kEventTimeoutMs);
        server.disconnectFromHost();
        QVERIFY2(ServerDone(*testbed_, disconnects + 1), qPrintable(testbed_->LogText()));
        Drain();
        QVERIFY(events.log.isEmpty());
    }
};

QTEST_GUILESS_MAIN(Pop3Tls)
#include "pop3_tls.moc"

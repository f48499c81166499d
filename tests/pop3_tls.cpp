// POP3 over TLS through the socket component against a private Dovecot: the certificate check
// (trusted through the user's trusted-certificates file, untrusted, another host, expired), the
// plain port asked for TLS, and a cancel during the handshake. The configuration folder is a
// temporary one, so that the user's own is never read or touched.
#include "platform/net/SystemWinsock.h"
#include "support/LoopbackRelay.h"
#include "support/SocketEvents.h"
#include "support/Testbed.h"
#include "support/TrustedCertificateFile.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

namespace {

constexpr int kEventTimeoutMs = SocketEvents::kEventTimeoutMs;
// The events follow the connection's course: the data is taken, the arrivals are not logged.
constexpr int kCourseOnly = SocketEvents::TakeData;

} // namespace

class Pop3Tls : public QObject {
    Q_OBJECT

    TrustedCertificateFile trusted_;
    std::unique_ptr<Testbed> testbed_;      // its certificate covers localhost and 127.0.0.1
    std::unique_ptr<Testbed> localhostOnly_; // covers localhost only
    std::unique_ptr<Testbed> expired_;      // covers both, expired in 2020

    // Dovecot has written the end of every connection so far, counted by its "Disconnected" lines.
    static bool ServerDone(const Testbed &tb, int disconnects)
    {
        return tb.WaitForLog(QStringLiteral("Disconnected"), disconnects, kEventTimeoutMs);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(trusted_.Ready());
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
    void cleanup() { trusted_.Forget(); }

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
        trusted_.Trust(testbed_->CertPath());
        const int loggedOut = testbed_->LogCount(QStringLiteral("Logged out"));
        SystemWinsock socket;
        SocketEvents events(socket, kCourseOnly);
        socket.SetRemoteHost(QStringLiteral("pop3s://%1:%2").arg(host).arg(testbed_->Pop3sPort()));
        socket.Connect();
        QVERIFY(events.log.isEmpty());
        QVERIFY2(events.WaitFor("connect"), qPrintable(events.errorText));
        QCOMPARE(events.log, QStringList{QStringLiteral("connect")});
        QCOMPARE(socket.State(), qint16(Winsock::Connected));
        QVERIFY(events.Reply().startsWith("+OK"));
        CheckTestUser(socket, events);
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE_WITH_TIMEOUT(testbed_->LogCount(QStringLiteral("Logged out")), loggedOut + 1,
                                  kEventTimeoutMs);
        Drain();
        QCOMPARE(events.log, QStringList{QStringLiteral("connect")});
    }

    // The server ends the dialogue: its last reply arrives before the close, and the close is the
    // server's, not an error.
    void serverEndsTheDialogue()
    {
        trusted_.Trust(testbed_->CertPath());
        SystemWinsock socket;
        SocketEvents events(socket);
        socket.SetRemoteHost(QStringLiteral("pop3s://127.0.0.1:%1").arg(testbed_->Pop3sPort()));
        socket.Connect();
        QVERIFY2(events.WaitFor("connect"), qPrintable(events.errorText));
        QVERIFY(events.Reply().startsWith("+OK"));
        socket.SendData("QUIT\r\n");
        QVERIFY2(events.WaitFor("close"), qPrintable(events.log.join(u' ')));
        Drain();
        QCOMPARE(events.log.last(), QStringLiteral("close"));
        QCOMPARE(events.log.count(QStringLiteral("close")), 1);
        QVERIFY(!events.log.contains(QStringLiteral("error")));
        QVERIFY2(events.received.startsWith("+OK"), events.received.constData());
        QCOMPARE(socket.State(), qint16(Winsock::Closing));
    }

    void plainStaysPlain()
    {
        SystemWinsock socket;
        SocketEvents events(socket, kCourseOnly);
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
            << 0 << "127.0.0.1" << "" << int(SystemWinsock::ErrCertUntrusted)
            << QStringList{QStringLiteral("self-signed"), trusted_.Path()};
        QTest::newRow("trusted file holds no certificate")
            << 0 << "127.0.0.1" << "junk" << int(SystemWinsock::ErrCertUntrusted)
            << QStringList{QStringLiteral("self-signed"), QStringLiteral("holds no certificate")};
        QTest::newRow("trusted file cannot be read")
            << 0 << "127.0.0.1" << "folder" << int(SystemWinsock::ErrCertUntrusted)
            << QStringList{QStringLiteral("could not be read")};
        QTest::newRow("issued for localhost, asked for 127.0.0.1")
            << 1 << "127.0.0.1" << "cert" << int(SystemWinsock::ErrCertWrongHost)
            << QStringList{QStringLiteral("another host name"), QStringLiteral("issued for localhost.")};
        QTest::newRow("issued for localhost and 127.0.0.1, asked for ::1")
            << 0 << "[::1]" << "cert" << int(SystemWinsock::ErrCertWrongHost)
            << QStringList{QStringLiteral("issued for localhost, 127.0.0.1.")};
        QTest::newRow("not trusted and asked for ::1: the host comes first")
            << 0 << "[::1]" << "" << int(SystemWinsock::ErrCertWrongHost)
            << QStringList{QStringLiteral("another host name"), QStringLiteral("self-signed")};
        QTest::newRow("expired") << 2 << "127.0.0.1" << "cert" << int(SystemWinsock::ErrCertExpired)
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
            trusted_.Trust(tb.CertPath());
        } else if (trustFile == QLatin1String("junk")) {
            QFile junk(trusted_.Path());
            QVERIFY(junk.open(QIODevice::WriteOnly));
            junk.write("not a certificate\n");
        } else if (trustFile == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(trusted_.Path()));
        }
        const int disconnects = tb.LogCount(QStringLiteral("Disconnected"));
        const int logins = tb.LogCount(QStringLiteral("Login:"));

        SystemWinsock socket;
        SocketEvents events(socket, kCourseOnly);
        // The connection is refused before the program could send anything; had the connect
        // event come, the login would follow at once.
        connect(&socket, &Winsock::ConnectEvent, this, [&] { socket.SendData("USER test\r\nPASS test\r\n"); });
        socket.SetRemoteHost(QStringLiteral("pop3s://%1:%2").arg(host).arg(tb.Pop3sPort()));
        socket.Connect();
        QVERIFY(events.WaitFor("error"));
        socket.SendData("USER test\r\nPASS test\r\n"); // failed: nothing goes out
        QDir(trusted_.Path()).removeRecursively();
        QCOMPARE(events.log, QStringList{QStringLiteral("error")});
        QVERIFY2(events.errorNumber == number, qPrintable(events.errorText));
        for (const QString &w : std::as_const(words))
            QVERIFY2(events.errorText.contains(w), qPrintable(events.errorText));
        QVERIFY(socket.State() != Winsock::Closed);
        socket.Close();
        QVERIFY2(ServerDone(tb, disconnects + 1), qPrintable(tb.LogText()));
        QVERIFY2(tb.LogCount(QStringLiteral("Login:")) == logins, qPrintable(tb.LogText()));
    }

    // TLS asked of the plain port: the server's plain greeting ends the handshake at once.
    void tlsOnThePlainPort()
    {
        trusted_.Trust(testbed_->CertPath());
        SystemWinsock socket;
        SocketEvents events(socket, kCourseOnly);
        socket.SetRemoteHost(QStringLiteral("pop3s://127.0.0.1:%1").arg(testbed_->Pop3Port()));
        socket.Connect();
        QVERIFY(events.WaitFor("error"));
        QCOMPARE(events.log, QStringList{QStringLiteral("error")});
        QCOMPARE(events.errorNumber, qint16(SystemWinsock::ErrTls));
        QVERIFY2(events.errorText.contains(QLatin1String("995")), qPrintable(events.errorText));
    }

    // TLS that fails once the session is set up (a record no key deciphers, as a refused
    // renegotiation ends one too) is said as such, not as a port that may be the wrong one.
    void failureInTheMiddleOfTheSession()
    {
        trusted_.Trust(testbed_->CertPath());
        LoopbackRelay relay(testbed_->Pop3sPort());
        SystemWinsock socket;
        SocketEvents events(socket, kCourseOnly);
        socket.SetRemoteHost(QStringLiteral("pop3s://127.0.0.1:%1").arg(relay.Port()));
        socket.Connect();
        QVERIFY2(events.WaitFor("connect"), qPrintable(events.errorText));
        QVERIFY(events.Reply().startsWith("+OK"));
        relay.holdFromServer = true;
        relay.ToClient(QByteArray("\x17\x03\x03\x00\x20", 5) + QByteArray(32, 'x'));
        QVERIFY(events.WaitFor("error"));
        QCOMPARE(events.log, (QStringList{QStringLiteral("connect"), QStringLiteral("error")}));
        QCOMPARE(events.errorNumber, qint16(SystemWinsock::ErrTlsBroken));
        QVERIFY2(events.errorText.startsWith(QLatin1String("The encrypted connection failed in the middle of the session")),
                 qPrintable(events.errorText));
        QVERIFY2(!events.errorText.contains(QLatin1String("port")), qPrintable(events.errorText));
    }

    // A cancel while the handshake runs (a peer that takes the connection and never answers the
    // TLS greeting): State is "connecting" as while the connection is made, and Close ends the
    // connection without any event.
    void cancelDuringHandshake()
    {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        SystemWinsock socket;
        SocketEvents events(socket, kCourseOnly);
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
        trusted_.Trust(testbed_->CertPath());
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
        trusted_.Trust(testbed_->CertPath());
        QTcpServer relay;
        QVERIFY(relay.listen(QHostAddress::LocalHost, 0));
        SystemWinsock socket;
        SocketEvents events(socket, kCourseOnly);
        socket.SetRemoteHost(QStringLiteral("pop3s://127.0.0.1:%1").arg(relay.serverPort()));
        const int disconnects = testbed_->LogCount(QStringLiteral("Disconnected"));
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

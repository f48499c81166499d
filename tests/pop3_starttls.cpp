// POP3 secured through STLS ("pop3+starttls://") through the socket component: against a private
// Dovecot on its plain port, the whole dialogue with the certificate trusted through the user's
// file (and what went over the wire in plain), a certificate refused, a cancel during the
// handshake; against scripted servers, plain bytes after the server's agreement, a server that
// hangs up in the handshake, and StartTls where it does not belong. The configuration folder is a
// temporary one, so that the user's own is never read or touched.
#include "common/ConfigPaths.h"
#include "platform/net/SystemWinsock.h"
#include "support/LoopbackRelay.h"
#include "support/ScriptedServer.h"
#include "support/SocketEvents.h"
#include "support/Testbed.h"

#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

namespace {

constexpr int kEventTimeoutMs = SocketEvents::kEventTimeoutMs;

// The server's agreement to STLS, as a script line.
const QByteArray kAgreement = "+OK Begin TLS negotiation now.";

} // namespace

class Pop3StartTls : public QObject {
    Q_OBJECT

    QTemporaryDir config_;
    std::unique_ptr<Testbed> testbed_; // its certificate covers localhost and 127.0.0.1

    void Trust(const QString &certificateFile)
    {
        QFile::remove(TrustedCertificatesPath());
        QVERIFY(QFile::copy(certificateFile, TrustedCertificatesPath()));
    }
    int LogCount(const char *what) const { return int(testbed_->LogText().count(QLatin1String(what))); }
    // Dovecot has written the end of every connection so far, counted by its "Disconnected" lines.
    bool ServerDone(int disconnects) const
    {
        return QTest::qWaitFor([&] { return LogCount("Disconnected") >= disconnects; }, kEventTimeoutMs);
    }
    // Connected in plain, the greeting read, STLS sent and agreed to: ready for StartTls.
    static void AgreeToStls(SystemWinsock &socket, SocketEvents &events, const QString &hostText)
    {
        socket.SetRemoteHost(hostText);
        QVERIFY(socket.WantsStartTls());
        socket.Connect();
        QVERIFY2(events.WaitFor("connect"), qPrintable(events.errorText));
        QCOMPARE(socket.State(), qint16(Winsock::Connected));
        const QByteArray greeting = events.Reply();
        QVERIFY2(greeting.startsWith("+OK"), greeting.constData()); // plain: readable
        socket.SendData("STLS\r\n");
        const QByteArray agreed = events.Reply();
        QVERIFY2(agreed.startsWith("+OK"), agreed.constData());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(config_.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_.path()));
        QVERIFY(TrustedCertificatesPath().startsWith(config_.path()));
        QVERIFY(QDir().mkpath(ConfigFolder()));
        testbed_ = std::make_unique<Testbed>();
        QVERIFY2(testbed_->Ok(), qPrintable(testbed_->Error()));
    }
    void cleanupTestCase() { testbed_.reset(); }
    void cleanup() { QFile::remove(TrustedCertificatesPath()); }

    // The whole dialogue over STLS with the server's own certificate trusted through the file.
    // On the wire, in plain, the client says nothing but the STLS command: what follows is the
    // TLS handshake, and the login goes encrypted (Dovecot logs it as a TLS login).
    void verifiedThroughTheFile_data()
    {
        QTest::addColumn<QString>("host");
        QTest::newRow("address") << "127.0.0.1";
        QTest::newRow("name") << "localhost";
    }
    void verifiedThroughTheFile()
    {
        QFETCH(QString, host);
        Trust(testbed_->CertPath());
        const int loggedOut = LogCount("Logged out");
        LoopbackRelay relay(testbed_->Pop3Port());
        SystemWinsock socket;
        SocketEvents events(socket);
        // The relay listens on 127.0.0.1; a name must still be the one checked in the certificate.
        AgreeToStls(socket, events, QStringLiteral("pop3+starttls://%1:%2").arg(host).arg(relay.Port()));
        if (QTest::currentTestFailed())
            return;
        socket.StartTls();
        const QStringList plain{QStringLiteral("connect"), QStringLiteral("data"), QStringLiteral("data")};
        QCOMPARE(events.log, plain); // no event inside the call
        QCOMPARE(socket.State(), qint16(Winsock::Connecting));
        socket.SendData("USER early\r\n"); // the handshake runs: nothing leaves
        QVERIFY2(events.WaitFor("tls"), qPrintable(events.errorText));
        QCOMPARE(socket.State(), qint16(Winsock::Connected));
        socket.StartTls(); // a second time: nothing
        CheckTestUser(socket, events);
        QTRY_COMPARE_WITH_TIMEOUT(LogCount("Logged out"), loggedOut + 1, kEventTimeoutMs);
        Drain();
        // The replies over TLS come after the one TlsStarted, and nothing else does.
        QCOMPARE(events.log.mid(0, 4), plain + QStringList{QStringLiteral("tls")});
        QCOMPARE(events.log.mid(4).filter(QStringLiteral("data")), events.log.mid(4));

        const QByteArray wire = relay.fromClient;
        QVERIFY2(wire.startsWith("STLS\r\n\x16\x03"), wire.left(16).toHex().constData()); // then a TLS record
        QVERIFY(!wire.contains("USER"));
        QVERIFY(!wire.contains("PASS"));
        const QStringList logins = testbed_->LogText().split(u'\n').filter(QStringLiteral("Login: user=<test>"));
        QVERIFY(!logins.isEmpty());
        QVERIFY2(logins.last().contains(QLatin1String(", TLS")), qPrintable(logins.last()));
    }

    // A certificate that cannot be accepted: the error event with our number, never TlsStarted,
    // and the server sees no login although the program tries one.
    void refusedCertificate_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("words");
        QTest::newRow("self-signed, not trusted")
            << "127.0.0.1" << false << int(SystemWinsock::ErrCertUntrusted) << TrustedCertificatesPath();
        QTest::newRow("trusted, but issued for other hosts than ::1")
            << "[::1]" << true << int(SystemWinsock::ErrCertWrongHost) << "issued for localhost, 127.0.0.1.";
    }
    void refusedCertificate()
    {
        QFETCH(QString, host);
        QFETCH(bool, trusted);
        if (trusted)
            Trust(testbed_->CertPath());
        const int disconnects = LogCount("Disconnected");
        const int logins = LogCount("Login:");
        SystemWinsock socket;
        SocketEvents events(socket);
        AgreeToStls(socket, events, QStringLiteral("pop3+starttls://%1:%2").arg(host).arg(testbed_->Pop3Port()));
        if (QTest::currentTestFailed())
            return;
        connect(&socket, &Winsock::TlsStarted, this, [&] { socket.SendData("USER test\r\nPASS test\r\n"); });
        socket.StartTls();
        QVERIFY(events.WaitFor("error"));
        socket.SendData("USER test\r\nPASS test\r\n"); // failed: nothing goes out
        QCOMPARE(events.log, (QStringList{QStringLiteral("connect"), QStringLiteral("data"), QStringLiteral("data"),
                                          QStringLiteral("error")}));
        QFETCH(int, number);
        QVERIFY2(events.errorNumber == number, qPrintable(events.errorText));
        QFETCH(QString, words);
        QVERIFY2(events.errorText.contains(words), qPrintable(events.errorText));
        QVERIFY(socket.State() != Winsock::Closed);
        socket.Close();
        QVERIFY2(ServerDone(disconnects + 1), qPrintable(testbed_->LogText()));
        QVERIFY2(LogCount("Login:") == logins, qPrintable(testbed_->LogText()));
    }

    // A cancel while the handshake runs: the relay passes the client's hello on to Dovecot and
    // holds its answer back. State is "connecting", as while the connection is made; Close ends
    // it without an event, and the server sees the client go without a login.
    void cancelDuringHandshake()
    {
        Trust(testbed_->CertPath());
        const int disconnects = LogCount("Disconnected");
        const int logins = LogCount("Login:");
        LoopbackRelay relay(testbed_->Pop3Port());
        SystemWinsock socket;
        SocketEvents events(socket);
        AgreeToStls(socket, events, QStringLiteral("pop3+starttls://127.0.0.1:%1").arg(relay.Port()));
        if (QTest::currentTestFailed())
            return;
        relay.holdFromServer = true;
        socket.StartTls();
        QVERIFY(QTest::qWaitFor([&] { return !relay.held.isEmpty(); }, kEventTimeoutMs)); // Dovecot answered the hello
        QCOMPARE(socket.State(), qint16(Winsock::Connecting));
        socket.SendData("USER test\r\n");
        socket.Close();
        QCOMPARE(socket.State(), qint16(Winsock::Closed));
        QVERIFY(QTest::qWaitFor([&] { return relay.ClientGone(); }, kEventTimeoutMs));
        QVERIFY2(ServerDone(disconnects + 1), qPrintable(testbed_->LogText()));
        QCOMPARE(LogCount("Login:"), logins);
        QVERIFY(!relay.fromClient.contains("USER"));
        Drain();
        QCOMPARE(events.log, (QStringList{QStringLiteral("connect"), QStringLiteral("data"), QStringLiteral("data")}));
    }

    // A server (or someone between) that sends more in plain after agreeing to STLS: those bytes
    // never reach the program, whether they are already waiting when StartTls is called (the
    // connection ends at once, before any handshake) or come after it (the handshake fails).
    void plainBytesAfterTheAgreement_data()
    {
        QTest::addColumn<bool>("beforeStartTls");
        QTest::newRow("waiting at StartTls") << true;
        QTest::newRow("arriving in the handshake") << false;
    }
    void plainBytesAfterTheAgreement()
    {
        QFETCH(bool, beforeStartTls);
        ScriptedServer server({"S: +OK ready", "C: STLS", "S: " + kAgreement, "pause", "S: +OK injected"});
        SystemWinsock socket;
        SocketEvents events(socket, SocketEvents::LogArrivals);
        QByteArray taken;
        bool agreed = false;
        events.onData = [&] {
            if (agreed)
                return; // what comes after the agreement is left to the socket
            taken += socket.GetData();
            if (!taken.endsWith(kAgreement + "\r\n"))
                return;
            agreed = true;
            if (!beforeStartTls)
                socket.StartTls(); // as the check does, in the handler of the agreement
            server.Resume();
        };
        socket.SetRemoteHost(QStringLiteral("pop3+starttls://") + server.HostText());
        socket.Connect();
        QVERIFY2(events.WaitFor("data"), qPrintable(server.Where()));
        QCOMPARE(taken, QByteArray("+OK ready\r\n"));
        socket.SendData("STLS\r\n");
        QVERIFY2(events.WaitFor("data", beforeStartTls ? 3 : 2), qPrintable(server.Where()));
        if (beforeStartTls) {
            QCOMPARE(taken, "+OK ready\r\n" + kAgreement + "\r\n");
            socket.StartTls(); // while "+OK injected" waits untaken
        }
        QVERIFY(events.WaitFor("error"));
        QCOMPARE(events.errorNumber, qint16(SystemWinsock::ErrTls));
        QVERIFY2(events.errorText.contains(QLatin1String("STLS")), qPrintable(events.errorText));
        QVERIFY2(!events.errorText.contains(QLatin1String("995")), qPrintable(events.errorText));
        if (beforeStartTls)
            QVERIFY2(events.errorText.contains(QLatin1String("more in plain")), qPrintable(events.errorText));
        QCOMPARE(socket.GetData(), QByteArray());
        QCOMPARE(taken, "+OK ready\r\n" + kAgreement + "\r\n");
        QVERIFY(socket.State() != Winsock::Closed);
        socket.Close();
        Drain();
        QVERIFY2(!events.log.contains(QStringLiteral("tls")), qPrintable(events.log.join(u' ')));
        QCOMPARE(events.log.count(QStringLiteral("error")), 1);
        QVERIFY2(server.Finished(), qPrintable(server.Where()));
        const QByteArray afterStls = server.Received().mid(6);
        if (beforeStartTls)
            QCOMPARE(afterStls, QByteArray()); // not even a TLS hello
        else
            QVERIFY2(afterStls.startsWith("\x16\x03"), afterStls.toHex().constData());
    }

    // Before TLS, the connection carries the request for it and a quit, nothing else: a user name
    // or a password handed to it ends the connection instead of going out in plain.
    void onlyStlsAndQuitInPlain_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("sent");
        QTest::newRow("user name") << QByteArray("USER test\r\n") << false;
        QTest::newRow("password") << QByteArray("pass secret\r\n") << false;
        QTest::newRow("STLS with a login after it") << QByteArray("STLS\r\nUSER test\r\n") << false;
        QTest::newRow("STLS without its line end") << QByteArray("STLS") << false;
        QTest::newRow("STLS") << QByteArray("STLS\r\n") << true;
        QTest::newRow("stls in small letters") << QByteArray("stls\r\n") << true;
        QTest::newRow("quit of a cancel") << QByteArray("quit\r\n") << true;
    }
    void onlyStlsAndQuitInPlain()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, sent);
        ScriptedServer server({"S: +OK ready"});
        SystemWinsock socket;
        SocketEvents events(socket);
        socket.SetRemoteHost(QStringLiteral("pop3+starttls://") + server.HostText());
        socket.Connect();
        QCOMPARE(events.Reply(), QByteArray("+OK ready\r\n"));
        socket.SendData(data);
        QCOMPARE(events.log, (QStringList{QStringLiteral("connect"), QStringLiteral("data")})); // not inside the call
        if (sent) {
            QTRY_COMPARE_WITH_TIMEOUT(server.Received(), data, kEventTimeoutMs);
            QCOMPARE(socket.State(), qint16(Winsock::Connected));
            return;
        }
        QVERIFY(events.WaitFor("error"));
        QCOMPARE(events.errorNumber, qint16(SystemWinsock::ErrTls));
        QVERIFY2(events.errorText.contains(QLatin1String("nothing but STLS")), qPrintable(events.errorText));
        QVERIFY(socket.State() != Winsock::Closed);
        QVERIFY(QTest::qWaitFor([&] { return server.ClientClosed(); }, kEventTimeoutMs));
        QCOMPARE(server.Received(), QByteArray());
    }

    // The server hangs up in the middle of the handshake: its close, as in plain, and no error
    // (TLS refused nothing); nothing of the session is handed out.
    void serverGoneInTheHandshake()
    {
        ScriptedServer server({"S: +OK ready", "C: STLS", "S: " + kAgreement, "pause", "close"});
        SystemWinsock socket;
        SocketEvents events(socket);
        events.onData = [&] {
            if (events.received.endsWith(kAgreement + "\r\n")) {
                socket.StartTls();
                server.Resume();
            }
        };
        socket.SetRemoteHost(QStringLiteral("pop3+starttls://") + server.HostText());
        socket.Connect();
        QVERIFY(events.WaitFor("connect"));
        socket.SendData("STLS\r\n");
        QVERIFY2(events.WaitFor("close"), qPrintable(server.Where()));
        QCOMPARE(socket.State(), qint16(Winsock::Closing));
        Drain();
        QCOMPARE(events.log, (QStringList{QStringLiteral("connect"), QStringLiteral("data"), QStringLiteral("data"),
                                          QStringLiteral("close")}));
    }

    // StartTls where it does not belong changes nothing: a plain connection stays plain and
    // usable, a connection not made yet goes on being made, a closed socket stays closed.
    void startTlsWhereItDoesNotBelong()
    {
        ScriptedServer server({"S: +OK ready", "C: NOOP", "S: +OK still plain"});
        SystemWinsock socket;
        SocketEvents events(socket);
        socket.StartTls(); // closed
        QCOMPARE(socket.State(), qint16(Winsock::Closed));
        socket.SetRemoteHost(QStringLiteral("pop3://") + server.HostText());
        QVERIFY(!socket.WantsStartTls());
        socket.Connect();
        socket.StartTls(); // not connected yet
        QVERIFY(events.WaitFor("connect"));
        socket.StartTls(); // plain POP3 was asked for
        QCOMPARE(socket.State(), qint16(Winsock::Connected));
        QCOMPARE(events.Reply(), QByteArray("+OK ready\r\n"));
        socket.SendData("NOOP\r\n");
        QCOMPARE(events.Reply(), QByteArray("+OK still plain\r\n"));
        QVERIFY2(server.Finished(), qPrintable(server.Where()));
        socket.Close();
        Drain();
        QCOMPARE(events.log, (QStringList{QStringLiteral("connect"), QStringLiteral("data"), QStringLiteral("data")}));

        // On a STLS connection before its connect event: nothing either.
        ScriptedServer stls({"S: +OK ready"});
        SystemWinsock early;
        SocketEvents more(early);
        early.SetRemoteHost(QStringLiteral("pop3+starttls://") + stls.HostText());
        early.Connect();
        early.StartTls();
        QVERIFY(more.WaitFor("connect"));
        QCOMPARE(more.Reply(), QByteArray("+OK ready\r\n"));
        QCOMPARE(early.State(), qint16(Winsock::Connected));
        Drain();
        QCOMPARE(stls.Received(), QByteArray()); // no TLS hello went out
    }
};

QTEST_GUILESS_MAIN(Pop3StartTls)
#include "pop3_starttls.moc"

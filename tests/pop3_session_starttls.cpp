// Whole checks over "pop3+starttls://" through the real socket component: against a private
// Dovecot (reached through a relay on loopback that records the wire), a good check with the
// server's certificate trusted, one not trusted, a cancel while the handshake runs; against
// scripted servers, the refusals before TLS (the greeting, STLS itself, more said in plain after
// the agreement) and a handshake that never ends, which the connection's countdown gives up. In
// plain the program says nothing but STLS (and the quit after a refused greeting).
#include "common/ConfigPaths.h"
#include "platform/net/SystemWinsock.h"
#include "support/LoopbackRelay.h"
#include "support/ScriptedServer.h"
#include "support/SessionRig.h"
#include "support/Testbed.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

constexpr int kWaitMs = 20000;

const QString kStlsRefused = QStringLiteral(
    "The server refused to secure the connection (STLS), so Quenby sent nothing more and did not log in.");
const QString kMoreInPlain = QStringLiteral(
    "The server sent more than its agreement to STLS before the connection was secured, so Quenby ended "
    "the connection without logging in.");
const QString kTlsFailedStart = QStringLiteral("The connection could not be secured (STLS), so Quenby did not log in:");

struct StlsCheck {
    SystemWinsock socket;
    SessionRig rig{socket};
    QList<bool> countdownAtStatus; // whether Timer2 ran at each status line, in order
    QStringList statuses;

    explicit StlsCheck(const QString &server, const QString &name = QStringLiteral("alice"),
                       const QString &password = QStringLiteral("s3cret"))
    {
        rig.Fill(server, name, password);
        QObject::connect(&rig.check, &CheckSession::ShowStatus, [this](const QString &text) {
            statuses << text;
            countdownAtStatus << rig.check.Timer2().isActive();
        });
    }
    CheckSession *operator->() { return &rig.check; }
    bool Ended() { return QTest::qWaitFor([this] { return socket.State() == Winsock::Closed; }, kWaitMs); }
};

} // namespace

class Pop3SessionStartTls : public QObject {
    Q_OBJECT

    QTemporaryDir config_;
    std::unique_ptr<Testbed> testbed_;

    void Trust() { QVERIFY(QFile::copy(testbed_->CertPath(), TrustedCertificatesPath())); }
    int LogCount(const char *what) const { return int(testbed_->LogText().count(QLatin1String(what))); }
    bool ServerDone(int disconnects) const
    {
        return QTest::qWaitFor([&] { return LogCount("Disconnected") >= disconnects; }, kWaitMs);
    }
    static QString Via(const LoopbackRelay &relay)
    {
        return QStringLiteral("pop3+starttls://127.0.0.1:") + QString::number(relay.Port());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(config_.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_.path()));
        QVERIFY(QDir().mkpath(ConfigFolder()));
        testbed_ = std::make_unique<Testbed>();
        QVERIFY2(testbed_->Ok(), qPrintable(testbed_->Error()));
        QVERIFY(testbed_->AddUser(QStringLiteral("alice"), QStringLiteral("s3cret")));
    }
    void cleanupTestCase() { testbed_.reset(); }
    void cleanup() { QFile::remove(TrustedCertificatesPath()); }

    // The usual dialogue, secured: the greeting judged, STLS, the handshake, then USER, pass,
    // stat and quit over TLS. The countdown runs until TLS is up; on the wire in plain there is
    // STLS and then only TLS records.
    void goodCheck()
    {
        Trust();
        QVERIFY(testbed_->FillMailbox(QStringLiteral("alice"), 3));
        LoopbackRelay relay(testbed_->Pop3Port());
        StlsCheck check(Via(relay));
        check.rig.StartCheck();
        QVERIFY(check.Ended());
        QVERIFY2(check.rig.boxes.boxes.isEmpty(), qPrintable(check.rig.boxes.Texts().join(u'|')));
        QCOMPARE(check.rig.State(), QStringLiteral("disconnect"));
        QCOMPARE(check.statuses, (QStringList{"Waiting for Connection", "Connected", "STLS\r\n", "Starting TLS",
                                              "USER alice\r\n", "pass ******", "stat\r\n"}));
        QCOMPARE(check.rig.status, QStringLiteral(" 3 New Message(s),  3 Total."));
        // The countdown (started just after the first line) covers the connection, the greeting,
        // STLS and the handshake, and no more.
        QCOMPARE(check.countdownAtStatus, (QList<bool>{false, true, true, true, false, false, false}));
        QVERIFY(!check->Timer2().isActive());
        QCOMPARE(check.rig.results, (QList<SessionRig::Counted>{{3, 0}}));

        const QByteArray wire = relay.fromClient;
        QVERIFY2(wire.startsWith("STLS\r\n\x16\x03"), wire.left(16).toHex().constData());
        for (const char *word : {"USER", "alice", "pass", "s3cret", "stat", "quit"})
            QVERIFY2(!wire.contains(word), word);
        const QStringList logins = testbed_->LogText().split(u'\n').filter(QStringLiteral("Login: user=<alice>"));
        QVERIFY(!logins.isEmpty());
        QVERIFY2(logins.last().contains(QLatin1String(", TLS")), qPrintable(logins.last()));
    }

    // A certificate that is not trusted: a box of our own with the socket's reason, no login, and
    // nothing after STLS in plain.
    void untrustedCertificate()
    {
        const int logins = LogCount("Login:");
        const int disconnects = LogCount("Disconnected");
        LoopbackRelay relay(testbed_->Pop3Port());
        StlsCheck check(Via(relay));
        check.rig.StartCheck();
        QVERIFY(check.Ended());
        QCOMPARE(check.rig.boxes.boxes.size(), 1);
        const QString box = check.rig.boxes.boxes.first().text;
        QVERIFY2(box.startsWith(kTlsFailedStart + QStringLiteral("\r\n")), qPrintable(box));
        QVERIFY2(box.contains(TrustedCertificatesPath()), qPrintable(box)); // how to trust it
        QCOMPARE(check.rig.boxes.boxes.first().title, QStringLiteral("Quenby"));
        QCOMPARE(check.rig.status, QStringLiteral("TLS Failed"));
        QCOMPARE(check.rig.State(), QStringLiteral("disconnect"));
        QVERIFY(!check->Timer2().isActive());
        QVERIFY(check.rig.results.isEmpty());
        QVERIFY2(ServerDone(disconnects + 1), qPrintable(testbed_->LogText()));
        QCOMPARE(LogCount("Login:"), logins);
        QVERIFY(relay.fromClient.startsWith("STLS\r\n\x16\x03"));
        QVERIFY(!relay.fromClient.contains("USER"));
    }

    // A cancel while the handshake runs (Dovecot's answer held back by the relay): the socket is
    // still connecting, so the cancel closes it as while the connection is made. No login.
    void cancelDuringHandshake()
    {
        Trust();
        const int logins = LogCount("Login:");
        const int disconnects = LogCount("Disconnected");
        LoopbackRelay relay(testbed_->Pop3Port());
        StlsCheck check(Via(relay));
        QObject::connect(&check.rig.check, &CheckSession::ShowStatus, [&](const QString &text) {
            if (text == QLatin1String("Starting TLS"))
                relay.holdFromServer = true;
        });
        check.rig.StartCheck();
        QVERIFY(QTest::qWaitFor([&] { return !relay.held.isEmpty(); }, kWaitMs)); // Dovecot answered the hello
        QCOMPARE(check.socket.State(), qint16(Winsock::Connecting));
        QVERIFY(check->Timer2().isActive());
        check->Butn_Cancel_Click();
        QCOMPARE(check.socket.State(), qint16(Winsock::Closed));
        QCOMPARE(check.rig.status, QStringLiteral("Connection Canceled"));
        QCOMPARE(check.rig.State(), QStringLiteral("disconnect"));
        QVERIFY(!check->Timer2().isActive());
        QVERIFY(QTest::qWaitFor([&] { return relay.ClientGone(); }, kWaitMs));
        QVERIFY2(ServerDone(disconnects + 1), qPrintable(testbed_->LogText()));
        QCOMPARE(LogCount("Login:"), logins);
        QVERIFY(!relay.fromClient.contains("USER"));
        QVERIFY(!relay.fromClient.contains("quit"));
        QTest::qWait(100);
        QVERIFY(check.rig.boxes.boxes.isEmpty());
    }

    // What ends a check before TLS, against a scripted server that records every byte it got. A
    // refused greeting is refused as on a plain connection (its box, then quit, which may go out in plain);
    // a refused STLS, and more bytes in plain after the agreement (in the same arrival, a whole
    // line or a piece of one), end the check with our box and nothing else sent.
    void endsBeforeTls_data()
    {
        QTest::addColumn<QByteArrayList>("script");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QByteArray>("received");
        QTest::newRow("greeting refused") << QByteArrayList{"S: -ERR go away"} << "Couldn't Connect"
                                          << "Couldn't Connect" << QByteArray("quit\r\n");
        QTest::newRow("STLS refused") << QByteArrayList{"S: +OK ready", "C: STLS", "S: -ERR not now"} << kStlsRefused
                                      << "STLS Refused" << QByteArray("STLS\r\n");
        QTest::newRow("STLS answered otherwise") << QByteArrayList{"S: +OK ready", "C: STLS", "S: what?"}
                                                 << kStlsRefused << "STLS Refused" << QByteArray("STLS\r\n");
        QTest::newRow("a second line with the agreement")
            << QByteArrayList{"S: +OK ready", "C: STLS", "S| +OK go ahead\r\n+OK injected\r\n"} << kMoreInPlain
            << "STLS Refused" << QByteArray("STLS\r\n");
        QTest::newRow("a piece of a line with the agreement, its end after it")
            << QByteArrayList{"S: +OK ready", "C: STLS", "S| +OK go ahead\r\nUS", "S: ER x"} << kMoreInPlain
            << "STLS Refused" << QByteArray("STLS\r\n");
        QTest::newRow("an agreement without an end")
            << QByteArrayList{"S: +OK ready", "C: STLS", "S| +OK " + QByteArray(70000, 'x') + "\r\n"} << kMoreInPlain
            << "STLS Refused" << QByteArray("STLS\r\n");
    }
    void endsBeforeTls()
    {
        QFETCH(QByteArrayList, script);
        ScriptedServer server(script);
        StlsCheck check(QStringLiteral("pop3+starttls://") + server.HostText());
        check.rig.StartCheck();
        QVERIFY(QTest::qWaitFor([&] { return !check.rig.boxes.boxes.isEmpty(); }, kWaitMs));
        QVERIFY2(server.Finished(), qPrintable(server.Where() + server.Failure()));
        QFETCH(QString, box);
        QCOMPARE(check.rig.boxes.Texts(), QStringList{box});
        QFETCH(QString, status);
        QCOMPARE(check.rig.status, status);
        QCOMPARE(check.rig.State(), QStringLiteral("disconnect"));
        QVERIFY(!check->Timer2().isActive());
        QFETCH(QByteArray, received);
        if (received == "quit\r\n") {
            // A refusal leaves the close to the server; the quit limit ends it here.
            QTRY_COMPARE_WITH_TIMEOUT(server.Received(), received, kWaitMs);
            check->QuitTimer_Timer();
        }
        QVERIFY(check.Ended());
        QVERIFY(QTest::qWaitFor([&] { return server.ClientClosed(); }, kWaitMs));
        QCOMPARE(server.Received(), received);
        QVERIFY(check.rig.results.isEmpty());
        QCOMPARE(check.rig.boxes.boxes.size(), 1);
    }

    // A server that agrees and then never answers the handshake: the check is still connecting,
    // and the countdown that began at the start gives it up with its usual words.
    void handshakeThatNeverEnds()
    {
        ScriptedServer server({"S: +OK ready", "C: STLS", "S: +OK go ahead"});
        StlsCheck check(QStringLiteral("pop3+starttls://") + server.HostText());
        check.rig.StartCheck();
        QVERIFY(QTest::qWaitFor([&] { return server.Received().size() > 6; }, kWaitMs)); // the TLS hello
        QVERIFY2(server.Finished(), qPrintable(server.Where() + server.Failure()));
        QCOMPARE(check.rig.status, QStringLiteral("Starting TLS"));
        QCOMPARE(check.socket.State(), qint16(Winsock::Connecting));
        QVERIFY(check->Timer2().isActive());
        while (check->Timer2().isActive() && check->SecondsLeft() > -5)
            check->Timer2_Timer();
        QCOMPARE(check.rig.status, QStringLiteral("Connect Failed!"));
        QCOMPARE(check.rig.reply, QStringLiteral("Connection to \"%1\" timed out.").arg(check.rig.account.server));
        QCOMPARE(check.socket.State(), qint16(Winsock::Closed));
        QCOMPARE(check.rig.State(), QStringLiteral("disconnect"));
        QVERIFY(!check->ReplyTimer().isActive());
        QVERIFY(check.rig.boxes.boxes.isEmpty());
        const QByteArray wire = server.Received();
        QVERIFY2(wire.startsWith("STLS\r\n\x16\x03"), wire.left(16).toHex().constData());
        QVERIFY(QTest::qWaitFor([&] { return server.ClientClosed(); }, kWaitMs));
    }
};

QTEST_GUILESS_MAIN(Pop3SessionStartTls)
#include "pop3_session_starttls.moc"

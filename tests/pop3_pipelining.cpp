// The choice Pipelining against a real server (a private Dovecot on loopback, which announces
// PIPELINING): the capability list first, then USER, PASS and STAT in one write, seen on the wire
// through a relay; the same over "pop3+starttls://", where the list is asked for only once TLS is
// up; and a refused password in a pipelined login.
#include "common/ConfigPaths.h"
#include "platform/net/SystemWinsock.h"
#include "support/LoopbackRelay.h"
#include "support/SessionRig.h"
#include "support/Testbed.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

constexpr int kWaitMs = 20000;

struct Check {
    SystemWinsock socket;
    SessionRig rig{socket};
    QStringList statuses;

    Check(const QString &server, const QString &password = QStringLiteral("s3cret"))
    {
        rig.Fill(server, QStringLiteral("alice"), password);
        Choices choices;
        choices.pipelining = true;
        rig.check.SetChoices(choices);
        QObject::connect(&rig.check, &CheckSession::ShowStatus, [this](const QString &text) { statuses << text; });
    }
    CheckSession *operator->() { return &rig.check; }
    bool Run()
    {
        rig.StartCheck();
        return QTest::qWaitFor([this] { return socket.State() == Winsock::Closed; }, kWaitMs) &&
               rig.State() == QLatin1String("disconnect");
    }
};

} // namespace

class Pop3Pipelining : public QObject {
    Q_OBJECT

    QTemporaryDir config_;
    std::unique_ptr<Testbed> testbed_;

    QString Plain(quint16 port) const { return QStringLiteral("127.0.0.1:") + QString::number(port); }

private slots:
    void initTestCase()
    {
        QVERIFY(config_.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_.path()));
        QVERIFY(QDir().mkpath(ConfigFolder()));
        testbed_ = std::make_unique<Testbed>();
        QVERIFY2(testbed_->Ok(), qPrintable(testbed_->Error()));
        QVERIFY(testbed_->AddUser(QStringLiteral("alice"), QStringLiteral("s3cret")));
        QVERIFY(testbed_->FillMailbox(QStringLiteral("alice"), 4));
    }
    void cleanupTestCase() { testbed_.reset(); }

    void loginInOneWrite()
    {
        LoopbackRelay relay(testbed_->Pop3Port());
        Check check(Plain(relay.Port()));
        QVERIFY(check.Run());
        QVERIFY2(check.rig.boxes.boxes.isEmpty(), qPrintable(check.rig.boxes.Texts().join(u'|')));
        QCOMPARE(check.rig.status, QStringLiteral(" 4 New Message(s),  4 Total."));
        QCOMPARE(relay.clientReads, (QByteArrayList{"CAPA\r\n", "USER alice\r\npass s3cret\r\nstat\r\n", "quit\r\n"}));
        QVERIFY(check->KnownToPipeline(check.rig.account));
        QCOMPARE(check.statuses.mid(2), (QStringList{"CAPA\r\n", "USER alice\r\n", "pass ******", "stat\r\n"}));

        // The next check of the account asks no more and counts as before.
        QVERIFY(testbed_->AddMessages(QStringLiteral("alice"), 2));
        relay.clientReads.clear();
        QVERIFY(check.Run());
        QVERIFY(check.rig.boxes.boxes.isEmpty());
        QCOMPARE(check.rig.status, QStringLiteral(" 2 New Message(s),  6 Total."));
        QCOMPARE(relay.clientReads, (QByteArrayList{"USER alice\r\npass s3cret\r\nstat\r\n", "quit\r\n"}));
    }

    // On "pop3+starttls://" nothing but STLS goes in plain: the list is asked for over TLS, and
    // the login goes in one write there.
    void afterStartTls()
    {
        QVERIFY(QFile::copy(testbed_->CertPath(), TrustedCertificatesPath()));
        LoopbackRelay relay(testbed_->Pop3Port());
        Check check(QStringLiteral("pop3+starttls://127.0.0.1:") + QString::number(relay.Port()));
        QVERIFY(check.Run());
        QFile::remove(TrustedCertificatesPath());
        QVERIFY2(check.rig.boxes.boxes.isEmpty(), qPrintable(check.rig.boxes.Texts().join(u'|')));
        QCOMPARE(check.statuses.mid(2), (QStringList{"STLS\r\n", "Starting TLS", "CAPA\r\n", "USER alice\r\n",
                                                     "pass ******", "stat\r\n"}));
        QVERIFY(check->KnownToPipeline(check.rig.account));
        QVERIFY(relay.fromClient.startsWith("STLS\r\n\x16\x03"));
        for (const char *word : {"CAPA", "USER", "s3cret"})
            QVERIFY2(!relay.fromClient.contains(word), word);
    }

    // The refused password is judged as the design judges it; the STAT refused after it is not
    // judged (one box), and quit follows.
    void refusedPasswordPipelined()
    {
        LoopbackRelay relay(testbed_->Pop3Port());
        Check check(Plain(relay.Port()), QStringLiteral("wrong"));
        QVERIFY(check.Run());
        QCOMPARE(check.rig.boxes.Texts(), QStringList{QStringLiteral("Bad Password for alice")});
        QCOMPARE(check.rig.status, QStringLiteral("Bad Password for alice"));
        QCOMPARE(relay.clientReads.mid(0, 2), (QByteArrayList{"CAPA\r\n", "USER alice\r\npass wrong\r\nstat\r\n"}));
        QVERIFY(relay.fromClient.endsWith("quit\r\n"));
        QVERIFY(check.rig.results.isEmpty());
    }
};

QTEST_MAIN(Pop3Pipelining)
#include "pop3_pipelining.moc"

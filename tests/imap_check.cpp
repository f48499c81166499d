// Whole IMAP checks against a real IMAP server (the testbed's Dovecot on loopback) through the
// seam the window uses and the real socket component: the three forms of the server text, the
// counts as they grow, passwords that need escapes or a literal, a wrong password, and a
// certificate nobody trusts (no login reaches the server).
#include "support/MailRig.h"
#include "support/Testbed.h"
#include "support/TrustedCertificateFile.h"

#include <QTest>

#include <memory>

namespace {

constexpr int kWaitMs = 20000; // covers Dovecot's delay after a failed login

#define RUN_CHECK(rig)                                                                                       \
    do {                                                                                                     \
        (rig).StartCheck();                                                                                  \
        QCOMPARE((rig).State(), QStringLiteral("wait_connect"));                                            \
        QTRY_VERIFY_WITH_TIMEOUT((rig).check.Idle(), kWaitMs);                                               \
    } while (false)

} // namespace

class ImapCheckTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Testbed> testbed_;
    TrustedCertificateFile trusted_;

    QString Server(const char *scheme, quint16 port) const
    {
        return QStringLiteral("%1://127.0.0.1:%2").arg(QLatin1String(scheme)).arg(port);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(trusted_.Ready());
        testbed_ = std::make_unique<Testbed>();
        QVERIFY2(testbed_->Ok(), qPrintable(testbed_->Error()));
        if (testbed_->ImapPort() == 0)
            QSKIP("dovecot-imapd is not installed: the testbed serves no IMAP");
        QVERIFY(testbed_->AddUser(QStringLiteral("alice"), QStringLiteral("s3cret")));
        QVERIFY(testbed_->AddUser(QStringLiteral("quoter"), QStringLiteral("a\"b\\c d")));
        QVERIFY(testbed_->AddUser(QStringLiteral("umlaut"), QStringLiteral("pässwörd")));
    }
    void cleanupTestCase() { testbed_.reset(); }
    void cleanup() { trusted_.Forget(); }

    // Each form counts the same mailbox as it grows; over TLS the server's own certificate is
    // trusted through the user's file. The reply line is emptied by the server's close.
    void countsInEachForm_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::newRow("imap://") << "imap";
        QTest::newRow("imaps://") << "imaps";
        QTest::newRow("imap+starttls://") << "imap+starttls";
    }
    void countsInEachForm()
    {
        QFETCH(QString, scheme);
        trusted_.Trust(testbed_->CertPath());
        const quint16 port = scheme == QLatin1String("imaps") ? testbed_->ImapsPort() : testbed_->ImapPort();
        QVERIFY(testbed_->FillMailbox(QStringLiteral("alice"), 0));
        MailRig rig(Server(qPrintable(scheme), port), QStringLiteral("alice"), QStringLiteral("s3cret"));
        rig.check.SetPushAllowed(false); // each count from a check of its own
        RUN_CHECK(rig);
        QVERIFY2(rig.boxes.boxes.isEmpty(), qPrintable(rig.boxes.Texts().join(u'|')));
        QCOMPARE(rig.status, QStringLiteral(" 0 New Message(s),  0 Total."));
        QCOMPARE(rig.reply, QString());

        QVERIFY(testbed_->FillMailbox(QStringLiteral("alice"), 5));
        RUN_CHECK(rig);
        QCOMPARE(rig.status, QStringLiteral(" 5 New Message(s),  5 Total."));
        QVERIFY(testbed_->AddMessages(QStringLiteral("alice"), 2));
        RUN_CHECK(rig);
        QCOMPARE(rig.status, QStringLiteral(" 2 New Message(s),  7 Total."));
        QCOMPARE(rig.results, (QList<MailRig::Counted>{{0, 0}, {5, 0}, {7, 5}}));
        QCOMPARE(rig.remembered.size(), 3);
        QCOMPARE(rig.remembered.last().second, 7);
        QCOMPARE(rig.check.LastCount(), 7);
        QVERIFY(rig.boxes.boxes.isEmpty());
        // The login went over TLS where asked: the server says so in its log.
        const QStringList logins = testbed_->LogText().split(u'\n').filter(QStringLiteral("imap-login: Info: Login: user=<alice>"));
        QVERIFY(!logins.isEmpty());
        QCOMPARE(logins.last().contains(QLatin1String(", TLS")), scheme != QLatin1String("imap"));
        // Never the password on the reply line.
        for (const QString &entry : rig.log)
            QVERIFY2(!entry.contains(QLatin1String("s3cret")), qPrintable(entry));
    }

    // A password with a quotation mark, a backslash and a blank goes quoted with escapes; one
    // with letters beyond ASCII as a literal.
    void passwordsThatNeedCare_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::newRow("escapes") << "quoter" << "a\"b\\c d";
        QTest::newRow("literal") << "umlaut" << "pässwörd";
    }
    void passwordsThatNeedCare()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QVERIFY(testbed_->FillMailbox(user, 4));
        MailRig rig(Server("imap", testbed_->ImapPort()), user, password);
        RUN_CHECK(rig);
        QVERIFY2(rig.boxes.boxes.isEmpty(), qPrintable(rig.boxes.Texts().join(u'|')));
        QCOMPARE(rig.status, QStringLiteral(" 4 New Message(s),  4 Total."));
    }

    // A certificate nobody trusts: the socket's box, and the server never sees a login.
    void untrustedCertificate_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::newRow("imaps://") << "imaps";
        QTest::newRow("imap+starttls://") << "imap+starttls";
    }
    void untrustedCertificate()
    {
        QFETCH(QString, scheme);
        const quint16 port = scheme == QLatin1String("imaps") ? testbed_->ImapsPort() : testbed_->ImapPort();
        const int logins = testbed_->LogCount(QStringLiteral("imap-login: Info: Login: user="));
        MailRig rig(Server(qPrintable(scheme), port), QStringLiteral("alice"), QStringLiteral("s3cret"));
        RUN_CHECK(rig);
        QCOMPARE(rig.boxes.boxes.size(), 1);
        QVERIFY2(rig.boxes.Texts().first().contains(QLatin1String("self-signed")), qPrintable(rig.boxes.Texts().first()));
        QVERIFY(rig.results.isEmpty());
        QTest::qWait(300);
        QCOMPARE(testbed_->LogCount(QStringLiteral("imap-login: Info: Login: user=")), logins);
        for (const QString &entry : rig.log)
            QVERIFY2(!entry.startsWith(QLatin1String("status LOGIN")), qPrintable(entry));
    }

    // Failed logins last: Dovecot holds the next login from this address for a while.
    void wrongPassword()
    {
        MailRig rig(Server("imap", testbed_->ImapPort()), QStringLiteral("alice"), QStringLiteral("wrong"));
        rig.check.SetLastCount(7);
        RUN_CHECK(rig);
        QCOMPARE(rig.boxes.Texts(), QStringList{QStringLiteral("Bad Password for alice")});
        QCOMPARE(rig.status, QStringLiteral("Bad Password for alice"));
        QCOMPARE(rig.check.LastCount(), 7);
        QVERIFY(rig.results.isEmpty());
        QVERIFY(rig.remembered.isEmpty());
    }
};

QTEST_MAIN(ImapCheckTest)
#include "imap_check.moc"

// Whole checks against a real POP3 server (a private Dovecot on loopback) through the real
// socket component: the counts, an unknown user, IPv6 loopback and a wrong password.
#include "platform/QtWinsock.h"
#include "support/SessionRig.h"
#include "support/Testbed.h"

#include <QTest>

#include <memory>

namespace {

constexpr int kWaitMs = 20000; // covers Dovecot's delay after a failed login

struct RealCheck {
    QtWinsock socket;
    SessionRig rig{socket};
    int results = 0;
    int remembered = 0;

    RealCheck(const QString &server, const QString &name, const QString &password)
    {
        rig.Fill(server, name, password);
        rig->ShowCheckResult = [this] { ++results; };
        rig->RememberAccount = [this] { ++remembered; };
    }
    CheckSession *operator->() { return rig.session.get(); }
};

#define RUN_CHECK(check)                                                                                     \
    do {                                                                                                     \
        (check)->StartCheck();                                                                               \
        QCOMPARE((check)->SessionState, QStringLiteral("wait_connect"));                                    \
        QTRY_COMPARE_WITH_TIMEOUT((check).socket.State(), qint16(Winsock::Closed), kWaitMs);                \
        QCOMPARE((check)->SessionState, QStringLiteral("disconnect"));                                      \
    } while (false)

} // namespace

class Pop3Check : public QObject {
    Q_OBJECT

    std::unique_ptr<Testbed> testbed_;

    QString Plain() const { return QStringLiteral("127.0.0.1:") + QString::number(testbed_->Pop3Port()); }

private slots:
    void initTestCase()
    {
        testbed_ = std::make_unique<Testbed>();
        QVERIFY2(testbed_->Ok(), qPrintable(testbed_->Error()));
        QVERIFY(testbed_->AddUser(QStringLiteral("alice"), QStringLiteral("s3cret")));
        QVERIFY(testbed_->AddUser(QStringLiteral("carol"), QStringLiteral("c4rol")));
    }

    void cleanupTestCase() { testbed_.reset(); }

    void countsGrowBetweenChecks()
    {
        QVERIFY(testbed_->FillMailbox(QStringLiteral("alice"), 0));
        RealCheck check(Plain(), QStringLiteral("alice"), QStringLiteral("s3cret"));
        RUN_CHECK(check);
        QVERIFY2(check.rig.boxes.boxes.isEmpty(), qPrintable(check.rig.boxes.Texts().join(u'|')));
        QCOMPARE(check.rig.Txt_lastStatus.text(), QStringLiteral(" 0 New Message(s),  0 Total."));
        QCOMPARE(check.rig.Txt_LastCheck.text(), QStringLiteral("12:34:56"));
        QCOMPARE(check.rig.txt_winsock.text(), QString());

        QVERIFY(testbed_->FillMailbox(QStringLiteral("alice"), 5));
        RUN_CHECK(check);
        QCOMPARE(check.rig.Txt_lastStatus.text(), QStringLiteral(" 5 New Message(s),  5 Total."));

        QVERIFY(testbed_->AddMessages(QStringLiteral("alice"), 2));
        RUN_CHECK(check);
        QCOMPARE(check.rig.Txt_lastStatus.text(), QStringLiteral(" 2 New Message(s),  7 Total."));
        QCOMPARE(check->MsgCount, 7);
        QCOMPARE(check->LastCount, 7);
        QCOMPARE(check.results, 3);
        QCOMPARE(check.remembered, 3);
        QVERIFY(check.rig.boxes.boxes.isEmpty());
    }

    void ipv6Loopback()
    {
        QVERIFY(testbed_->FillMailbox(QStringLiteral("carol"), 3));
        RealCheck check(QStringLiteral("[::1]:") + QString::number(testbed_->Pop3Port()), QStringLiteral("carol"),
                        QStringLiteral("c4rol"));
        RUN_CHECK(check);
        QVERIFY2(check.rig.boxes.boxes.isEmpty(), qPrintable(check.rig.boxes.Texts().join(u'|')));
        QCOMPARE(check.rig.Txt_lastStatus.text(), QStringLiteral(" 3 New Message(s),  3 Total."));
    }

    // The failed logins come last: Dovecot holds the next login from this address for a while.
    void unknownUser()
    {
        RealCheck check(Plain(), QStringLiteral("ghost"), QStringLiteral("boo"));
        RUN_CHECK(check);
        // The server takes any user name and refuses the login at the password.
        QCOMPARE(check.rig.boxes.Texts(), QStringList{QStringLiteral("Bad Password for ghost")});
        QCOMPARE(check.rig.Txt_lastStatus.text(), QStringLiteral("Bad Password for ghost"));
        QCOMPARE(check.results, 0);
        QCOMPARE(check.remembered, 0);
    }

    void wrongPassword()
    {
        RealCheck check(Plain(), QStringLiteral("alice"), QStringLiteral("wrong"));
        check->LastCount = 7;
        RUN_CHECK(check);
        QCOMPARE(check.rig.boxes.Texts(), QStringList{QStringLiteral("Bad Password for alice")});
        QCOMPARE(check.rig.Txt_lastStatus.text(), QStringLiteral("Bad Password for alice"));
        QCOMPARE(check->LastCount, 7);
        QCOMPARE(check.results, 0);
    }
};

QTEST_MAIN(Pop3Check)
#include "pop3_check.moc"

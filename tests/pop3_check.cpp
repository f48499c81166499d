// Whole checks against a real POP3 server (a private Dovecot on loopback) through the real
// socket component: the counts, an unknown user, IPv6 loopback and a wrong password.
#include "platform/net/SystemWinsock.h"
#include "support/SessionRig.h"
#include "support/Testbed.h"

#include <QTest>

#include <memory>

namespace {

constexpr int kWaitMs = 20000; // covers Dovecot's delay after a failed login

// The socket is declared before the rig because the rig is built on a reference to it. Members are
// destroyed in reverse order, so the socket also outlives the rig.
struct RealCheck {
    SystemWinsock socket;
    SessionRig rig{socket};

    RealCheck(const QString &server, const QString &name, const QString &password)
    {
        rig.Fill(server, name, password);
    }
    // Gives a test the session itself, as in check->LastCount(), while check.rig reaches what the
    // rig recorded.
    CheckSession *operator->() { return &rig.check; }
};

// A macro and not a function, because a failed QCOMPARE returns from the function it stands in:
// here that ends the test, while in a helper the test would go on with a check that never
// finished. The first state is compared before QTRY_COMPARE_WITH_TIMEOUT starts to run the event
// loop, which the socket needs to get any further.
#define RUN_CHECK(check)                                                                                     \
    do {                                                                                                     \
        (check).rig.StartCheck();                                                                            \
        QCOMPARE((check).rig.State(), QStringLiteral("wait_connect"));                                      \
        QTRY_COMPARE_WITH_TIMEOUT((check).socket.State(), qint16(Winsock::Closed), kWaitMs);                \
        QCOMPARE((check).rig.State(), QStringLiteral("disconnect"));                                        \
    } while (false)

} // namespace

// The tests share one server and its mailboxes, so a test that depends on a count fills the
// mailbox first. Qt Test runs the slots in the order they are declared.
class Pop3Check : public QObject {
    Q_OBJECT

    std::unique_ptr<Testbed> testbed_;

    QString Plain() const { return QStringLiteral("127.0.0.1:") + QString::number(testbed_->Pop3Port()); }

private slots:
    // A failure here makes Qt Test skip the test functions, so they can use testbed_ without
    // checking it.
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
        QCOMPARE(check.rig.status, QStringLiteral(" 0 New Message(s),  0 Total."));
        QCOMPARE(check.rig.lastCheck, QStringLiteral("12:34:56"));
        QCOMPARE(check.rig.reply, QString());

        // The same session goes on, so the 0 of the first check is what this one compares with: 5
        // - 0 = 5 new.
        QVERIFY(testbed_->FillMailbox(QStringLiteral("alice"), 5));
        RUN_CHECK(check);
        QCOMPARE(check.rig.status, QStringLiteral(" 5 New Message(s),  5 Total."));

        // Added to the five already there: 7 in all, 7 - 5 = 2 new.
        QVERIFY(testbed_->AddMessages(QStringLiteral("alice"), 2));
        RUN_CHECK(check);
        QCOMPARE(check.rig.status, QStringLiteral(" 2 New Message(s),  7 Total."));
        QCOMPARE(check->MsgCount(), 7);
        QCOMPARE(check->LastCount(), 7);
        // Each pair is the total and the count known before that check, so the second number
        // repeats the total of the pair before it.
        QCOMPARE(check.rig.results, (QList<SessionRig::Counted>{{0, 0}, {5, 0}, {7, 5}}));
        const CheckAccount alice{Plain(), QStringLiteral("alice"), QStringLiteral("s3cret")};
        QCOMPARE(check.rig.remembered, (QList<SessionRig::Remembered>{{alice, 0}, {alice, 5}, {alice, 7}}));
        QVERIFY(check.rig.boxes.boxes.isEmpty());
    }

    void ipv6Loopback()
    {
        QVERIFY(testbed_->FillMailbox(QStringLiteral("carol"), 3));
        // The brackets keep the colons of the address apart from the one before the port.
        RealCheck check(QStringLiteral("[::1]:") + QString::number(testbed_->Pop3Port()), QStringLiteral("carol"),
                        QStringLiteral("c4rol"));
        RUN_CHECK(check);
        QVERIFY2(check.rig.boxes.boxes.isEmpty(), qPrintable(check.rig.boxes.Texts().join(u'|')));
        QCOMPARE(check.rig.status, QStringLiteral(" 3 New Message(s),  3 Total."));
    }

    // The failed logins come last: Dovecot holds the next login from this address for a while.
    void unknownUser()
    {
        RealCheck check(Plain(), QStringLiteral("ghost"), QStringLiteral("boo"));
        RUN_CHECK(check);
        // The server takes any user name and refuses the login at the password.
        QCOMPARE(check.rig.boxes.Texts(), QStringList{QStringLiteral("Bad Password for ghost")});
        QCOMPARE(check.rig.status, QStringLiteral("Bad Password for ghost"));
        // A refused login must leave neither a count nor a remembered account behind.
        QVERIFY(check.rig.results.isEmpty());
        QVERIFY(check.rig.remembered.isEmpty());
    }

    void wrongPassword()
    {
        RealCheck check(Plain(), QStringLiteral("alice"), QStringLiteral("wrong"));
        // A known count is set first, so that a failed check that cleared or replaced it would
        // show below.
        check->SetLastCount(7);
        RUN_CHECK(check);
        QCOMPARE(check.rig.boxes.Texts(), QStringList{QStringLiteral("Bad Password for alice")});
        QCOMPARE(check.rig.status, QStringLiteral("Bad Password for alice"));
        QCOMPARE(check->LastCount(), 7);
        QVERIFY(check.rig.results.isEmpty());
    }
};

QTEST_MAIN(Pop3Check)
#include "pop3_check.moc"

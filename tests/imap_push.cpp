// Push against the testbed's Dovecot: after a good check the push connection waits in IDLE; a
// message delivered is a check result at once; a check asks the push instead of logging in; the
// server cutting the connection is survived; Cancel, a change of the account and a password
// refused on the way back end it, the first two with LOGOUT, none with a box.
#include "support/MailRig.h"
#include "support/Testbed.h"
#include "support/WindowFixture.h"

#include <QTest>

#include <memory>

namespace {

constexpr int kWaitMs = 20000;
const QString kWaiting = QStringLiteral("Waiting for new mail");

} // namespace

class ImapPushTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Testbed> testbed_;
    std::unique_ptr<MailRig> rig_;

    QString Server() const { return QStringLiteral("imap://127.0.0.1:%1").arg(testbed_->ImapPort()); }
    int Logins() const { return testbed_->LogCount(QStringLiteral("imap-login: Info: Login: user=<alice>")); }

    // A good check, then push up in IDLE.
    void CheckAndPush(int messages)
    {
        QVERIFY(testbed_->FillMailbox(QStringLiteral("alice"), messages));
        rig_ = std::make_unique<MailRig>(Server(), QStringLiteral("alice"), QStringLiteral("s3cret"));
        rig_->check.Push().SetFirstWait(200);
        rig_->StartCheck();
        QTRY_VERIFY_WITH_TIMEOUT(rig_->results.size() == 1, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(rig_->check.Push().Up(), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(rig_->reply, kWaiting, kWaitMs);
        QVERIFY(rig_->boxes.boxes.isEmpty());
    }

private slots:
    void initTestCase()
    {
        testbed_ = std::make_unique<Testbed>();
        QVERIFY2(testbed_->Ok(), qPrintable(testbed_->Error()));
        if (testbed_->ImapPort() == 0)
            QSKIP("dovecot-imapd is not installed: the testbed serves no IMAP");
        QVERIFY(testbed_->AddUser(QStringLiteral("alice"), QStringLiteral("s3cret")));
    }
    void cleanup() { rig_.reset(); }
    void cleanupTestCase() { testbed_.reset(); }

    // A message delivered into the mailbox is told at once, with the check's own steps; a check
    // meanwhile asks the push connection and logs in no more.
    void deliveredMailIsToldAtOnce()
    {
        CheckAndPush(2);
        QVERIFY(testbed_->AddMessages(QStringLiteral("alice"), 1));
        QTRY_COMPARE_WITH_TIMEOUT(rig_->results.size(), 2, kWaitMs);
        QCOMPARE(rig_->results.last(), (MailRig::Counted{3, 2}));
        QCOMPARE(rig_->status, QStringLiteral(" 1 New Message(s),  3 Total."));
        QCOMPARE(rig_->remembered.last().second, 3);
        QCOMPARE(rig_->check.LastCount(), 3);
        QCOMPARE(rig_->reply, kWaiting);

        const int logins = Logins();
        QVERIFY(testbed_->AddMessages(QStringLiteral("alice"), 2));
        QTRY_COMPARE_WITH_TIMEOUT(rig_->results.size(), 3, kWaitMs);
        rig_->StartCheck(); // asks the push
        QTRY_COMPARE_WITH_TIMEOUT(rig_->results.size(), 4, kWaitMs);
        QCOMPARE(rig_->results.last(), (MailRig::Counted{5, 5}));
        QCOMPARE(rig_->status, QStringLiteral(" 0 New Message(s),  5 Total."));
        QTRY_VERIFY_WITH_TIMEOUT(rig_->check.Push().Up(), kWaitMs);
        QCOMPARE(Logins(), logins);
        QVERIFY(rig_->boxes.boxes.isEmpty());
    }

    // The server cuts the connection: push comes back by itself, and tells what came meanwhile.
    void cutByTheServerAndBack()
    {
        CheckAndPush(1);
        const int logins = Logins();
        QVERIFY(testbed_->Run(QStringLiteral("kick-user.sh"), {QStringLiteral("alice")}));
        QTRY_VERIFY_WITH_TIMEOUT(!rig_->check.Push().Up(), kWaitMs);
        QVERIFY(testbed_->AddMessages(QStringLiteral("alice"), 1));
        QTRY_VERIFY_WITH_TIMEOUT(Logins() == logins + 1 && rig_->check.Push().Up(), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(rig_->results.size(), 2, kWaitMs);
        QCOMPARE(rig_->results.last(), (MailRig::Counted{2, 1}));
        QVERIFY(testbed_->AddMessages(QStringLiteral("alice"), 1));
        QTRY_COMPARE_WITH_TIMEOUT(rig_->results.size(), 3, kWaitMs);
        QVERIFY(rig_->boxes.boxes.isEmpty());
    }

    // In the window: mail told by push is told as a check that found it (the count line, the
    // icon, the tip, the sound); typing another server into the box ends push.
    void inTheWindow()
    {
        QVERIFY(testbed_->FillMailbox(QStringLiteral("alice"), 1));
        WindowFixture t;
        QuenbyMain &w = t.window;
        w.Cmb_Server->setEditText(Server());
        w.Cmb_Name->setEditText(QStringLiteral("alice"));
        w.Txt_Pass->setText(QStringLiteral("s3cret"));
        w.Session().Push().SetFirstWait(200);
        w.StartCheck();
        QTRY_VERIFY_WITH_TIMEOUT(w.Session().Push().Up(), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(w.txt_winsock->text(), kWaiting, kWaitMs);
        QCOMPARE(w.Txt_lastStatus->text(), QStringLiteral(" 1 New Message(s),  1 Total."));
        t.player.calls.clear();
        w.ShowCheckResult(1, 1); // the icons back to "no new mail"
        QCOMPARE(t.tray.traytip(), QStringLiteral("Quenby - No New Mail"));

        QVERIFY(testbed_->AddMessages(QStringLiteral("alice"), 2));
        QTRY_COMPARE_WITH_TIMEOUT(w.Txt_lastStatus->text(), QStringLiteral(" 2 New Message(s),  3 Total."), kWaitMs);
        QCOMPARE(t.tray.traytip(), QStringLiteral("Quenby -  2 new messages."));
        QVERIFY(t.player.Commands().contains(QStringLiteral("Play")));
        QCOMPARE(w.txt_winsock->text(), kWaiting);
        QVERIFY(t.boxes.boxes.isEmpty());

        WindowFixture::Type(t.ServerEdit(), QStringLiteral("x"));
        QVERIFY(!w.Session().Push().Running());
    }

    // The choice "Push", read at the load: " 0" keeps every check a login of its own.
    void turnedOffByTheChoice()
    {
        QVERIFY(testbed_->FillMailbox(QStringLiteral("alice"), 1));
        WindowFixture t({.program = true, .saved = {QStringLiteral("Push= 0")}});
        t.program().Start();
        QuenbyMain &w = t.window;
        w.Cmb_Server->setEditText(Server());
        w.Cmb_Name->setEditText(QStringLiteral("alice"));
        w.Txt_Pass->setText(QStringLiteral("s3cret"));
        w.StartCheck();
        QTRY_COMPARE_WITH_TIMEOUT(w.Txt_lastStatus->text(), QStringLiteral(" 1 New Message(s),  1 Total."), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(w.Session().Idle(), kWaitMs);
        QTest::qWait(300);
        QVERIFY(!w.Session().Push().Running());
        QCOMPARE(w.txt_winsock->text(), QString());
    }

    // Cancel and another account in the fields end push with LOGOUT.
    void endedWithLogout_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("cancel") << true;
        QTest::newRow("another account") << false;
    }
    void endedWithLogout()
    {
        QFETCH(bool, cancel);
        CheckAndPush(0);
        const int loggedOut = testbed_->LogCount(QStringLiteral("Disconnected: Logged out"));
        if (cancel)
            rig_->check.Butn_Cancel_Click();
        else
            rig_->check.AccountShown({Server(), QStringLiteral("bob"), QStringLiteral("s3cret")});
        QVERIFY(!rig_->check.Push().Running());
        QVERIFY(testbed_->WaitForLog(QStringLiteral("Disconnected: Logged out"), loggedOut + 1));
        QVERIFY(testbed_->AddMessages(QStringLiteral("alice"), 1));
        QTest::qWait(500);
        QCOMPARE(rig_->results.size(), 1);
        QVERIFY(rig_->boxes.boxes.isEmpty());
    }

    // The same account in the fields keeps it; a password refused on the way back ends it
    // without a box.
    void refusedOnTheWayBack()
    {
        CheckAndPush(0);
        rig_->check.AccountShown(rig_->account);
        QVERIFY(rig_->check.Push().Up());
        QVERIFY(testbed_->Run(QStringLiteral("set-password.sh"), {QStringLiteral("alice"), QStringLiteral("changed")}));
        QVERIFY(testbed_->Run(QStringLiteral("kick-user.sh"), {QStringLiteral("alice")}));
        QTRY_VERIFY2_WITH_TIMEOUT(!rig_->check.Push().Running(), qPrintable(rig_->check.Push().StateText()), kWaitMs);
        QVERIFY(rig_->boxes.boxes.isEmpty());
        QVERIFY(testbed_->Run(QStringLiteral("set-password.sh"), {QStringLiteral("alice"), QStringLiteral("s3cret")}));
    }
};

QTEST_MAIN(ImapPushTest)
#include "imap_push.moc"

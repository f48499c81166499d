// Rounds over every saved account against a real POP3 server (a private Dovecot on loopback): the
// account in the boxes as always, the others one after another without a box; the tip, the icons,
// one sound and one notification a round, a failure told once and its end told once, the known
// count of each account, Cancel, and never two connections to one server at once.
#include "support/FakeNetworkWatch.h"
#include "support/RoundRig.h"
#include "support/Testbed.h"
#include "support/WindowFixture.h"
#include "ui/Artwork.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

class Pop3Rounds : public QObject {
    Q_OBJECT

    std::unique_ptr<Testbed> testbed_;
    RecordingNotifications notifications_;
    std::unique_ptr<WindowFixture> t;

    QString V4() const { return QStringLiteral("127.0.0.1:") + QString::number(testbed_->Pop3Port()); }
    QString V6() const { return QStringLiteral("[::1]:") + QString::number(testbed_->Pop3Port()); }

private slots:
    void initTestCase()
    {
        testbed_ = std::make_unique<Testbed>();
        QVERIFY2(testbed_->Ok(), qPrintable(testbed_->Error()));
        QVERIFY(testbed_->AddUser(QStringLiteral("alice"), QStringLiteral("s3cret")));
        QVERIFY(testbed_->AddUser(QStringLiteral("bob"), QStringLiteral("b0b")));
        QVERIFY(testbed_->AddUser(QStringLiteral("carol"), QStringLiteral("c4rol")));
    }
    void cleanupTestCase() { testbed_.reset(); }

    void init()
    {
        notifications_.bodies.clear();
        t = std::make_unique<WindowFixture>(WindowOptions{.notifications = &notifications_});
        Choices choices;
        choices.checkAllAccounts = true;
        t->window.SetChoices(choices);
    }
    void cleanup() { t.reset(); }

    // One account with new mail in the boxes, one empty, one with a wrong password.
    void threeAccounts()
    {
        QVERIFY(testbed_->FillMailbox(QStringLiteral("alice"), 3));
        QVERIFY(testbed_->FillMailbox(QStringLiteral("bob"), 0));
        QVERIFY(testbed_->FillMailbox(QStringLiteral("carol"), 4));
        const QString carolName = QStringLiteral("carol at ") + V4();
        const QString carolFails = carolName + QStringLiteral(": Bad Password for carol");
        t->SetEntries({V4() + QStringLiteral("|alice|s3cret|0"), V4() + QStringLiteral("|bob|b0b|0"),
                       V4() + QStringLiteral("|carol|wrong|0")});
        FillBoxes(*t, V4(), QStringLiteral("alice"), QStringLiteral("s3cret"));

        QVERIFY(RunRound(*t));
        // Only the account in the boxes writes the window's lines; the others show no box.
        QVERIFY2(t->boxes.boxes.isEmpty(), qPrintable(t->boxes.Texts().join(u'|')));
        QCOMPARE(t->window.Txt_lastStatus->text(), QStringLiteral(" 3 New Message(s),  3 Total."));
        QCOMPARE(t->tray.traytip(), QStringLiteral("Quenby -  3 new messages.\n") + carolFails);
        QVERIFY(SamePicture(t->tray.trayicon(), LoadIcon(102)));
        QCOMPARE(Plays(*t), 1);
        QCOMPARE(notifications_.bodies, QStringList{QStringLiteral("3 new messages\n") + carolFails});
        QCOMPARE(t->Entries(), (QStringList{V4() + QStringLiteral("|alice|s3cret|3"), V4() + QStringLiteral("|bob|b0b|0"),
                                            V4() + QStringLiteral("|carol|wrong|0")}));

        // New mail for two accounts: the tip lists them, the sound plays once; carol's failure is
        // not told again.
        QVERIFY(testbed_->AddMessages(QStringLiteral("alice"), 2));
        QVERIFY(testbed_->AddMessages(QStringLiteral("bob"), 1));
        notifications_.bodies.clear();
        QVERIFY(RunRound(*t));
        const QString twoNew = QStringLiteral("Quenby -  3 new messages: 2 alice at ") + V4() +
                               QStringLiteral(", 1 bob at ") + V4() + u'.';
        QCOMPARE(t->tray.traytip(), twoNew + u'\n' + carolFails);
        QCOMPARE(Plays(*t), 2);
        QCOMPARE(notifications_.bodies, QStringList{twoNew.mid(9).trimmed()});
        QVERIFY(t->boxes.boxes.isEmpty());

        // Nothing new anywhere: no sound, no notification, the mailbox without a letter.
        notifications_.bodies.clear();
        QVERIFY(RunRound(*t));
        QCOMPARE(t->tray.traytip(), QStringLiteral("Quenby - No New Mail\n") + carolFails);
        QVERIFY(SamePicture(t->tray.trayicon(), LoadIcon(101)));
        QCOMPARE(Plays(*t), 2);
        QCOMPARE(notifications_.bodies, QStringList());

        // carol's password put right: told once that it works again, with her new mail.
        t->SetEntries({V4() + QStringLiteral("|alice|s3cret|5"), V4() + QStringLiteral("|bob|b0b|1"),
                       V4() + QStringLiteral("|carol|c4rol|0")});
        QVERIFY(RunRound(*t));
        QCOMPARE(t->tray.traytip(), QStringLiteral("Quenby -  4 new messages."));
        QCOMPARE(notifications_.bodies,
                 QStringList{QStringLiteral("4 new messages\n") + carolName + QStringLiteral(" works again.")});
        QCOMPARE(Plays(*t), 3);
        QVERIFY(t->boxes.boxes.isEmpty());
    }

    // The account in the boxes fails: its box as always, and meanwhile the round goes on with the
    // accounts of other servers, but not with one on the same server until that connection closes.
    void theBoxWaitsButTheRoundGoesOn()
    {
        QVERIFY(testbed_->FillMailbox(QStringLiteral("alice"), 1));
        QVERIFY(testbed_->FillMailbox(QStringLiteral("bob"), 2));
        t->SetEntries({V6() + QStringLiteral("|alice|s3cret|0"), V4() + QStringLiteral("|bob|b0b|0")});
        FillBoxes(*t, V4(), QStringLiteral("carol"), QStringLiteral("wrong"));
        QStringList finished;
        connect(t->window.Round(), &CheckRound::AccountFinished, this,
                [&finished](const CheckAccount &account, const CheckOutcome &) { finished << account.userName; });
        QStringList whileOpen;
        t->boxes.whileOpen = [&] {
            QTRY_VERIFY_WITH_TIMEOUT(finished.contains(QStringLiteral("alice")), kRoundMs);
            QTest::qWait(300);
            whileOpen = finished;
        };
        QVERIFY(RunRound(*t));
        QCOMPARE(t->boxes.Texts(), QStringList{QStringLiteral("Bad Password for carol")});
        // alice on ::1 ran while carol's box was open; bob on carol's server waited for her quit.
        QCOMPARE(whileOpen, (QStringList{QStringLiteral("carol"), QStringLiteral("alice")}));
        QCOMPARE(finished, (QStringList{QStringLiteral("carol"), QStringLiteral("alice"), QStringLiteral("bob")}));
        QCOMPARE(t->tray.traytip(), QStringLiteral("Quenby -  3 new messages: 1 alice at ") + V6() +
                                        QStringLiteral(", 2 bob at ") + V4() + u'.');
        QCOMPARE(t->window.Txt_lastStatus->text(), QStringLiteral("Bad Password for carol"));
    }

    // Cancel ends the whole round; a tick of the schedule during a round is skipped without a box;
    // an account without a password is skipped and named.
    void cancelTicksAndSkippedAccounts()
    {
        QVERIFY(testbed_->FillMailbox(QStringLiteral("alice"), 1));
        // A server that takes the connection and never answers keeps the second account waiting.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        const QString silentServer = QStringLiteral("127.0.0.1:") + QString::number(silent.serverPort());
        t->SetEntries({QStringLiteral("nopass.example|dave||0"), silentServer + QStringLiteral("|erin|x|0"),
                       V4() + QStringLiteral("|bob|b0b|0")});
        FillBoxes(*t, V4(), QStringLiteral("alice"), QStringLiteral("s3cret"));
        QSignalSpy ended(t->window.Round(), &CheckRound::Ended);
        t->window.Butn_Check_Click();
        QTRY_COMPARE_WITH_TIMEOUT(t->window.RoundSession()->SessionStateText(), QStringLiteral("connect"), kRoundMs);
        QCOMPARE(t->tray.traytip(), QStringLiteral("Quenby -  1 new messages.\ndave at nopass.example: skipped, no "
                                                   "password saved"));
        t->window.StartCheck(); // the schedule's tick
        QVERIFY(t->boxes.boxes.isEmpty());
        QVERIFY(t->window.Round()->Running());

        t->window.Butn_Cancel->click();
        QVERIFY(!t->window.Round()->Running());
        QTRY_COMPARE(t->window.RoundSession()->SessionStateText(), QStringLiteral("disconnect"));
        QTest::qWait(300);
        QCOMPARE(ended.count(), 0);
        QVERIFY(t->Entries().contains(V4() + QStringLiteral("|bob|b0b|0"))); // never checked
        QVERIFY(t->boxes.boxes.isEmpty());
    }
    // While the machine is offline the other accounts are not checked: named in the tip, never
    // told as failing; the network back, the next round checks them.
    void offlineAccountsWaitForTheNextRound()
    {
        FakeNetworkWatch watch;
        watch.known = true;
        t->window.WatchNetwork(watch);
        QVERIFY(testbed_->FillMailbox(QStringLiteral("alice"), 1));
        QVERIFY(testbed_->FillMailbox(QStringLiteral("bob"), 2));
        t->SetEntries({V4() + QStringLiteral("|bob|b0b|0")});
        FillBoxes(*t, V4(), QStringLiteral("alice"), QStringLiteral("s3cret"));
        QSignalSpy ended(t->window.Round(), &CheckRound::Ended);
        const int bobLogins = testbed_->LogCount(QStringLiteral("Login: user=<bob>"));
        t->window.Butn_Check_Click();
        watch.SetOnline(false); // gone while the boxes' account is checked
        QVERIFY(ended.wait(kRoundMs));
        QCOMPARE(t->tray.traytip(), QStringLiteral("Quenby -  1 new messages.\nbob at ") + V4() +
                                        QStringLiteral(": not checked, the network is away"));
        QCOMPARE(notifications_.bodies, QStringList{QStringLiteral("1 new message")});
        QCOMPARE(testbed_->LogCount(QStringLiteral("Login: user=<bob>")), bobLogins);

        watch.SetOnline(true);
        notifications_.bodies.clear();
        QVERIFY(RunRound(*t));
        QCOMPARE(t->tray.traytip(), QStringLiteral("Quenby -  2 new messages."));
        QCOMPARE(notifications_.bodies, QStringList{QStringLiteral("2 new messages")});
    }

    // Closing the window (or the desktop session's end, which closes it) cuts a round's check off
    // as it cuts the boxes' check off: the connection closed, no quit sent, nothing remembered.
    void closingTheWindowCutsTheRoundOff()
    {
        QVERIFY(testbed_->FillMailbox(QStringLiteral("alice"), 1));
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        t->SetEntries({QStringLiteral("127.0.0.1:") + QString::number(silent.serverPort()) + QStringLiteral("|erin|x|0")});
        FillBoxes(*t, V4(), QStringLiteral("alice"), QStringLiteral("s3cret"));
        t->window.Butn_Check_Click();
        QTRY_VERIFY_WITH_TIMEOUT(silent.hasPendingConnections(), kRoundMs);
        QTcpSocket *peer = silent.nextPendingConnection();
        QTRY_COMPARE_WITH_TIMEOUT(t->window.RoundSession()->SessionStateText(), QStringLiteral("connect"), kRoundMs);
        t->window.close();
        QCOMPARE(t->roundSocket.State(), qint16(Winsock::Closed));
        QVERIFY(!t->window.Round()->Running());
        QTRY_COMPARE(peer->state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(peer->readAll(), QByteArray());
    }
};

QTEST_MAIN(Pop3Rounds)
#include "pop3_rounds.moc"

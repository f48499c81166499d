// The choice ExactNewMail on an IMAP account against a real server (the testbed's Dovecot on
// loopback): a message deleted and one delivered between checks is one new message, a restart
// tells nothing twice, a mailbox made anew (a new UIDVALIDITY) is counted as at a first check,
// and push with the choice tells a deleted and a delivered message as one new at once.
#include "accounts/SeenIds.h"
#include "support/MailRig.h"
#include "support/Testbed.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

namespace {

constexpr int kWaitMs = 20000;

// One run of the program as far as the check goes: its check and its reading of the ids file.
struct Run {
    SeenIdsFile ids;
    MailRig rig;

    Run(const QString &path, const QString &server, const QString &user, bool push = false)
        : ids(path, true), rig(server, user, QStringLiteral("s3cret"))
    {
        Choices choices;
        choices.exactNewMail = true;
        choices.push = push;
        rig.check.SetChoices(choices);
        rig.check.SetSeenIds(&ids);
    }
    // One check; the count line it showed.
    QString Check()
    {
        rig.StartCheck();
        if (!QTest::qWaitFor([this] { return rig.check.Idle(); }, kWaitMs))
            return QStringLiteral("(the check did not end)");
        if (!rig.boxes.boxes.isEmpty())
            return QStringLiteral("(box) ") + rig.boxes.Texts().join(u'|');
        return rig.status;
    }
};

} // namespace

class ImapExactNewMail : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    std::unique_ptr<Testbed> testbed_;

    QString Server() const { return QStringLiteral("imap://127.0.0.1:%1").arg(testbed_->ImapPort()); }
    QString Path() const { return dir_.filePath(QStringLiteral("seen-ids")); }
    int Logins(const QString &user) const
    {
        return testbed_->LogCount(QStringLiteral("imap-login: Info: Login: user=<%1>").arg(user));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        testbed_ = std::make_unique<Testbed>();
        QVERIFY2(testbed_->Ok(), qPrintable(testbed_->Error()));
        if (testbed_->ImapPort() == 0)
            QSKIP("dovecot-imapd is not installed: the testbed serves no IMAP");
        for (const char *user : {"alice", "carol", "dave", "erin"})
            QVERIFY(testbed_->AddUser(QLatin1String(user), QStringLiteral("s3cret")));
    }
    void cleanupTestCase() { testbed_.reset(); }

    void deletedAndDeliveredIsOneNew()
    {
        const QString alice = QStringLiteral("alice");
        QVERIFY(testbed_->FillMailbox(alice, 3));
        Run run(Path(), Server(), alice);
        // The account's first check: nothing seen before, so the counts are compared.
        QCOMPARE(run.Check(), QStringLiteral(" 3 New Message(s),  3 Total."));

        QVERIFY(testbed_->DeleteOldestMessage(alice));
        QVERIFY(testbed_->AddMessages(alice, 1));
        QCOMPARE(run.Check(), QStringLiteral(" 1 New Message(s),  3 Total."));
        QCOMPARE(run.rig.results.last(), (MailRig::Counted{3, 2})); // one new for the notification

        QCOMPARE(run.Check(), QStringLiteral(" 0 New Message(s),  3 Total."));
        QVERIFY(testbed_->AddMessages(alice, 2));
        QCOMPARE(run.Check(), QStringLiteral(" 2 New Message(s),  5 Total."));
        const std::optional<ImapMailboxMark> mark = SeenIdsFile(Path(), false).ImapMark(Server(), alice);
        QVERIFY(mark);
        QCOMPARE(mark->messages, 5);
        QCOMPARE(mark->uidNext, 7u);
    }

    // A new run reads the mark the last one kept: what was told before is not told again, though
    // the count known at the start (none, as after a first start) says otherwise.
    void restartTellsNothingTwice()
    {
        const QString carol = QStringLiteral("carol");
        QVERIFY(testbed_->FillMailbox(carol, 4));
        QCOMPARE(Run(Path(), Server(), carol).Check(), QStringLiteral(" 4 New Message(s),  4 Total."));
        {
            Run second(Path(), Server(), carol);
            QCOMPARE(second.Check(), QStringLiteral(" 0 New Message(s),  4 Total."));
            QCOMPARE(second.rig.results, (QList<MailRig::Counted>{{4, 4}}));
        }
        QVERIFY(testbed_->AddMessages(carol, 2));
        QCOMPARE(Run(Path(), Server(), carol).Check(), QStringLiteral(" 2 New Message(s),  6 Total."));
    }

    // The mailbox removed and made again with as many messages, under the same UIDs: a mailbox
    // the UIDs seen say nothing about, counted as at a first check (all of them, after a start).
    void newUidValidityIsAFirstCheck()
    {
        const QString dave = QStringLiteral("dave");
        QVERIFY(testbed_->FillMailbox(dave, 3));
        QCOMPARE(Run(Path(), Server(), dave).Check(), QStringLiteral(" 3 New Message(s),  3 Total."));
        const quint32 validity = SeenIdsFile(Path(), false).ImapMark(Server(), dave)->uidValidity;
        QTest::qWait(1100); // the server takes the time in seconds for a new UIDVALIDITY
        QVERIFY(testbed_->FillMailbox(dave, 3));
        Run started(Path(), Server(), dave);
        QCOMPARE(started.Check(), QStringLiteral(" 3 New Message(s),  3 Total."));
        QVERIFY(SeenIdsFile(Path(), false).ImapMark(Server(), dave)->uidValidity != validity);
        QCOMPARE(started.Check(), QStringLiteral(" 0 New Message(s),  3 Total."));
    }

    // Push with the choice: an EXISTS in IDLE starts a check by UID, so a deleted and a delivered
    // message, which leave the count as it was, are told as one new at once; a check of the
    // account logs in rather than asking push.
    void pushCountsByUid()
    {
        const QString erin = QStringLiteral("erin");
        QVERIFY(testbed_->FillMailbox(erin, 3));
        Run run(Path(), Server(), erin, true);
        run.rig.check.Push().SetFirstWait(200);
        QCOMPARE(run.Check(), QStringLiteral(" 3 New Message(s),  3 Total."));
        QTRY_VERIFY_WITH_TIMEOUT(run.rig.check.Push().Up(), kWaitMs);

        // The scheduler's tick while the check push started runs: that check is the tick's too,
        // without "Allready Connected".
        int ticks = 0;
        QList<MailRig::Counted> pushed;
        connect(&run.rig.check, &MailCheck::PushCounted, this,
                [&](const CheckAccount &, qint32 count, qint32 lastCount, bool) { pushed.append({count, lastCount}); });
        connect(&run.rig.check, &MailCheck::CheckBegan, this, [&] {
            if (ticks++ == 0)
                run.rig.StartCheck();
        });
        QVERIFY(testbed_->DeleteOldestMessage(erin));
        QVERIFY(testbed_->AddMessages(erin, 1));
        QTRY_COMPARE_WITH_TIMEOUT(run.rig.results.size(), 2, kWaitMs);
        QCOMPARE(ticks, 1);
        QCOMPARE(pushed, (QList<MailRig::Counted>{{3, 2}})); // told as push's, for the status board
        QVERIFY2(run.rig.boxes.boxes.isEmpty(), qPrintable(run.rig.boxes.Texts().join(u'|')));
        disconnect(&run.rig.check, &MailCheck::CheckBegan, this, nullptr);
        QCOMPARE(run.rig.status, QStringLiteral(" 1 New Message(s),  3 Total."));
        QCOMPARE(run.rig.results.last(), (MailRig::Counted{3, 2}));

        QTRY_VERIFY_WITH_TIMEOUT(run.rig.check.Idle(), kWaitMs);
        const int logins = Logins(erin);
        QCOMPARE(run.Check(), QStringLiteral(" 0 New Message(s),  3 Total."));
        QCOMPARE(Logins(erin), logins + 1);
        QCOMPARE(pushed.size(), 1); // the user's own check is not push's
        QVERIFY(run.rig.check.Push().Up());
        QVERIFY(run.rig.boxes.boxes.isEmpty());
    }
};

QTEST_MAIN(ImapExactNewMail)
#include "imap_exact_new_mail.moc"

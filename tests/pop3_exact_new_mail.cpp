// The choice ExactNewMail against a real server (a private Dovecot on loopback, which lists
// unique ids): a message deleted and one delivered between checks is one new message, and a
// restart (a new check and a new reading of the ids file) tells nothing twice.
#include "accounts/SeenIds.h"
#include "platform/net/SystemWinsock.h"
#include "support/SessionRig.h"
#include "support/Testbed.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

constexpr int kWaitMs = 20000;

// One run of the program as far as the check goes: its check and its reading of the ids file.
struct Run {
    SeenIdsFile ids;
    SystemWinsock socket;
    SessionRig rig{socket};

    Run(const QString &path, const QString &server, const QString &user = QStringLiteral("alice"))
        : ids(path, true)
    {
        rig.Fill(server, user, QStringLiteral("s3cret"));
        Choices choices;
        choices.exactNewMail = true;
        rig.check.SetChoices(choices);
        rig.check.SetSeenIds(&ids);
    }
    // One check; the count line it showed.
    QString Check()
    {
        rig.StartCheck();
        if (!QTest::qWaitFor([this] { return socket.State() == Winsock::Closed; }, kWaitMs))
            return QStringLiteral("(the check did not end)");
        if (!rig.boxes.boxes.isEmpty())
            return QStringLiteral("(box) ") + rig.boxes.Texts().join(u'|');
        return rig.status;
    }
};

} // namespace

class Pop3ExactNewMail : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    std::unique_ptr<Testbed> testbed_;

    QString Plain() const { return QStringLiteral("127.0.0.1:") + QString::number(testbed_->Pop3Port()); }
    QString Path() const { return dir_.filePath(QStringLiteral("seen-ids")); }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        testbed_ = std::make_unique<Testbed>();
        QVERIFY2(testbed_->Ok(), qPrintable(testbed_->Error()));
        QVERIFY(testbed_->AddUser(QStringLiteral("alice"), QStringLiteral("s3cret")));
        QVERIFY(testbed_->AddUser(QStringLiteral("carol"), QStringLiteral("s3cret")));
    }
    void cleanupTestCase() { testbed_.reset(); }

    void deletedAndDeliveredIsOneNew()
    {
        QVERIFY(testbed_->FillMailbox(QStringLiteral("alice"), 3));
        Run run(Path(), Plain());
        // The account's first check: nothing seen before, so the counts are compared.
        QCOMPARE(run.Check(), QStringLiteral(" 3 New Message(s),  3 Total."));

        QVERIFY(testbed_->DeleteOldestMessage(QStringLiteral("alice")));
        QVERIFY(testbed_->AddMessages(QStringLiteral("alice"), 1));
        QCOMPARE(run.Check(), QStringLiteral(" 1 New Message(s),  3 Total."));
        QCOMPARE(run.rig.results.last(), (SessionRig::Counted{3, 2})); // one new for the notification

        QCOMPARE(run.Check(), QStringLiteral(" 0 New Message(s),  3 Total."));
        QCOMPARE(SeenIdsFile(Path(), false).Seen(Plain(), QStringLiteral("alice"))->size(), 3);
    }

    // A new run reads the ids the last one kept: what was told before is not told again, though
    // the count known at the start (none, as after a first start) says otherwise.
    void restartTellsNothingTwice()
    {
        const QString kCarol = QStringLiteral("carol"); // a mailbox of its own: its ids are new to the server
        QVERIFY(testbed_->FillMailbox(kCarol, 4));
        {
            Run first(Path(), Plain(), kCarol);
            QCOMPARE(first.Check(), QStringLiteral(" 4 New Message(s),  4 Total."));
        }
        {
            Run second(Path(), Plain(), kCarol);
            QCOMPARE(second.Check(), QStringLiteral(" 0 New Message(s),  4 Total."));
            QCOMPARE(second.rig.results, (QList<SessionRig::Counted>{{4, 4}}));
        }
        QVERIFY(testbed_->AddMessages(kCarol, 2));
        Run third(Path(), Plain(), kCarol);
        QCOMPARE(third.Check(), QStringLiteral(" 2 New Message(s),  6 Total."));
    }
};

QTEST_MAIN(Pop3ExactNewMail)
#include "pop3_exact_new_mail.moc"

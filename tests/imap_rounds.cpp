// Rounds over POP3 and IMAP accounts against the testbed's Dovecot: every account of the history
// checked in its own protocol, the others without a box and without push; the IMAP account of the
// boxes asked through its push in a round, mail push told shown and put on the status board, and
// a poll lost to a dropped push connection answered by a login. The status board is read as a
// later start reads it: the real "quenby --status" over a real single-instance socket.
#include "accounts/SeenIds.h"
#include "app/SingleInstance.h"
#include "support/RoundRig.h"
#include "support/Testbed.h"
#include "support/WindowFixture.h"
#include "ui/Artwork.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

namespace {

struct Printed {
    int exitCode = -1;
    QByteArray out;
};

} // namespace

class ImapRounds : public QObject {
    Q_OBJECT

    std::unique_ptr<Testbed> testbed_;
    RecordingNotifications notifications_;
    std::unique_ptr<WindowFixture> t;
    QTemporaryDir runtime_;
    std::unique_ptr<SingleInstance> instance_;

    QString Pop3() const { return QStringLiteral("127.0.0.1:") + QString::number(testbed_->Pop3Port()); }
    QString Imap() const { return QStringLiteral("imap://127.0.0.1:") + QString::number(testbed_->ImapPort()); }
    int ImapLogins(const QString &user) const
    {
        return testbed_->LogCount(QStringLiteral("imap-login: Info: Login: user=<%1>").arg(user));
    }
    int Pop3Logins(const QString &user) const
    {
        return testbed_->LogCount(QStringLiteral("pop3-login: Info: Login: user=<%1>").arg(user));
    }
    // The real program's "quenby --status", while this one's event loop answers it.
    Printed Ask(const QStringList &arguments)
    {
        QProcess quenby;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        quenby.setProcessEnvironment(environment);
        quenby.start(QStringLiteral(QUENBY_BINARY_DIR "/src/quenby"), QStringList{QStringLiteral("--status")} + arguments);
        [&] { QTRY_VERIFY_WITH_TIMEOUT(quenby.state() == QProcess::NotRunning, 10000); }();
        return {quenby.exitStatus() == QProcess::NormalExit ? quenby.exitCode() : -1, quenby.readAllStandardOutput()};
    }
    // The accounts of --status --json, by user name: {new, total, status}.
    QMap<QString, QJsonObject> Board()
    {
        const Printed json = Ask({QStringLiteral("--json")});
        QMap<QString, QJsonObject> board;
        for (const QJsonValue &entry :
             QJsonDocument::fromJson(json.out).object().value(QStringLiteral("accounts")).toArray())
            board.insert(entry.toObject().value(QStringLiteral("user")).toString(), entry.toObject());
        return board;
    }
    static QString Counts(const QJsonObject &entry)
    {
        const auto number = [&entry](const char *key) {
            const QJsonValue value = entry.value(QLatin1String(key));
            return value.isNull() ? QStringLiteral("null") : QString::number(value.toInt());
        };
        return number("new") + u'/' + number("total") + u' ' + entry.value(QStringLiteral("status")).toString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(runtime_.isValid());
        testbed_ = std::make_unique<Testbed>();
        QVERIFY2(testbed_->Ok(), qPrintable(testbed_->Error()));
        if (testbed_->ImapPort() == 0)
            QSKIP("dovecot-imapd is not installed: the testbed serves no IMAP");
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
        t->window.Session().Push().SetFirstWait(200);
        instance_ = std::make_unique<SingleInstance>(runtime_.path());
        QCOMPARE(instance_->Claim(), SingleInstance::Start::Alone);
        instance_->SetStatusAnswer([this] { return t->window.Status().Answer(); });
    }
    void cleanup()
    {
        instance_.reset();
        t.reset();
    }

    // The IMAP account of the boxes in a round: its first check logs in and brings push up; the
    // next round asks the push and logs in no more, while the POP3 account beside it is checked
    // as always. Mail that push tells is shown at once and put on the status board.
    void boxesAccountOverPush()
    {
        QVERIFY(testbed_->FillMailbox(QStringLiteral("alice"), 1));
        QVERIFY(testbed_->FillMailbox(QStringLiteral("bob"), 0));
        t->SetEntries({Pop3() + QStringLiteral("|bob|b0b|0")});
        FillBoxes(*t, Imap(), QStringLiteral("alice"), QStringLiteral("s3cret"));
        const int aliceLogins = ImapLogins(QStringLiteral("alice"));

        QVERIFY(RunRound(*t));
        QCOMPARE(t->tray.traytip(), QStringLiteral("Quenby -  1 new messages."));
        QTRY_VERIFY_WITH_TIMEOUT(t->window.Session().Push().Up(), kRoundMs);
        QCOMPARE(ImapLogins(QStringLiteral("alice")), aliceLogins + 2); // the check, then push
        QMap<QString, QJsonObject> board = Board();
        QCOMPARE(Counts(board.value(QStringLiteral("alice"))), QStringLiteral("1/1  1 New Message(s),  1 Total."));
        QCOMPARE(Counts(board.value(QStringLiteral("bob"))), QStringLiteral("0/0  0 New Message(s),  0 Total."));

        QVERIFY(testbed_->AddMessages(QStringLiteral("bob"), 2));
        QVERIFY(RunRound(*t));
        QCOMPARE(ImapLogins(QStringLiteral("alice")), aliceLogins + 2); // push answered
        QCOMPARE(t->tray.traytip(), QStringLiteral("Quenby -  2 new messages."));
        QCOMPARE(Counts(Board().value(QStringLiteral("alice"))), QStringLiteral("0/1  0 New Message(s),  1 Total."));

        // Mail push tells, between rounds: the count line, the tip, the sound, the board.
        const int plays = Plays(*t);
        QVERIFY(testbed_->AddMessages(QStringLiteral("alice"), 3));
        QTRY_COMPARE_WITH_TIMEOUT(t->window.Txt_lastStatus->text(), QStringLiteral(" 3 New Message(s),  4 Total."),
                                  kRoundMs);
        QCOMPARE(t->tray.traytip(), QStringLiteral("Quenby -  3 new messages."));
        QCOMPARE(Plays(*t), plays + 1);
        QVERIFY(SamePicture(t->tray.trayicon(), LoadIcon(102)));
        board = Board();
        QCOMPARE(Counts(board.value(QStringLiteral("alice"))), QStringLiteral("3/4  3 New Message(s),  4 Total."));
        const Printed line = Ask({});
        QCOMPARE(line.exitCode, 0);
        QCOMPARE(line.out, QByteArray(" 3 New Message(s),  4 Total.\n"));
        QVERIFY(t->boxes.boxes.isEmpty());
        QCOMPARE(Pop3Logins(QStringLiteral("alice")), 0);
    }

    // Push's connection dropped under a round's poll: the round does not wait for an answer that
    // never comes; the account is checked by a login in its place.
    void pollLostToADrop()
    {
        QVERIFY(testbed_->FillMailbox(QStringLiteral("alice"), 2));
        FillBoxes(*t, Imap(), QStringLiteral("alice"), QStringLiteral("s3cret"));
        QVERIFY(RunRound(*t));
        QTRY_VERIFY_WITH_TIMEOUT(t->window.Session().Push().Up(), kRoundMs);
        QVERIFY(testbed_->AddMessages(QStringLiteral("alice"), 1));
        QTRY_COMPARE_WITH_TIMEOUT(t->window.Txt_lastStatus->text(), QStringLiteral(" 1 New Message(s),  3 Total."),
                                  kRoundMs);
        const int logins = ImapLogins(QStringLiteral("alice"));
        // The kick lands while this program's loop is held: push is still in IDLE when the
        // round's poll goes out, and the connection is found closed after it.
        QVERIFY(testbed_->Run(QStringLiteral("kick-user.sh"), {QStringLiteral("alice")}));
        QThread::msleep(300); // the kicked process gone, its close not yet read
        QVERIFY(t->window.Session().Push().Up());
        QVERIFY(RunRound(*t));
        QVERIFY(ImapLogins(QStringLiteral("alice")) > logins);
        QCOMPARE(t->window.Txt_lastStatus->text(), QStringLiteral(" 0 New Message(s),  3 Total."));
        QCOMPARE(Counts(Board().value(QStringLiteral("alice"))), QStringLiteral("0/3  0 New Message(s),  3 Total."));
        QVERIFY(t->boxes.boxes.isEmpty());
    }

    // The POP3 account of the boxes, IMAP accounts in the history (one with new mail, one with a
    // wrong password): each checked over IMAP, none with a box or push; the tip lists the mail and
    // names the failure; the sound once; each IMAP account's count kept in the history and on the
    // board. The wrong password comes last: Dovecot holds later logins from this address a while.
    void pop3AndImapAccounts()
    {
        QVERIFY(testbed_->FillMailbox(QStringLiteral("alice"), 1));
        QVERIFY(testbed_->FillMailbox(QStringLiteral("bob"), 2));
        QVERIFY(testbed_->FillMailbox(QStringLiteral("carol"), 0));
        t->SetEntries({Imap() + QStringLiteral("|bob|b0b|0"), Imap() + QStringLiteral("|carol|wrong|0")});
        FillBoxes(*t, Pop3(), QStringLiteral("alice"), QStringLiteral("s3cret"));
        const int bobImap = ImapLogins(QStringLiteral("bob"));
        const int bobPop3 = Pop3Logins(QStringLiteral("bob"));

        QVERIFY(RunRound(*t));
        QVERIFY2(t->boxes.boxes.isEmpty(), qPrintable(t->boxes.Texts().join(u'|')));
        const QString carolFails = QStringLiteral("carol at ") + Imap() + QStringLiteral(": Bad Password for carol");
        const QString twoNew = QStringLiteral("Quenby -  3 new messages: 1 alice at ") + Pop3() +
                               QStringLiteral(", 2 bob at ") + Imap() + u'.';
        QCOMPARE(t->tray.traytip(), twoNew + u'\n' + carolFails);
        QCOMPARE(Plays(*t), 1);
        QCOMPARE(notifications_.bodies, QStringList{twoNew.mid(9).trimmed() + u'\n' + carolFails});
        QCOMPARE(t->window.Txt_lastStatus->text(), QStringLiteral(" 1 New Message(s),  1 Total."));
        QCOMPARE(ImapLogins(QStringLiteral("bob")), bobImap + 1);
        QCOMPARE(Pop3Logins(QStringLiteral("bob")), bobPop3);
        QVERIFY(t->Entries().contains(Imap() + QStringLiteral("|bob|b0b|2")));
        QVERIFY(!t->window.Session().Push().Running());
        const QMap<QString, QJsonObject> board = Board();
        QCOMPARE(Counts(board.value(QStringLiteral("bob"))), QStringLiteral("2/2  2 New Message(s),  2 Total."));
        QCOMPARE(Counts(board.value(QStringLiteral("carol"))), QStringLiteral("null/null Bad Password for carol"));

        // The next round: bob's known count is the one compared with; carol's failure not told again.
        notifications_.bodies.clear();
        QVERIFY(RunRound(*t));
        QCOMPARE(t->tray.traytip(), QStringLiteral("Quenby - No New Mail\n") + carolFails);
        QCOMPARE(notifications_.bodies, QStringList());
        QCOMPARE(Plays(*t), 1);
        QVERIFY(t->boxes.boxes.isEmpty());
    }

    // "Count only mail not seen before" reaches the round's IMAP check too: an account of the
    // history whose oldest message went and a new one came is told one new message, though its
    // count stayed the same.
    void exactNewMailInTheHistory()
    {
        QTemporaryDir idsDir;
        SeenIdsFile ids(idsDir.filePath(QStringLiteral("seen-ids")), true);
        t->window.RoundImap()->SetSeenIds(&ids);
        Choices choices;
        choices.checkAllAccounts = true;
        choices.exactNewMail = true;
        choices.push = false;
        t->window.SetChoices(choices);
        QVERIFY(testbed_->FillMailbox(QStringLiteral("alice"), 0));
        QVERIFY(testbed_->FillMailbox(QStringLiteral("bob"), 2));
        t->SetEntries({Imap() + QStringLiteral("|bob|b0b|0")});
        FillBoxes(*t, Pop3(), QStringLiteral("alice"), QStringLiteral("s3cret"));
        QVERIFY(RunRound(*t));
        QCOMPARE(t->tray.traytip(), QStringLiteral("Quenby -  2 new messages."));

        QVERIFY(testbed_->DeleteOldestMessage(QStringLiteral("bob")));
        QVERIFY(testbed_->AddMessages(QStringLiteral("bob"), 1));
        QVERIFY(RunRound(*t));
        QCOMPARE(t->tray.traytip(), QStringLiteral("Quenby -  1 new messages."));
        QVERIFY(t->Entries().contains(Imap() + QStringLiteral("|bob|b0b|2")));
        QVERIFY(t->boxes.boxes.isEmpty());
        t->window.RoundImap()->SetSeenIds(nullptr);
    }
};

QTEST_MAIN(ImapRounds)
#include "imap_rounds.moc"

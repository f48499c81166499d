// The choice ExactNewMail against scripted servers: the unique-id list after the count, new mail
// as what was not there at the last check, and the design's count rule wherever the ids do not
// tell (UIDL refused, a list that does not match the count, the account's first check); and the
// ids file itself: its text, its mode, what it keeps, and how it is read.
#include "accounts/SeenIds.h"
#include "platform/net/SystemWinsock.h"
#include "support/ScriptedServer.h"
#include "support/SessionRig.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Check {
    SystemWinsock socket;
    SessionRig rig{socket};

    Check(const QString &server, SeenIdsFile &ids)
    {
        rig.Fill(server, QStringLiteral("bob"), QStringLiteral("secret"));
        Choices choices;
        choices.exactNewMail = true;
        rig.check.SetChoices(choices);
        rig.check.SetSeenIds(&ids);
    }
    CheckSession *operator->() { return &rig.check; }
};

#define RUN_TO_END(server, check)                                                                            \
    do {                                                                                                     \
        (check).rig.StartCheck();                                                                            \
        QTRY_VERIFY2_WITH_TIMEOUT((server).Finished(), qPrintable((server).Where()), 10000);                \
        QTRY_COMPARE_WITH_TIMEOUT((check).socket.State(), qint16(Winsock::Closed), 10000);                  \
        QCOMPARE((check).rig.State(), QStringLiteral("disconnect"));                                        \
    } while (false)

QByteArrayList Login(int count)
{
    return {"S: +OK ready", "C: USER bob",   "S: +OK", "C: pass secret", "S: +OK",
            "C: stat",      "S: +OK " + QByteArray::number(count) + " 100"};
}

QByteArrayList Listing(const QByteArrayList &ids)
{
    QByteArrayList script{"C: UIDL", "S: +OK"};
    for (qsizetype i = 0; i < ids.size(); ++i)
        script << "S: " + QByteArray::number(i + 1) + ' ' + ids[i];
    return script << "S: .";
}

const QByteArrayList kEnding{"C: quit", "S: +OK bye", "close"};

mode_t ModeOf(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

} // namespace

class TestExactNewMail : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString Path() const { return dir_.filePath(QStringLiteral("seen-ids")); }

private slots:
    void init() { QFile::remove(Path()); }

    // The ids seen last time against the ids now: one deleted and one new is one new message,
    // though the count stayed; then the count line in the design's form with that number.
    void newIsWhatWasNotThere_data()
    {
        QTest::addColumn<QByteArrayList>("before");
        QTest::addColumn<QByteArrayList>("now");
        QTest::addColumn<QString>("countLine");
        QTest::addColumn<int>("lastCountSeen"); // what ShowCheckResult compares the count with
        QTest::newRow("one deleted, one new") << QByteArrayList{"a", "b", "c"} << QByteArrayList{"b", "c", "d"}
                                              << " 1 New Message(s),  3 Total." << 2;
        QTest::newRow("nothing changed") << QByteArrayList{"a", "b"} << QByteArrayList{"a", "b"}
                                         << " 0 New Message(s),  2 Total." << 2;
        QTest::newRow("all read and deleted") << QByteArrayList{"a", "b"} << QByteArrayList{}
                                              << " 0 New Message(s),  0 Total." << 0;
        QTest::newRow("two new, two deleted") << QByteArrayList{"a", "b", "c"} << QByteArrayList{"c", "x", "y"}
                                              << " 2 New Message(s),  3 Total." << 1;
    }
    void newIsWhatWasNotThere()
    {
        QFETCH(QByteArrayList, before);
        QFETCH(QByteArrayList, now);
        QFETCH(QString, countLine);
        QFETCH(int, lastCountSeen);
        ScriptedServer server(Login(int(now.size())) + Listing(now) + kEnding);
        SeenIdsFile ids(Path(), true);
        QVERIFY(ids.Keep(server.HostText(), QStringLiteral("bob"), before));
        Check check(server.HostText(), ids);
        check->SetLastCount(int(now.size())); // the count alone would see nothing new

        RUN_TO_END(server, check);
        QVERIFY2(check.rig.boxes.boxes.isEmpty(), qPrintable(check.rig.boxes.Texts().join(u'|')));
        QCOMPARE(check.rig.status, countLine);
        QCOMPARE(check.rig.results, (QList<SessionRig::Counted>{{int(now.size()), lastCountSeen}}));
        QCOMPARE(check->LastCount(), int(now.size()));
        QCOMPARE(check.rig.remembered.size(), 1);
        // What is kept is what the server holds now, in a file of the user's alone.
        QCOMPARE(SeenIdsFile(Path(), false).Seen(server.HostText(), QStringLiteral("bob")),
                 std::optional(QSet<QByteArray>(now.cbegin(), now.cend())));
        QCOMPARE(ModeOf(Path()), mode_t(0600));
    }

    // Where the ids do not tell, the counts are compared as without the choice, and nothing of a
    // list that was not understood is kept.
    void countRuleWhereTheIdsDoNotTell_data()
    {
        QTest::addColumn<QByteArrayList>("listing");
        QTest::addColumn<bool>("listedBefore");
        QTest::addColumn<bool>("keeps");
        QTest::newRow("UIDL refused") << QByteArrayList{"C: UIDL", "S: -ERR unknown command"} << true << false;
        QTest::newRow("fewer ids than messages") << Listing({"a", "b"}) << true << false;
        QTest::newRow("an id with a blank") << QByteArrayList{"C: UIDL", "S: +OK", "S: 1 a", "S: 2 b", "S: 3 c d", "S: ."}
                                            << true << false;
        QTest::newRow("an id of 71 characters")
            << QByteArrayList{"C: UIDL", "S: +OK", "S: 1 a", "S: 2 b", "S: 3 " + QByteArray(71, 'x'), "S: ."} << true
            << false;
        QTest::newRow("the account's first check") << Listing({"a", "b", "c"}) << false << true;
    }
    void countRuleWhereTheIdsDoNotTell()
    {
        QFETCH(QByteArrayList, listing);
        QFETCH(bool, listedBefore);
        QFETCH(bool, keeps);
        ScriptedServer server(Login(3) + listing + kEnding);
        SeenIdsFile ids(Path(), true);
        if (listedBefore)
            QVERIFY(ids.Keep(server.HostText(), QStringLiteral("bob"), {"old"}));
        Check check(server.HostText(), ids);
        check->SetLastCount(1);

        RUN_TO_END(server, check);
        QVERIFY2(check.rig.boxes.boxes.isEmpty(), qPrintable(check.rig.boxes.Texts().join(u'|')));
        QCOMPARE(check.rig.status, QStringLiteral(" 2 New Message(s),  3 Total."));
        QCOMPARE(check.rig.results, (QList<SessionRig::Counted>{{3, 1}}));
        const auto kept = SeenIdsFile(Path(), false).Seen(server.HostText(), QStringLiteral("bob"));
        if (keeps)
            QCOMPARE(kept, std::optional(QSet<QByteArray>{"a", "b", "c"}));
        else
            QCOMPARE(kept, listedBefore ? std::optional(QSet<QByteArray>{"old"}) : std::nullopt);
    }

    // A list longer than the count is not understood, and need never end: the check ends there
    // with the box of a count not understood, and neither count changes.
    void listLongerThanTheCount()
    {
        ScriptedServer server(Login(2) + QByteArrayList{"C: UIDL", "S: +OK", "S: 1 a", "S: 2 b", "S: 3 c", "S: 4 d"} +
                              kEnding);
        SeenIdsFile ids(Path(), true);
        Check check(server.HostText(), ids);
        check->SetLastCount(1);
        RUN_TO_END(server, check);
        QCOMPARE(check.rig.boxes.Texts(), QStringList{QStringLiteral("Unknown Server Error, disconnecting")});
        QCOMPARE(check->MsgCount(), 0);
        QCOMPARE(check->LastCount(), 1);
        QVERIFY(check.rig.results.isEmpty());
    }

    // Both choices: the pipelined login's replies one line at a time, then the list, then quit.
    void withPipelining()
    {
        ScriptedServer server(QByteArrayList{"S: +OK ready", "C: CAPA", "S: +OK", "S: PIPELINING", "S: UIDL", "S: .",
                                             "C: USER bob", "C: pass secret", "C: stat",
                                             "S| +OK\r\n+OK\r\n+OK 2 200\r\n", "C: UIDL",
                                             "S| +OK\r\n1 b\r\n2 c\r\n.\r\n"} +
                              kEnding);
        SeenIdsFile ids(Path(), true);
        QVERIFY(ids.Keep(server.HostText(), QStringLiteral("bob"), {"a", "b"}));
        Check check(server.HostText(), ids);
        Choices both;
        both.exactNewMail = true;
        both.pipelining = true;
        check->SetChoices(both);
        RUN_TO_END(server, check);
        QVERIFY2(check.rig.boxes.boxes.isEmpty(), qPrintable(check.rig.boxes.Texts().join(u'|')));
        QCOMPARE(check.rig.status, QStringLiteral(" 1 New Message(s),  2 Total."));
        // UIDL went out only once the count had come.
        QCOMPARE(server.Reads().mid(1), (QByteArrayList{"USER bob\r\npass secret\r\nstat\r\n", "UIDL\r\n", "quit\r\n"}));
    }

    // With the choice off (or no file to keep the ids in) nothing new goes on the wire.
    void withoutTheChoiceNoUidl()
    {
        ScriptedServer server(Login(3) + kEnding);
        SeenIdsFile ids(Path(), true);
        Check check(server.HostText(), ids);
        check->SetChoices(Choices{});
        RUN_TO_END(server, check);
        QCOMPARE(server.Received(), QByteArray("USER bob\r\npass secret\r\nstat\r\nquit\r\n"));
        QVERIFY(!QFile::exists(Path()));
    }

    // ---- The file ----

    void textRoundTrip()
    {
        const QList<SeenIdsEntry> entries{
            {QStringLiteral("pop3s://mail.example.org:995"), QStringLiteral("bob smith"), {"a1", "~!", QByteArray(70, 'z')}, {}},
            {QStringLiteral("127.0.0.1:110"), QStringLiteral("100%\u00e9 x\ny"), {}, {}},
            {QStringLiteral("imaps://mail.example.org"), QStringLiteral("bob"), {}, ImapMailboxMark{4294967295u, 17, 12}},
        };
        QCOMPARE(ReadSeenIdsText(SeenIdsText(entries)), entries);
        // Lines not of the form are dropped, the rest reads.
        const QByteArray damaged = "# Quenby\nstray\naccount a b\nok\nnot ok\n" + QByteArray(71, 'x') +
                                   "\naccount only-one\nlost\naccount c d\n\x01\nfine\n"
                                   "account e f\nimap 1 2\nimap 1 2 x\nimap 4294967296 2 3\nimap 1 2 3 4\n"
                                   "account g h\nimap 7 8 9\n";
        QCOMPARE(ReadSeenIdsText(damaged), (QList<SeenIdsEntry>{{"a", "b", {"ok"}, {}},
                                                                {"c", "d", {"fine"}, {}},
                                                                {"e", "f", {}, {}},
                                                                {"g", "h", {}, ImapMailboxMark{7, 8, 9}}}));
    }

    // Unchanged ids write nothing; a reading-only file (quenby --check) never writes.
    void writesOnlyWhatChanged()
    {
        {
            SeenIdsFile ids(Path(), true);
            QVERIFY(ids.Keep("s", "u", {"a", "b"}));
        }
        struct stat first {};
        QCOMPARE(::stat(QFile::encodeName(Path()).constData(), &first), 0);
        {
            SeenIdsFile ids(Path(), true);
            QVERIFY(ids.Keep("s", "u", {"a", "b"}));
        }
        struct stat second {};
        QCOMPARE(::stat(QFile::encodeName(Path()).constData(), &second), 0);
        QCOMPARE(second.st_ino, first.st_ino); // not replaced
        {
            SeenIdsFile readOnly(Path(), false);
            QVERIFY(readOnly.Keep("s", "u", {"c"}));
            QCOMPARE(readOnly.Seen("s", "u"), std::optional(QSet<QByteArray>{"c"}));
        }
        QCOMPARE(SeenIdsFile(Path(), false).Seen("s", "u"), std::optional(QSet<QByteArray>{"a", "b"}));
        // Another account's ids stay as they were when one account's change.
        SeenIdsFile ids(Path(), true);
        QVERIFY(ids.Keep("t", "v", {"x"}));
        QVERIFY(ids.Keep("s", "u", {"b"}));
        QCOMPARE(SeenIdsFile(Path(), false).Seen("t", "v"), std::optional(QSet<QByteArray>{"x"}));
        QCOMPARE(SeenIdsFile(Path(), false).Seen("s", "u"), std::optional(QSet<QByteArray>{"b"}));
    }

    // What stands in the file's place and is no file of ours (a FIFO, which would block a plain
    // open; a folder; a file beyond the bound) is neither read nor replaced.
    void outsideFilesAreReadWithCare_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a FIFO") << "fifo";
        QTest::newRow("a folder") << "folder";
        QTest::newRow("too large") << "large";
    }
    void outsideFilesAreReadWithCare()
    {
        QFETCH(QString, kind);
        const QByteArray path = QFile::encodeName(Path());
        if (kind == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(path.constData(), 0600), 0);
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkdir(Path()));
        } else {
            QFile file(Path());
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.resize(SeenIdsFile::kLargestFile + 1)); // sparse: no disk taken
        }
        SeenIdsFile ids(Path(), true);
        QCOMPARE(ids.Seen("s", "u"), std::nullopt);
        QVERIFY(!ids.ReadProblem().isEmpty());
        QString why;
        QVERIFY(!ids.Keep("s", "u", {"a"}, &why));
        QCOMPARE(why, ids.ReadProblem());
        struct stat info {};
        QCOMPARE(::lstat(path.constData(), &info), 0);
        QCOMPARE(S_ISFIFO(info.st_mode), kind == QLatin1String("fifo"));
        QCOMPARE(S_ISDIR(info.st_mode), kind == QLatin1String("folder"));
        if (kind == QLatin1String("folder"))
            QVERIFY(QDir(Path()).removeRecursively());
    }
};

QTEST_MAIN(TestExactNewMail)
#include "test_exact_new_mail.moc"

// The choice ExactNewMail on an IMAP account, against scripted servers on loopback: what goes on
// the wire for each way a mailbox can have changed since the last check (nothing more than STATUS
// where it tells enough; EXAMINE and UID SEARCH in one write where it does not), the number told
// as new, the mark kept in the ids file, and the count compared as without the choice where the
// server leaves out what is needed or answers what cannot be believed.
#include "accounts/SeenIds.h"
#include "support/MailRig.h"
#include "support/ScriptedServer.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

Q_DECLARE_METATYPE(std::optional<ImapMailboxMark>)

namespace {

constexpr int kWaitMs = 20000;
const QByteArray kStatusByUid = "C: a2 STATUS INBOX (MESSAGES UIDNEXT UIDVALIDITY)";

QByteArrayList LoggedIn(const QByteArray &status = kStatusByUid)
{
    return {"S: * OK [CAPABILITY IMAP4rev1] ready", "C: a1 LOGIN \"bob\" \"secret\"", "S: a1 OK", status};
}

// The mark of the last check in every row that has one: UIDVALIDITY 7, UIDNEXT 10, 3 messages.
const ImapMailboxMark kLast{7, 10, 3};

} // namespace

class TestImapExactNewMail : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString Path() const { return dir_.filePath(QStringLiteral("seen-ids")); }

private slots:
    void init() { QFile::remove(Path()); }

    void counts_data()
    {
        QTest::addColumn<std::optional<ImapMailboxMark>>("before");
        QTest::addColumn<QByteArrayList>("script"); // after STATUS was sent
        QTest::addColumn<QString>("countLine");
        QTest::addColumn<std::optional<ImapMailboxMark>>("after");
        QTest::addColumn<QByteArray>("oneWrite"); // a write that must have gone out whole, or empty
        const std::optional<ImapMailboxMark> none;
        const QByteArrayList quit{"C: a3 LOGOUT", "close"};
        const QByteArrayList searchedQuit{"C: a5 LOGOUT", "close"};
        const auto status = [](const char *items) { return "S: * STATUS INBOX (" + QByteArray(items) + ")"; };
        const auto examined = [](const char *validity) {
            return QByteArrayList{"S: * 3 EXISTS", "S: * OK [UIDVALIDITY " + QByteArray(validity) + "] UIDs valid",
                                  "S: * OK [UIDNEXT 11] next", "S: a3 OK [READ-ONLY] examined"};
        };
        const QByteArrayList searched10{"C: a3 EXAMINE INBOX", "C: a4 UID SEARCH UID 10:10"};
        const QByteArray oneWrite10 = "a3 EXAMINE INBOX\r\na4 UID SEARCH UID 10:10\r\n";

        // The window's LastCount is 3 in every row, as the last check left it: where the rows
        // tell more than the counts' difference, the count line shows which was used.
        QTest::newRow("never checked with the choice: the counts compared, the mark kept")
            << none << QByteArrayList{status("MESSAGES 5 UIDNEXT 12 UIDVALIDITY 7"), "S: a2 OK"} + quit
            << " 2 New Message(s),  5 Total." << std::optional(ImapMailboxMark{7, 12, 5}) << QByteArray();
        QTest::newRow("nothing changed: no command more")
            << std::optional(kLast) << QByteArrayList{status("MESSAGES 3 UIDNEXT 10 UIDVALIDITY 7"), "S: a2 OK"} + quit
            << " 0 New Message(s),  3 Total." << std::optional(kLast) << QByteArray();
        QTest::newRow("only deleted: none new, no command more")
            << std::optional(kLast) << QByteArrayList{status("UIDVALIDITY 7 MESSAGES 1 UIDNEXT 10"), "S: a2 OK"} + quit
            << " 0 New Message(s),  1 Total." << std::optional(ImapMailboxMark{7, 10, 1}) << QByteArray();
        QTest::newRow("only arrived: each new UID is there, no command more")
            << std::optional(kLast) << QByteArrayList{status("MESSAGES 5 UIDNEXT 12 UIDVALIDITY 7"), "S: a2 OK"} + quit
            << " 2 New Message(s),  5 Total." << std::optional(ImapMailboxMark{7, 12, 5}) << QByteArray();
        QTest::newRow("one deleted, one arrived: searched, one new")
            << std::optional(kLast)
            << QByteArrayList{status("MESSAGES 3 UIDNEXT 11 UIDVALIDITY 7"), "S: a2 OK"} + searched10 + examined("7") +
                   QByteArrayList{"S: * SEARCH 10", "S: a4 OK"} + searchedQuit
            << " 1 New Message(s),  3 Total." << std::optional(ImapMailboxMark{7, 11, 3}) << oneWrite10;
        QTest::newRow("one arrived and went again: none new")
            << std::optional(kLast)
            << QByteArrayList{status("MESSAGES 2 UIDNEXT 11 UIDVALIDITY 7"), "S: a2 OK"} + searched10 + examined("7") +
                   QByteArrayList{"S: * SEARCH", "S: a4 OK"} + searchedQuit
            << " 0 New Message(s),  2 Total." << std::optional(ImapMailboxMark{7, 11, 2}) << oneWrite10;
        // UIDs the search was not asked for (the last message, as "n:*" would give it, and one
        // that arrived after STATUS, which the next check tells) are not counted.
        QTest::newRow("more found than asked for: only the range counts")
            << std::optional(kLast)
            << QByteArrayList{status("MESSAGES 4 UIDNEXT 13 UIDVALIDITY 7"), "S: a2 OK",
                              "C: a3 EXAMINE INBOX", "C: a4 UID SEARCH UID 10:12"} +
                   examined("7") + QByteArrayList{"S: * SEARCH 9 11 13", "S: a4 OK"} + searchedQuit
            << " 1 New Message(s),  4 Total." << std::optional(ImapMailboxMark{7, 13, 4}) << QByteArray();

        // A first check again: the counts compared (3 to 2 shows both), the new mark kept.
        QTest::newRow("a new UIDVALIDITY")
            << std::optional(kLast) << QByteArrayList{status("MESSAGES 2 UIDNEXT 10 UIDVALIDITY 8"), "S: a2 OK"} + quit
            << " 2 New Message(s),  2 Total." << std::optional(ImapMailboxMark{8, 10, 2}) << QByteArray();
        QTest::newRow("UIDNEXT went back")
            << std::optional(kLast) << QByteArrayList{status("MESSAGES 2 UIDNEXT 4 UIDVALIDITY 7"), "S: a2 OK"} + quit
            << " 2 New Message(s),  2 Total." << std::optional(ImapMailboxMark{7, 4, 2}) << QByteArray();
        QTest::newRow("the search refused")
            << std::optional(kLast)
            << QByteArrayList{status("MESSAGES 2 UIDNEXT 11 UIDVALIDITY 7"), "S: a2 OK"} + searched10 + examined("7") +
                   QByteArrayList{"S: a4 NO not now"} + searchedQuit
            << " 2 New Message(s),  2 Total." << std::optional(ImapMailboxMark{7, 11, 2}) << QByteArray();
        QTest::newRow("EXAMINE refused")
            << std::optional(kLast)
            << QByteArrayList{status("MESSAGES 2 UIDNEXT 11 UIDVALIDITY 7"), "S: a2 OK"} + searched10 +
                   QByteArrayList{"S: a3 NO no", "S: a4 BAD no mailbox selected"} + searchedQuit
            << " 2 New Message(s),  2 Total." << std::optional(ImapMailboxMark{7, 11, 2}) << QByteArray();
        QTest::newRow("made anew between STATUS and EXAMINE")
            << std::optional(kLast)
            << QByteArrayList{status("MESSAGES 2 UIDNEXT 11 UIDVALIDITY 7"), "S: a2 OK"} + searched10 + examined("8") +
                   QByteArrayList{"S: * SEARCH 10", "S: a4 OK"} + searchedQuit
            << " 2 New Message(s),  2 Total." << std::optional(ImapMailboxMark{7, 11, 2}) << QByteArray();
        QTest::newRow("findings that are not numbers")
            << std::optional(kLast)
            << QByteArrayList{status("MESSAGES 2 UIDNEXT 11 UIDVALIDITY 7"), "S: a2 OK"} + searched10 + examined("7") +
                   QByteArrayList{"S: * SEARCH 10 x", "S: a4 OK"} + searchedQuit
            << " 2 New Message(s),  2 Total." << std::optional(ImapMailboxMark{7, 11, 2}) << QByteArray();

        // A server whose STATUS leaves out what is needed: the counts compared, nothing kept.
        QTest::newRow("STATUS without UIDNEXT")
            << std::optional(kLast) << QByteArrayList{status("MESSAGES 2 UIDVALIDITY 7"), "S: a2 OK"} + quit
            << " 2 New Message(s),  2 Total." << std::optional(kLast) << QByteArray();
        QTest::newRow("STATUS without UIDVALIDITY, never checked")
            << none << QByteArrayList{status("MESSAGES 2 UIDNEXT 11"), "S: a2 OK"} + quit
            << " 2 New Message(s),  2 Total." << none << QByteArray();
        QTest::newRow("a UIDVALIDITY of more than 32 bits is no STATUS")
            << std::optional(kLast) << QByteArrayList{status("MESSAGES 2 UIDNEXT 11 UIDVALIDITY 4294967296"), "S: a2 OK",
                                                      "C: a3 LOGOUT", "close"}
            << "Couldn't understand server, disconnected" << std::optional(kLast) << QByteArray();
    }
    void counts()
    {
        QFETCH(std::optional<ImapMailboxMark>, before);
        QFETCH(QByteArrayList, script);
        QFETCH(QString, countLine);
        QFETCH(std::optional<ImapMailboxMark>, after);
        QFETCH(QByteArray, oneWrite);
        ScriptedServer server(LoggedIn() + script);
        const QString host = QStringLiteral("imap://") + server.HostText();
        if (before)
            QVERIFY(SeenIdsFile(Path(), true).KeepImapMark(host, QStringLiteral("bob"), *before));
        SeenIdsFile ids(Path(), true);
        MailRig rig(host, QStringLiteral("bob"), QStringLiteral("secret"));
        Choices choices;
        choices.exactNewMail = true;
        choices.push = false;
        rig.check.SetChoices(choices);
        rig.check.SetSeenIds(&ids);
        rig.check.SetLastCount(3);
        rig.StartCheck();
        QTRY_VERIFY2_WITH_TIMEOUT(server.Finished(), qPrintable(server.Where()), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(rig.check.Idle(), kWaitMs);
        QCOMPARE(rig.status, countLine);
        QCOMPARE(rig.boxes.boxes.isEmpty(), countLine.startsWith(u' '));
        QCOMPARE(SeenIdsFile(Path(), false).ImapMark(host, QStringLiteral("bob")), after);
        if (!oneWrite.isEmpty())
            QVERIFY2(server.Reads().contains(oneWrite), qPrintable(server.Reads().join("|")));
    }

    // Without the choice the STATUS is the count alone and the file is not touched, though the
    // program hands the check the file as it always does.
    void choiceOffChangesNothingOnTheWire()
    {
        ScriptedServer server(LoggedIn("C: a2 STATUS INBOX (MESSAGES)") +
                              QByteArrayList{"S: * STATUS INBOX (MESSAGES 4)", "S: a2 OK", "C: a3 LOGOUT", "close"});
        SeenIdsFile ids(Path(), true);
        MailRig rig(QStringLiteral("imap://") + server.HostText(), QStringLiteral("bob"), QStringLiteral("secret"));
        rig.check.SetSeenIds(&ids);
        rig.check.SetChoices(Choices{});
        rig.StartCheck();
        QTRY_VERIFY2_WITH_TIMEOUT(server.Finished(), qPrintable(server.Where()), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(rig.check.Idle(), kWaitMs);
        QCOMPARE(rig.status, QStringLiteral(" 4 New Message(s),  4 Total."));
        QVERIFY(!QFile::exists(Path()));
    }

    // A file opened for reading only ("quenby --check") tells what is new and is left as it was.
    void readingOnlyWritesNothing()
    {
        ScriptedServer server(LoggedIn() + QByteArrayList{"S: * STATUS INBOX (MESSAGES 4 UIDNEXT 11 UIDVALIDITY 7)",
                                                          "S: a2 OK", "C: a3 LOGOUT", "close"});
        const QString host = QStringLiteral("imap://") + server.HostText();
        QVERIFY(SeenIdsFile(Path(), true).KeepImapMark(host, QStringLiteral("bob"), kLast));
        QFile file(Path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const QDateTime modified = QFileInfo(file).lastModified();
        file.close();

        SeenIdsFile ids(Path(), false);
        MailRig rig(host, QStringLiteral("bob"), QStringLiteral("secret"));
        Choices choices;
        choices.exactNewMail = true;
        rig.check.SetChoices(choices);
        rig.check.SetSeenIds(&ids);
        rig.check.SetPushAllowed(false);
        rig.StartCheck();
        QTRY_VERIFY2_WITH_TIMEOUT(server.Finished(), qPrintable(server.Where()), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(rig.check.Idle(), kWaitMs);
        QCOMPARE(rig.status, QStringLiteral(" 1 New Message(s),  4 Total."));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), bytes);
        QCOMPARE(QFileInfo(file).lastModified(), modified);
    }
};

QTEST_MAIN(TestImapExactNewMail)
#include "test_imap_exact_new_mail.moc"

// IMAP servers played on loopback against the real socket component, through the seam the window
// uses: the dialogue's own paths (capabilities asked for, literals, AUTHENTICATE PLAIN), and
// servers that misbehave on purpose or by fault: floods, a literal of a gigabyte announced, no
// tagged reply, BYE and resets at each step, refused or foreign STATUS replies, and what may go
// out before STARTTLS. The program's memory stays bounded, at most one box is open, and nothing
// the user is told is misleading.
#include "support/ProcessMemory.h"
#include "support/MailRig.h"
#include "support/ScriptedServer.h"
#include "support/FakeWinsock.h"
#include "support/SocketEvents.h"

#include <QFile>
#include <QTest>

#include <tuple>

#if defined(__SANITIZE_ADDRESS__)
// The AddressSanitizer runtime calls this function as it starts. Its quarantine keeps freed blocks
// back from reuse, and they go on counting as resident memory, so a flood's short-lived buffers
// would look like growth in floods(). A small quarantine keeps that share low.
extern "C" const char *__asan_default_options()
{
    return "quarantine_size_mb=4";
}
// 16384 KiB, twice the bound of a plain build, because the quarantine and the red zones round each
// block count as memory too.
constexpr qint64 kFewMB = 16 * 1024; // KiB
#else
// 8192 KiB. The unit must stay KiB, since floods() compares this with differences of StatusKiB().
constexpr qint64 kFewMB = 8 * 1024; // KiB
#endif

namespace {

// The capabilities come in the greeting, so no CAPABILITY command is expected and LOGIN gets the
// tag a1. A greeting without them moves each tag on by one, as the row "capabilities asked for"
// shows.
const QByteArray kGreeting = "S: * OK [CAPABILITY IMAP4rev1 IDLE] ready";
const QByteArray kLogin = "C: a1 LOGIN \"bob\" \"secret\"";
const QByteArray kStatus = "C: a2 STATUS INBOX (MESSAGES)";
// This is the same command as it must arrive, with its line end. dialogues() compares the whole of
// what the server received, so one byte too many fails the row.
const QByteArray kSentLogin = "a1 LOGIN \"bob\" \"secret\"\r\n";
const QByteArray kSentStatus = "a2 STATUS INBOX (MESSAGES)\r\n";
// dialogues() puts the account's server text in place of %1 before it compares.
const QString kEnded = QStringLiteral("Connection to \"%1\" ended before the count was read.");
const QString kNotUnderstood = QStringLiteral("Unknown Server Error, disconnecting");

// The script up to the moment STATUS has been sent, with its answer left to the row. It has four
// entries, and the BYE and reset rows rely on its being longer than two.
QByteArrayList LoggedIn()
{
    return {kGreeting, kLogin, "S: a1 OK logged in", kStatus};
}


// A check whose boxes stay "open" for a moment with the event loop running inside, as a real
// box does while the user reads it.
struct Check {
    // The box hook set in the constructor holds this object's address, so a Check has to stay
    // where it was made and must not be copied or moved.
    MailRig rig;
    int open = 0;
    // The highest value open has reached. It shows a second box even after both are closed again.
    int mostOpen = 0;

    explicit Check(const QString &server) : rig(server, QStringLiteral("bob"), QStringLiteral("secret"))
    {
        rig.keepLog = false; // a flood's replies would fill it
        // Servers that go silent or talk without end are given up by this limit, which has to run
        // out well inside the 20 seconds of WAIT_FOR_END.
        rig.check.Imap().SetReplyLimit(1500);
        // qWait runs the event loop while the box counts as open, so replies and timers are
        // handled in the meantime. If one of them opened another box, open would go from 1 to 2
        // and mostOpen would keep the 2.
        rig.boxes.whileOpen = [this] {
            mostOpen = qMax(mostOpen, ++open);
            QTest::qWait(200);
            --open;
        };
    }
};

// A macro and not a function, because a failing QTRY check returns from the function it stands in,
// and that has to be the test itself.
#define WAIT_FOR_SCRIPT(server) QTRY_VERIFY2_WITH_TIMEOUT((server).Finished(), qPrintable((server).Where()), 60000)
#define WAIT_FOR_END(check) QTRY_VERIFY_WITH_TIMEOUT((check).rig.check.Idle(), 20000)

} // namespace

// Each test builds its own server and check, so the rows do not depend on one another. What they
// share is the peak memory of the process, which floods() therefore resets for each row.
class TestImapServers : public QObject {
    Q_OBJECT

private slots:
    // If the peak cannot be reset here, Qt Test runs none of the tests, so no memory figure is
    // taken from a peak that was left standing.
    void initTestCase() { QVERIFY(ResetPeak()); }

    // Whole dialogues, good and bad, and what the user is told. The status text's %1 is the host.
    void dialogues_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QByteArrayList>("script");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QByteArray>("sent");
        // These replies fit a dialogue in which STATUS has the tag a2, so they can follow
        // LoggedIn() but not a script that asks for capabilities first.
        const QByteArrayList counted{"S: * STATUS INBOX (MESSAGES 3)", "S: a2 OK done", "C: a3 LOGOUT",
                                     "S: * BYE bye", "S: a3 OK", "close"};
        // The leading space matters: dialogues() takes a status that begins with one as a finished
        // count and then expects one result.
        const QString three = QStringLiteral(" 3 New Message(s),  3 Total.");
        const QByteArray good = kSentLogin + kSentStatus + "a3 LOGOUT\r\n";

        QTest::newRow("good check") << "imap" << LoggedIn() + counted << QStringList{} << three << good;
        // The count also stands behind another item and the mailbox name is quoted, so neither a
        // fixed position nor the bare word INBOX is enough to read it.
        QTest::newRow("capabilities asked for")
            << "imap"
            << QByteArrayList{"S: * OK ready", "C: a1 CAPABILITY", "S: * CAPABILITY IMAP4rev1", "S: a1 OK",
                              "C: a2 LOGIN \"bob\" \"secret\"", "S: a2 OK", "C: a3 STATUS INBOX (MESSAGES)",
                              "S: * STATUS \"INBOX\" (UIDNEXT 9 MESSAGES 3)", "S: a3 OK", "C: a4 LOGOUT", "close"}
            << QStringList{} << three
            << QByteArray("a1 CAPABILITY\r\na2 LOGIN \"bob\" \"secret\"\r\na3 STATUS INBOX (MESSAGES)\r\na4 LOGOUT\r\n");
        // {5} announces the five bytes of INBOX on the next line, and the STATUS reply goes on
        // right behind them. The 4 of EXISTS must not be taken for the count, which is 3.
        QTest::newRow("the count in a literal mailbox name, other untagged data around it")
            << "imap"
            << LoggedIn() + QByteArrayList{"S: * 4 EXISTS", "S| * STATUS {5}\r\nINBOX (MESSAGES 3)\r\n",
                                           "S: * OK [ALERT] hello", "S: a2 OK", "C: a3 LOGOUT", "close"}
            << QStringList{} << three << good;
        // The server counts the user as logged in already, so the first tag goes to STATUS and no
        // password is on the wire.
        QTest::newRow("PREAUTH: no login")
            << "imap" << QByteArrayList{"S: * PREAUTH welcome", "C: a1 STATUS INBOX (MESSAGES)",
                                        "S: * STATUS INBOX (MESSAGES 3)", "S: a1 OK", "C: a2 LOGOUT", "close"}
            << QStringList{} << three << QByteArray("a1 STATUS INBOX (MESSAGES)\r\na2 LOGOUT\r\n");
        // SASL-IR allows the credentials on the same line as AUTHENTICATE, so the script has no
        // continuation between the command and its OK.
        QTest::newRow("LOGINDISABLED with AUTH=PLAIN")
            << "imap"
            << QByteArrayList{"S: * OK [CAPABILITY IMAP4rev1 LOGINDISABLED AUTH=PLAIN SASL-IR] ready",
                              "C: a1 AUTHENTICATE PLAIN AGJvYgBzZWNyZXQ=", "S: a1 OK", "C: a2 STATUS INBOX (MESSAGES)",
                              "S: * STATUS INBOX (MESSAGES 3)", "S: a2 OK", "C: a3 LOGOUT", "close"}
            << QStringList{} << three
            << QByteArray("a1 AUTHENTICATE PLAIN AGJvYgBzZWNyZXQ=\r\na2 STATUS INBOX (MESSAGES)\r\na3 LOGOUT\r\n");
        // The sent bytes are the proof here: a1 LOGOUT is the whole of what the server received.
        QTest::newRow("LOGINDISABLED without AUTH=PLAIN: no password sent")
            << "imap" << QByteArrayList{"S: * OK [CAPABILITY IMAP4rev1 LOGINDISABLED] ready", "C: a1 LOGOUT", "close"}
            << QStringList{"The server takes no password on a connection that is not encrypted (LOGINDISABLED), "
                           "so Quenby did not send it. Write imaps:// or imap+starttls:// before the server name."}
            << "Password Not Sent" << QByteArray("a1 LOGOUT\r\n");

        QTest::newRow("greeting BYE") << "imap" << QByteArrayList{"S: * BYE too busy", "C: a1 LOGOUT", "close"}
                                      << QStringList{"Couldn't Connect"} << "Couldn't Connect" << QByteArray("a1 LOGOUT\r\n");
        QTest::newRow("greeting that is no greeting")
            << "imap" << QByteArrayList{"S: +OK POP3 ready", "C: a1 LOGOUT", "close"} << QStringList{"Couldn't Connect"}
            << "Couldn't Connect" << QByteArray("a1 LOGOUT\r\n");
        QTest::newRow("wrong password")
            << "imap" << QByteArrayList{kGreeting, kLogin, "S: a1 NO [AUTHENTICATIONFAILED] Authentication failed.",
                                        "C: a2 LOGOUT", "close"}
            << QStringList{"Bad Password for bob"} << "Bad Password for bob" << kSentLogin + "a2 LOGOUT\r\n";
        // A refused login that says why in its code: the server's reason, not the password.
        const QList<QPair<const char *, QString>> reasons{
            {"INUSE", QStringLiteral("The server \"%1\" says that the mailbox of bob is in use by another program")},
            {"UNAVAILABLE", QStringLiteral("The server \"%1\" has a temporary problem")},
            {"SERVERBUG", QStringLiteral("The server \"%1\" has a lasting problem")},
        };
        // The empty status means that the status text is not compared. dialogues() then just
        // checks that it does not blame the password.
        for (const auto &[code, box] : reasons)
            QTest::addRow("login refused with [%s]", code)
                << "imap" << QByteArrayList{kGreeting, kLogin, "S: a1 NO [" + QByteArray(code) + "] not now", "C: a2 LOGOUT", "close"}
                << QStringList{box} << "" << kSentLogin + "a2 LOGOUT\r\n";
        QTest::newRow("login refused with [AUTHENTICATIONFAILED]")
            << "imap" << QByteArrayList{kGreeting, kLogin, "S: a1 NO [AUTHENTICATIONFAILED] no", "C: a2 LOGOUT", "close"}
            << QStringList{"Bad Password for bob"} << "Bad Password for bob" << kSentLogin + "a2 LOGOUT\r\n";
        // Box and status line have different wordings for the same failure, so both are given.
        QTest::newRow("NO to STATUS")
            << "imap" << LoggedIn() + QByteArrayList{"S: a2 NO try later", "C: a3 LOGOUT", "close"}
            << QStringList{kNotUnderstood} << "Couldn't understand server, disconnected"
            << kSentLogin + kSentStatus + "a3 LOGOUT\r\n";
        // A refused STATUS whose code says why: the server's reason; a code we do not know says
        // no more than a plain refusal.
        const QList<std::tuple<const char *, QString, QString>> statusReasons{
            {"UNAVAILABLE", QStringLiteral("The server \"%1\" has a temporary problem"),
             QStringLiteral("A temporary problem on the server \"%1\"")},
            {"LIMIT", QStringLiteral("The server \"%1\" has a temporary problem"),
             QStringLiteral("A temporary problem on the server \"%1\"")},
            {"SERVERBUG", QStringLiteral("The server \"%1\" has a lasting problem"),
             QStringLiteral("A lasting problem on the server \"%1\"")},
            {"INUSE", QStringLiteral("The server \"%1\" says that the mailbox of bob is in use by another program"),
             QStringLiteral("Mailbox in use by another program on \"%1\"")},
            {"NOPERM", QStringLiteral("The server \"%1\" does not let bob read the INBOX"),
             QStringLiteral("No access to the INBOX on \"%1\"")},
        };
        // Unlike the refused logins above, these rows give a status as well, and %1 is filled in
        // there too.
        for (const auto &[code, box, status] : statusReasons)
            QTest::addRow("STATUS refused with [%s]", code)
                << "imap" << LoggedIn() + QByteArrayList{"S: a2 NO [" + QByteArray(code) + "] not now", "C: a3 LOGOUT", "close"}
                << QStringList{box} << status << kSentLogin + kSentStatus + "a3 LOGOUT\r\n";
        QTest::newRow("STATUS refused with a code we do not know")
            << "imap" << LoggedIn() + QByteArrayList{"S: a2 NO [OVERQUOTA] full", "C: a3 LOGOUT", "close"}
            << QStringList{kNotUnderstood} << "Couldn't understand server, disconnected"
            << kSentLogin + kSentStatus + "a3 LOGOUT\r\n";
        // The tagged OK comes, but no count for INBOX came before it. The 9 of the other mailbox
        // must not be shown, so the reply counts as not understood.
        QTest::newRow("STATUS for another mailbox")
            << "imap" << LoggedIn() + QByteArrayList{"S: * STATUS Spam (MESSAGES 9)", "S: a2 OK", "C: a3 LOGOUT", "close"}
            << QStringList{kNotUnderstood} << "Couldn't understand server, disconnected"
            << kSentLogin + kSentStatus + "a3 LOGOUT\r\n";
        // A minus sign is not part of an IMAP number, so the reply is refused as a whole and not
        // read as 3 or as a negative count.
        QTest::newRow("STATUS count not a number")
            << "imap" << LoggedIn() + QByteArrayList{"S: * STATUS INBOX (MESSAGES -3)", "S: a2 OK", "C: a3 LOGOUT", "close"}
            << QStringList{kNotUnderstood} << "Couldn't understand server, disconnected"
            << kSentLogin + kSentStatus + "a3 LOGOUT\r\n";

        // BYE and resets at each step: no box (nothing was refused), the status says the check
        // ended unfinished.
        const QList<QPair<const char *, QByteArrayList>> steps{
            {"after the greeting", {kGreeting, kLogin}},
            {"after the login", LoggedIn()},
        };
        for (const auto &[name, script] : steps) {
            // The script with two entries ends at LOGIN, and the one from LoggedIn() has four and
            // ends at STATUS. The length therefore tells which commands must have arrived.
            const QByteArray sent = script.size() > 2 ? kSentLogin + kSentStatus : kSentLogin;
            QTest::addRow("BYE %s", name) << "imap" << script + QByteArrayList{"S: * BYE shutting down", "close"}
                                          << QStringList{} << kEnded << sent;
            // The pause holds the reset back until the test has seen Timer2 at rest and calls
            // Resume.
            QTest::addRow("reset %s", name) << "imap" << script + QByteArrayList{"pause", "reset"} << QStringList{}
                                            << kEnded << sent;
        }
        QTest::newRow("reset before the greeting") << "imap" << QByteArrayList{"pause", "reset"} << QStringList{} << kEnded
                                                   << QByteArray();

        // STARTTLS: nothing but CAPABILITY and STARTTLS before TLS, and a box of our own.
        QTest::newRow("STARTTLS not offered")
            << "imap+starttls" << QByteArrayList{kGreeting, "pause"}
            << QStringList{"The server does not offer to secure the connection (STARTTLS), so Quenby sent nothing "
                           "more and did not log in. Write imaps:// before the server name if it offers IMAP over TLS."}
            << "STARTTLS Refused" << QByteArray();
        // The refusal must not lead to a login in plain text: a1 STARTTLS stays the last thing
        // sent, without even a LOGOUT.
        QTest::newRow("STARTTLS refused")
            << "imap+starttls" << QByteArrayList{"S: * OK [CAPABILITY IMAP4rev1 STARTTLS] ready", "C: a1 STARTTLS",
                                                 "S: a1 NO not now", "pause"}
            << QStringList{"The server refused to secure the connection (STARTTLS), so Quenby sent nothing more and "
                           "did not log in."}
            << "STARTTLS Refused" << QByteArray("a1 STARTTLS\r\n");
        // Both lines go out in one piece, so the second can reach the client along with the
        // agreement. It came unencrypted, and taking it as a reply from inside TLS would let
        // anybody on the way write the capabilities.
        QTest::newRow("bytes injected after the agreement")
            << "imap+starttls"
            << QByteArrayList{"S: * OK [CAPABILITY IMAP4rev1 STARTTLS] ready", "C: a1 STARTTLS",
                              "S| a1 OK begin TLS\r\n* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] injected\r\n", "pause"}
            << QStringList{"The server sent more than its agreement to STARTTLS before the connection was secured, so "
                           "Quenby ended the connection without logging in."}
            << "STARTTLS Refused" << QByteArray("a1 STARTTLS\r\n");
        // STARTTLS is not allowed once a session is logged in, so this connection cannot be
        // secured any more and nothing is sent on it.
        QTest::newRow("PREAUTH in plain")
            << "imap+starttls" << QByteArrayList{"S: * PREAUTH welcome", "pause"}
            << QStringList{"The server logged in without a password before the connection could be secured "
                           "(PREAUTH), so Quenby ended the connection."}
            << "STARTTLS Refused" << QByteArray();
    }
    void dialogues()
    {
        QFETCH(QString, scheme);
        QFETCH(QByteArrayList, script);
        QFETCH(QStringList, boxes);
        QFETCH(QString, status);
        QFETCH(QByteArray, sent);
        ScriptedServer server(script);
        Check check(scheme + QStringLiteral("://") + server.HostText());
        check.rig.StartCheck();
        // Where the script pauses, the server keeps the connection until Resume. In the STARTTLS
        // rows it is thus the program that gives up, and not the server that hangs up first.
        if (script.contains("pause")) {
            QTRY_VERIFY2_WITH_TIMEOUT(server.Paused(), qPrintable(server.Where()), 10000);
            QTRY_VERIFY_WITH_TIMEOUT(!check.rig.check.Imap().Timer2().isActive(), 10000);
            server.Resume();
        }
        WAIT_FOR_SCRIPT(server);
        WAIT_FOR_END(check);
        // A box given with the host as %1 is given by its start; the status then is not compared.
        const QString host = check.rig.account.server;
        // Boxes with %1 may go on after the given text, for example with what the server said, so
        // just the beginning is compared. The other boxes must match to the letter.
        if (boxes.size() == 1 && boxes.first().contains(QLatin1String("%1"))) {
            QCOMPARE(check.rig.boxes.Texts().size(), 1);
            QVERIFY2(check.rig.boxes.Texts().first().startsWith(QString(boxes.first()).replace(QLatin1String("%1"), host)),
                     qPrintable(check.rig.boxes.Texts().first()));
            QVERIFY(!check.rig.status.contains(QLatin1String("Bad Password")));
            // The login refusals give no status and stop at the check above; the STATUS refusals
            // are compared in full.
            if (!status.isEmpty())
                QCOMPARE(check.rig.status, QString(status).replace(QLatin1String("%1"), host));
        } else {
            QCOMPARE(check.rig.boxes.Texts(), boxes);
            QCOMPARE(check.rig.status, QString(status).replace(QLatin1String("%1"), host));
        }
        // Exactly 1 is asked for when a box is expected, so a missing box fails as well as two at
        // a time.
        QCOMPARE(check.mostOpen, boxes.isEmpty() ? 0 : 1);
        // " 3 New Message(s),  3 Total." begins with a space and wants one result; "Bad Password
        // for bob" does not, and no result may have been told.
        QCOMPARE(check.rig.results.size(), status.startsWith(u' ') ? 1 : 0);
        // Bytes sent too late or too many get a moment to arrive, or the comparison could pass
        // before they are seen.
        QTest::qWait(50);
        QCOMPARE(server.Received(), sent);
        // A timer left running would fire into a check that is over, or into the next one.
        QVERIFY(!check.rig.check.Imap().ReplyTimer().isActive());
        QVERIFY(!check.rig.check.Imap().QuitTimer().isActive());
    }

    // Without LITERAL+ each literal's bytes go out only after the server's continuation; with
    // it, at once.
    void literalsWaitForTheContinuation()
    {
        // The numbers count UTF-8 bytes, not letters: "böb" is 4 bytes and "sécret" is 7. The
        // letters b and c after an escape are written as \x62 and \x63 because both are hex digits
        // and would otherwise be read as part of the escape before them.
        ScriptedServer server({"S: * OK [CAPABILITY IMAP4rev1] ready", "C: a1 LOGIN {4}", "S: + go on",
                               "C: b\xc3\xb6\x62 {7}", "S: + more", "C: s\xc3\xa9\x63ret", "S: a1 OK",
                               "C: a2 STATUS INBOX (MESSAGES)", "S: * STATUS INBOX (MESSAGES 1)", "S: a2 OK",
                               "C: a3 LOGOUT", "close"});
        // Letters outside ASCII do not fit a quoted string here, which is what makes the login go
        // out as literals.
        MailRig rig(QStringLiteral("imap://") + server.HostText(), QStringLiteral("böb"), QStringLiteral("sécret"));
        rig.StartCheck();
        WAIT_FOR_SCRIPT(server);
        QTRY_VERIFY_WITH_TIMEOUT(rig.check.Idle(), 20000);
        QCOMPARE(rig.status, QStringLiteral(" 1 New Message(s),  1 Total."));

        // The plus inside the braces says that the client does not wait, so this script has no "S:
        // +" steps. It ends once STATUS has arrived, and the check is not followed to its end.
        ScriptedServer plus({"S: * OK [CAPABILITY IMAP4rev1 LITERAL+] ready", "C: a1 LOGIN {4+}",
                             "C: b\xc3\xb6\x62 {7+}", "C: s\xc3\xa9\x63ret", "S: a1 OK", "C: a2 STATUS INBOX (MESSAGES)"});
        // The same rig is used again. The first check must be idle by now, which the wait above
        // makes sure of.
        rig.account.server = QStringLiteral("imap://") + plus.HostText();
        rig.StartCheck();
        WAIT_FOR_SCRIPT(plus);
    }

    // Floods of a fixed size, and a literal of a gigabyte announced of which a few MB come: the
    // memory stays bounded, the check ends by its limits, at most one box.
    void floods_data()
    {
        QTest::addColumn<QByteArrayList>("script");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("scriptEnds"); // false: the server talks on after the check has given up
        const QString noReply = QStringLiteral("No Reply from \"%1\"");
        // 20 MB in 100000 lines: more than the bound on memory if it were kept.
        QTest::newRow("100000 untagged lines, then the count")
            << LoggedIn() + QByteArrayList{"S* 100000 * OK " + QByteArray(200, 'f') + "\r\n",
                                           "S: * STATUS INBOX (MESSAGES 2)", "S: a2 OK", "C: a3 LOGOUT", "close"}
            << QStringList{} << " 2 New Message(s),  2 Total." << true;
        // At 12 bytes a line this is 1.2 GB, far more than the row waits for. It ends with "No
        // Reply" because untagged lines do not put off the reply limit for ever.
        QTest::newRow("untagged lines without end, never the tagged reply")
            << LoggedIn() + QByteArrayList{"S* 100000000 * 1 EXISTS\r\n"} << QStringList{} << noReply << false;
        // 65536 times 1024 bytes is 64 MB in a single line. Keeping it until a line end comes
        // would break the bound on memory.
        QTest::newRow("64 MB without a line end")
            << LoggedIn() + QByteArrayList{"S| * STATUS INBOX ", "S* 65536 " + QByteArray(1024, 'x')} << QStringList{}
            << noReply << true;
        // 16384 times 1024 bytes is 16 MB. Neither the announced size may be reserved at once nor
        // the part that comes be kept. The bytes are line feeds, so reading the literal as lines
        // would give millions of empty ones.
        QTest::newRow("a literal of 1 GB announced, 16 MB sent")
            << LoggedIn() + QByteArrayList{"S: * STATUS {1000000000}", "S* 16384 " + QByteArray(1024, '\n')}
            << QStringList{} << noReply << true;
        QTest::newRow("no tagged reply") << LoggedIn() << QStringList{} << noReply << true;
        // The command waiting for its answer is a2, so an OK for a7 does not finish it and the
        // reply limit has to.
        QTest::newRow("a tagged reply with another tag") << LoggedIn() + QByteArrayList{"S: a7 OK"} << QStringList{}
                                                         << noReply << true;
        // The further refusals arrive while the first box is still open and its event loop runs.
        // Each of them could open another box, but one is the most allowed.
        QTest::newRow("a million refusals after a refused login")
            << QByteArrayList{kGreeting, kLogin, "S: a1 NO bad", "S* 1000000 a1 NO bad\r\n", "C: a2 LOGOUT", "close"}
            << QStringList{"Bad Password for bob"} << "Bad Password for bob" << true;
    }
    void floods()
    {
        QFETCH(QByteArrayList, script);
        QFETCH(QStringList, boxes);
        QFETCH(QString, status);
        QFETCH(bool, scriptEnds);
        ScriptedServer server(script);
        Check check(QStringLiteral("imap://") + server.HostText());
        // The peak of an earlier row has to go first. Had that row reached 90 MB, a later growth
        // from 50 to 80 MB would show as none.
        QVERIFY(ResetPeak());
        // VmHWM is the highest resident memory Linux has recorded for the process. Right after the
        // reset it is close to what is in use now, and that is the base for the growth.
        const qint64 before = StatusKiB("VmHWM:");
        check.rig.StartCheck();
        // An endless flood does not finish its script, so there the end of the check is all that
        // is waited for.
        if (scriptEnds)
            WAIT_FOR_SCRIPT(server);
        WAIT_FOR_END(check);
        // Since the peak is read and not the present use, memory that was taken and given back
        // during the check counts too.
        const qint64 grown = StatusKiB("VmHWM:") - before;
        qInfo("%s: memory grew by %lld KiB at most", QTest::currentDataTag(), grown);
        QVERIFY2(grown < kFewMB, qPrintable(QString::number(grown)));
        QCOMPARE(check.mostOpen, boxes.isEmpty() ? 0 : 1);
        QCOMPARE(check.rig.boxes.Texts(), boxes);
        QCOMPARE(check.rig.status, QString(status).replace(QLatin1String("%1"), check.rig.account.server));
    }

    // A server that quotes the password back: the reply line never shows it.
    void passwordNeverOnTheReplyLine()
    {
        ScriptedServer server({kGreeting, kLogin, "S: a1 NO LOGIN \"bob\" \"secret\" refused", "C: a2 LOGOUT", "close"});
        // MailRig is used directly because Check turns the log off, and the log is what is
        // examined here.
        MailRig rig(QStringLiteral("imap://") + server.HostText(), QStringLiteral("bob"), QStringLiteral("secret"));
        rig.StartCheck();
        WAIT_FOR_SCRIPT(server);
        QTRY_VERIFY_WITH_TIMEOUT(rig.check.Idle(), 20000);
        // The refusal must have been logged exactly once. Without this line an empty log would
        // pass the loop below.
        QVERIFY(rig.log.filter(QStringLiteral("reply a1 NO")).size() == 1);
        for (const QString &entry : rig.log)
            QVERIFY2(!entry.contains(QLatin1String("secret")), qPrintable(entry));
    }

    // A push connection that cannot be made is tried again after a wait that doubles each time;
    // a good IDLE starts the waits afresh; Stop ends the trying.
    void pushWaitsLongerEachTime()
    {
        // The test plays the socket's events by hand, so each state can be checked directly after
        // the event that causes it.
        FakeWinsock socket;
        ImapPush push(socket);
        // Waits that begin at 10 keep the four rounds short: 10, 20, 40 and 80 make 150 ms
        // together.
        push.SetFirstWait(10);
        push.Start({QStringLiteral("imap://127.0.0.1:1"), QStringLiteral("bob"), QStringLiteral("secret")});
        QList<int> waits;
        for (int i = 0; i < 4; ++i) {
            // In the first round this is the connection made by Start; in the later ones the
            // reconnect timer has to run out first.
            QTRY_COMPARE_WITH_TIMEOUT(push.State(), PushState::WaitConnect, 5000);
            socket.RaiseError(1, QStringLiteral("refused"));
            QCOMPARE(push.State(), PushState::Waiting);
            QVERIFY(push.ReconnectTimer().isActive());
            // The interval is read while the timer runs, before the next attempt can set a longer
            // one.
            waits << push.ReconnectTimer().interval();
        }
        QCOMPARE(waits, (QList<int>{10, 20, 40, 80}));

        QTRY_COMPARE_WITH_TIMEOUT(push.State(), PushState::WaitConnect, 5000);
        socket.RaiseConnect();
        socket.Arrive("* OK [CAPABILITY IMAP4rev1 IDLE] hi\r\n");
        QCOMPARE(socket.sent.last(), QByteArray("p1 LOGIN \"bob\" \"secret\"\r\n"));
        // The 4 arrives before anything is connected to the Exists signal. That it is in the list
        // at the end shows that the push holds this count back and tells it later in the dialogue.
        socket.Arrive("p1 OK\r\n* 4 EXISTS\r\n");
        QCOMPARE(socket.sent.last(), QByteArray("p2 EXAMINE INBOX\r\n"));
        QList<qint32> told;
        connect(&push, &ImapPush::Exists, this, [&](qint32 n) { told << n; });
        socket.Arrive("p2 OK\r\n");
        QCOMPARE(socket.sent.last(), QByteArray("p3 IDLE\r\n"));
        socket.Arrive("+ idling\r\n* 5 EXISTS\r\n");
        QVERIFY(push.Up());
        QVERIFY(!push.ReconnectTimer().isActive());
        QVERIFY(push.RenewTimer().isActive());
        QCOMPARE(told, (QList<qint32>{4, 5}));
        // After four failures the next wait would have been 160. The IDLE that came up has set it
        // back to the first wait.
        QCOMPARE(push.NextWaitMs(), 10);

        // Cleared so that the list holds nothing but what Stop itself sends.
        socket.sent.clear();
        push.Stop();
        // While IDLE runs the server takes no other command, so DONE must go out before LOGOUT.
        // Stop sends both without waiting for an answer in between.
        QCOMPARE(socket.sent, (QByteArrayList{"DONE\r\n", "p4 LOGOUT\r\n"}));
        QCOMPARE(push.State(), PushState::Off);
        // The reconnect timer would bring the push back after Stop, and the renew timer would act
        // on a connection that is gone.
        QVERIFY(!push.ReconnectTimer().isActive() && !push.RenewTimer().isActive());
    }

    // On "imap+starttls://" the socket lets nothing out before TLS but one tagged CAPABILITY,
    // STARTTLS or LOGOUT; on "pop3+starttls://" the IMAP commands are refused as before.
    void onlyCapabilityStartTlsAndLogoutInPlain_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("sent");
        QTest::newRow("CAPABILITY") << "imap+starttls" << QByteArray("a1 CAPABILITY\r\n") << true;
        QTest::newRow("STARTTLS") << "imap+starttls" << QByteArray("a2 STARTTLS\r\n") << true;
        // IMAP commands may be written in capital or small letters, so the filter must not depend
        // on the case.
        QTest::newRow("logout in small letters") << "imap+starttls" << QByteArray("a9 logout\r\n") << true;
        QTest::newRow("LOGIN") << "imap+starttls" << QByteArray("a1 LOGIN bob secret\r\n") << false;
        QTest::newRow("AUTHENTICATE") << "imap+starttls" << QByteArray("a1 AUTHENTICATE PLAIN AGJvYgBzZWNyZXQ=\r\n")
                                      << false;
        // The data must be one command and no more. A look at the first line alone would let the
        // login behind it out in plain text.
        QTest::newRow("STARTTLS with a login after it") << "imap+starttls"
                                                        << QByteArray("a1 STARTTLS\r\na2 LOGIN bob secret\r\n") << false;
        // Until the line end is there, more data could still turn the line into something else, so
        // an unfinished command is not let through.
        QTest::newRow("STARTTLS without its line end") << "imap+starttls" << QByteArray("a1 STARTTLS") << false;
        QTest::newRow("STARTTLS without a tag") << "imap+starttls" << QByteArray("STARTTLS\r\n") << false;
        // A double quote cannot be part of an IMAP tag, so this is not a tagged command although
        // STARTTLS stands in it.
        QTest::newRow("a tag that is no atom") << "imap+starttls" << QByteArray("\"x\" STARTTLS\r\n") << false;
        QTest::newRow("POP3's STLS") << "imap+starttls" << QByteArray("STLS\r\n") << false;
        // The same bytes pass with the other scheme: what is let out depends on the protocol the
        // address names.
        QTest::newRow("IMAP's STARTTLS on POP3") << "pop3+starttls" << QByteArray("a1 STARTTLS\r\n") << false;
        QTest::newRow("POP3's STLS on POP3") << "pop3+starttls" << QByteArray("STLS\r\n") << true;
    }
    void onlyCapabilityStartTlsAndLogoutInPlain()
    {
        QFETCH(QString, scheme);
        QFETCH(QByteArray, data);
        QFETCH(bool, sent);
        // The script just greets. What the client sends is read from Received(), so a forbidden
        // command is noticed even though no step asks for it.
        ScriptedServer server({"S: * OK ready"});
        SystemWinsock socket;
        // Made before Connect, so that the greeting and a later error are both caught.
        SocketEvents events(socket);
        socket.SetRemoteHost(scheme + QStringLiteral("://") + server.HostText());
        socket.Connect();
        QCOMPARE(events.Reply(), QByteArray("* OK ready\r\n"));
        socket.SendData(data);
        if (sent) {
            QTRY_COMPARE_WITH_TIMEOUT(server.Received(), data, SocketEvents::kEventTimeoutMs);
            // A command that is let through must leave the connection up, because the dialogue
            // goes on over it.
            QCOMPARE(socket.State(), qint16(Winsock::Connected));
            return;
        }
        QVERIFY(events.WaitFor("error"));
        QCOMPARE(events.errorNumber, qint16(SystemWinsock::ErrTls));
        // The server has to see the connection closed before its bytes are looked at. Otherwise an
        // empty result could just mean that the data was still on its way.
        QVERIFY(QTest::qWaitFor([&] { return server.ClientClosed(); }, SocketEvents::kEventTimeoutMs));
        QCOMPARE(server.Received(), QByteArray());
    }
};

// The test class has Q_OBJECT and is defined in a .cpp file, so the moc output must be included
// after it or its slots would not link.
QTEST_MAIN(TestImapServers)
#include "test_imap_servers.moc"

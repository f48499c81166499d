// "quenby --status" against a running window: the real program asks over a real single-instance
// socket in a runtime folder of the test's own, and the window's checks run against a scripted
// server on loopback. It prints what the last check of the boxes found, or that none ran, or that
// no Quenby runs; with --json every watched account; never a password or a server's words.
#include "app/SingleInstance.h"
#include "support/ScriptedServer.h"
#include "support/WindowFixture.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Each test sets up what the window knows, then runs the built program as a child process and
// compares its output and exit status. The child finds this process's SingleInstance through the
// runtime folder both use, and the answer comes from the lambda set in init, which reads the
// window's Status() at that moment. Window, instance and scripted servers live on this process's
// event loop, so waits have to keep it turning. The plain and --json forms exit with 0 for new
// mail, 1 for none, 2 for no result and 3 when nobody is running; --format uses the bar's own
// codes.
struct Printed {
    int exitCode = -1;
    QByteArray out;
};

// Writes to the window's own boxes, as a user typing would, so that StartCheck picks the account
// up from there.
void SetFields(QuenbyMain &w, const QString &server, const QString &name, const QString &pass)
{
    w.Cmb_Server->setEditText(server);
    w.Cmb_Name->setEditText(name);
    w.Txt_Pass->setText(pass);
}

} // namespace

class TestStatusRequest : public QObject {
    Q_OBJECT

    QTemporaryDir folder_;
    std::unique_ptr<WindowFixture> t;
    // Declared after the fixture and so destroyed before it: its answer lambda reads the window.
    std::unique_ptr<SingleInstance> instance_;

    // The real program, run while this one's event loop goes on answering.
    Printed Ask(const QStringList &arguments)
    {
        QProcess quenby;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Points the child at the folder instance_ has claimed, so it asks this test's window and
        // not a Quenby the user has running.
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder_.path());
        // Neither display variable is passed on, so the answer has to come without a display
        // server.
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        quenby.setProcessEnvironment(environment);
        quenby.start(QStringLiteral(QUENBY_BINARY_DIR "/src/quenby"), QStringList{QStringLiteral("--status")} + arguments);
        // The wait turns the event loop, because the child's request is answered in this very
        // process; a blocking waitForFinished would leave both sides waiting. The lambda is there
        // because the macro leaves by a bare return, which a function returning Printed cannot
        // have.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(quenby.state() == QProcess::NotRunning, 10000); }();
        const QByteArray errors = quenby.readAllStandardError();
        if (!errors.isEmpty())
            qWarning() << errors;
        // An exit code means something only after a normal exit; a crash gives -1, which no row
        // expects.
        return {quenby.exitStatus() == QProcess::NormalExit ? quenby.exitCode() : -1, quenby.readAllStandardOutput()};
    }

    // One check of the boxes against the script, waited for to its end; scheme "imap://" for an
    // IMAP account.
    void Check(const QByteArrayList &script, const QString &scheme = {})
    {
        // Lives only as long as this call, so the check has to be over before the return.
        ScriptedServer server(script);
        SetFields(t->window, scheme + server.HostText(), QStringLiteral("n"), QStringLiteral("pw-secret"));
        t->window.StartCheck();
        // Before the first result the list may be empty; value(0) then gives a default account
        // whose time is not valid, and the wait goes on.
        QTRY_COMPARE_WITH_TIMEOUT(t->window.Status().Accounts().value(0).checked.isValid(), true, 10000);
        // A result can be known before the conversation has ended. Waiting for the session to
        // disconnect lets the script play out its quit and close before the server is destroyed.
        QTRY_COMPARE_WITH_TIMEOUT(t->window.Session().SessionStateText(), QStringLiteral("disconnect"), 10000);
        // Kept with its scheme, as afterCheck expects to find it in the JSON's server field.
        host_ = scheme + server.HostText();
    }
    QString host_;

private slots:
    void init()
    {
        QVERIFY(folder_.isValid());
        t = std::make_unique<WindowFixture>();
        instance_ = std::make_unique<SingleInstance>(folder_.path());
        // The folder is shared by all the tests, so Alone also shows that the test before has let
        // go of its claim.
        QCOMPARE(instance_->Claim(), SingleInstance::Start::Alone);
        QVERIFY(instance_->Listening());
        // Status() is asked anew for each request, so an answer tells the state at that moment,
        // not the one at init.
        instance_->SetStatusAnswer([this] { return t->window.Status().Answer(); });
    }
    void cleanup()
    {
        // The instance goes first, as a request answered after the window's end would read a
        // fixture that is gone. Tests that have already reset it lose nothing by a second reset.
        instance_.reset();
        t.reset();
    }

    void noneRunning()
    {
        // The window stays up; only the listening end goes, which is all the program can see of a
        // running Quenby.
        instance_.reset();
        const Printed line = Ask({});
        QCOMPARE(line.exitCode, 3);
        QCOMPARE(line.out, QByteArray("No Quenby running.\n"));
        const Printed json = Ask({QStringLiteral("--json")});
        QCOMPARE(json.exitCode, 3);
        QCOMPARE(QJsonDocument::fromJson(json.out).object().value(QStringLiteral("accounts")).toArray().size(), 0);
    }

    void beforeAnyCheck()
    {
        bool fronted = false;
        connect(instance_.get(), &SingleInstance::BringToFront, this, [&fronted] { fronted = true; });
        const Printed line = Ask({});
        // The same exit status as for a failed check: in both cases there are no counts to give.
        QCOMPARE(line.exitCode, 2);
        QCOMPARE(line.out, QByteArray("Not checked yet\n"));
        QVERIFY(!fronted); // asking for the status brings no window up
    }

    void afterCheck_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QByteArrayList>("script");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("line");
        // "S:" lines are what the server says and "C:" lines what it expects to hear; "close" ends
        // the connection from the server's side.
        const QByteArrayList login = {"S: +OK ready", "C: USER n", "S: +OK", "C: pass pw-secret"};
        QTest::newRow("mail waiting") << QString() << login + QByteArrayList{"S: +OK in", "C: stat", "S: +OK 5 900",
                                                                             "C: quit", "S: +OK bye", "close"}
                                      << 0 << QStringLiteral(" 5 New Message(s),  5 Total.");
        QTest::newRow("empty") << QString() << login + QByteArrayList{"S: +OK in", "C: stat", "S: +OK 0 0", "C: quit",
                                                                      "S: +OK bye", "close"}
                               << 1 << QStringLiteral(" 0 New Message(s),  0 Total.");
        // The server's own words on the refusal are never passed on.
        QTest::newRow("refused") << QString() << login + QByteArrayList{"S: -ERR words-of-the-server", "close"} << 2
                                 << QStringLiteral("Bad Password for n");
        // An IMAP account of the boxes, by itself (no round); its server without IDLE, so no push.
        const QByteArrayList imapLogin = {"S: * OK [CAPABILITY IMAP4rev1] ready", "C: a1 LOGIN \"n\" \"pw-secret\""};
        // STATUS gives only the number of messages. With no earlier count to compare with, all 5
        // are new, as in the POP3 row.
        QTest::newRow("IMAP, mail waiting")
            << QStringLiteral("imap://")
            << imapLogin + QByteArrayList{"S: a1 OK in", "C: a2 STATUS INBOX (MESSAGES)", "S: * STATUS INBOX (MESSAGES 5)",
                                          "S: a2 OK", "C: a3 LOGOUT", "S: * BYE", "S: a3 OK", "close"}
            << 0 << QStringLiteral(" 5 New Message(s),  5 Total.");
        QTest::newRow("IMAP, refused") << QStringLiteral("imap://")
                                       << imapLogin + QByteArrayList{"S: a1 NO words-of-the-server", "C: a2 LOGOUT",
                                                                     "S: * BYE", "S: a2 OK", "close"}
                                       << 2 << QStringLiteral("Bad Password for n");
    }
    void afterCheck()
    {
        QFETCH(QString, scheme);
        QFETCH(QByteArrayList, script);
        QFETCH(int, exitCode);
        QFETCH(QString, line);
        Check(script, scheme);

        const Printed printed = Ask({});
        QCOMPARE(printed.exitCode, exitCode);
        // The line is printed as the window has it, with its leading space, plus one line end.
        QCOMPARE(QString::fromLocal8Bit(printed.out), line + u'\n');

        const Printed json = Ask({QStringLiteral("--json")});
        QCOMPARE(json.exitCode, exitCode);
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(json.out, &error);
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
        const QJsonArray accounts = document.object().value(QStringLiteral("accounts")).toArray();
        QCOMPARE(accounts.size(), 1);
        const QJsonObject account = accounts.at(0).toObject();
        // keys() comes sorted, so the expected list is alphabetical; a field added to the answer
        // or dropped from it fails here.
        QCOMPARE(account.keys(), (QStringList{"checked", "new", "server", "status", "total", "user"}));
        QCOMPARE(account.value(QStringLiteral("server")).toString(), host_);
        QCOMPARE(account.value(QStringLiteral("user")).toString(), QStringLiteral("n"));
        QCOMPARE(account.value(QStringLiteral("status")).toString(), line);
        const QDateTime checked =
            QDateTime::fromString(account.value(QStringLiteral("checked")).toString(), Qt::ISODate);
        QVERIFY(checked.isValid());
        // The time is this check's own, with a minute's allowance for a slow run.
        QVERIFY(qAbs(checked.secsTo(QDateTime::currentDateTime())) < 60);
        // Null and not 0, which would read as an empty mailbox. A missing field would not pass
        // either: it is undefined, and isNull() is false for that.
        if (exitCode == 2) {
            QVERIFY(account.value(QStringLiteral("new")).isNull());
            QVERIFY(account.value(QStringLiteral("total")).isNull());
        } else {
            // Exit status 0 goes with the scripts of 5 messages, 1 with the empty mailbox.
            QCOMPARE(account.value(QStringLiteral("total")).toInt(), exitCode == 0 ? 5 : 0);
            QCOMPARE(account.value(QStringLiteral("new")).toInt(), exitCode == 0 ? 5 : 0);
        }
        for (const QByteArray &out : {printed.out, json.out}) {
            QVERIFY(!out.contains("pw-secret"));
            QVERIFY(!out.contains("words-of-the-server"));
        }
    }

    // The status bars' blocks from what the running Quenby knows: new mail, an empty mailbox, a
    // failure, not checked yet and none running, each in the bar's own form and exit status
    // (never 1 or 2, which i3blocks and waybar take for a broken command).
    void statusBarFormats_data()
    {
        QTest::addColumn<QByteArrayList>("script"); // empty: no check; "none": no Quenby running
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<int>("exitCode");
        const QByteArrayList login = {"S: +OK ready", "C: USER n", "S: +OK", "C: pass pw-secret"};
        const QByteArrayList five = login + QByteArrayList{"S: +OK in", "C: stat", "S: +OK 5 900", "C: quit", "S: +OK bye", "close"};
        const QByteArrayList refused = login + QByteArrayList{"S: -ERR words-of-the-server", "close"};
        QTest::newRow("waybar, new mail") << five << "waybar"
            << QByteArray("{\"alt\":\"new\",\"class\":\"new\",\"text\":\"5\",\"tooltip\":\"5 New Message(s),  5 Total.\"}\n") << 0;
        QTest::newRow("i3blocks, new mail") << five << "i3blocks" << QByteArray("5 new, 5 total\n5\n#FFD75F\n") << 33;
        QTest::newRow("waybar, refused") << refused << "waybar"
            << QByteArray("{\"alt\":\"error\",\"class\":\"error\",\"text\":\"\",\"tooltip\":\"Bad Password for n\"}\n") << 0;
        // Exit status 0 here, where the plain line gives 2, and likewise below with none running,
        // where it gives 3.
        QTest::newRow("waybar, not checked yet") << QByteArrayList{} << "waybar"
            << QByteArray("{\"alt\":\"none\",\"class\":\"none\",\"text\":\"\",\"tooltip\":\"Not checked yet\"}\n") << 0;
        QTest::newRow("waybar, none running") << QByteArrayList{"none"} << "waybar"
            << QByteArray("{\"alt\":\"none\",\"class\":\"none\",\"text\":\"\",\"tooltip\":\"No Quenby running\"}\n") << 0;
    }
    void statusBarFormats()
    {
        QFETCH(QByteArrayList, script);
        QFETCH(QString, format);
        QFETCH(QByteArray, out);
        QFETCH(int, exitCode);
        // Three ways in: "none" takes the listener away, an empty script leaves the window
        // unchecked, and anything else is played as a check.
        if (script == QByteArrayList{"none"})
            instance_.reset();
        else if (!script.isEmpty())
            Check(script);
        const Printed printed = Ask({QStringLiteral("--format"), format});
        QCOMPARE(printed.out, out);
        QCOMPARE(printed.exitCode, exitCode);
    }

    // With rounds, every account of the round is listed, the boxes' first.
    void everyAccountOfTheRound()
    {
        // Holds 3 messages, of which 1 was already counted in the account's entry below, so 2 are
        // new.
        ScriptedServer other({"S: +OK ready", "C: USER o", "S: +OK", "C: pass po", "S: +OK in", "C: stat",
                              "S: +OK 3 300", "C: quit", "S: +OK bye", "close"});
        ScriptedServer boxes({"S: +OK ready", "C: USER n", "S: +OK", "C: pass pn", "S: +OK in", "C: stat",
                              "S: +OK 2 200", "C: quit", "S: +OK bye", "close"});
        Choices choices;
        choices.checkAllAccounts = true;
        t->window.SetChoices(choices);
        // Each entry is server, name, password and the count known before. The first is also the
        // account in the boxes, and the answer must list it once: two accounts, not three.
        t->SetEntries({boxes.HostText() + "|n|pn|0", other.HostText() + "|o|po|1"});
        SetFields(t->window, boxes.HostText(), QStringLiteral("n"), QStringLiteral("pn"));
        t->window.StartCheck();
        // Both scripts played out and the round over; asking sooner could find the second account
        // without its result.
        QTRY_VERIFY_WITH_TIMEOUT(other.Finished() && boxes.Finished() && !t->window.Round()->Running(), 20000);

        const Printed json = Ask({QStringLiteral("--json")});
        QCOMPARE(json.exitCode, 0);
        const QJsonArray accounts = QJsonDocument::fromJson(json.out).object().value(QStringLiteral("accounts")).toArray();
        QCOMPARE(accounts.size(), 2);
        QCOMPARE(accounts.at(0).toObject().value(QStringLiteral("user")).toString(), QStringLiteral("n"));
        QCOMPARE(accounts.at(0).toObject().value(QStringLiteral("total")).toInt(), 2);
        QCOMPARE(accounts.at(1).toObject().value(QStringLiteral("user")).toString(), QStringLiteral("o"));
        QCOMPARE(accounts.at(1).toObject().value(QStringLiteral("new")).toInt(), 2);
        QCOMPARE(accounts.at(1).toObject().value(QStringLiteral("status")).toString(),
                 QStringLiteral(" 2 New Message(s),  3 Total."));
        QVERIFY(!json.out.contains("pn") && !json.out.contains("po"));
    }

    // A start that asks and never reads, nor hangs up, is hung up on; the window goes on.
    void askerThatNeverReads()
    {
        // A bare socket in place of the program, since the program would read its answer and
        // leave.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(instance_->ServerName());
        std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
        QCOMPARE(::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        // The request is one line of text. MSG_NOSIGNAL turns a connection already closed into a
        // failed compare instead of a signal that ends the test.
        QCOMPARE(::send(fd, "status\n", 7, MSG_NOSIGNAL), ssize_t(7));
        char byte = 0;
        // The answer is there, then the end: the running one did not wait for this start.
        QTRY_VERIFY_WITH_TIMEOUT(::recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK) == 1, 5000);
        QByteArray all;
        char buffer[4096];
        ssize_t got = 0;
        // Each try takes what has arrived: a piece is appended and the comma makes the try false,
        // so the wait goes on; -1, nothing there yet, does the same. Only 0, the other end's
        // hanging up, ends it. MSG_DONTWAIT matters because the answering side runs on this same
        // thread between tries, and a blocking recv would stop it.
        QTRY_VERIFY_WITH_TIMEOUT((got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) == 0 ||
                                     (got > 0 && (all.append(buffer, got), false)),
                                 5000);
        ::close(fd);
        QVERIFY(QJsonDocument::fromJson(all).isObject());
        // Still answering, and still with no check made: the silent start has cost the next one
        // nothing.
        QCOMPARE(Ask({}).exitCode, 2);
    }
};

// The fixture's window is made of widgets, so this needs a full application object.
QTEST_MAIN(TestStatusRequest)
#include "test_status_request.moc"

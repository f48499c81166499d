// The POP3 dialogue as whole conversations: the real socket component against a scripted server
// on a loopback port, every reply judged as the program sees it, every command as the server
// receives it.
#include "platform/net/SystemWinsock.h"
#include "support/ScriptedServer.h"
#include "support/SessionRig.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTest>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// State name the rig reports once a dialogue is over, whether the server closed, a reply was
// refused, the user cancelled or a timer gave up.
const QString kDisconnect = QStringLiteral("disconnect");

// Steps of a login that succeeds, stopping when the client has asked for the statistics, so a test
// appends the answer to stat itself. "S: " is a line the server sends and "C: " a command it waits
// for. The commands fit the default name and password of Check; a dialogue with another account
// needs its own script.
QByteArrayList Login()
{
    return {"S: +OK ready", "C: USER bob", "S: +OK", "C: pass secret", "S: +OK logged in", "C: stat"};
}

// The last step is the server's to take: after the answer to its quit the client stays connected
// and waits for the close. A script without "close" leaves the session open until QuitTimer_Timer
// runs, as serverThatNeverClosesAfterTheQuit shows.
QByteArrayList Ending()
{
    return {"C: quit", "S: +OK bye", "close"};
}

// One check of the mailbox through the real socket component.
struct Check {
    // Must stay declared above rig: members are built in order of declaration and rig's
    // initializer takes the socket. Destruction runs the other way, so the socket outlasts the
    // rig.
    SystemWinsock socket;
    SessionRig rig{socket};

    // The defaults are the account that Login() expects. Nothing is started here, so a test can
    // still set the last count, the reply limit or a box hook before StartCheck.
    explicit Check(const QString &server, const QString &name = QStringLiteral("bob"),
                   const QString &password = QStringLiteral("secret"))
    {
        rig.Fill(server, name, password);
    }
    // With the arrow a test reaches the session being tested; with the dot it reaches the rig,
    // which records what the session reported, and the socket.
    CheckSession *operator->() { return &rig.check; }
};

// Keeps the event loop running until the script is through, and shows where it stood if it is not.
// It is a macro because the QTest checks leave the enclosing function on failure; inside a helper
// function the test would carry on. A finished script says what the server has done, not that the
// client has taken in the last step, so tests wait separately for the client's side.
#define WAIT_FOR_SCRIPT(server) QTRY_VERIFY2_WITH_TIMEOUT((server).Finished(), qPrintable((server).Where()), 10000)

// Waits until the server's close has been taken in: the session is over and the socket closed.
#define WAIT_FOR_END(check)                                                                                  \
    do {                                                                                                     \
        QTRY_COMPARE_WITH_TIMEOUT((check).socket.State(), qint16(Winsock::Closed), 10000);                  \
        QCOMPARE((check).rig.State(), kDisconnect);                                                          \
    } while (false)

// A listening socket whose queue of connections is full: the kernel drops further attempts,
// so a connection to it is never made.
class FullBacklog {
public:
    // Nothing ever calls accept, so a connection that enters the queue stays there. If any step
    // fails, port_ stays 0 and no filler connects; the test checks Port() for this before it goes
    // on.
    FullBacklog()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // Zeroed, so the port asked for is 0 and the kernel picks a free one. That is why
        // getsockname has to follow bind: it is how the real port becomes known.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(fd_, reinterpret_cast<sockaddr *>(&a), len) != 0 || ::listen(fd_, 0) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
        // Linux still queues one connection at a backlog of 0, and the filler takes that place for
        // as long as it lives. The connecting is asynchronous and completes only while the event
        // loop runs.
        filler_.connectToHost(QHostAddress::LocalHost, port_);
    }
    ~FullBacklog() { ::close(fd_); }
    quint16 Port() const { return port_; }
    // Has to be true before the connection under test is started; otherwise that one could take
    // the free place in the queue and be connected after all.
    bool Filled() const { return filler_.state() == QAbstractSocket::ConnectedState; }

private:
    int fd_ = -1;
    quint16 port_ = 0;
    QTcpSocket filler_;
};

} // namespace

// The tests share no members: each builds its own Check, so their order does not matter. Timeouts
// are not waited out; the tests call the timer handlers themselves. The exception is
// slowServerWithinTheReplyLimit, which runs against the clock with a shortened limit.
class TestSessionDialogue : public QObject {
    Q_OBJECT

private slots:
    // In each row the new messages are msgCount less lastCountSeen, for example 12 - 9 = 3.
    // lastCountSeen equals lastCount unless the mailbox has shrunk.
    void goodCheck_data()
    {
        QTest::addColumn<int>("lastCount");
        QTest::addColumn<QByteArray>("statReply");
        QTest::addColumn<int>("msgCount");
        QTest::addColumn<QString>("countLine");
        QTest::addColumn<int>("lastCountSeen"); // LastCount as ShowCheckResult compares it
        QTest::newRow("3 new of 12") << 9 << QByteArray("+OK 12 3456") << 12 << " 3 New Message(s),  12 Total." << 9;
        // With 5 remembered and 3 in the mailbox, the old count is taken as 0, so 3 - 0 = 3 are
        // new instead of 3 - 5 = -2.
        QTest::newRow("fewer than last time") << 5 << QByteArray("+OK 3 1200") << 3 << " 3 New Message(s),  3 Total."
                                              << 0;
        QTest::newRow("as many as last time") << 4 << QByteArray("+OK 4 5000") << 4 << " 0 New Message(s),  4 Total."
                                              << 4;
        QTest::newRow("empty mailbox") << 0 << QByteArray("+OK 0 0") << 0 << " 0 New Message(s),  0 Total." << 0;
        // The count alone is enough: a reply without the size is still a good answer.
        QTest::newRow("no size after the count") << 2 << QByteArray("+OK 7") << 7 << " 5 New Message(s),  7 Total." << 2;
        QTest::newRow("leading zeros") << 0 << QByteArray("+OK 007 70") << 7 << " 7 New Message(s),  7 Total." << 0;
        // Above 32767, the largest signed 16-bit number, so a count narrowed to 16 bits anywhere
        // on the way would show here.
        QTest::newRow("40000 messages") << 0 << QByteArray("+OK 40000 987654321") << 40000
                                        << " 40000 New Message(s),  40000 Total." << 0;
        // The difference is only 10, but both counts lie beyond 16 bits, so this row also covers
        // the remembered one.
        QTest::newRow("40000 after 39990") << 39990 << QByteArray("+OK 40000 1") << 40000
                                           << " 10 New Message(s),  40000 Total." << 39990;
        // The top of a signed 32-bit int. It must be read without overflow, and 2147483647 - 1
        // leaves 2147483646 new.
        QTest::newRow("the largest count") << 1 << QByteArray("+OK 2147483647 0") << 2147483647
                                           << " 2147483646 New Message(s),  2147483647 Total." << 1;
    }
    void goodCheck()
    {
        QFETCH(int, lastCount);
        QFETCH(QByteArray, statReply);
        QFETCH(int, msgCount);
        QFETCH(QString, countLine);
        QFETCH(int, lastCountSeen);
        ScriptedServer server(Login() + QByteArrayList{"S: " + statReply} + Ending());
        Check check(server.HostText());
        // Set before the start because the check compares against it; a good check then replaces
        // it with the new count.
        check->SetLastCount(lastCount);

        check.rig.StartCheck();
        // Holds right after the call, since the connection is made later, when the event loop
        // runs.
        QCOMPARE(check.rig.State(), QStringLiteral("wait_connect"));
        WAIT_FOR_SCRIPT(server);
        WAIT_FOR_END(check);

        QVERIFY(check.rig.boxes.boxes.isEmpty());
        QCOMPARE(check->MsgCount(), msgCount);
        // The new count has already become the one the next check compares with.
        QCOMPARE(check->LastCount(), msgCount);
        QCOMPARE(check.rig.status, countLine);
        QCOMPARE(check.rig.lastCheck, QStringLiteral("12:34:56"));
        QCOMPARE(check.rig.reply, QString());
        // A single entry means the result was reported once. Its second number is the count from
        // before the check, although LastCount() has moved on by now: {12, 9} in the first row,
        // while LastCount() is 12.
        QCOMPARE(check.rig.results, (QList<SessionRig::Counted>{{msgCount, lastCountSeen}}));
        const CheckAccount account{server.HostText(), QStringLiteral("bob"), QStringLiteral("secret")};
        QCOMPARE(check.rig.remembered, (QList<SessionRig::Remembered>{{account, msgCount}}));
        // The reports in their order, from the request to the account for the history.
        const QStringList reports{"status Waiting for Connection",
                                  "status Connected",
                                  "reply +OK ready\r\n",
                                  "status USER bob\r\n",
                                  "reply +OK\r\n",
                                  "status pass ******",
                                  "reply +OK logged in\r\n",
                                  "status stat\r\n",
                                  QStringLiteral("reply ") + QString::fromUtf8(statReply) + QStringLiteral("\r\n"),
                                  QStringLiteral("count ") + countLine + QStringLiteral("|12:34:56"),
                                  QStringLiteral("result %1 %2").arg(msgCount).arg(lastCountSeen),
                                  QStringLiteral("account %1|bob|secret|%2").arg(server.HostText()).arg(msgCount)};
        // Only the start of the log is fixed, up to the account report; the entries for the quit
        // come after it. The password appears as asterisks here, while the bytes compared below
        // hold the real one.
        QCOMPARE(check.rig.log.mid(0, reports.size()), reports);
        QCOMPARE(check.rig.log.last(), QStringLiteral("reply ")); // the close empties the line
        // Exactly these commands went out, the quit after the statistics.
        QCOMPARE(server.Received(), QByteArray("USER bob\r\npass secret\r\nstat\r\nquit\r\n"));
        // A timer left running would fire later into a session that is already over.
        QVERIFY(!check->Timer2().isActive());
        QVERIFY(!check->QuitTimer().isActive());
    }

    // A script here ends with the refusing reply; refusal() appends Ending(), so each row also
    // demands that the client answers the refusal with a quit.
    void refusal_data()
    {
        QTest::addColumn<QByteArrayList>("script");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("status");
        QTest::newRow("greeting -ERR") << QByteArrayList{"S: -ERR go away"} << "Couldn't Connect" << "Couldn't Connect";
        // The +OK is matched with regard to case.
        QTest::newRow("greeting in small letters") << QByteArrayList{"S: +ok ready"} << "Couldn't Connect"
                                                   << "Couldn't Connect";
        // The -ERR outweighs the +OK after it. Finding +OK somewhere is not enough, although
        // okAnywhereInTheGreetingIsAccepted shows it need not come first.
        QTest::newRow("-ERR that quotes +OK") << QByteArrayList{"S: -ERR no +OK here"} << "Couldn't Connect"
                                              << "Couldn't Connect";
        QTest::newRow("unknown user") << QByteArrayList{"S: +OK ready", "C: USER bob", "S: -ERR no such user"}
                                      << "Bad User Name" << "Bad User Name";
        QTest::newRow("wrong password") << QByteArrayList{"S: +OK ready", "C: USER bob", "S: +OK", "C: pass secret",
                                                          "S: -ERR invalid password"}
                                        << "Bad Password for bob" << "Bad Password for bob";
        // The one row where the box and the status line differ, which is why they are separate
        // columns.
        QTest::newRow("statistics refused") << Login() + QByteArrayList{"S: -ERR mailbox locked"}
                                            << "Unknown Server Error, disconnecting"
                                            << "Couldn't understand server, disconnected";
    }
    void refusal()
    {
        QFETCH(QByteArrayList, script);
        QFETCH(QString, box);
        QFETCH(QString, status);
        ScriptedServer server(script + Ending());
        Check check(server.HostText());
        // Not 0, so that the check of LastCount() below can tell a count left alone from one that
        // was reset.
        check->SetLastCount(3);
        QString stateWhileOpen;
        // Runs while the box is open, the only moment to see that the state had changed before the
        // box was shown. By the end of the dialogue the state would be the same either way.
        check.rig.boxes.whileOpen = [&] { stateWhileOpen = check.rig.State(); };

        check.rig.StartCheck();
        WAIT_FOR_SCRIPT(server);
        WAIT_FOR_END(check);

        QCOMPARE(check.rig.boxes.boxes, (QList<RecordedBox>{{box, QStringLiteral("Quenby"), MessageBoxes::Icon::None}}));
        QCOMPARE(stateWhileOpen, kDisconnect);
        QCOMPARE(check.rig.status, status);
        QCOMPARE(check->MsgCount(), 0);
        // A refused check must not touch the remembered count, or the next good check would report
        // the wrong number of new messages.
        QCOMPARE(check->LastCount(), 3);
        QCOMPARE(check.rig.lastCheck, QStringLiteral("Never"));
        QVERIFY(check.rig.results.isEmpty());
        QVERIFY(check.rig.remembered.isEmpty());
    }

    void okAnywhereInTheGreetingIsAccepted()
    {
        // The closing pause holds the dialogue after USER, so state and status can be read before
        // anything overwrites them. As the last step it needs no Resume for the script to count as
        // finished.
        ScriptedServer server({"S: * hello +OK", "C: USER bob", "pause"});
        Check check(server.HostText());
        check.rig.StartCheck();
        WAIT_FOR_SCRIPT(server);
        QCOMPARE(check.rig.State(), QStringLiteral("username"));
        QCOMPARE(check.rig.reply, QStringLiteral("* hello +OK\r\n"));
        QCOMPARE(check.rig.status, QStringLiteral("USER bob\r\n"));
    }

    // A -ERR after the statistics still goes the way of a refusal: one box and another quit, which
    // the script waits for. The count already taken from "+OK 1 10" stays.
    void errAnswerToTheQuitIsRefusedAndQuitAgain()
    {
        ScriptedServer server(Login() + QByteArrayList{"S: +OK 1 10", "C: quit", "S: -ERR what", "C: quit", "close"});
        Check check(server.HostText());
        check.rig.StartCheck();
        WAIT_FOR_SCRIPT(server);
        WAIT_FOR_END(check);
        QCOMPARE(check.rig.boxes.Texts(), QStringList{QStringLiteral("Couldn't Understand state or command")});
        QCOMPARE(check.rig.status, QStringLiteral("Couldn't Understand state or command"));
        QCOMPARE(check->LastCount(), 1);
    }

    void replyInTwoPieces()
    {
        // "S| " sends the bytes as they stand with no line ending added, so a reply can be cut
        // anywhere. The pause keeps the two pieces from arriving together.
        ScriptedServer server({"S| +O", "pause", "S| K ready\r\n", "C: USER bob", "pause"});
        Check check(server.HostText());
        check.rig.StartCheck();
        QTRY_VERIFY_WITH_TIMEOUT(server.Paused(), 10000);
        // The two bytes of "+O" have arrived and are being held. Without this wait the checks
        // below would also pass before the client had received anything. Judged alone, "+O" holds
        // no +OK and would bring up the "Couldn't Connect" box.
        QTRY_COMPARE_WITH_TIMEOUT(check->Replies().Pending(), qsizetype(2), 10000);
        QCOMPARE(check.rig.State(), QStringLiteral("connect"));
        QVERIFY(check.rig.boxes.boxes.isEmpty());
        server.Resume();
        WAIT_FOR_SCRIPT(server);
        QCOMPARE(check.rig.State(), QStringLiteral("username"));
        QCOMPARE(check.rig.reply, QStringLiteral("+OK ready\r\n"));
        QVERIFY(check.rig.boxes.boxes.isEmpty());
    }

    // Both lines go out in one write and count as the answer to the greeting. Were the second
    // taken as the answer to USER, a pass command would follow and the bytes compared at the end
    // would differ.
    void twoRepliesTogetherAreJudgedAsOne()
    {
        ScriptedServer server({"S| +OK ready\r\n+OK more\r\n", "C: USER bob", "S: -ERR no such user", "C: quit"});
        Check check(server.HostText());
        check.rig.StartCheck();
        WAIT_FOR_SCRIPT(server);
        QTRY_COMPARE(check.rig.boxes.Texts(), QStringList{QStringLiteral("Bad User Name")});
        QCOMPARE(server.Received(), QByteArray("USER bob\r\nquit\r\n"));
    }

    // Sent as it is, this name would become two lines, "USER bob" and a DELE command of its own.
    // The check stops before it connects, so the box is there as soon as StartCheck returns.
    void lineBreakInTheUserNameSendsNothing()
    {
        ScriptedServer server(Login());
        Check check(server.HostText(), QStringLiteral("bob\r\nDELE 1"));
        check.rig.StartCheck();
        QCOMPARE(check.rig.boxes.boxes.size(), 1);
        QVERIFY(check.rig.boxes.boxes[0].text.startsWith(QLatin1String("The user name holds a line break")));
        QCOMPARE(check.socket.State(), qint16(Winsock::Closed));
        QCOMPARE(check.rig.State(), kDisconnect);
        // Gives a connection attempt, had there been one, the chance to reach the server before
        // connections are counted.
        QCoreApplication::processEvents();
        QCOMPARE(server.Connections(), 0);
        QVERIFY(server.Received().isEmpty());
    }

    void textsGoOutAsUtf8AndComeBackDecoded()
    {
        // The literal is split before the "e" because a hex escape takes in all the hex digits
        // that follow: "\x9fe" would be read as one value too large for a char.
        ScriptedServer server({"S: +OK \xff\xfe gr\xc3\xbc\xc3\x9f" "e", "C: USER j\xc3\xbcrgen", "S: +OK",
                               "C: pass p\xc3\xa4ss", "pause"});
        Check check(server.HostText(), QStringLiteral("jürgen"), QStringLiteral("päss"));
        check.rig.StartCheck();
        WAIT_FOR_SCRIPT(server);
        QCOMPARE(check.rig.status, QStringLiteral("pass ******"));
        // Entry 3 follows the two connection reports and the greeting. value() gives an empty
        // string if the log is shorter, so the comparison fails instead of the program stopping.
        QCOMPARE(check.rig.log.value(3), QStringLiteral("status USER jürgen\r\n"));
        check->Butn_Cancel_Click();
        QCOMPARE(check.rig.reply, QStringLiteral("QUIT"));
        // The quit arrives some time after the click, hence the waiting comparison. The server
        // goes on recording bytes after the last step of its script.
        QTRY_COMPARE(server.Received(), QByteArray("USER j\xc3\xbcrgen\r\npass p\xc3\xa4ss\r\nquit\r\n"));
    }

    void replyDecodingShowsReplacementCharacters()
    {
        ScriptedServer server({"S: +OK \xff\xfe gr\xc3\xbc\xc3\x9f" "e", "C: USER bob", "pause"});
        Check check(server.HostText());
        check.rig.StartCheck();
        WAIT_FOR_SCRIPT(server);
        // The bytes FF and FE never occur in UTF-8, so each becomes one U+FFFD, while the valid
        // sequences around them decode as usual.
        QCOMPARE(check.rig.reply, QStringLiteral("+OK \uFFFD\uFFFD grüße\r\n"));
    }

    void cancelDuringLoggedOnDialogue()
    {
        ScriptedServer server(Login() + QByteArrayList{"pause", "C: quit"});
        Check check(server.HostText());
        check.rig.StartCheck();
        QTRY_VERIFY_WITH_TIMEOUT(server.Paused(), 10000);
        QTRY_COMPARE(check.rig.State(), QStringLiteral("stat"));

        // The checks that follow do not wait: the client's side of a cancel is complete when the
        // call returns. The server is resumed only afterwards and must still find the quit, so
        // closing the socket may not discard what was just sent.
        check->Butn_Cancel_Click();

        QCOMPARE(check.rig.State(), kDisconnect);
        QCOMPARE(check.socket.State(), qint16(Winsock::Closed));
        QCOMPARE(check.rig.reply, QStringLiteral("QUIT"));
        QCOMPARE(check.rig.status, QStringLiteral("Connection Canceled"));
        server.Resume();
        WAIT_FOR_SCRIPT(server);
        // The script has no "close" step, so it is the client that has to end the connection.
        QTRY_VERIFY_WITH_TIMEOUT(server.ClientClosed(), 10000);
        QVERIFY(check.rig.boxes.boxes.isEmpty());
    }

    // A server that never takes the connection: the countdown gives up, and the next check
    // (to a server that answers) runs as usual.
    void serverThatNeverAccepts()
    {
        FullBacklog full;
        QVERIFY(full.Port() != 0);
        QTRY_VERIFY_WITH_TIMEOUT(full.Filled(), 10000);
        const QString host = QStringLiteral("127.0.0.1:") + QString::number(full.Port());
        Check check(host);
        check.rig.StartCheck();
        QTRY_COMPARE_WITH_TIMEOUT(check.socket.State(), qint16(Winsock::Connecting), 10000);
        // The ticks are given by hand, and no event loop runs between them to add others. Twenty
        // bring the countdown to 1 with the session still waiting; the next one, below, gives up.
        for (int tick = 0; tick < 20; ++tick)
            check->Timer2_Timer();
        QCOMPARE(check.rig.reply, QStringLiteral("Timeout in  1 seconds."));
        QCOMPARE(check.rig.State(), QStringLiteral("wait_connect"));
        check->Timer2_Timer();
        QCOMPARE(check.rig.reply, QStringLiteral("Connection to \"%1\" timed out.").arg(host));
        QCOMPARE(check.rig.status, QStringLiteral("Connect Failed!"));
        QCOMPARE(check.rig.State(), kDisconnect);
        QCOMPARE(check.socket.State(), qint16(Winsock::Closed));
        QVERIFY(check.rig.boxes.boxes.isEmpty());

        ScriptedServer good(Login() + QByteArrayList{"S: +OK 2 20"} + Ending());
        check.rig.account.server = good.HostText();
        // The same Check is used again on purpose: a socket, state or countdown left over from the
        // failed attempt would spoil this second dialogue.
        check.rig.Butn_Check_Click();
        WAIT_FOR_SCRIPT(good);
        WAIT_FOR_END(check);
        QCOMPARE(check.rig.status, QStringLiteral(" 2 New Message(s),  2 Total."));
    }

    void serverThatAcceptsAndNeverWrites()
    {
        // With an empty script the server takes the connection and sends nothing, so the session
        // gets as far as "connect" and then waits for a greeting.
        ScriptedServer silent({});
        Check check(silent.HostText());
        check.rig.StartCheck();
        QTRY_COMPARE_WITH_TIMEOUT(check.rig.State(), QStringLiteral("connect"), 10000);
        QVERIFY(check->ReplyTimer().isActive());

        // Called directly in place of waiting for the reply limit to run out.
        check->ReplyTimer_Timer();

        QCOMPARE(check.rig.State(), kDisconnect);
        QCOMPARE(check.socket.State(), qint16(Winsock::Closed));
        QCOMPARE(check.rig.status, QStringLiteral("No Reply from \"%1\"").arg(silent.HostText()));
        QVERIFY(check.rig.reply.contains(silent.HostText()));
        QVERIFY(check.rig.boxes.boxes.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(silent.ClientClosed(), 10000);

        ScriptedServer good(Login() + QByteArrayList{"S: +OK 1 20"} + Ending());
        check.rig.account.server = good.HostText();
        check.rig.Butn_Check_Click();
        WAIT_FOR_SCRIPT(good);
        WAIT_FOR_END(check);
        QCOMPARE(check.rig.status, QStringLiteral(" 1 New Message(s),  1 Total."));
    }

    // A slow server whose replies each come within the reply limit is talked to until the end,
    // however long the whole dialogue takes.
    void slowServerWithinTheReplyLimit()
    {
        ScriptedServer server({"S: +OK ready", "C: USER bob", "pause", "S: +OK", "C: pass secret", "pause",
                               "S: +OK logged in", "C: stat", "pause", "S: +OK 4 40", "C: quit", "S: +OK bye",
                               "close"});
        Check check(server.HostText());
        // In milliseconds. Each pause lasts 1500 * 2 / 5 = 600, well inside the limit, but three
        // of them make 1800. A timer that ran on over the whole dialogue, instead of starting
        // afresh for each reply, would therefore end it early.
        const int limit = 1500;
        check->SetReplyLimit(limit);
        QElapsedTimer whole;
        whole.start();
        check.rig.StartCheck();
        for (int pause = 0; pause < 3; ++pause) {
            QTRY_VERIFY2_WITH_TIMEOUT(server.Paused(), qPrintable(server.Where()), 10000);
            QTest::qWait(limit * 2 / 5);
            server.Resume();
        }
        WAIT_FOR_SCRIPT(server);
        WAIT_FOR_END(check);
        // Guards the test itself: if the dialogue took less than the limit, passing would prove
        // nothing about the timer.
        QVERIFY2(whole.elapsed() > limit, qPrintable(QString::number(whole.elapsed())));
        QCOMPARE(check.rig.status, QStringLiteral(" 4 New Message(s),  4 Total."));
        QVERIFY(check.rig.boxes.boxes.isEmpty());
    }

    void serverThatNeverClosesAfterTheQuit()
    {
        ScriptedServer server(Login() + QByteArrayList{"S: +OK 2 20", "C: quit", "S: +OK bye"});
        Check check(server.HostText());
        check.rig.StartCheck();
        WAIT_FOR_SCRIPT(server);
        QTRY_COMPARE_WITH_TIMEOUT(check.rig.reply, QStringLiteral("+OK bye\r\n"), 10000);
        // The answer to the quit does not end the session; it is still logged on, with QuitTimer
        // as the bound on waiting for the server's close.
        QCOMPARE(check.rig.State(), QStringLiteral("loggedon"));
        QVERIFY(check->QuitTimer().isActive());

        check->QuitTimer_Timer();

        QCOMPARE(check.rig.State(), kDisconnect);
        QCOMPARE(check.socket.State(), qint16(Winsock::Closed));
        QCOMPARE(check.rig.reply, QString());
        // Giving up on the close is no error for the user: the reply line is emptied, but the
        // result of the check stays on show.
        QCOMPARE(check.rig.status, QStringLiteral(" 2 New Message(s),  2 Total."));
        QTRY_VERIFY_WITH_TIMEOUT(server.ClientClosed(), 10000);
    }

    void refusedConnectionShowsTheErrorBox()
    {
        quint16 port = 0;
        {
            QTcpServer probe; // a port that was free a moment ago, and that nothing listens on now
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            port = probe.serverPort();
        }
        Check check(QStringLiteral("127.0.0.1:") + QString::number(port));
        check.rig.StartCheck();
        QTRY_COMPARE_WITH_TIMEOUT(check.rig.boxes.boxes.size(), 1, 10000);
        const QString text = check.rig.boxes.boxes[0].text;
        QVERIFY2(text.startsWith(QLatin1String("Error Number  1\r\n")), qPrintable(text));
        // The reply line shows the box text without its first line: the index of the first line
        // feed plus one skips "Error Number  1" and its line ending.
        QCOMPARE(check.rig.reply, text.mid(text.indexOf(u'\n') + 1));
        QCOMPARE(check.rig.State(), kDisconnect);
        QCOMPARE(check.socket.State(), qint16(Winsock::Closed));
        QVERIFY(!check->Timer2().isActive());
    }
};

// Supplies main with the application object whose event loop the sockets and timers need. The
// class carries Q_OBJECT inside a .cpp file, so its moc output has to be included after it, or its
// meta-object code would be missing at link time.
QTEST_MAIN(TestSessionDialogue)
#include "test_session_dialogue.moc"

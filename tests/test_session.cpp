// The start of a check, the socket's events, the connection timeout, the cancel and the limits
// of a stalled dialogue, driven through the socket double; the check's reports recorded without
// a window.
#include "common/Logging.h"
#include "support/FakeWinsock.h"
#include "support/SessionRig.h"

#include <QElapsedTimer>
#include <QTest>

namespace {

// Title of the boxes about an empty field. The other refusals of a start, a busy socket and a line
// break in the account, carry the plain title "Quenby", so a row with the wrong title fails even
// when its text is right.
const QString kFieldsTitle = QStringLiteral("Quenby - Please Fill Out All Fields");

// Two blanks stand before the number because the program writes a number with a place for its
// sign: blank when it is not negative, "-" when it is. The same rule gives "Error Number  1"
// beside "Error Number -5", and the leading blank of " 1 New Message(s),  1 Total.". The tests
// call this with 0 to 20, so the blank is fixed here.
QString Timeout(int n)
{
    return QStringLiteral("Timeout in  %1 seconds.").arg(n);
}

// The order is the order of the dialogue, and the index doubles as the number of steps DriveTo
// takes from "disconnect". A state put in between would shift the numbers the tests pass to
// DriveTo as well as the replies it picks.
const char *const kStates[] = {"disconnect", "wait_connect", "connect", "username", "password", "stat", "loggedon"};

// Drives a check through the socket double from "disconnect" to the given state (an index of
// kStates), with the replies a server gives; "loggedon" comes with the statistics +OK 1 10.
void DriveTo(SessionRig &rig, FakeWinsock &socket, int state)
{
    // The steps add up: each condition also holds for the later states. State 4, for example,
    // starts the check, raises the connection, then feeds replies 0 and 1, which leaves the check
    // in "password", waiting for the answer to the pass command. The caller must have filled the
    // fields before, since an empty one is refused and no state would change.
    if (state >= 1)
        rig.StartCheck();
    if (state >= 2)
        socket.RaiseConnect();
    // The reply at index i takes the check from state i + 2 to state i + 3: the greeting leads
    // from "connect" to "username", and the statistics lead from "stat" to "loggedon". That last
    // one also sends the quit and stores 1 as the last count.
    const char *replies[] = {"+OK ready\r\n", "+OK\r\n", "+OK logged in\r\n", "+OK 1 10\r\n"};
    for (int i = 3; i <= state; ++i)
        socket.Arrive(replies[i - 3]);
}

// Collects what the check logs while it lives.
struct SessionLogCapture {
    // Static because the message handler below is a plain function pointer, so its lambda can
    // capture nothing and needs somewhere shared to write. Two captures alive at once would mix
    // their lines, and making one empties what an earlier one collected.
    static inline QStringList lines;
    QtMessageHandler before;
    SessionLogCapture()
    {
        lines.clear();
        // The state changes are debug messages, which reach a handler only while their category is
        // enabled for debug. The rule is set before the handler goes in, so both are in place when
        // the constructor ends.
        QLoggingCategory::setFilterRules(QStringLiteral("quenby.session.debug=true"));
        before = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &context, const QString &text) {
            // The categories are compared as text, not as pointers. Messages of other categories
            // are swallowed while the capture lives, since they are not passed on to the handler
            // that was there before.
            if (QLatin1String(context.category) == QLatin1String("quenby.session"))
                lines << text;
        });
    }
    ~SessionLogCapture()
    {
        // The earlier handler comes back however the test ends: a failing QCOMPARE returns from
        // the test function, and the destructor still runs.
        qInstallMessageHandler(before);
        QLoggingCategory::setFilterRules(QString());
    }
};

} // namespace

// Each test makes its own socket double and rig, so no session, count or timer carries over from
// one row to the next. Most tests call the timer handlers directly instead of waiting; the two
// that measure the reply limit shorten it with SetReplyLimit and let real time pass.
class TestSession : public QObject {
    Q_OBJECT

private slots:
    // Arrivals in, replies out: a reply is handed over once it ends with a line end; a line past
    // the bound is handed over once, on its first kLimit bytes, and the rest of it is dropped up
    // to its line end.
    void framer_data()
    {
        // The first two columns are what goes in and what comes out over all arrivals together.
        // The last two are the framer's state afterwards: the bytes it still holds, and whether it
        // is in the middle of a line whose rest is to be thrown away.
        QTest::addColumn<QByteArrayList>("arrivals");
        QTest::addColumn<QByteArrayList>("replies");
        QTest::addColumn<qsizetype>("pending");
        QTest::addColumn<bool>("dropping");
        // The rows are built from the framer's own bound, so they keep testing the edges if the
        // bound is changed.
        const qsizetype limit = ReplyFramer::kLimit;
        const QByteArray full(limit, 'x');
        QTest::newRow("whole line") << QByteArrayList{"+OK ready\r\n"} << QByteArrayList{"+OK ready\r\n"}
                                    << qsizetype(0) << false;
        QTest::newRow("two pieces") << QByteArrayList{"+O", "K ready\r\n"} << QByteArrayList{"+OK ready\r\n"}
                                    << qsizetype(0) << false;
        QTest::newRow("CR and LF apart") << QByteArrayList{"+OK\r", "\n"} << QByteArrayList{"+OK\r\n"} << qsizetype(0)
                                         << false;
        QTest::newRow("LF alone ends a reply") << QByteArrayList{"+OK\n"} << QByteArrayList{"+OK\n"} << qsizetype(0)
                                               << false;
        // What is handed over is everything collected once it ends with a line end, not one line
        // at a time. Two lines in one arrival therefore come out as a single entry, which is why a
        // server's extra line does not count as the answer to the next command.
        QTest::newRow("two replies together") << QByteArrayList{"+OK a\r\n+OK b\r\n"}
                                              << QByteArrayList{"+OK a\r\n+OK b\r\n"} << qsizetype(0) << false;
        // The finished first line is held back too, because the collected text as a whole does not
        // end with a line end: 7 bytes of "+OK a" with its CR LF and 2 of "+O" make the 9 pending.
        QTest::newRow("a reply and the start of the next")
            << QByteArrayList{"+OK a\r\n+O"} << QByteArrayList{} << qsizetype(9) << false;
        QTest::newRow("empty arrival") << QByteArrayList{""} << QByteArrayList{} << qsizetype(0) << false;
        // The bound itself is still allowed. Only the byte after it forces a reply out, as the
        // next row shows with its single "y".
        QTest::newRow("exactly at the bound waits") << QByteArrayList{full} << QByteArrayList{} << limit << false;
        QTest::newRow("one past the bound: judged on the first bytes, the rest dropped")
            << QByteArrayList{full, "y"} << QByteArrayList{full} << qsizetype(0) << true;
        // The first arrival hands over the full reply and drops "yyy". The second is dropped
        // whole. In the third, "zz" goes with its line end and dropping stops there, so "+OK" with
        // its own line end is collected as a new reply.
        QTest::newRow("dropped up to the line end, then collecting afresh")
            << QByteArrayList{full + "yyy", "zzz", "zz\r\n+OK\r\n"} << QByteArrayList{full, "+OK\r\n"}
            << qsizetype(0) << false;
        // The first line is exactly the bound long with its CR LF, and the arrival is 5 bytes
        // longer. The cut falls right behind the line end, so the 5 bytes are a reply of their
        // own. Going into dropping after every cut would lose them.
        QTest::newRow("a line end right at the cut drops nothing")
            << QByteArrayList{QByteArray(limit - 2, 'x') + "\r\n+OK\r\n"}
            << QByteArrayList{QByteArray(limit - 2, 'x') + "\r\n", "+OK\r\n"} << qsizetype(0) << false;
        // The bound counts the held bytes and the new ones together. With 9 bytes held, limit - 9
        // of the arrival still fit, and its last 9 are dropped.
        QTest::newRow("collected and arrived together past the bound")
            << QByteArrayList{"+OK a\r\n-E", full} << QByteArrayList{"+OK a\r\n-E" + full.first(limit - 9)}
            << qsizetype(0) << true;
        // One Feed has to go round several times: cut at the bound, drop "a" with its line end,
        // cut again, drop "b" with its line end, then take the short reply. Stopping after the
        // first cut would leave the rest unjudged until something else arrived.
        QTest::newRow("one arrival of several long lines")
            << QByteArrayList{full + "a\n" + full + "b\n+OK\r\n"} << QByteArrayList{full, full, "+OK\r\n"}
            << qsizetype(0) << false;
        // The second megabyte adds no second reply, as it belongs to the same endless line.
        // Nothing is pending although two megabytes came in, so a server cannot make the framer
        // grow without end.
        QTest::newRow("a megabyte without a line end holds no more than the bound")
            << QByteArrayList{QByteArray(1 << 20, 'x'), QByteArray(1 << 20, 'x')} << QByteArrayList{full}
            << qsizetype(0) << true;
    }
    void framer()
    {
        QFETCH(QByteArrayList, arrivals);
        QFETCH(QByteArrayList, replies);
        QFETCH(qsizetype, pending);
        QFETCH(bool, dropping);
        // One framer takes all arrivals of a row, since what it carries from one Feed to the next
        // is the thing under test.
        ReplyFramer framer;
        QByteArrayList got;
        for (const QByteArray &a : arrivals)
            got += framer.Feed(a);
        QCOMPARE(got, replies);
        QCOMPARE(framer.Pending(), pending);
        QCOMPARE(framer.Dropping(), dropping);
    }

    // The last words of a server that closes without a line end are taken once.
    void framerHandsOverWhatIsUnfinished()
    {
        ReplyFramer framer;
        // The complete first line is held together with the unfinished one, so taking the
        // unfinished text returns both. The second take must be empty, or the same last words
        // could be judged twice.
        QVERIFY(framer.Feed("+OK a\r\n-ERR bad").isEmpty());
        QCOMPARE(framer.TakeUnfinished(), QByteArray("+OK a\r\n-ERR bad"));
        QCOMPARE(framer.Pending(), qsizetype(0));
        QVERIFY(framer.TakeUnfinished().isEmpty());
    }


    // Refused before anything is touched: one box, nothing else reported, the socket and the
    // running session left alone.
    void startCheckRefuses_data()
    {
        // The socket's state as its number: 0 is closed, 7 connected, 8 closing. The fields are
        // checked only when the socket is free.
        QTest::addColumn<int>("socketState");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("title");
        const QString quenby = QStringLiteral("Quenby");
        const QString nameBreak = QStringLiteral("The user name holds a line break or a NUL character, which cannot be "
                                                 "sent to the server. Please type it again.");
        const QString passBreak = QStringLiteral("The password holds a line break or a NUL character, which cannot be "
                                                 "sent to the server. Please type it again.");
        // The rows fix the order of the checks, because one box at most is shown. The socket comes
        // first, then server, user name and password for being empty, and the characters last.
        // Here all three fields are empty as well, and still only the socket is named.
        QTest::newRow("socket connected comes first") << 7 << "" << "" << "" << "Allready Connected" << quenby;
        QTest::newRow("socket closing after the quit") << 8 << "mail" << "bob" << "pw" << "Allready Connected"
                                                       << quenby;
        QTest::newRow("all empty: only the server") << 0 << "" << "" << "" << "No Server Specified!" << kFieldsTitle;
        QTest::newRow("user name empty") << 0 << "mail" << "" << "pw" << "User Name Not Specified!" << kFieldsTitle;
        QTest::newRow("password empty") << 0 << "mail" << "bob" << "" << "Password Not Entered!" << kFieldsTitle;
        // Two things are wrong here, a line break in the user name and no password. The missing
        // password wins, so the user is asked for what is missing before being told about
        // characters.
        QTest::newRow("line break checked after the fields") << 0 << "mail" << "bob\r\n" << "" << "Password Not Entered!"
                                                             << kFieldsTitle;
        // A command ends at its line end, so this name would reach the server as two commands,
        // "USER bob" and "DELE 1", and the second would come from a text field. That is why such a
        // name is refused and not sent.
        QTest::newRow("CR LF in the user name") << 0 << "mail" << "bob\r\nDELE 1" << "pw" << nameBreak << quenby;
        QTest::newRow("LF alone in the user name") << 0 << "mail" << "bob\n" << "pw" << nameBreak << quenby;
        // The NUL is joined in as a QChar, because a text made from a plain C string would end in
        // front of it and the row would test the name "bo".
        QTest::newRow("NUL in the user name") << 0 << "mail" << QString(QStringLiteral("bo") + QChar(0) + u'b') << "pw"
                                              << nameBreak << quenby;
        QTest::newRow("CR in the password") << 0 << "mail" << "bob" << "pw\rQUIT" << passBreak << quenby;
    }
    void startCheckRefuses()
    {
        QFETCH(int, socketState);
        QFETCH(QString, server);
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(QString, box);
        QFETCH(QString, title);
        FakeWinsock socket;
        SessionRig rig(socket);
        rig.Fill(QStringLiteral("before"), QStringLiteral("bob"), QStringLiteral("pw"));
        // Leaves the most there is to damage: a state, a count and a host from a finished
        // dialogue. A refusal that reset the session before checking would show up in the state
        // compared at the end.
        DriveTo(rig, socket, 6); // a session that has just read its count
        // Only the double's state is changed, without an event, so the session does not learn of
        // it. In the rows with 0 the socket is free while the session still stands at "loggedon",
        // which gets StartCheck as far as the fields.
        socket.state = qint16(socketState);
        // The preparation connected once itself. Counters, host and logs start from nothing here,
        // so whatever is found below comes from the refused start.
        socket.connects = socket.closes = 0;
        socket.remoteHost.clear();
        rig.log.clear();
        rig.boxes.boxes.clear();

        rig.Fill(server, name, password);
        rig.StartCheck();

        QCOMPARE(rig.boxes.boxes, (QList<RecordedBox>{{box, title, MessageBoxes::Icon::None}}));
        // The log holds the status, reply, count and account reports in one order with the boxes.
        // A single entry therefore shows that the refusal reported nothing else.
        QCOMPARE(rig.log, QStringList{QStringLiteral("box ") + box});
        QCOMPARE(socket.connects, 0);
        QCOMPARE(socket.closes, 0);
        QVERIFY(socket.remoteHost.isEmpty());
        QCOMPARE(rig.State(), QStringLiteral("loggedon"));
        // A countdown started before the checks would still be running here, and would later give
        // up a connection that was not begun.
        QVERIFY(!rig->Timer2().isActive());
    }

    // Just an empty text counts as not filled in. Blanks pass all checks and nothing is trimmed,
    // so the socket is handed a host of two blanks.
    void startCheckConnectsWithBlanksUnchanged()
    {
        CallLog log;
        FakeWinsock socket(&log);
        SessionRig rig(socket, &log);
        rig.Fill(QStringLiteral("  "), QStringLiteral(" "), QStringLiteral(" "));
        rig.StartCheck();
        QVERIFY(rig.boxes.boxes.isEmpty());
        QCOMPARE(socket.remoteHost, QStringLiteral("  "));
        QCOMPARE(socket.connects, 1);
        QCOMPARE(rig.State(), QStringLiteral("wait_connect"));
        // The host must be set before Connect, since the connection goes to the host the socket
        // holds at that moment. Socket and rig write into one log, which is what makes the order
        // across both visible.
        QCOMPARE(log, (QStringList{"socket RemoteHost=  ", "socket Connect", "status Waiting for Connection"}));
        // Twenty seconds, taken down by one at each tick of a timer of 1000 ms.
        QCOMPARE(rig->SecondsLeft(), 20.0);
        QVERIFY(rig->Timer2().isActive());
        QCOMPARE(rig->Timer2().interval(), 1000);
    }

    // The button starts a check in "disconnect" only; in every other state it does nothing and
    // shows nothing (a StartCheck would show "Allready Connected" there).
    void checkButtonActsOnlyWhenDisconnected_data()
    {
        QTest::addColumn<int>("state");
        // Starts at 1 because "disconnect" is the one state where the button acts. That case is
        // covered at the end of each row, after the cancel.
        for (int state = 1; state < 7; ++state)
            QTest::newRow(kStates[state]) << state;
    }
    void checkButtonActsOnlyWhenDisconnected()
    {
        QFETCH(int, state);
        FakeWinsock socket;
        SessionRig rig(socket);
        rig.Fill(QStringLiteral("mail"), QStringLiteral("bob"), QStringLiteral("pw"));
        DriveTo(rig, socket, state);
        // Makes sure the drive arrived. Without it a row could pass while testing the button in
        // some other state.
        QCOMPARE(rig.State(), QLatin1String(kStates[state]));
        rig.log.clear();
        rig.Butn_Check_Click();
        // The one connection is DriveTo's own; the click added none.
        QCOMPARE(socket.connects, 1);
        QVERIFY(rig.log.isEmpty());
        QVERIFY(rig.boxes.boxes.isEmpty());

        // The cancel has to lead back from each of the six states to one where a check can start.
        // The second click proves that both the session and the socket are free again, as
        // StartCheck would show its box if the socket were still busy.
        rig->Butn_Cancel_Click();
        QCOMPARE(rig.State(), QStringLiteral("disconnect"));
        QCOMPARE(socket.state, qint16(Winsock::Closed)); // a host lookup (state 1) included
        rig.Butn_Check_Click();
        QCOMPARE(socket.connects, 2);
        QCOMPARE(rig.State(), QStringLiteral("wait_connect"));
    }

    void errorEvent_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("box");
        QTest::newRow("positive") << 1 << "Error Number  1\r\nrefused";
        QTest::newRow("negative") << -5 << "Error Number -5\r\nrefused";
    }
    void errorEvent()
    {
        QFETCH(int, number);
        QFETCH(QString, box);
        FakeWinsock socket;
        SessionRig rig(socket);
        rig.Fill(QStringLiteral("mail"), QStringLiteral("bob"), QStringLiteral("pw"));
        rig.StartCheck();
        // One tick puts "Timeout in  20 seconds." into the reply line, so the comparison further
        // down shows that the error's text replaces the countdown.
        rig->Timer2_Timer();
        QString stateWhileOpen;
        // Starts with the value that fails, so the test also fails if the box is not shown and the
        // hook below does not run.
        bool countdownWhileOpen = true;
        // The hook runs while the box is open, the only time at which the order can be seen: the
        // session must be ended and the countdown stopped before the user is asked to read
        // anything. Afterwards both orders would look alike.
        rig.boxes.whileOpen = [&] {
            stateWhileOpen = rig.State();
            countdownWhileOpen = rig->Timer2().isActive();
        };

        socket.RaiseError(qint16(number), QStringLiteral("refused"));

        QCOMPARE(rig.boxes.boxes, (QList<RecordedBox>{{box, QStringLiteral("Quenby"), MessageBoxes::Icon::None}}));
        QCOMPARE(stateWhileOpen, QStringLiteral("disconnect"));
        // Stopped before the box opened: its ticks would give up under the box ("Connect Failed!").
        QVERIFY(!countdownWhileOpen);
        QCOMPARE(socket.state, qint16(Winsock::Closed));
        QCOMPARE(rig.reply, QStringLiteral("refused"));
        // The status line keeps its text here, as the box tells the user. An error once the
        // connection stands shows no box and changes the status line instead; connectionEnds
        // covers that.
        QCOMPARE(rig.status, QStringLiteral("Waiting for Connection"));
        QVERIFY(!rig->Timer2().isActive());
        rig.Butn_Check_Click();
        QCOMPARE(socket.connects, 2);
    }

    void closeEventEndsTheSession()
    {
        FakeWinsock socket;
        SessionRig rig(socket);
        rig.Fill(QStringLiteral("mail"), QStringLiteral("bob"), QStringLiteral("pw"));
        DriveTo(rig, socket, 6);
        // The answer to the quit is shown in the reply line but not judged as part of the
        // dialogue, so the count in the status line stays.
        socket.Arrive("+OK bye\r\n");
        QCOMPARE(rig.reply, QStringLiteral("+OK bye\r\n"));
        QCOMPARE(rig.status, QStringLiteral(" 1 New Message(s),  1 Total."));
        socket.RaiseServerClose();
        QCOMPARE(rig.State(), QStringLiteral("disconnect"));
        QCOMPARE(socket.state, qint16(Winsock::Closed));
        // The close empties the reply line, while the count stays for the user to read: it is the
        // result of the check, not of the connection.
        QCOMPARE(rig.reply, QString());
        QCOMPARE(rig.status, QStringLiteral(" 1 New Message(s),  1 Total."));
    }

    // One whole check as the window sees it, report by report and in one order with what went to
    // the socket: the count line and the time, the result with both counts, the quit, then the
    // account for the history (the conversation itself is played against a real socket in
    // test_session_dialogue).
    void oneCheckReportByReport()
    {
        CallLog log;
        FakeWinsock socket(&log);
        SessionRig rig(socket, &log);
        rig.Fill(QStringLiteral("mail"), QStringLiteral("bob"), QStringLiteral("secret"));
        // The new messages are the difference to the last count: 5 on the server less the 2 known
        // make the 3 of the count line.
        rig->SetLastCount(2);
        rig.StartCheck();
        socket.RaiseConnect();
        socket.Arrive("+OK ready\r\n");
        QCOMPARE(rig.State(), QStringLiteral("username"));
        socket.Arrive("+OK\r\n");
        QCOMPARE(rig.State(), QStringLiteral("password"));
        socket.Arrive("+OK logged in\r\n");
        QCOMPARE(rig.State(), QStringLiteral("stat"));
        socket.Arrive("+OK 5 100\r\n");
        QCOMPARE(rig.State(), QStringLiteral("loggedon"));
        // The result carries the last count from before this check, 2, so it has to go out before
        // the 5 replaces it. The password is masked in the status line alone; the socket's entry
        // shows it, since that is what the server needs. The account comes after the quit, so the
        // conversation is over when the history is told.
        QCOMPARE(log, (QStringList{"socket RemoteHost=mail",
                                   "socket Connect",
                                   "status Waiting for Connection",
                                   "status Connected",
                                   // each command goes out before the reply it answers is shown
                                   "socket send USER bob",
                                   "reply +OK ready\r\n",
                                   "status USER bob\r\n",
                                   "socket send pass secret",
                                   "reply +OK\r\n",
                                   "status pass ******",
                                   "socket send stat",
                                   "reply +OK logged in\r\n",
                                   "status stat\r\n",
                                   "reply +OK 5 100\r\n",
                                   "count  3 New Message(s),  5 Total.|12:34:56",
                                   "result 5 2",
                                   "socket send quit",
                                   "account mail|bob|secret|5"}));
        QCOMPARE(socket.sent, (QByteArrayList{"USER bob\r\n", "pass secret\r\n", "stat\r\n", "quit\r\n"}));
        QCOMPARE(rig->MsgCount(), 5);
        // The count just read is now the last count, so a further check with 5 messages would
        // report none as new.
        QCOMPARE(rig->LastCount(), 5);
        QCOMPARE(rig.lastCheck, QStringLiteral("12:34:56"));
        // An empty read changes nothing, not even the reply line.
        log.clear();
        // An arrival without bytes must stop before the reply line is written, or the last reply
        // would be wiped from the window.
        socket.Arrive({});
        QVERIFY(log.isEmpty());
        QCOMPARE(rig.reply, QStringLiteral("+OK 5 100\r\n"));
        QCOMPARE(rig.State(), QStringLiteral("loggedon"));
    }

    // The check works with the values it was handed: what the fields hold later neither goes to
    // the server nor comes back with the result.
    void theAccountIsTakenAsValues()
    {
        FakeWinsock socket;
        SessionRig rig(socket);
        rig.Fill(QStringLiteral("mail"), QStringLiteral("bob"), QStringLiteral("secret"));
        rig.StartCheck();
        // Changed while the connection is still being made, before the user name or password has
        // gone out. Reading the fields at that later point would log in as "eve" at the host of
        // "bob".
        rig.Fill(QStringLiteral("other"), QStringLiteral("eve"), QStringLiteral("nope"));
        socket.RaiseConnect();
        for (const char *reply : {"+OK ready\r\n", "+OK\r\n", "+OK\r\n", "+OK 0 0\r\n"})
            socket.Arrive(reply);
        QCOMPARE(socket.sent, (QByteArrayList{"USER bob\r\n", "pass secret\r\n", "stat\r\n", "quit\r\n"}));
        // A check that finds no messages counts as a good one: the account is reported with 0, in
        // the values from the start.
        QCOMPARE(rig.remembered, (QList<SessionRig::Remembered>{
                                     {{QStringLiteral("mail"), QStringLiteral("bob"), QStringLiteral("secret")}, 0}}));
    }

    void badPasswordNamesTheUserTheCheckWasGiven()
    {
        FakeWinsock socket;
        SessionRig rig(socket);
        rig.Fill(QStringLiteral("mail"), QStringLiteral("bob"), QStringLiteral("secret"));
        // State 4 is "password": the pass command is out and its answer is awaited, the one point
        // where a refusal is blamed on the password.
        DriveTo(rig, socket, 4);
        rig.Fill(QStringLiteral("mail"), QStringLiteral("eve"), QStringLiteral("secret"));
        socket.Arrive("-ERR invalid password\r\n");
        QCOMPARE(rig.boxes.Texts(), QStringList{QStringLiteral("Bad Password for bob")});
        QCOMPARE(rig.status, QStringLiteral("Bad Password for bob"));
    }

    // The load gives the session fields their first values, whatever a check left in them.
    void firstValues()
    {
        FakeWinsock socket;
        SessionRig rig(socket);
        rig.Fill(QStringLiteral("mail"), QStringLiteral("bob"), QStringLiteral("pw"));
        // The 9 does not survive the check, which replaces it with its own 12. Both counts are
        // then different from zero, so the zeros after GiveFirstValues are its work.
        rig->SetLastCount(9);
        DriveTo(rig, socket, 5);
        socket.Arrive("+OK 12 3456\r\n");
        QCOMPARE(rig->MsgCount(), 12);
        QCOMPARE(rig->LastCount(), 12);
        rig->GiveFirstValues();
        QCOMPARE(rig->MsgCount(), 0);
        QCOMPARE(rig->LastCount(), 0);
        QCOMPARE(rig->ConnectTimeout(), 20.0);
        QCOMPARE(rig.State(), QStringLiteral("disconnect"));
    }

    // Every change of the state is logged with the host; the password never is.
    void stateChangesAreLogged()
    {
        // Made before the check starts, as the first change already happens inside StartCheck.
        SessionLogCapture capture;
        FakeWinsock socket;
        SessionRig rig(socket);
        rig.Fill(QStringLiteral("mail.example"), QStringLiteral("bob"), QStringLiteral("Pa55word"));
        DriveTo(rig, socket, 6);
        socket.RaiseServerClose();
        // The drive to "loggedon" makes six changes, one for each step, and the close makes the
        // seventh. A step that set the same state twice, or skipped one, would change the list.
        QCOMPARE(capture.lines, (QStringList{"mail.example: disconnect -> wait_connect",
                                             "mail.example: wait_connect -> connect",
                                             "mail.example: connect -> username",
                                             "mail.example: username -> password",
                                             "mail.example: password -> stat",
                                             "mail.example: stat -> loggedon",
                                             "mail.example: loggedon -> disconnect"}));
        // The drive passes "password", so the password was really sent by then; its absence says
        // something about the log and not about a check that stopped early.
        QVERIFY(!capture.lines.join(u'\n').contains(QLatin1String("Pa55word")));
    }

    void timeoutCountsDownAndGivesUp()
    {
        FakeWinsock socket;
        SessionRig rig(socket);
        rig.Fill(QStringLiteral("mail.example"), QStringLiteral("bob"), QStringLiteral("pw"));
        rig.StartCheck();
        // Puts the double into the midst of connecting, so that the give-up finds an attempt to
        // close and the closed state below is its doing.
        socket.state = Winsock::Connecting;
        for (int tick = 1; tick <= 20; ++tick) {
            rig->Timer2_Timer();
            // The text is written before the second is taken off, so it is one ahead of
            // SecondsLeft. Tick 1 shows 20 and leaves 19; tick 20 shows 1 and leaves 0. Nothing is
            // given up at 0 yet: that takes one more tick, the 21st.
            QCOMPARE(rig.reply, Timeout(21 - tick));
            QCOMPARE(rig->SecondsLeft(), 20.0 - tick);
            QCOMPARE(rig.State(), QStringLiteral("wait_connect"));
        }
        QCOMPARE(socket.closes, 0);
        rig.log.clear();
        rig->Timer2_Timer();
        // The countdown text of the last tick is replaced within the same tick.
        QCOMPARE(rig.log, (QStringList{QStringLiteral("reply ") + Timeout(0), "status Connect Failed!",
                                       "reply Connection to \"mail.example\" timed out."}));
        QCOMPARE(rig.status, QStringLiteral("Connect Failed!"));
        QCOMPARE(rig.State(), QStringLiteral("disconnect"));
        // Back to the full time, so the next check does not start with a countdown that has run
        // out.
        QCOMPARE(rig->SecondsLeft(), 20.0);
        QCOMPARE(socket.state, qint16(Winsock::Closed));
        QVERIFY(!rig->Timer2().isActive());
        QVERIFY(rig.boxes.boxes.isEmpty());
    }

    void connectStopsTheCountdownWhereItStands()
    {
        FakeWinsock socket;
        SessionRig rig(socket);
        rig.Fill(QStringLiteral("mail"), QStringLiteral("bob"), QStringLiteral("pw"));
        rig.StartCheck();
        for (int tick = 0; tick < 3; ++tick)
            rig->Timer2_Timer();
        socket.RaiseConnect();
        QVERIFY(!rig->Timer2().isActive());
        // Three ticks take 20 down to 17, and the reply line still reads 18 from the last of them.
        // The connection stops the timer but neither resets the seconds nor clears the text; the
        // greeting will replace it.
        QCOMPARE(rig->SecondsLeft(), 17.0);
        QCOMPARE(rig.reply, Timeout(18));
        QCOMPARE(rig.status, QStringLiteral("Connected"));
        QCOMPARE(rig.State(), QStringLiteral("connect"));
    }

    void cancel_data()
    {
        // The columns say what the cancel does for each state of the socket. A quit goes out only
        // where a connection stands, in 1 and 7; in 3 to 6 there is nobody to send it to yet, and
        // the socket is just closed.
        QTest::addColumn<int>("socketState");
        QTest::addColumn<bool>("sendsQuit");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<QString>("winsockText");
        QTest::addColumn<QString>("statusText");
        const QString canceled = QStringLiteral("Connection Canceled");
        // With the socket already closed there is nothing to cancel, so neither line changes. The
        // session still goes back to "disconnect" and the countdown stops, which cancel() checks
        // for all rows alike.
        QTest::newRow("0 closed") << 0 << false << false << Timeout(19) << "Waiting for Connection";
        QTest::newRow("1 open") << 1 << true << true << "QUIT" << canceled;
        QTest::newRow("3 pending") << 3 << false << true << Timeout(19) << canceled;
        QTest::newRow("4 resolving the name") << 4 << false << true << Timeout(19) << canceled;
        QTest::newRow("5 name resolved") << 5 << false << true << Timeout(19) << canceled;
        QTest::newRow("6 connecting") << 6 << false << true << Timeout(19) << canceled;
        QTest::newRow("7 connected") << 7 << true << true << "QUIT" << canceled;
    }
    void cancel()
    {
        QFETCH(int, socketState);
        QFETCH(bool, sendsQuit);
        QFETCH(bool, closes);
        QFETCH(QString, winsockText);
        QFETCH(QString, statusText);
        FakeWinsock socket;
        SessionRig rig(socket);
        rig.Fill(QStringLiteral("mail"), QStringLiteral("bob"), QStringLiteral("pw"));
        rig.StartCheck();
        // Two ticks leave "Timeout in  19 seconds." in the reply line: the first shows 20, the
        // second 19. The rows without a quit expect to find it untouched.
        rig->Timer2_Timer();
        rig->Timer2_Timer();
        socket.state = qint16(socketState);

        rig->Butn_Cancel_Click();

        QCOMPARE(rig.State(), QStringLiteral("disconnect"));
        QVERIFY(!rig->Timer2().isActive());
        QCOMPARE(socket.closes, closes ? 1 : 0);
        QCOMPARE(rig.reply, winsockText);
        QCOMPARE(rig.status, statusText);
        // The command is sent in small letters with its line end, while the reply line shows
        // "QUIT". They are two separate texts, so changing one does not change the other.
        QCOMPARE(socket.sent, sendsQuit ? QByteArrayList{"quit\r\n"} : QByteArrayList{});
        QVERIFY(rig.boxes.boxes.isEmpty());
    }

    void cancelWhenIdleChangesNothingVisible()
    {
        FakeWinsock socket;
        SessionRig rig(socket);
        rig->Butn_Cancel_Click();
        // Not even a status text is reported, so pressing cancel with nothing running does not
        // overwrite the result of the last check.
        QVERIFY(rig.log.isEmpty());
        QCOMPARE(rig.State(), QStringLiteral("disconnect"));
        QCOMPARE(socket.closes, 0);
    }

    // A server that stops answering in the middle of the dialogue is given up like a
    // connection that is never made: no box, the host named, the next check free to start.
    void silentServerIsGivenUp()
    {
        FakeWinsock socket;
        SessionRig rig(socket);
        rig.Fill(QStringLiteral("mail.example"), QStringLiteral("bob"), QStringLiteral("pw"));
        rig.StartCheck();
        // While the connection is being made, the countdown of Timer2 is the limit. The reply
        // limit takes over once the socket connects, so the two cover the check one after the
        // other.
        QVERIFY(!rig->ReplyTimer().isActive());
        socket.RaiseConnect();
        QVERIFY(rig->ReplyTimer().isActive());
        QVERIFY(rig->ReplyTimer().isSingleShot());
        QCOMPARE(rig->ReplyTimer().interval(), 60000);
        socket.Arrive("+OK ready\r\n");
        QVERIFY(rig->ReplyTimer().isActive());

        // Calls the handler as the timer would, to spare the test the 60 seconds. That the timer
        // is wired to it is shown by the next test.
        rig->ReplyTimer_Timer();

        QCOMPARE(rig.State(), QStringLiteral("disconnect"));
        QCOMPARE(socket.state, qint16(Winsock::Closed));
        QCOMPARE(rig.status, QStringLiteral("No Reply from \"mail.example\""));
        // The seconds in the text come from the limit in force: 60000 ms give 60 here, and the
        // 2000 ms of the next test give 2.
        QCOMPARE(rig.reply, QStringLiteral("Server \"mail.example\" sent no reply for 60 seconds."));
        QVERIFY(rig.boxes.boxes.isEmpty());
        rig.Butn_Check_Click();
        QCOMPARE(socket.connects, 2);
    }

    // The limit runs out by itself on the event loop, not only when a test calls its handler.
    void silentServerIsGivenUpWhenTheLimitRunsOut()
    {
        FakeWinsock socket;
        SessionRig rig(socket);
        // Set before the check starts, since the limit is first used when the connection comes.
        rig->SetReplyLimit(2000);
        rig.Fill(QStringLiteral("mail.example"), QStringLiteral("bob"), QStringLiteral("pw"));
        rig.StartCheck();
        socket.RaiseConnect();
        // Waits up to five times the limit, so a slow machine does not fail the test; it goes on
        // as soon as the state changes.
        QTRY_COMPARE_WITH_TIMEOUT(rig.State(), QStringLiteral("disconnect"), 10000);
        QCOMPARE(rig.status, QStringLiteral("No Reply from \"mail.example\""));
        QCOMPARE(rig.reply, QStringLiteral("Server \"mail.example\" sent no reply for 2 seconds."));
        QCOMPARE(socket.state, qint16(Winsock::Closed));
    }

    // Each reply starts the limit afresh: a dialogue whose replies each come well within the
    // limit runs to its end although it takes longer than the limit as a whole.
    void replyLimitCountsFromEachReply()
    {
        // Chosen so that one gap fits well into the limit but the whole does not: four gaps make
        // 2400 ms against 1500. A limit counted once from the connection would end the dialogue
        // during the third gap.
        const int limit = 1500, gap = 600;
        FakeWinsock socket;
        SessionRig rig(socket);
        rig->SetReplyLimit(limit);
        rig.Fill(QStringLiteral("mail"), QStringLiteral("bob"), QStringLiteral("pw"));
        rig.StartCheck();
        QElapsedTimer whole;
        whole.start();
        socket.RaiseConnect();
        for (const char *reply : {"+OK ready\r\n", "+OK\r\n", "+OK logged in\r\n"}) {
            QTest::qWait(gap);
            socket.Arrive(reply);
            // Counted from this reply, not from the connection or the reply before.
            QVERIFY2(rig->ReplyTimer().remainingTime() > limit - gap / 2,
                     qPrintable(QString::number(rig->ReplyTimer().remainingTime())));
        }
        QTest::qWait(gap);
        socket.Arrive("+OK 2 10\r\n");
        // Guards the test itself: if the dialogue had been shorter than the limit, reaching the
        // end would prove nothing.
        QVERIFY2(whole.elapsed() > limit, qPrintable(QString::number(whole.elapsed())));
        QCOMPARE(rig.results, (QList<SessionRig::Counted>{{2, 0}}));
        QCOMPARE(rig.status, QStringLiteral(" 2 New Message(s),  2 Total."));
        QVERIFY(rig.boxes.boxes.isEmpty());
    }

    void replyLimitEndsWithTheDialogue_data()
    {
        QTest::addColumn<QByteArray>("lastReply");
        QTest::newRow("good statistics reply") << QByteArray("+OK 1 10\r\n");
        QTest::newRow("refused statistics reply") << QByteArray("-ERR later\r\n");
    }
    void replyLimitEndsWithTheDialogue()
    {
        QFETCH(QByteArray, lastReply);
        FakeWinsock socket;
        SessionRig rig(socket);
        rig.Fill(QStringLiteral("mail"), QStringLiteral("bob"), QStringLiteral("pw"));
        // State 5 is "stat", where the answer ends the dialogue whether it is good or a refusal.
        // Either way the quit goes out, and the wait for a reply is replaced by the shorter wait
        // for the server to close.
        DriveTo(rig, socket, 5);
        socket.Arrive(lastReply);
        QVERIFY(!rig->ReplyTimer().isActive());
        QVERIFY(rig->QuitTimer().isActive());
        QVERIFY(rig->QuitTimer().isSingleShot());
        QCOMPARE(rig->QuitTimer().interval(), 10000);
        QCOMPARE(socket.sent.last(), QByteArray("quit\r\n"));
    }

    void serverThatNeverClosesIsClosedAfterTheQuit()
    {
        FakeWinsock socket;
        SessionRig rig(socket);
        rig.Fill(QStringLiteral("mail"), QStringLiteral("bob"), QStringLiteral("pw"));
        DriveTo(rig, socket, 5);
        // The answer to the quit does not stop the limit: the session ends when the connection
        // does, and a server may say goodbye and still keep it open.
        for (const char *reply : {"+OK 2 10\r\n", "+OK bye\r\n"})
            socket.Arrive(reply);
        QCOMPARE(rig.State(), QStringLiteral("loggedon"));
        QVERIFY(rig->QuitTimer().isActive());

        rig->QuitTimer_Timer();

        QCOMPARE(rig.State(), QStringLiteral("disconnect"));
        QCOMPARE(socket.state, qint16(Winsock::Closed));
        QCOMPARE(rig.reply, QString());
        // Ending by the limit looks the same to the user as the server's own close: the reply line
        // is emptied and the count stays.
        QCOMPARE(rig.status, QStringLiteral(" 2 New Message(s),  2 Total."));
    }

    // The server may close while a refusal's box is open: the quit then goes nowhere and no
    // limit is left behind to close a later check.
    void closeWhileRefusalBoxIsOpen()
    {
        FakeWinsock socket;
        SessionRig rig(socket);
        rig.Fill(QStringLiteral("mail"), QStringLiteral("bob"), QStringLiteral("pw"));
        DriveTo(rig, socket, 2);
        // The box is opened from within the handling of the refusal, so when it closes, that
        // handling goes on with a session whose connection has gone. It must look at the socket
        // again before it sends the quit and starts the limit.
        rig.boxes.whileOpen = [&] { socket.RaiseServerClose(); };
        socket.Arrive("-ERR go away\r\n");
        QCOMPARE(rig.boxes.Texts(), QStringList{QStringLiteral("Couldn't Connect")});
        QCOMPARE(rig.State(), QStringLiteral("disconnect"));
        QCOMPARE(rig.status, QStringLiteral("Couldn't Connect"));
        // Nothing at all was sent: the greeting was refused before the user name went out, and the
        // quit found no connection.
        QVERIFY(socket.sent.isEmpty());
        QVERIFY(!rig->QuitTimer().isActive());
        QVERIFY(!rig->ReplyTimer().isActive());
    }

    // The connection ends (the server's close, or an error such as a reset) at each step of the
    // dialogue. Before the count: the status line says so and names the host, no box, no time
    // of a check. After the count, or after a refusal, the end is the ordinary one.
    void connectionEnds_data()
    {
        // In this table 0 stands for a check whose greeting was refused, not for the "disconnect"
        // of a check that was not started; connectionEnds() treats it apart.
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("error");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("reply");
        const QString ended = QStringLiteral("Connection to \"mail.example\" ended before the count was read.");
        const QString broke = QStringLiteral("broke off");
        for (int state = 2; state <= 6; ++state) {
            // In "loggedon" the count has been read and stays. It is 1 with a last count of 1,
            // hence 0 new messages.
            const QString status = state == 6 ? QStringLiteral(" 0 New Message(s),  1 Total.") : ended;
            QTest::addRow("close in %s", kStates[state]) << state << false << status << QString();
            QTest::addRow("error in %s", kStates[state]) << state << true << status << broke;
        }
        QTest::newRow("close after a refusal") << 0 << false << "Couldn't Connect" << QString();
        QTest::newRow("error after a refusal") << 0 << true << "Couldn't Connect" << broke;
    }
    void connectionEnds()
    {
        QFETCH(int, state);
        QFETCH(bool, error);
        QFETCH(QString, status);
        QFETCH(QString, reply);
        FakeWinsock socket;
        SessionRig rig(socket);
        rig.Fill(QStringLiteral("mail.example"), QStringLiteral("bob"), QStringLiteral("pw"));
        // Makes one expectation fit all rows: where the check ends early the last count must stay
        // 1, and where it reaches "loggedon" the statistics bring 1 as well.
        rig->SetLastCount(1);
        if (state == 0) {
            DriveTo(rig, socket, 2);
            socket.Arrive("-ERR go away\r\n");
        } else {
            DriveTo(rig, socket, state);
        }
        // One box for the rows that begin with a refusal, none for the others. Comparing with this
        // number shows that the end of the connection adds no box of its own.
        const int boxesBefore = int(rig.boxes.boxes.size());

        if (error)
            socket.RaiseError(5, QStringLiteral("broke off"));
        else
            socket.RaiseServerClose();

        QCOMPARE(rig.boxes.boxes.size(), boxesBefore);
        QCOMPARE(rig.status, status);
        QCOMPARE(rig.reply, reply);
        QCOMPARE(rig.State(), QStringLiteral("disconnect"));
        QCOMPARE(socket.state, qint16(Winsock::Closed));
        // The time of the last check is set with the count, so a check that broke off before it
        // must leave "Never" and not claim to have looked.
        QCOMPARE(rig.lastCheck, state == 6 ? QStringLiteral("12:34:56") : QStringLiteral("Never"));
        QCOMPARE(rig->LastCount(), 1);
        QVERIFY(!rig->ReplyTimer().isActive());
        QVERIFY(!rig->QuitTimer().isActive());
        // Whatever way the connection ended, the button must be able to start the next check.
        rig.Butn_Check_Click();
        QCOMPARE(rig.State(), QStringLiteral("wait_connect"));
    }

    // What the server sent without a line end just before it closed is its last reply: judged
    // before the close is taken in.
    void lastReplyWithoutLineEnd_data()
    {
        // The state says which question the last words answer: the same kind of refusal is a
        // failed connection in 2 and a bad password in 4.
        QTest::addColumn<int>("state");
        QTest::addColumn<QByteArray>("last");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QString>("status");
        QTest::newRow("greeting refused") << 2 << QByteArray("-ERR go away") << QStringList{"Couldn't Connect"}
                                          << "Couldn't Connect";
        QTest::newRow("password refused") << 4 << QByteArray("-ERR bad password")
                                          << QStringList{"Bad Password for bob"} << "Bad Password for bob";
        // The statistics count although their line end is missing, so a server that closes too
        // early does not cost the user the result.
        QTest::newRow("statistics read") << 5 << QByteArray("+OK 3 30") << QStringList{}
                                         << " 3 New Message(s),  3 Total.";
        // The reply has no second number and is accepted all the same: the count is all that is
        // read from it. The test splits this row into "+O" and "K 4", so the held piece and the
        // new one have to be joined before judging.
        QTest::newRow("statistics in two pieces") << 5 << QByteArray("+OK 4") << QStringList{}
                                                  << " 4 New Message(s),  4 Total.";
    }
    void lastReplyWithoutLineEnd()
    {
        QFETCH(int, state);
        QFETCH(QByteArray, last);
        QFETCH(QStringList, boxes);
        QFETCH(QString, status);
        FakeWinsock socket;
        SessionRig rig(socket);
        rig.Fill(QStringLiteral("mail"), QStringLiteral("bob"), QStringLiteral("pw"));
        DriveTo(rig, socket, state);
        // The tag is a C string; comparing it with a QByteArray compares the texts and not the two
        // pointers.
        if (QTest::currentDataTag() == QByteArray("statistics in two pieces")) {
            socket.Arrive("+O");
            last = "K 4";
        }
        socket.Arrive(last);
        // Without a line end the reply may still be going on, so it is not judged until the close
        // shows that no more will come.
        QVERIFY(rig.boxes.boxes.isEmpty());

        socket.RaiseServerClose();

        QCOMPARE(rig.boxes.Texts(), boxes);
        QCOMPARE(rig.status, status);
        QCOMPARE(rig.results.size(), boxes.isEmpty() ? 1 : 0);
        QCOMPARE(rig.State(), QStringLiteral("disconnect"));
        QCOMPARE(socket.state, qint16(Winsock::Closed));
        // The last reply is shown and judged first, and the close then empties the line. The other
        // order would leave the server's words standing after the end.
        QCOMPARE(rig.reply, QString());
        // Judging the last reply would normally send the quit and start this limit. With the
        // server gone, it must not stay behind to close a later check.
        QVERIFY(!rig->QuitTimer().isActive());
    }

    // While one of the check's boxes waits for the user, the event loop runs inside it. Nothing
    // that comes meanwhile is judged there: at most one box is open at any moment.
    void eventsWhileARefusalBoxIsOpen_data()
    {
        QTest::addColumn<QByteArrayList>("whileOpen"); // arrivals, "close" or "error"
        QTest::newRow("a flood of refusals") << QByteArrayList{"-ERR no\r\n", "-ERR no\r\n-ERR no\r\n", "-ERR"};
        QTest::newRow("an accepted reply") << QByteArrayList{"+OK\r\n"};
        QTest::newRow("bytes without a line end") << QByteArrayList{QByteArray(ReplyFramer::kLimit * 3, 'x')};
        QTest::newRow("refusals and the close") << QByteArrayList{"-ERR no\r\n", "close"};
        QTest::newRow("refusals and a reset") << QByteArrayList{"-ERR no\r\n", "error"};
    }
    void eventsWhileARefusalBoxIsOpen()
    {
        QFETCH(QByteArrayList, whileOpen);
        FakeWinsock socket;
        SessionRig rig(socket);
        rig.Fill(QStringLiteral("mail"), QStringLiteral("bob"), QStringLiteral("pw"));
        // State 3 is "username": the user name is out, and the refusal that follows opens "Bad
        // User Name".
        DriveTo(rig, socket, 3);
        int open = 0, mostOpen = 0;
        rig.boxes.whileOpen = [&] {
            // Counts how deep the boxes are nested. If one of the events below opened a box of its
            // own, this hook would run again inside itself and mostOpen would become 2.
            mostOpen = qMax(mostOpen, ++open);
            for (const QByteArray &event : std::as_const(whileOpen)) {
                if (event == "close")
                    socket.RaiseServerClose();
                else if (event == "error")
                    socket.RaiseError(5, QStringLiteral("broke off"));
                else
                    socket.Arrive(event);
            }
            --open;
        };

        socket.Arrive("-ERR no such user\r\n");
        // After the box, what comes on this connection is read and dropped as well.
        if (socket.state == Winsock::Connected)
            for (int i = 0; i < 3; ++i)
                socket.Arrive("-ERR still no\r\n");

        QCOMPARE(mostOpen, 1);
        QCOMPARE(rig.boxes.Texts(), QStringList{QStringLiteral("Bad User Name")});
        QCOMPARE(rig.status, QStringLiteral("Bad User Name"));
        // The arrivals during the box leave no trace in the reply line, which keeps the refusal
        // that was judged. The end of the connection does change it: a close empties it, and an
        // error puts its own text there.
        QCOMPARE(rig.reply, whileOpen.last() == "close" ? QString()
                            : whileOpen.last() == "error" ? QStringLiteral("broke off")
                                                          : QStringLiteral("-ERR no such user\r\n"));
        QVERIFY(socket.waiting.isEmpty()); // read, not left with the socket
        // Bytes without a line end must not be kept either, or they would be put in front of the
        // next reply, and the last row of plain arrivals would hold up to the bound for nothing.
        QCOMPARE(rig->Replies().Pending(), qsizetype(0));
        const bool ended = whileOpen.last() == "close" || whileOpen.last() == "error";
        // The quit goes out after the box is closed, and only if the connection still stands. The
        // limit on the server's close belongs to the quit, so it runs in just the same rows.
        QCOMPARE(socket.sent, ended ? (QByteArrayList{"USER bob\r\n"}) : (QByteArrayList{"USER bob\r\n", "quit\r\n"}));
        QCOMPARE(rig->QuitTimer().isActive(), !ended);
        QCOMPARE(rig.State(), QStringLiteral("disconnect"));
    }

    // A scheduled check that finds the socket busy shows "Allready Connected"; the running check
    // goes on once the user has closed that box: its reply is held, not lost, and its own box
    // comes after, never on top.
    void runningCheckWhileAllreadyConnectedIsOpen_data()
    {
        // Unlike the test before, the session behind this box is still alive and waiting for the
        // answer to the user name, so what arrives must be kept for it and not dropped.
        QTest::addColumn<QByteArrayList>("whileOpen");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("state");
        const QString allready = QStringLiteral("Allready Connected");
        QTest::newRow("accepted: the dialogue goes on") << QByteArrayList{"+OK\r\n"} << QStringList{allready}
                                                        << "pass ******" << "password";
        // Both lines are held and come up together after the box. The first answers the user name;
        // the second was sent before any further command and must not be taken as the answer to
        // the password, which would show "Bad Password" for a password nobody had checked.
        QTest::newRow("more than the answer: only the answer counts")
            << QByteArrayList{"+OK\r\n", "-ERR out of turn\r\n"} << QStringList{allready} << "pass ******"
            << "password";
        QTest::newRow("refused: its box after this one") << QByteArrayList{"-ERR no\r\n"}
                                                         << QStringList{allready, "Bad User Name"} << "Bad User Name"
                                                         << "disconnect";
        // The order of arrival is kept: the refusal is judged before the close. Taking the close
        // first would report a connection that ended and lose the reason.
        QTest::newRow("refused, then the close") << QByteArrayList{"-ERR no\r\n", "close"}
                                                 << QStringList{allready, "Bad User Name"} << "Bad User Name"
                                                 << "disconnect";
        // Two rules meet here: the pieces are held while the box is open, and the close then makes
        // them the last reply, "-ERR no", although no line end came.
        QTest::newRow("unfinished reply, then the close")
            << QByteArrayList{"-ERR n", "o", "close"} << QStringList{allready, "Bad User Name"} << "Bad User Name"
            << "disconnect";
        QTest::newRow("the close alone") << QByteArrayList{"close"} << QStringList{allready}
                                         << "Connection to \"mail\" ended before the count was read." << "disconnect";
        QTest::newRow("a reset alone") << QByteArrayList{"error"} << QStringList{allready}
                                       << "Connection to \"mail\" ended before the count was read." << "disconnect";
    }
    void runningCheckWhileAllreadyConnectedIsOpen()
    {
        QFETCH(QByteArrayList, whileOpen);
        QFETCH(QStringList, boxes);
        QFETCH(QString, status);
        QFETCH(QString, state);
        FakeWinsock socket;
        SessionRig rig(socket);
        rig.Fill(QStringLiteral("mail"), QStringLiteral("bob"), QStringLiteral("pw"));
        DriveTo(rig, socket, 3);
        int open = 0, mostOpen = 0;
        // True until the first box has had its events. The second box, "Bad User Name", runs the
        // same hook, and feeding it the events again would play them twice.
        bool inside = true;
        rig.boxes.whileOpen = [&] {
            mostOpen = qMax(mostOpen, ++open);
            if (std::exchange(inside, false)) {
                for (const QByteArray &event : std::as_const(whileOpen)) {
                    if (event == "close")
                        socket.RaiseServerClose();
                    else if (event == "error")
                        socket.RaiseError(5, QStringLiteral("broke off"));
                    else
                        socket.Arrive(event);
                }
                // Nothing was judged while the box was open.
                QCOMPARE(rig.State(), QStringLiteral("username"));
                QCOMPARE(socket.sent, QByteArrayList{"USER bob\r\n"});
            }
            --open;
        };

        // The socket is connected from the running check, so this start is refused with the box
        // and leaves the running check as it is.
        rig.StartCheck(); // the schedule's tick

        QCOMPARE(mostOpen, 1);
        QCOMPARE(rig.boxes.Texts(), boxes);
        QCOMPARE(rig.status, status);
        QCOMPARE(rig.State(), state);
        QCOMPARE(socket.connects, 1);
        // The held answer is acted on after the box, which sends the password. Nothing else
        // follows, so the dialogue waits for the server again.
        if (state == QLatin1String("password"))
            QCOMPARE(socket.sent, (QByteArrayList{"USER bob\r\n", "pass pw\r\n"}));
        if (whileOpen.contains("close") || whileOpen.contains("error"))
            QCOMPARE(socket.state, qint16(Winsock::Closed));
    }

    void newCheckStopsTheQuitLimitOfTheOneBefore()
    {
        FakeWinsock socket;
        SessionRig rig(socket);
        rig.Fill(QStringLiteral("mail"), QStringLiteral("bob"), QStringLiteral("pw"));
        DriveTo(rig, socket, 2);
        socket.Arrive("-ERR go away\r\n");
        QVERIFY(rig->QuitTimer().isActive());
        // Closing directly raises no event, so the session does not stop the quit limit by itself
        // and it is still running when the next check starts.
        socket.Close(); // the window's unload, say, closed the socket without the close event
        rig.StartCheck();
        // If it kept running, it would close the new connection at most 10 seconds after the old
        // quit, well within the 20 seconds the new one has to be made.
        QVERIFY(!rig->QuitTimer().isActive());
        QCOMPARE(rig.State(), QStringLiteral("wait_connect"));
    }
};

// Makes the application object before the tests run; the timers and the tests that wait need its
// event loop.
QTEST_MAIN(TestSession)
#include "test_session.moc"

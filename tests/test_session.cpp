// The start of a check, the socket's events, the connection timeout, the cancel and the limits
// of a stalled dialogue, driven through the socket double; the check's reports recorded without
// a window.
#include "common/Logging.h"
#include "support/FakeWinsock.h"
#include "support/SessionRig.h"

#include <QElapsedTimer>
#include <QTest>

namespace {

const QString kFieldsTitle = QStringLiteral("Quenby - Please Fill Out All Fields");

QString Timeout(int n)
{
    return QStringLiteral("Timeout in  %1 seconds.").arg(n);
}

const char *const kStates[] = {"disconnect", "wait_connect", "connect", "username", "password", "stat", "loggedon"};

// Drives a check through the socket double from "disconnect" to the given state (an index of
// kStates), with the replies a server gives; "loggedon" comes with the statistics +OK 1 10.
void DriveTo(SessionRig &rig, FakeWinsock &socket, int state)
{
    if (state >= 1)
        rig.StartCheck();
    if (state >= 2)
        socket.RaiseConnect();
    const char *replies[] = {"+OK ready\r\n", "+OK\r\n", "+OK logged in\r\n", "+OK 1 10\r\n"};
    for (int i = 3; i <= state; ++i)
        socket.Arrive(replies[i - 3]);
}

// Collects what the check logs while it lives.
struct SessionLogCapture {
    static inline QStringList lines;
    QtMessageHandler before;
    SessionLogCapture()
    {
        lines.clear();
        QLoggingCategory::setFilterRules(QStringLiteral("quenby.session.debug=true"));
        before = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &context, const QString &text) {
            if (QLatin1String(context.category) == QLatin1String("quenby.session"))
                lines << text;
        });
    }
    ~SessionLogCapture()
    {
        qInstallMessageHandler(before);
        QLoggingCategory::setFilterRules(QString());
    }
};

} // namespace

class TestSession : public QObject {
    Q_OBJECT

private slots:
    // Arrivals in, replies out: a reply is handed over once it ends with a line end, or as it
    // stands once it has grown past the bound.
    void framer_data()
    {
        QTest::addColumn<QByteArrayList>("arrivals");
        QTest::addColumn<QByteArrayList>("replies");
        QTest::addColumn<qsizetype>("pending");
        const qsizetype limit = ReplyFramer::kLimit;
        QTest::newRow("whole line") << QByteArrayList{"+OK ready\r\n"} << QByteArrayList{"+OK ready\r\n"}
                                    << qsizetype(0);
        QTest::newRow("two pieces") << QByteArrayList{"+O", "K ready\r\n"} << QByteArrayList{"+OK ready\r\n"}
                                    << qsizetype(0);
        QTest::newRow("CR and LF apart") << QByteArrayList{"+OK\r", "\n"} << QByteArrayList{"+OK\r\n"} << qsizetype(0);
        QTest::newRow("LF alone ends a reply") << QByteArrayList{"+OK\n"} << QByteArrayList{"+OK\n"} << qsizetype(0);
        QTest::newRow("two replies together") << QByteArrayList{"+OK a\r\n+OK b\r\n"}
                                              << QByteArrayList{"+OK a\r\n+OK b\r\n"} << qsizetype(0);
        QTest::newRow("a reply and the start of the next")
            << QByteArrayList{"+OK a\r\n+O"} << QByteArrayList{} << qsizetype(9);
        QTest::newRow("empty arrival") << QByteArrayList{""} << QByteArrayList{} << qsizetype(0);
        QTest::newRow("exactly at the bound waits")
            << QByteArrayList{QByteArray(limit, 'x')} << QByteArrayList{} << limit;
        QTest::newRow("one past the bound is judged")
            << QByteArrayList{QByteArray(limit, 'x'), "y"} << QByteArrayList{QByteArray(limit, 'x') + 'y'}
            << qsizetype(0);
        QTest::newRow("collecting starts afresh after the bound")
            << QByteArrayList{QByteArray(limit + 1, 'x'), "+OK\r\n"}
            << QByteArrayList{QByteArray(limit + 1, 'x'), "+OK\r\n"} << qsizetype(0);
    }
    void framer()
    {
        QFETCH(QByteArrayList, arrivals);
        QFETCH(QByteArrayList, replies);
        QFETCH(qsizetype, pending);
        ReplyFramer framer;
        QByteArrayList got;
        for (const QByteArray &a : arrivals)
            if (std::optional<QByteArray> reply = framer.Feed(a))
                got << *reply;
        QCOMPARE(got, replies);
        QCOMPARE(framer.Pending(), pending);
    }


    // Refused before anything is touched: one box, nothing else reported, the socket and the
    // running session left alone.
    void startCheckRefuses_data()
    {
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
        QTest::newRow("socket connected comes first") << 7 << "" << "" << "" << "Allready Connected" << quenby;
        QTest::newRow("socket closing after the quit") << 8 << "mail" << "bob" << "pw" << "Allready Connected"
                                                       << quenby;
        QTest::newRow("all empty: only the server") << 0 << "" << "" << "" << "No Server Specified!" << kFieldsTitle;
        QTest::newRow("user name empty") << 0 << "mail" << "" << "pw" << "User Name Not Specified!" << kFieldsTitle;
        QTest::newRow("password empty") << 0 << "mail" << "bob" << "" << "Password Not Entered!" << kFieldsTitle;
        QTest::newRow("line break checked after the fields") << 0 << "mail" << "bob\r\n" << "" << "Password Not Entered!"
                                                             << kFieldsTitle;
        QTest::newRow("CR LF in the user name") << 0 << "mail" << "bob\r\nDELE 1" << "pw" << nameBreak << quenby;
        QTest::newRow("LF alone in the user name") << 0 << "mail" << "bob\n" << "pw" << nameBreak << quenby;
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
        DriveTo(rig, socket, 6); // a session that has just read its count
        socket.state = qint16(socketState);
        socket.connects = socket.closes = 0;
        socket.remoteHost.clear();
        rig.log.clear();
        rig.boxes.boxes.clear();

        rig.Fill(server, name, password);
        rig.StartCheck();

        QCOMPARE(rig.boxes.boxes, (QList<RecordedBox>{{box, title, MessageBoxes::Icon::None}}));
        QCOMPARE(rig.log, QStringList{QStringLiteral("box ") + box});
        QCOMPARE(socket.connects, 0);
        QCOMPARE(socket.closes, 0);
        QVERIFY(socket.remoteHost.isEmpty());
        QCOMPARE(rig.State(), QStringLiteral("loggedon"));
        QVERIFY(!rig->Timer2().isActive());
    }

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
        QCOMPARE(log, (QStringList{"socket RemoteHost=  ", "socket Connect", "status Waiting for Connection"}));
        QCOMPARE(rig->SecondsLeft(), 20.0);
        QVERIFY(rig->Timer2().isActive());
        QCOMPARE(rig->Timer2().interval(), 1000);
    }

    // The button starts a check in "disconnect" only; in every other state it does nothing and
    // shows nothing (a StartCheck would show "Allready Connected" there).
    void checkButtonActsOnlyWhenDisconnected_data()
    {
        QTest::addColumn<int>("state");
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
        QCOMPARE(rig.State(), QLatin1String(kStates[state]));
        rig.log.clear();
        rig.Butn_Check_Click();
        QCOMPARE(socket.connects, 1);
        QVERIFY(rig.log.isEmpty());
        QVERIFY(rig.boxes.boxes.isEmpty());

        rig->Butn_Cancel_Click();
        QCOMPARE(rig.State(), QStringLiteral("disconnect"));
        socket.state = Winsock::Closed; // a cancel leaves a host lookup running; say it ended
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
        QString stateWhileOpen;
        rig.boxes.whileOpen = [&] { stateWhileOpen = rig.State(); };

        socket.RaiseError(qint16(number), QStringLiteral("refused"));

        QCOMPARE(rig.boxes.boxes, (QList<RecordedBox>{{box, QStringLiteral("Quenby"), MessageBoxes::Icon::None}}));
        QCOMPARE(stateWhileOpen, QStringLiteral("disconnect"));
        QCOMPARE(socket.state, qint16(Winsock::Closed));
        QCOMPARE(rig.reply, QStringLiteral("refused"));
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
        socket.Arrive("+OK bye\r\n");
        QCOMPARE(rig.reply, QStringLiteral("+OK bye\r\n"));
        QCOMPARE(rig.status, QStringLiteral(" 1 New Message(s),  1 Total."));
        socket.RaiseServerClose();
        QCOMPARE(rig.State(), QStringLiteral("disconnect"));
        QCOMPARE(socket.state, qint16(Winsock::Closed));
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
        QCOMPARE(log, (QStringList{"socket RemoteHost=mail",
                                   "socket Connect",
                                   "status Waiting for Connection",
                                   "status Connected",
                                   "reply +OK ready\r\n",
                                   "socket send USER bob",
                                   "status USER bob\r\n",
                                   "reply +OK\r\n",
                                   "socket send pass secret",
                                   "status pass ******",
                                   "reply +OK logged in\r\n",
                                   "socket send stat",
                                   "status stat\r\n",
                                   "reply +OK 5 100\r\n",
                                   "count  3 New Message(s),  5 Total.|12:34:56",
                                   "result 5 2",
                                   "socket send quit",
                                   "account mail|bob|secret|5"}));
        QCOMPARE(socket.sent, (QByteArrayList{"USER bob\r\n", "pass secret\r\n", "stat\r\n", "quit\r\n"}));
        QCOMPARE(rig->MsgCount(), 5);
        QCOMPARE(rig->LastCount(), 5);
        QCOMPARE(rig.lastCheck, QStringLiteral("12:34:56"));
        // An empty read changes nothing, not even the reply line.
        log.clear();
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
        rig.Fill(QStringLiteral("other"), QStringLiteral("eve"), QStringLiteral("nope"));
        socket.RaiseConnect();
        for (const char *reply : {"+OK ready\r\n", "+OK\r\n", "+OK\r\n", "+OK 0 0\r\n"})
            socket.Arrive(reply);
        QCOMPARE(socket.sent, (QByteArrayList{"USER bob\r\n", "pass secret\r\n", "stat\r\n", "quit\r\n"}));
        QCOMPARE(rig.remembered, (QList<SessionRig::Remembered>{
                                     {{QStringLiteral("mail"), QStringLiteral("bob"), QStringLiteral("secret")}, 0}}));
    }

    void badPasswordNamesTheUserTheCheckWasGiven()
    {
        FakeWinsock socket;
        SessionRig rig(socket);
        rig.Fill(QStringLiteral("mail"), QStringLiteral("bob"), QStringLiteral("secret"));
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
        SessionLogCapture capture;
        FakeWinsock socket;
        SessionRig rig(socket);
        rig.Fill(QStringLiteral("mail.example"), QStringLiteral("bob"), QStringLiteral("Pa55word"));
        DriveTo(rig, socket, 6);
        socket.RaiseServerClose();
        QCOMPARE(capture.lines, (QStringList{"mail.example: disconnect -> wait_connect",
                                             "mail.example: wait_connect -> connect",
                                             "mail.example: connect -> username",
                                             "mail.example: username -> password",
                                             "mail.example: password -> stat",
                                             "mail.example: stat -> loggedon",
                                             "mail.example: loggedon -> disconnect"}));
        QVERIFY(!capture.lines.join(u'\n').contains(QLatin1String("Pa55word")));
    }

    void timeoutCountsDownAndGivesUp()
    {
        FakeWinsock socket;
        SessionRig rig(socket);
        rig.Fill(QStringLiteral("mail.example"), QStringLiteral("bob"), QStringLiteral("pw"));
        rig.StartCheck();
        socket.state = Winsock::Connecting;
        for (int tick = 1; tick <= 20; ++tick) {
            rig->Timer2_Timer();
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
        QCOMPARE(rig->SecondsLeft(), 17.0);
        QCOMPARE(rig.reply, Timeout(18));
        QCOMPARE(rig.status, QStringLiteral("Connected"));
        QCOMPARE(rig.State(), QStringLiteral("connect"));
    }

    void cancel_data()
    {
        QTest::addColumn<int>("socketState");
        QTest::addColumn<bool>("sendsQuit");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<QString>("winsockText");
        QTest::addColumn<QString>("statusText");
        const QString canceled = QStringLiteral("Connection Canceled");
        QTest::newRow("0 closed") << 0 << false << false << Timeout(19) << "Waiting for Connection";
        QTest::newRow("1 open") << 1 << true << true << "QUIT" << canceled;
        QTest::newRow("3 pending") << 3 << false << true << Timeout(19) << canceled;
        QTest::newRow("4 resolving") << 4 << false << false << Timeout(19) << "Waiting for Connection";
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
        rig->Timer2_Timer();
        rig->Timer2_Timer();
        socket.state = qint16(socketState);

        rig->Butn_Cancel_Click();

        QCOMPARE(rig.State(), QStringLiteral("disconnect"));
        QVERIFY(!rig->Timer2().isActive());
        QCOMPARE(socket.closes, closes ? 1 : 0);
        QCOMPARE(rig.reply, winsockText);
        QCOMPARE(rig.status, statusText);
        QCOMPARE(socket.sent, sendsQuit ? QByteArrayList{"quit\r\n"} : QByteArrayList{});
        QVERIFY(rig.boxes.boxes.isEmpty());
    }

    void cancelWhenIdleChangesNothingVisible()
    {
        FakeWinsock socket;
        SessionRig rig(socket);
        rig->Butn_Cancel_Click();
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
        QVERIFY(!rig->ReplyTimer().isActive());
        socket.RaiseConnect();
        QVERIFY(rig->ReplyTimer().isActive());
        QVERIFY(rig->ReplyTimer().isSingleShot());
        QCOMPARE(rig->ReplyTimer().interval(), 60000);
        socket.Arrive("+OK ready\r\n");
        QVERIFY(rig->ReplyTimer().isActive());

        rig->ReplyTimer_Timer();

        QCOMPARE(rig.State(), QStringLiteral("disconnect"));
        QCOMPARE(socket.state, qint16(Winsock::Closed));
        QCOMPARE(rig.status, QStringLiteral("No Reply from \"mail.example\""));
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
        rig->SetReplyLimit(2000);
        rig.Fill(QStringLiteral("mail.example"), QStringLiteral("bob"), QStringLiteral("pw"));
        rig.StartCheck();
        socket.RaiseConnect();
        QTRY_COMPARE_WITH_TIMEOUT(rig.State(), QStringLiteral("disconnect"), 10000);
        QCOMPARE(rig.status, QStringLiteral("No Reply from \"mail.example\""));
        QCOMPARE(rig.reply, QStringLiteral("Server \"mail.example\" sent no reply for 2 seconds."));
        QCOMPARE(socket.state, qint16(Winsock::Closed));
    }

    // Each reply starts the limit afresh: a dialogue whose replies each come well within the
    // limit runs to its end although it takes longer than the limit as a whole.
    void replyLimitCountsFromEachReply()
    {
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
        for (const char *reply : {"+OK 2 10\r\n", "+OK bye\r\n"})
            socket.Arrive(reply);
        QCOMPARE(rig.State(), QStringLiteral("loggedon"));
        QVERIFY(rig->QuitTimer().isActive());

        rig->QuitTimer_Timer();

        QCOMPARE(rig.State(), QStringLiteral("disconnect"));
        QCOMPARE(socket.state, qint16(Winsock::Closed));
        QCOMPARE(rig.reply, QString());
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
        rig.boxes.whileOpen = [&] { socket.RaiseServerClose(); };
        socket.Arrive("-ERR go away\r\n");
        QCOMPARE(rig.boxes.Texts(), QStringList{QStringLiteral("Couldn't Connect")});
        QCOMPARE(rig.State(), QStringLiteral("disconnect"));
        QCOMPARE(rig.status, QStringLiteral("Couldn't Connect"));
        QVERIFY(socket.sent.isEmpty());
        QVERIFY(!rig->QuitTimer().isActive());
        QVERIFY(!rig->ReplyTimer().isActive());
    }

    void newCheckStopsTheQuitLimitOfTheOneBefore()
    {
        FakeWinsock socket;
        SessionRig rig(socket);
        rig.Fill(QStringLiteral("mail"), QStringLiteral("bob"), QStringLiteral("pw"));
        DriveTo(rig, socket, 2);
        socket.Arrive("-ERR go away\r\n");
        QVERIFY(rig->QuitTimer().isActive());
        socket.Close(); // the window's unload, say, closed the socket without the close event
        rig.StartCheck();
        QVERIFY(!rig->QuitTimer().isActive());
        QCOMPARE(rig.State(), QStringLiteral("wait_connect"));
    }
};

QTEST_MAIN(TestSession)
#include "test_session.moc"

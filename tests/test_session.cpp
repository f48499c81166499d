// The start of a check, the socket's events, the connection timeout, the cancel and the limits
// of a stalled dialogue, driven through the socket double.
#include "support/FakeWinsock.h"
#include "support/SessionRig.h"

#include <QTest>

namespace {

const QString kFieldsTitle = QStringLiteral("Quenby - Please Fill Out All Fields");

QString Timeout(int n)
{
    return QStringLiteral("Timeout in  %1 seconds.").arg(n);
}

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
        socket.state = qint16(socketState);
        SessionRig rig(socket);
        rig.Fill(server, name, password);
        rig.Txt_lastStatus.setText(QStringLiteral("before"));
        rig->SessionState = QStringLiteral("loggedon");

        rig->StartCheck();

        QCOMPARE(rig.boxes.boxes, (QList<RecordedBox>{{box, title, MessageBoxes::Icon::None}}));
        QCOMPARE(socket.connects, 0);
        QCOMPARE(socket.closes, 0);
        QVERIFY(socket.remoteHost.isEmpty());
        QCOMPARE(rig->SessionState, QStringLiteral("loggedon"));
        QCOMPARE(rig.Txt_lastStatus.text(), QStringLiteral("before"));
        QVERIFY(!rig->Timer2.isActive());
    }

    void startCheckConnectsWithBlanksUnchanged()
    {
        FakeWinsock socket;
        SessionRig rig(socket);
        rig.Fill(QStringLiteral("  "), QStringLiteral(" "), QStringLiteral(" "));
        rig->StartCheck();
        QVERIFY(rig.boxes.boxes.isEmpty());
        QCOMPARE(socket.remoteHost, QStringLiteral("  "));
        QCOMPARE(socket.connects, 1);
        QCOMPARE(rig->SessionState, QStringLiteral("wait_connect"));
        QCOMPARE(rig.Txt_lastStatus.text(), QStringLiteral("Waiting for Connection"));
        QCOMPARE(rig->SecondsLeft, 20.0);
        QVERIFY(rig->Timer2.isActive());
        QCOMPARE(rig->Timer2.interval(), 1000);
    }

    void checkButtonActsOnlyWhenDisconnected()
    {
        FakeWinsock socket;
        SessionRig rig(socket);
        rig.Fill(QStringLiteral("mail"), QStringLiteral("bob"), QStringLiteral("pw"));
        rig->SessionState = QStringLiteral("stat");
        rig->Butn_Check_Click();
        QCOMPARE(socket.connects, 0);
        QVERIFY(rig.boxes.boxes.isEmpty());
        rig->SessionState = QStringLiteral("disconnect");
        rig->Butn_Check_Click();
        QCOMPARE(socket.connects, 1);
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
        rig->StartCheck();
        QString stateWhileOpen;
        rig.boxes.whileOpen = [&] { stateWhileOpen = rig->SessionState; };

        socket.RaiseError(qint16(number), QStringLiteral("refused"));

        QCOMPARE(rig.boxes.boxes, (QList<RecordedBox>{{box, QStringLiteral("Quenby"), MessageBoxes::Icon::None}}));
        QCOMPARE(stateWhileOpen, QStringLiteral("disconnect"));
        QCOMPARE(socket.state, qint16(Winsock::Closed));
        QCOMPARE(rig.txt_winsock.text(), QStringLiteral("refused"));
        QCOMPARE(rig.Txt_lastStatus.text(), QStringLiteral("Waiting for Connection"));
        QVERIFY(!rig->Timer2.isActive());
        rig->Butn_Check_Click();
        QCOMPARE(socket.connects, 2);
    }

    void closeEventEndsTheSession()
    {
        FakeWinsock socket;
        SessionRig rig(socket);
        rig->SessionState = QStringLiteral("loggedon");
        socket.state = Winsock::Connected;
        rig.txt_winsock.setText(QStringLiteral("+OK bye\r\n"));
        rig.Txt_lastStatus.setText(QStringLiteral(" 0 New Message(s),  4 Total."));
        socket.RaiseServerClose();
        QCOMPARE(rig->SessionState, QStringLiteral("disconnect"));
        QCOMPARE(socket.state, qint16(Winsock::Closed));
        QCOMPARE(rig.txt_winsock.text(), QString());
        QCOMPARE(rig.Txt_lastStatus.text(), QStringLiteral(" 0 New Message(s),  4 Total."));
    }

    // The texts of every step as the dialogue moves on (the conversation itself is played
    // against a real socket in test_session_dialogue).
    void dialogueStatusTexts()
    {
        FakeWinsock socket;
        SessionRig rig(socket);
        rig.Fill(QStringLiteral("mail"), QStringLiteral("bob"), QStringLiteral("secret"));
        rig->StartCheck();
        socket.RaiseConnect();
        QCOMPARE(rig.Txt_lastStatus.text(), QStringLiteral("Connected"));
        socket.Arrive("+OK ready\r\n");
        QCOMPARE(rig->SessionState, QStringLiteral("username"));
        QCOMPARE(rig.Txt_lastStatus.text(), QStringLiteral("USER bob\r\n"));
        QCOMPARE(rig.txt_winsock.text(), QStringLiteral("+OK ready\r\n"));
        socket.Arrive("+OK\r\n");
        QCOMPARE(rig.Txt_lastStatus.text(), QStringLiteral("pass ******"));
        socket.Arrive("+OK logged in\r\n");
        QCOMPARE(rig.Txt_lastStatus.text(), QStringLiteral("stat\r\n"));
        socket.Arrive("+OK 5 100\r\n");
        QCOMPARE(rig.Txt_lastStatus.text(), QStringLiteral(" 5 New Message(s),  5 Total."));
        QCOMPARE(rig.Txt_LastCheck.text(), QStringLiteral("12:34:56"));
        QCOMPARE(socket.sent, (QByteArrayList{"USER bob\r\n", "pass secret\r\n", "stat\r\n", "quit\r\n"}));
        // An empty read changes nothing, not even the reply line.
        socket.Arrive({});
        QCOMPARE(rig.txt_winsock.text(), QStringLiteral("+OK 5 100\r\n"));
        QCOMPARE(rig->SessionState, QStringLiteral("loggedon"));
    }

    void timeoutCountsDownAndGivesUp()
    {
        FakeWinsock socket;
        SessionRig rig(socket);
        rig.Fill(QStringLiteral("mail.example"), QStringLiteral("bob"), QStringLiteral("pw"));
        rig->StartCheck();
        socket.state = Winsock::Connecting;
        for (int tick = 1; tick <= 20; ++tick) {
            rig->Timer2_Timer();
            QCOMPARE(rig.txt_winsock.text(), Timeout(21 - tick));
            QCOMPARE(rig->SecondsLeft, 20.0 - tick);
            QCOMPARE(rig->SessionState, QStringLiteral("wait_connect"));
        }
        QCOMPARE(socket.closes, 0);
        rig->Timer2_Timer();
        QCOMPARE(rig.txt_winsock.text(), QStringLiteral("Connection to \"mail.example\" timed out."));
        QCOMPARE(rig.Txt_lastStatus.text(), QStringLiteral("Connect Failed!"));
        QCOMPARE(rig->SessionState, QStringLiteral("disconnect"));
        QCOMPARE(rig->SecondsLeft, 20.0);
        QCOMPARE(socket.state, qint16(Winsock::Closed));
        QVERIFY(!rig->Timer2.isActive());
        QVERIFY(rig.boxes.boxes.isEmpty());
    }

    void connectStopsTheCountdownWhereItStands()
    {
        FakeWinsock socket;
        SessionRig rig(socket);
        rig.Fill(QStringLiteral("mail"), QStringLiteral("bob"), QStringLiteral("pw"));
        rig->StartCheck();
        for (int tick = 0; tick < 3; ++tick)
            rig->Timer2_Timer();
        socket.RaiseConnect();
        QVERIFY(!rig->Timer2.isActive());
        QCOMPARE(rig->SecondsLeft, 17.0);
        QCOMPARE(rig.txt_winsock.text(), Timeout(18));
        QCOMPARE(rig.Txt_lastStatus.text(), QStringLiteral("Connected"));
        QCOMPARE(rig->SessionState, QStringLiteral("connect"));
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
        rig->StartCheck();
        rig->Timer2_Timer();
        rig->Timer2_Timer();
        socket.state = qint16(socketState);

        rig->Butn_Cancel_Click();

        QCOMPARE(rig->SessionState, QStringLiteral("disconnect"));
        QVERIFY(!rig->Timer2.isActive());
        QCOMPARE(socket.closes, closes ? 1 : 0);
        QCOMPARE(rig.txt_winsock.text(), winsockText);
        QCOMPARE(rig.Txt_lastStatus.text(), statusText);
        QCOMPARE(socket.sent, sendsQuit ? QByteArrayList{"quit\r\n"} : QByteArrayList{});
        QVERIFY(rig.boxes.boxes.isEmpty());
    }

    void cancelWhenIdleChangesNothingVisible()
    {
        FakeWinsock socket;
        SessionRig rig(socket);
        rig.txt_winsock.setText(QStringLiteral("Unknown"));
        rig.Txt_lastStatus.setText(QStringLiteral(" 0 New Message(s),  0 Total."));
        rig->Butn_Cancel_Click();
        QCOMPARE(rig.txt_winsock.text(), QStringLiteral("Unknown"));
        QCOMPARE(rig.Txt_lastStatus.text(), QStringLiteral(" 0 New Message(s),  0 Total."));
        QCOMPARE(socket.closes, 0);
    }

    // A server that stops answering in the middle of the dialogue is given up like a
    // connection that is never made: no box, the host named, the next check free to start.
    void silentServerIsGivenUp()
    {
        FakeWinsock socket;
        SessionRig rig(socket);
        rig.Fill(QStringLiteral("mail.example"), QStringLiteral("bob"), QStringLiteral("pw"));
        rig->StartCheck();
        QVERIFY(!rig->ReplyTimer.isActive());
        socket.RaiseConnect();
        QVERIFY(rig->ReplyTimer.isActive());
        QVERIFY(rig->ReplyTimer.isSingleShot());
        QCOMPARE(rig->ReplyTimer.interval(), 60000);
        socket.Arrive("+OK ready\r\n");
        QVERIFY(rig->ReplyTimer.isActive());

        rig->ReplyTimer_Timer();

        QCOMPARE(rig->SessionState, QStringLiteral("disconnect"));
        QCOMPARE(socket.state, qint16(Winsock::Closed));
        QCOMPARE(rig.Txt_lastStatus.text(), QStringLiteral("No Reply from \"mail.example\""));
        QCOMPARE(rig.txt_winsock.text(), QStringLiteral("Server \"mail.example\" sent no reply for 60 seconds."));
        QVERIFY(rig.boxes.boxes.isEmpty());
        rig->Butn_Check_Click();
        QCOMPARE(socket.connects, 2);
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
        rig->StartCheck();
        socket.RaiseConnect();
        for (const char *reply : {"+OK\r\n", "+OK\r\n", "+OK\r\n"})
            socket.Arrive(reply);
        socket.Arrive(lastReply);
        QVERIFY(!rig->ReplyTimer.isActive());
        QVERIFY(rig->QuitTimer.isActive());
        QVERIFY(rig->QuitTimer.isSingleShot());
        QCOMPARE(rig->QuitTimer.interval(), 10000);
        QCOMPARE(socket.sent.last(), QByteArray("quit\r\n"));
    }

    void serverThatNeverClosesIsClosedAfterTheQuit()
    {
        FakeWinsock socket;
        SessionRig rig(socket);
        rig.Fill(QStringLiteral("mail"), QStringLiteral("bob"), QStringLiteral("pw"));
        rig->StartCheck();
        socket.RaiseConnect();
        for (const char *reply : {"+OK\r\n", "+OK\r\n", "+OK\r\n", "+OK 2 10\r\n", "+OK bye\r\n"})
            socket.Arrive(reply);
        QCOMPARE(rig->SessionState, QStringLiteral("loggedon"));
        QVERIFY(rig->QuitTimer.isActive());

        rig->QuitTimer_Timer();

        QCOMPARE(rig->SessionState, QStringLiteral("disconnect"));
        QCOMPARE(socket.state, qint16(Winsock::Closed));
        QCOMPARE(rig.txt_winsock.text(), QString());
        QCOMPARE(rig.Txt_lastStatus.text(), QStringLiteral(" 2 New Message(s),  2 Total."));
    }

    // The server may close while a refusal's box is open: the quit then goes nowhere and no
    // limit is left behind to close a later check.
    void closeWhileRefusalBoxIsOpen()
    {
        FakeWinsock socket;
        SessionRig rig(socket);
        rig.Fill(QStringLiteral("mail"), QStringLiteral("bob"), QStringLiteral("pw"));
        rig->StartCheck();
        socket.RaiseConnect();
        rig.boxes.whileOpen = [&] { socket.RaiseServerClose(); };
        socket.Arrive("-ERR go away\r\n");
        QCOMPARE(rig.boxes.Texts(), QStringList{QStringLiteral("Couldn't Connect")});
        QCOMPARE(rig->SessionState, QStringLiteral("disconnect"));
        QCOMPARE(rig.Txt_lastStatus.text(), QStringLiteral("Couldn't Connect"));
        QVERIFY(socket.sent.isEmpty());
        QVERIFY(!rig->QuitTimer.isActive());
        QVERIFY(!rig->ReplyTimer.isActive());
    }

    void newCheckStopsTheQuitLimitOfTheOneBefore()
    {
        FakeWinsock socket;
        SessionRig rig(socket);
        rig.Fill(QStringLiteral("mail"), QStringLiteral("bob"), QStringLiteral("pw"));
        rig->StartCheck();
        socket.RaiseConnect();
        socket.Arrive("-ERR go away\r\n");
        QVERIFY(rig->QuitTimer.isActive());
        socket.Close(); // the window's unload, say, closed the socket without the close event
        rig->StartCheck();
        QVERIFY(!rig->QuitTimer.isActive());
        QCOMPARE(rig->SessionState, QStringLiteral("wait_connect"));
    }
};

QTEST_MAIN(TestSession)
#include "test_session.moc"

// The POP3 dialogue as whole conversations: the real socket component against a scripted server
// on a loopback port, every reply judged as the program sees it, every command as the server
// receives it.
#include "support/LoggingWinsock.h"
#include "support/ScriptedServer.h"
#include "support/SessionRig.h"

#include <QTcpSocket>
#include <QTest>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QString kDisconnect = QStringLiteral("disconnect");

QByteArrayList Login()
{
    return {"S: +OK ready", "C: USER bob", "S: +OK", "C: pass secret", "S: +OK logged in", "C: stat"};
}

QByteArrayList Ending()
{
    return {"C: quit", "S: +OK bye", "close"};
}

// One check of the mailbox through the real socket component.
struct Check {
    LoggingWinsock socket;
    SessionRig rig{socket};

    explicit Check(const QString &server, const QString &name = QStringLiteral("bob"),
                   const QString &password = QStringLiteral("secret"))
    {
        rig.Fill(server, name, password);
        rig->ShowCheckResult = [this] { socket.log << QStringLiteral("ShowCheckResult"); };
        rig->RememberAccount = [this] { socket.log << QStringLiteral("RememberAccount"); };
    }
    CheckSession &operator*() { return *rig; }
    CheckSession *operator->() { return rig.session.get(); }
};

#define WAIT_FOR_SCRIPT(server) QTRY_VERIFY2_WITH_TIMEOUT((server).Finished(), qPrintable((server).Where()), 10000)

// Waits until the server's close has been taken in: the session is over and the socket closed.
#define WAIT_FOR_END(check)                                                                                  \
    do {                                                                                                     \
        QTRY_COMPARE_WITH_TIMEOUT((check).socket.State(), qint16(Winsock::Closed), 10000);                  \
        QCOMPARE((check)->SessionState, kDisconnect);                                                        \
    } while (false)

// A listening socket whose queue of connections is full: the kernel drops further attempts,
// so a connection to it is never made.
class FullBacklog {
public:
    FullBacklog()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(fd_, reinterpret_cast<sockaddr *>(&a), len) != 0 || ::listen(fd_, 0) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
        filler_.connectToHost(QHostAddress::LocalHost, port_);
    }
    ~FullBacklog() { ::close(fd_); }
    quint16 Port() const { return port_; }
    bool Filled() const { return filler_.state() == QAbstractSocket::ConnectedState; }

private:
    int fd_ = -1;
    quint16 port_ = 0;
    QTcpSocket filler_;
};

} // namespace

class TestSessionDialogue : public QObject {
    Q_OBJECT

private slots:
    void goodCheck_data()
    {
        QTest::addColumn<int>("lastCount");
        QTest::addColumn<QByteArray>("statReply");
        QTest::addColumn<int>("msgCount");
        QTest::addColumn<QString>("countLine");
        QTest::addColumn<int>("lastCountSeen"); // LastCount as ShowCheckResult compares it
        QTest::newRow("3 new of 12") << 9 << QByteArray("+OK 12 3456") << 12 << " 3 New Message(s),  12 Total." << 9;
        QTest::newRow("fewer than last time") << 5 << QByteArray("+OK 3 1200") << 3 << " 3 New Message(s),  3 Total."
                                              << 0;
        QTest::newRow("as many as last time") << 4 << QByteArray("+OK 4 5000") << 4 << " 0 New Message(s),  4 Total."
                                              << 4;
        QTest::newRow("empty mailbox") << 0 << QByteArray("+OK 0 0") << 0 << " 0 New Message(s),  0 Total." << 0;
        QTest::newRow("nothing after +OK") << 0 << QByteArray("+OK") << 0 << " 0 New Message(s),  0 Total." << 0;
        QTest::newRow("40000 messages") << 0 << QByteArray("+OK 40000 987654321") << 40000
                                        << " 40000 New Message(s),  40000 Total." << 0;
        QTest::newRow("40000 after 39990") << 39990 << QByteArray("+OK 40000 1") << 40000
                                           << " 10 New Message(s),  40000 Total." << 39990;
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
        check->LastCount = lastCount;
        int seenMsg = -1, seenLast = -1, rememberedLast = -1;
        check->ShowCheckResult = [&] {
            check.socket.log << QStringLiteral("ShowCheckResult");
            seenMsg = check->MsgCount;
            seenLast = check->LastCount;
        };
        check->RememberAccount = [&] {
            check.socket.log << QStringLiteral("RememberAccount");
            rememberedLast = check->LastCount;
        };

        check->StartCheck();
        QCOMPARE(check->SessionState, QStringLiteral("wait_connect"));
        WAIT_FOR_SCRIPT(server);
        WAIT_FOR_END(check);

        QVERIFY(check.rig.boxes.boxes.isEmpty());
        QCOMPARE(check->MsgCount, msgCount);
        QCOMPARE(check->LastCount, msgCount);
        QCOMPARE(check.rig.Txt_lastStatus.text(), countLine);
        QCOMPARE(check.rig.Txt_LastCheck.text(), QStringLiteral("12:34:56"));
        QCOMPARE(check.rig.txt_winsock.text(), QString());
        QCOMPARE(seenMsg, msgCount);
        QCOMPARE(seenLast, lastCountSeen);
        QCOMPARE(rememberedLast, msgCount);
        QCOMPARE(check.socket.log, (QStringList{"send USER bob", "send pass secret", "send stat", "ShowCheckResult",
                                                "send quit", "RememberAccount"}));
        QVERIFY(!check->Timer2.isActive());
        QVERIFY(!check->QuitTimer.isActive());
    }

    void refusal_data()
    {
        QTest::addColumn<QByteArrayList>("script");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("status");
        QTest::newRow("greeting -ERR") << QByteArrayList{"S: -ERR go away"} << "Couldn't Connect" << "Couldn't Connect";
        QTest::newRow("greeting in small letters") << QByteArrayList{"S: +ok ready"} << "Couldn't Connect"
                                                   << "Couldn't Connect";
        QTest::newRow("-ERR that quotes +OK") << QByteArrayList{"S: -ERR no +OK here"} << "Couldn't Connect"
                                              << "Couldn't Connect";
        QTest::newRow("unknown user") << QByteArrayList{"S: +OK ready", "C: USER bob", "S: -ERR no such user"}
                                      << "Bad User Name" << "Bad User Name";
        QTest::newRow("wrong password") << QByteArrayList{"S: +OK ready", "C: USER bob", "S: +OK", "C: pass secret",
                                                          "S: -ERR invalid password"}
                                        << "Bad Password for bob" << "Bad Password for bob";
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
        check->LastCount = 3;
        check.rig.Txt_LastCheck.setText(QStringLiteral("earlier"));
        QString stateWhileOpen;
        check.rig.boxes.whileOpen = [&] { stateWhileOpen = check->SessionState; };

        check->StartCheck();
        WAIT_FOR_SCRIPT(server);
        WAIT_FOR_END(check);

        QCOMPARE(check.rig.boxes.boxes, (QList<RecordedBox>{{box, QStringLiteral("Quenby"), MessageBoxes::Icon::None}}));
        QCOMPARE(stateWhileOpen, kDisconnect);
        QCOMPARE(check.rig.Txt_lastStatus.text(), status);
        QCOMPARE(check->MsgCount, 0);
        QCOMPARE(check->LastCount, 3);
        QCOMPARE(check.rig.Txt_LastCheck.text(), QStringLiteral("earlier"));
        QVERIFY(!check.socket.log.contains(QStringLiteral("ShowCheckResult")));
        QVERIFY(!check.socket.log.contains(QStringLiteral("RememberAccount")));
    }

    void okAnywhereInTheGreetingIsAccepted()
    {
        ScriptedServer server({"S: * hello +OK", "C: USER bob", "pause"});
        Check check(server.HostText());
        check->StartCheck();
        WAIT_FOR_SCRIPT(server);
        QCOMPARE(check->SessionState, QStringLiteral("username"));
        QCOMPARE(check.rig.txt_winsock.text(), QStringLiteral("* hello +OK\r\n"));
        QCOMPARE(check.rig.Txt_lastStatus.text(), QStringLiteral("USER bob\r\n"));
    }

    void errAnswerToTheQuitIsRefusedAndQuitAgain()
    {
        ScriptedServer server(Login() + QByteArrayList{"S: +OK 1 10", "C: quit", "S: -ERR what", "C: quit", "close"});
        Check check(server.HostText());
        check->StartCheck();
        WAIT_FOR_SCRIPT(server);
        WAIT_FOR_END(check);
        QCOMPARE(check.rig.boxes.Texts(), QStringList{QStringLiteral("Couldn't Understand state or command")});
        QCOMPARE(check.rig.Txt_lastStatus.text(), QStringLiteral("Couldn't Understand state or command"));
        QCOMPARE(check->LastCount, 1);
    }

    void replyInTwoPieces()
    {
        ScriptedServer server({"S| +O", "pause", "S| K ready\r\n", "C: USER bob", "pause"});
        Check check(server.HostText());
        check->StartCheck();
        QTRY_VERIFY_WITH_TIMEOUT(server.Paused(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(check->Replies().Pending(), qsizetype(2), 10000);
        QCOMPARE(check->SessionState, QStringLiteral("connect"));
        QVERIFY(check.rig.boxes.boxes.isEmpty());
        server.Resume();
        WAIT_FOR_SCRIPT(server);
        QCOMPARE(check->SessionState, QStringLiteral("username"));
        QCOMPARE(check.rig.txt_winsock.text(), QStringLiteral("+OK ready\r\n"));
        QVERIFY(check.rig.boxes.boxes.isEmpty());
    }

    void twoRepliesTogetherAreJudgedAsOne()
    {
        ScriptedServer server({"S| +OK ready\r\n+OK more\r\n", "C: USER bob", "S: -ERR no such user", "C: quit"});
        Check check(server.HostText());
        check->StartCheck();
        WAIT_FOR_SCRIPT(server);
        QTRY_COMPARE(check.rig.boxes.Texts(), QStringList{QStringLiteral("Bad User Name")});
        QCOMPARE(check.socket.log, (QStringList{"send USER bob", "send quit"}));
    }

    // A server that never ends a line: the collection stays bounded and every piece judged
    // past the bound is refused; nothing but quit commands goes back.
    void megabyteWithoutLineEnd()
    {
        const QByteArray junk(1 << 20, 'x');
        ScriptedServer server({"S| " + junk, "S: +OK tail"});
        Check check(server.HostText());
        qsizetype mostPending = 0;
        connect(&check.socket, &Winsock::DataArrival, this,
                [&] { mostPending = qMax(mostPending, check->Replies().Pending()); });
        check->StartCheck();
        WAIT_FOR_SCRIPT(server);
        QTRY_COMPARE_WITH_TIMEOUT(check.socket.taken, qint64(junk.size() + 10), 20000);

        QVERIFY2(mostPending <= ReplyFramer::kLimit, qPrintable(QString::number(mostPending)));
        QCOMPARE(check->Replies().Pending(), qsizetype(0));
        const QStringList boxes = check.rig.boxes.Texts();
        QVERIFY(!boxes.isEmpty());
        QCOMPARE(boxes.first(), QStringLiteral("Couldn't Connect"));
        for (qsizetype i = 1; i < boxes.size(); ++i)
            QCOMPARE(boxes[i], QStringLiteral("Couldn't Understand state or command"));
        QCOMPARE(check.socket.log, QStringList(boxes.size(), QStringLiteral("send quit")));
        QCOMPARE(check->SessionState, kDisconnect);
    }

    void lineBreakInTheUserNameSendsNothing()
    {
        ScriptedServer server(Login());
        Check check(server.HostText(), QStringLiteral("bob\r\nDELE 1"));
        check->StartCheck();
        QCOMPARE(check.rig.boxes.boxes.size(), 1);
        QVERIFY(check.rig.boxes.boxes[0].text.startsWith(QLatin1String("The user name holds a line break")));
        QCOMPARE(check.socket.State(), qint16(Winsock::Closed));
        QCOMPARE(check->SessionState, kDisconnect);
        QCoreApplication::processEvents();
        QCOMPARE(server.Connections(), 0);
        QVERIFY(server.Received().isEmpty());
    }

    void textsGoOutAsUtf8AndComeBackDecoded()
    {
        ScriptedServer server({"S: +OK \xff\xfe gr\xc3\xbc\xc3\x9f" "e", "C: USER j\xc3\xbcrgen", "S: +OK",
                               "C: pass p\xc3\xa4ss", "pause"});
        Check check(server.HostText(), QStringLiteral("jürgen"), QStringLiteral("päss"));
        check->StartCheck();
        WAIT_FOR_SCRIPT(server);
        QCOMPARE(check.rig.Txt_lastStatus.text(), QStringLiteral("pass ******"));
        check->Butn_Cancel_Click();
        QVERIFY(check.socket.log.contains(QStringLiteral("send USER jürgen")));
        QTRY_COMPARE(check.rig.txt_winsock.text(), QStringLiteral("QUIT"));
    }

    void replyDecodingShowsReplacementCharacters()
    {
        ScriptedServer server({"S: +OK \xff\xfe gr\xc3\xbc\xc3\x9f" "e", "C: USER bob", "pause"});
        Check check(server.HostText());
        check->StartCheck();
        WAIT_FOR_SCRIPT(server);
        QCOMPARE(check.rig.txt_winsock.text(), QStringLiteral("+OK \uFFFD\uFFFD grüße\r\n"));
    }

    void cancelDuringLoggedOnDialogue()
    {
        ScriptedServer server(Login() + QByteArrayList{"pause", "C: quit"});
        Check check(server.HostText());
        check->StartCheck();
        QTRY_VERIFY_WITH_TIMEOUT(server.Paused(), 10000);
        QTRY_COMPARE(check->SessionState, QStringLiteral("stat"));

        check->Butn_Cancel_Click();

        QCOMPARE(check->SessionState, kDisconnect);
        QCOMPARE(check.socket.State(), qint16(Winsock::Closed));
        QCOMPARE(check.rig.txt_winsock.text(), QStringLiteral("QUIT"));
        QCOMPARE(check.rig.Txt_lastStatus.text(), QStringLiteral("Connection Canceled"));
        server.Resume();
        WAIT_FOR_SCRIPT(server);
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
        check->StartCheck();
        QTRY_COMPARE_WITH_TIMEOUT(check.socket.State(), qint16(Winsock::Connecting), 10000);
        for (int tick = 0; tick < 20; ++tick)
            check->Timer2_Timer();
        QCOMPARE(check.rig.txt_winsock.text(), QStringLiteral("Timeout in  1 seconds."));
        QCOMPARE(check->SessionState, QStringLiteral("wait_connect"));
        check->Timer2_Timer();
        QCOMPARE(check.rig.txt_winsock.text(), QStringLiteral("Connection to \"%1\" timed out.").arg(host));
        QCOMPARE(check.rig.Txt_lastStatus.text(), QStringLiteral("Connect Failed!"));
        QCOMPARE(check->SessionState, kDisconnect);
        QCOMPARE(check.socket.State(), qint16(Winsock::Closed));
        QVERIFY(check.rig.boxes.boxes.isEmpty());

        ScriptedServer good(Login() + QByteArrayList{"S: +OK 2 20"} + Ending());
        check.rig.Cmb_Server.setEditText(good.HostText());
        check->Butn_Check_Click();
        WAIT_FOR_SCRIPT(good);
        WAIT_FOR_END(check);
        QCOMPARE(check.rig.Txt_lastStatus.text(), QStringLiteral(" 2 New Message(s),  2 Total."));
    }

    void serverThatAcceptsAndNeverWrites()
    {
        ScriptedServer silent({});
        Check check(silent.HostText());
        check->StartCheck();
        QTRY_COMPARE_WITH_TIMEOUT(check->SessionState, QStringLiteral("connect"), 10000);
        QVERIFY(check->ReplyTimer.isActive());

        check->ReplyTimer_Timer();

        QCOMPARE(check->SessionState, kDisconnect);
        QCOMPARE(check.socket.State(), qint16(Winsock::Closed));
        QCOMPARE(check.rig.Txt_lastStatus.text(), QStringLiteral("No Reply from \"%1\"").arg(silent.HostText()));
        QVERIFY(check.rig.txt_winsock.text().contains(silent.HostText()));
        QVERIFY(check.rig.boxes.boxes.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(silent.ClientClosed(), 10000);

        ScriptedServer good(Login() + QByteArrayList{"S: +OK 1 20"} + Ending());
        check.rig.Cmb_Server.setEditText(good.HostText());
        check->Butn_Check_Click();
        WAIT_FOR_SCRIPT(good);
        WAIT_FOR_END(check);
        QCOMPARE(check.rig.Txt_lastStatus.text(), QStringLiteral(" 1 New Message(s),  1 Total."));
    }

    void serverThatNeverClosesAfterTheQuit()
    {
        ScriptedServer server(Login() + QByteArrayList{"S: +OK 2 20", "C: quit", "S: +OK bye"});
        Check check(server.HostText());
        check->StartCheck();
        WAIT_FOR_SCRIPT(server);
        QTRY_COMPARE_WITH_TIMEOUT(check.rig.txt_winsock.text(), QStringLiteral("+OK bye\r\n"), 10000);
        QCOMPARE(check->SessionState, QStringLiteral("loggedon"));
        QVERIFY(check->QuitTimer.isActive());

        check->QuitTimer_Timer();

        QCOMPARE(check->SessionState, kDisconnect);
        QCOMPARE(check.socket.State(), qint16(Winsock::Closed));
        QCOMPARE(check.rig.txt_winsock.text(), QString());
        QCOMPARE(check.rig.Txt_lastStatus.text(), QStringLiteral(" 2 New Message(s),  2 Total."));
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
        check->StartCheck();
        QTRY_COMPARE_WITH_TIMEOUT(check.rig.boxes.boxes.size(), 1, 10000);
        const QString text = check.rig.boxes.boxes[0].text;
        QVERIFY2(text.startsWith(QLatin1String("Error Number  1\r\n")), qPrintable(text));
        QCOMPARE(check.rig.txt_winsock.text(), text.mid(text.indexOf(u'\n') + 1));
        QCOMPARE(check->SessionState, kDisconnect);
        QCOMPARE(check.socket.State(), qint16(Winsock::Closed));
        QVERIFY(!check->Timer2.isActive());
    }
};

QTEST_MAIN(TestSessionDialogue)
#include "test_session_dialogue.moc"

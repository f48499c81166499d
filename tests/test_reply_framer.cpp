// The framer's readings for pipelined replies (a line each) and for IMAP (lines that go on past
// their literals), and their bound. The design's own reading is tested with the check itself.
#include "common/ReplyFramer.h"

#include <QTest>

using Reply = ReplyFramer::Reply;
using Mode = ReplyFramer::Mode;
// Needed for the QList<Reply> column below: Qt Test takes only types known to the meta-type
// system, and a list of Reply counts as known once Reply is. The macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(ReplyFramer::Reply)

namespace {

// Builds the expected replies for rows in which nothing is cut, so every cut flag is false.
QList<Reply> Whole(std::initializer_list<QByteArray> lines)
{
    QList<Reply> replies;
    for (const QByteArray &line : lines)
        replies << Reply{line, false};
    return replies;
}

} // namespace

class TestReplyFramer : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before readings() and then runs that once per row. Each value must have
    // exactly its column's type, hence qsizetype(0) where a bare 0 would be an int.
    void readings_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QByteArrayList>("arrivals");
        QTest::addColumn<QList<Reply>>("replies");
        QTest::addColumn<qsizetype>("pending");
        const int line = int(Mode::Line), imap = int(Mode::Imap);
        const qsizetype limit = ReplyFramer::kLimit;
        const QByteArray full(limit, 'x');

        QTest::newRow("line: pipelined replies one by one")
            << line << QByteArrayList{"+OK a\r\n+OK b\r\n+OK 3 120\r\n"}
            << Whole({"+OK a\r\n", "+OK b\r\n", "+OK 3 120\r\n"}) << qsizetype(0);
        // The first arrival ends between CR and LF, so no reply may come out until the LF arrives.
        // The two bytes "+O" stay pending.
        QTest::newRow("line: a reply split across arrivals, the next begun")
            << line << QByteArrayList{"+OK a\r", "\n-ERR b\r\n+O"} << Whole({"+OK a\r\n", "-ERR b\r\n"}) << qsizetype(2);
        QTest::newRow("line: braces mean nothing")
            << line << QByteArrayList{"+OK {5}\r\n12345\r\n"} << Whole({"+OK {5}\r\n", "12345\r\n"}) << qsizetype(0);
        // The reply keeps its first kLimit bytes. The "yyy" and the line end are dropped, and the
        // cut must not reach into the following "+OK".
        QTest::newRow("line: a long line cut once, the next whole")
            << line << QByteArrayList{full + "yyy\r\n+OK\r\n"} << QList<Reply>{Reply{full, true}, Reply{"+OK\r\n", false}}
            << qsizetype(0);

        QTest::newRow("imap: tagged and untagged lines")
            << imap << QByteArrayList{"* 3 EXISTS\r\na1 OK done\r\n"} << Whole({"* 3 EXISTS\r\n", "a1 OK done\r\n"})
            << qsizetype(0);
        // The seven bytes are "IN", CR LF and "BOX". The CR LF inside them ends nothing; the one
        // after "(MESSAGES 2)" does.
        QTest::newRow("imap: a literal holds line ends")
            << imap << QByteArrayList{"* STATUS {7}\r\nIN\r\nBOX (MESSAGES 2)\r\na OK\r\n"}
            << Whole({"* STATUS {7}\r\nIN\r\nBOX (MESSAGES 2)\r\n", "a OK\r\n"}) << qsizetype(0);
        // The LF that opens the fourth arrival completes the announcement and is not counted: the
        // three literal bytes are "a", LF and "b".
        QTest::newRow("imap: the announcement and the literal in pieces")
            << imap << QByteArrayList{"* X {", "3", "}\r", "\na\nb", " rest\r\n"} << Whole({"* X {3}\r\na\nb rest\r\n"})
            << qsizetype(0);
        QTest::newRow("imap: a non-synchronising literal, then another")
            << imap << QByteArrayList{"* X {2+}\r\nab {1}\r\nc\r\n"} << Whole({"* X {2+}\r\nab {1}\r\nc\r\n"})
            << qsizetype(0);
        QTest::newRow("imap: an empty literal goes on at once")
            << imap << QByteArrayList{"* X {0}\r\n rest\r\n"} << Whole({"* X {0}\r\n rest\r\n"}) << qsizetype(0);
        QTest::newRow("imap: not an announcement")
            << imap << QByteArrayList{"* OK {x}\r\n* OK {}\r\n* OK 5}\r\n"} << Whole({"* OK {x}\r\n", "* OK {}\r\n", "* OK 5}\r\n"})
            << qsizetype(0);
        // Ten bytes of announcement with its line end, plus five of the ten literal bytes, make 15
        // pending.
        QTest::newRow("imap: a literal waits for its bytes")
            << imap << QByteArrayList{"* X {10}\r\n12345"} << QList<Reply>{} << qsizetype(15);
        // The literal is all line feeds, so reading its dropped half as lines would yield a flood
        // of replies. The announcement counts towards the bound too, so fewer than kLimit literal
        // bytes are kept.
        QTest::newRow("imap: a literal past the bound is cut and its rest read, not taken for lines")
            << imap << QByteArrayList{"* X {" + QByteArray::number(limit * 2) + "}\r\n", QByteArray(limit, '\n'),
                                      QByteArray(limit, '\n') + "\r\na OK\r\n"}
            << QList<Reply>{Reply{("* X {" + QByteArray::number(limit * 2) + "}\r\n" + QByteArray(limit, '\n')).first(limit), true},
                            Reply{"a OK\r\n", false}}
            << qsizetype(0);
    }

    void readings()
    {
        QFETCH(int, mode);
        QFETCH(QByteArrayList, arrivals);
        QFETCH(QList<Reply>, replies);
        QFETCH(qsizetype, pending);
        ReplyFramer framer(static_cast<Mode>(mode));
        QList<Reply> got;
        // One framer takes all arrivals in turn, so a reply may begin in one and end in a later
        // one.
        for (const QByteArray &arrival : arrivals)
            got += framer.Take(arrival);
        // QCOMPARE leaves the function on a mismatch, so the indexing below stays within both
        // lists.
        QCOMPARE(got.size(), replies.size());
        for (qsizetype i = 0; i < got.size(); ++i) {
            QCOMPARE(got[i].bytes, replies[i].bytes);
            QCOMPARE(got[i].cut, replies[i].cut);
        }
        QCOMPARE(framer.Pending(), pending);
    }

    // A literal announced as a gigabyte holds no more than the bound while its bytes come.
    void hugeLiteralHoldsTheBound()
    {
        ReplyFramer framer(Mode::Imap);
        QVERIFY(framer.Take("* 1 FETCH (BODY[] {1073741824}\r\n").isEmpty());
        const QByteArray chunk(1 << 20, 'a');
        // Eight chunks of 1 MiB are far less than the announced 1 GiB, so the literal is still
        // open after the loop and no reply is due.
        for (int i = 0; i < 8; ++i) {
            QVERIFY(framer.Take(chunk).isEmpty());
            QVERIFY(framer.Pending() <= ReplyFramer::kLimit);
        }
        QVERIFY(framer.Dropping());
        // After Clear the next connection starts afresh.
        framer.Clear();
        // Were the literal's remaining count kept, these six bytes would be swallowed as part of
        // it and no reply would come.
        QCOMPARE(framer.Take("a OK\r\n").size(), 1);
    }

    // Switching from the design's reading to lines, as a dialogue does once the server has said
    // it takes pipelined commands: what was collected stays, what follows is read by lines.
    void switchingReadingKeepsWhatWasCollected()
    {
        ReplyFramer framer;
        QVERIFY(framer.Take("+OK a").isEmpty());
        framer.SetMode(Mode::Line);
        // The CR LF completes the five bytes collected before the switch, so the first reply spans
        // both readings.
        const QList<Reply> got = framer.Take("\r\n+OK b\r\n");
        QCOMPARE(got, Whole({"+OK a\r\n", "+OK b\r\n"}));
    }
};

QTEST_GUILESS_MAIN(TestReplyFramer)
#include "test_reply_framer.moc"

// The shared helpers: the lenient number reading, the number text, the wildcard match and the
// whole write to a blocking descriptor.
#include "common/NumberText.h"
#include "common/WildcardMatch.h"
#include "common/WriteAll.h"

#include <QTest>

#include <csignal>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// Does nothing, but has to exist: by default SIGALRM ends the process, and an ignored signal would
// not interrupt a write.
extern "C" void OnTimerSignal(int) {}

// Reads fd to its end, a piece at a time with a pause between that is longer than the timer's
// period, so that the writer finds the pipe full and waits, before and after writing some.
QByteArray ReadSlowly(int fd)
{
    QByteArray all;
    char piece[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, piece, sizeof piece);
        // An interrupted read has lost nothing and is simply tried again.
        if (n < 0 && errno == EINTR)
            continue;
        // Zero comes only when the write end is closed, so the writer must close it or this loop
        // does not end. An error ends it too, and the missing bytes then show in the caller's
        // comparison.
        if (n <= 0)
            return all;
        all.append(piece, n);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

} // namespace

// Feeds each helper from a table of inputs, mostly the edges where a reading stops or is refused;
// these rows are the fullest statement of the rules. ParseNumber takes what it can from the front
// of a text, while ParseCount refuses the whole text for one wrong character. The two WriteAll
// tests use real pipes, signals and a thread, and must undo what they change in the process.
class TestCommon : public QObject {
    Q_OBJECT

private slots:
    void parseNumber_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        QTest::newRow("empty") << "" << 0.0;
        QTest::newRow("plain") << "5" << 5.0;
        QTest::newRow("leading blank as the sizes are saved") << " 3" << 3.0;
        // Blanks, tabs and line ends are skipped wherever they stand, so separate numbers run
        // together; "12 3456" below reads as 123456.
        QTest::newRow("blanks between digits") << "1 2\t3\n4" << 1234.0;
        QTest::newRow("sign then blank") << "- 4" << -4.0;
        QTest::newRow("plus") << "+7" << 7.0;
        QTest::newRow("decimal") << "1.5" << 1.5;
        QTest::newRow("leading point") << ".1" << 0.1;
        QTest::newRow("comma is not a point") << "1,5" << 1.0;
        QTest::newRow("exponent") << "2E3" << 2000.0;
        QTest::newRow("small exponent letter, negative") << "25e-1" << 2.5;
        // The E counts only if digits follow; otherwise the reading ends before it and keeps the
        // 3.
        QTest::newRow("exponent without digits stops") << "3E" << 3.0;
        QTest::newRow("hex") << "&HFF" << 255.0;
        QTest::newRow("hex small letters") << "&hff" << 255.0;
        QTest::newRow("octal") << "&O17" << 15.0;
        // 8 is no octal digit, so only the 7 is read.
        QTest::newRow("octal stops at 8") << "&O78" << 7.0;
        QTest::newRow("ampersand alone") << "&" << 0.0;
        QTest::newRow("stops at a letter") << "12abc" << 12.0;
        QTest::newRow("count before the size") << "12 3456" << 123456.0;
        QTest::newRow("letters only") << "abc" << 0.0;
        QTest::newRow("second point stops") << "1.2.3" << 1.2;
        QTest::newRow("sign only") << "-" << 0.0;
    }
    void parseNumber()
    {
        QFETCH(QString, text);
        QFETCH(double, value);
        QCOMPARE(ParseNumber(text), value);
    }

    // The strict reading of a count a server reports: digits only, 0 to 2147483647.
    void parseCount_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value"); // -1: no number
        QTest::newRow("zero") << "0" << 0;
        QTest::newRow("plain") << "12" << 12;
        QTest::newRow("leading zeros") << "0007" << 7;
        QTest::newRow("the largest") << "2147483647" << 2147483647;
        QTest::newRow("one past the largest") << "2147483648" << -1;
        // Too long even for 64 bits, so the range has to be watched while the digits are read; a
        // check of the finished sum could see a wrapped value.
        QTest::newRow("far past, many digits") << "99999999999999999999999" << -1;
        QTest::newRow("empty") << "" << -1;
        QTest::newRow("letters") << "abc" << -1;
        QTest::newRow("digits then letters") << "12abc" << -1;
        QTest::newRow("minus") << "-5" << -1;
        QTest::newRow("plus") << "+5" << -1;
        QTest::newRow("blank inside") << "1 2" << -1;
        QTest::newRow("point") << "1.0" << -1;
        QTest::newRow("exponent") << "1e3" << -1;
        QTest::newRow("hexadecimal") << "&H10" << -1;
        QTest::newRow("line end") << "5\r\n" << -1;
        // Unicode counts this character as a digit, so a test by character class would let it
        // through; only 0 to 9 may pass.
        QTest::newRow("other digits") << QStringLiteral("\u0665") << -1; // Arabic-Indic five
    }
    void parseCount()
    {
        QFETCH(QString, text);
        QFETCH(int, value);
        const std::optional<qint32> count = ParseCount(text);
        QCOMPARE(count.has_value(), value >= 0);
        if (count)
            QCOMPARE(*count, value);
    }

    void roundHalvesToEven_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("rounded");
        // A half goes to the even neighbour: 0.5 to 0, 1.5 to 2, 2.5 to 2. Rounding away from
        // zero, as std::round does, would give 1, 2 and 3.
        QTest::newRow("0.5") << 0.5 << 0;
        QTest::newRow("1.5") << 1.5 << 2;
        QTest::newRow("2.5") << 2.5 << 2;
        QTest::newRow("-0.5") << -0.5 << 0;
        QTest::newRow("-1.5") << -1.5 << -2;
        QTest::newRow("2.4999") << 2.4999 << 2;
        // Values outside 16 bits stop at the nearest limit and do not wrap round.
        QTest::newRow("beyond the range") << 1e9 << 32767;
        QTest::newRow("below the range") << -1e9 << -32768;
    }
    void roundHalvesToEven()
    {
        QFETCH(double, value);
        QFETCH(int, rounded);
        QCOMPARE(int(RoundToInt16(value)), rounded);
    }

    void numberText()
    {
        QCOMPARE(NumberText(0), QStringLiteral(" 0"));
        QCOMPARE(NumberText(40000), QStringLiteral(" 40000"));
        QCOMPARE(NumberText(-4), QStringLiteral("-4"));
        // Two blanks: one from the literal and one that NumberText puts where a minus sign would
        // stand.
        QCOMPARE(QStringLiteral("Error Number ") + NumberText(7), QStringLiteral("Error Number  7"));
    }

    void wildcard_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<bool>("match");
        QTest::newRow("reply with +OK") << "+OK POP3 ready\r\n" << "*+OK*" << true;
        QTest::newRow("+OK further on") << "-ERR no +OK here" << "*+OK*" << true;
        QTest::newRow("small letters") << "+ok" << "*+OK*" << false;
        QTest::newRow("star matches none") << "abc" << "abc*" << true;
        QTest::newRow("question mark") << "mail.alpha" << "mail?*" << true;
        QTest::newRow("question mark needs a character") << "mail" << "mail?" << false;
        QTest::newRow("hash is a digit") << "pop3.example.org" << "pop#*" << true;
        QTest::newRow("hash is not a letter") << "popx" << "pop#" << false;
        QTest::newRow("list") << "b" << "[abc]" << true;
        QTest::newRow("range") << "m" << "[a-z]" << true;
        QTest::newRow("range is case-sensitive") << "M" << "[a-z]" << false;
        // Both ends of a range belong to it; the characters just outside do not.
        QTest::newRow("range, lower end") << "a" << "[a-z]" << true;
        QTest::newRow("range, upper end") << "z" << "[a-z]" << true;
        QTest::newRow("range, just below") << "`" << "[a-z]" << false;
        QTest::newRow("range, just above") << "{" << "[a-z]" << false;
        QTest::newRow("second range, upper end") << "9" << "[a-f0-9]" << true;
        QTest::newRow("negated range, upper end") << "z" << "[!a-z]" << false;
        QTest::newRow("negated range, just above") << "{" << "[!a-z]" << true;
        QTest::newRow("negated list") << "x" << "[!abc]" << true;
        QTest::newRow("negated list refuses") << "a" << "[!abc]" << false;
        // Without its closing bracket the pattern is not taken literally either, so it fails even
        // on a text that starts with the same characters.
        QTest::newRow("unclosed bracket matches nothing") << "[abc" << "[abc*" << false;
        QTest::newRow("case-sensitive") << "Mail" << "mail*" << false;
        QTest::newRow("avi") << "Hello.avi" << "*.avi" << true;
        QTest::newRow("AVI in capitals") << "HELLO.AVI" << "*.avi" << false;
        QTest::newRow("avi not at the end") << "x.avi.wav" << "*.avi" << false;
        QTest::newRow("whole text must match") << "abcd" << "abc" << false;
        QTest::newRow("stars backtrack") << "aXbXc" << "a*b*c" << true;
        QTest::newRow("empty pattern") << "" << "" << true;
    }
    void wildcard()
    {
        QFETCH(QString, text);
        QFETCH(QString, pattern);
        QFETCH(bool, match);
        QCOMPARE(WildcardMatch(text, pattern), match);
    }

    // A text of many stars against a long text must not take exponential time.
    void wildcardManyStars()
    {
        const QString text(5000, u'a');
        // The text has no "b", so the match must fail, and a plain recursive matcher would first
        // try each way to place the eight "a"s among 5000, about 10^25 of them.
        QVERIFY(!WildcardMatch(text, QStringLiteral("*a*a*a*a*a*a*a*a*b")));
    }

    // A text many times the pipe's size, written while a timer's signal interrupts the writes
    // every half millisecond (some before anything went, some after part of it), arrives whole.
    void writeAllThroughInterruptions()
    {
        int ends[2];
        QVERIFY(::pipe2(ends, O_CLOEXEC) == 0);
        QByteArray text(2 << 20, Qt::Uninitialized);
        // i * 7 alone repeats every 256 bytes, so pieces of a round size could change places
        // unnoticed. The slow shift by i / 4093 makes such pieces differ.
        for (qsizetype i = 0; i < text.size(); ++i)
            text[i] = char(i * 7 + i / 4093);

        struct sigaction action {}, previous {};
        action.sa_handler = OnTimerSignal; // without SA_RESTART: the write is interrupted
        QVERIFY(::sigaction(SIGALRM, &action, &previous) == 0);
        // The reader thread never takes the signal, so that it lands on the writes.
        sigset_t alarm;
        sigemptyset(&alarm);
        sigaddset(&alarm, SIGALRM);
        // A new thread inherits the signal mask of its creator. The signal is therefore blocked
        // before the reader starts and unblocked only in this thread afterwards.
        pthread_sigmask(SIG_BLOCK, &alarm, nullptr);
        QByteArray received;
        std::thread reader([&] { received = ReadSlowly(ends[0]); });
        pthread_sigmask(SIG_UNBLOCK, &alarm, nullptr);
        const itimerval every{{0, 500}, {0, 500}};
        ::setitimer(ITIMER_REAL, &every, nullptr);

        const bool written = WriteAll(ends[1], text);

        // The order counts from here on. A zero time stops the timer before the old handler
        // returns, as a late signal could then end the process. The write end is closed before the
        // join, because the reader waits for the end of the data.
        const itimerval off{};
        ::setitimer(ITIMER_REAL, &off, nullptr);
        ::close(ends[1]);
        reader.join();
        ::close(ends[0]);
        ::sigaction(SIGALRM, &previous, nullptr);
        // The checks come last because a failing one leaves the function at once, and destroying a
        // thread that was not joined ends the program. The join also makes it valid to look at
        // received.
        QVERIFY(written);
        QCOMPARE(received.size(), text.size());
        QVERIFY(received == text);
    }

    // A reader that has gone: the write fails and says why.
    void writeAllToAClosedPipe()
    {
        int ends[2];
        QVERIFY(::pipe2(ends, O_CLOEXEC) == 0);
        ::close(ends[0]);
        // By default, writing to a pipe without a reader raises SIGPIPE and ends the process.
        // Ignored, it lets the write return with EPIPE, which WriteAll has to leave in errno.
        const auto previous = std::signal(SIGPIPE, SIG_IGN);
        // Cleared so that the EPIPE found below cannot be left over from an earlier call.
        errno = 0;
        QVERIFY(!WriteAll(ends[1], "line\n"));
        QCOMPARE(errno, EPIPE);
        std::signal(SIGPIPE, previous);
        ::close(ends[1]);
    }
};

QTEST_GUILESS_MAIN(TestCommon)
#include "test_common.moc"

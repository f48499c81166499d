// One check as the user asks for it, side by side with the floor and with other mail programs
// against the same private Dovecot, round by round.
//
//   bench_check_click --server TEXT --user NAME --password TEXT --figure NAME [--rounds N]
//                     [--floor 'COMMAND ARGS'] [--peer NAME 'COMMAND ARGS']... [--first] [--unpaced]
//
// Quenby's figure runs from the click on "Quenby Now!" to the count line, with ShowCheckResult
// and RememberAccount done (the real window, its real tray icon and player, the program's own
// socket layer). The floor is bench/pop3_floor or bench/imap_floor (its command line without -w,
// which is added here), which prints "connect_to_stat_us N": its own time from just before its connect to the
// STAT reply, its process start and its QUIT left out. A peer is a whole mail program, timed
// from its start to its end. In each round every one checks once; who goes first turns from
// round to round. Three rounds warm up first.
//
// Every contender's check starts after the same while of quiet: the tenth of a second a hand
// holds the button down, for Quenby; the same time idle before a peer starts. The floor spends
// it after its own start and set-up (its -w), just before its connect: started right after the
// pause, its connect came on the heels of its process's start, and on a machine just busy the
// server answered it sooner than it answers a check that comes out of quiet, as a click's and a
// schedule's do (bench/README.md).
//
// With --first the program makes one check of its fresh process and ends: the first check of a
// run (bench/run starts it anew for every round).
//
// With --unpaced the same window checks once more in each round with its paint pacing taken off
// for that check (figure FIGURE.unpaced): what the pacing buys, measured in the same rounds.
//
// With --outside (root, a plain or pop3s server on 127.0.0.1) the click comes as the user's does:
// an XTest press and release sent to the X server at the button's place, which the X server
// delivers to the window. Beside Quenby's figure (then from the release as the window receives
// it), the check is timed as seen from outside: from the release sent to the X server to the QUIT
// on the wire (FIGURE.outside), and the floor's from its SYN to its QUIT on the wire
// (FIGURE.flooroutside), both in the loopback interface's kernel timestamps (WireWatch.h). Over
// TLS the QUIT is the first application-data record a client sends once it has read the STAT
// reply: for Quenby from the moment its count line is written, for the floor from the moment it
// names (its "stat_read_at_ns").
//
// With --twin the floor checks twice in each round (the second as FIGURE.floortwin, from outside
// FIGURE.floortwinoutside): the ratio of the floor to itself, round by round, is how far a
// round's ratio moves with the server alone.
//
// Prints one line per figure and round:  sample FIGURE.WHO ROUND MICROSECONDS
#include "common/RemoteAddress.h"
#include "platform/MessageBoxes.h"
#include "platform/net/SystemWinsock.h"
#include "platform/clock/SystemClock.h"
#include "ui/IdleCursor.h"
#include "ui/PaintPacing.h"
#include "ui/QuenbyMain.h"

#include "ProcessTime.h"
#include "WireWatch.h"

#include <QApplication>
#include <QMouseEvent>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// A box during a benchmark is a failed check: it is noted and the run ends with it.
class NotedBoxes final : public MessageBoxes {
public:
    QStringList texts;

protected:
    void ShowBox(const QString &text, const QString &, Icon) override { texts << text; }
};

struct Command {
    std::string name;
    std::vector<std::string> argv;
};

std::vector<std::string> Words(const QString &line)
{
    std::vector<std::string> words;
    for (const QString &w : line.split(u' ', Qt::SkipEmptyParts))
        words.push_back(w.toStdString());
    return words;
}

// The floor's own figure from what it wrote, or -1; and when it had read the STAT reply.
double FloorMicros(const Command &floor, int64_t *statReadAt = nullptr)
{
    std::string errors;
    if (RunProcess(floor.argv, &errors) < 0) {
        fprintf(stderr, "the floor failed: %s\n", errors.c_str());
        return -1;
    }
    if (const size_t read = errors.find("stat_read_at_ns "); statReadAt && read != std::string::npos)
        *statReadAt = std::stoll(errors.substr(read + 16));
    const size_t at = errors.find("connect_to_stat_us ");
    return at == std::string::npos ? -1 : std::stod(errors.substr(at + 19));
}

// The quiet before each contender's check (above).
constexpr int kPauseMs = 100;

class Bench {
public:
    Bench(const QString &server, const QString &user, const QString &password)
    {
        // The scheduler stays out of the way: no check but the clicked ones.
        w.Txt_Interval->setText(QStringLiteral("0"));
        w.Form_Load();
        // Every round logs in: an IMAP account's push would answer the clicks instead.
        w.Session().SetPushAllowed(false);
        w.Cmb_Server->setEditText(server);
        w.Cmb_Name->setEditText(user);
        w.Txt_Pass->setText(password);
        w.show();
        if (!QTest::qWaitForWindowExposed(&w))
            fprintf(stderr, "the window was not shown\n");
        // The count line marks the end of the reply; what the same turn of the event loop still
        // does after it (the notification, the quit, the history) is done when a call queued
        // behind it comes.
        QObject::connect(w.Txt_lastStatus, &QLineEdit::textChanged, &w, [this](const QString &text) {
            if (clicked_ && text.endsWith(QLatin1String(" Total."))) {
                countAt_ = WireWatch::NowNs();
                QMetaObject::invokeMethod(
                    &w, [this] { done_ = clock_.nsecsElapsed() / 1000.0; }, Qt::QueuedConnection);
            }
        });
    }

    // From now on the click is sent to the X server as a hand's is (XTest), and the check is also
    // timed on the wire; false when the X server has no XTest.
    bool ClickThroughTheDisplay(WireWatch &wire, bool tls)
    {
        tls_ = tls;
        x_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(x_))
            return false;
        xcb_test_get_version_reply_t *version =
            xcb_test_get_version_reply(x_, xcb_test_get_version(x_, 2, 2), nullptr);
        if (!version)
            return false;
        free(version);
        root_ = xcb_setup_roots_iterator(xcb_get_setup(x_)).data->root;
        wire_ = &wire;
        w.Butn_Check->installEventFilter(&releaseWatch_);
        return true;
    }

    // The same with the window's paint pacing off for the check.
    double ClickAndTimeUnpaced()
    {
        PaintPacer *pacer = w.findChild<PaintPacer *>();
        if (!pacer) {
            fprintf(stderr, "the window has no paint pacing to take off\n");
            return -1;
        }
        w.removeEventFilter(pacer);
        const double us = ClickAndTime();
        w.installEventFilter(pacer);
        return us;
    }

    // Microseconds from the click to the count line with all that goes with it; -1 on failure.
    // Through the display, also the microseconds from the release sent to the QUIT on the wire.
    double ClickAndTime(double *outsideUs = nullptr)
    {
        done_ = -1;
        countAt_ = 0;
        boxes.texts.clear();
        // A click as a hand makes it: the button goes down, and a tenth of a second later, once
        // its pressed look is on the screen, comes up. The button acts on the release.
        qint64 releasedAt = 0;
        if (x_) {
            const QPoint at = w.Butn_Check->mapToGlobal(w.Butn_Check->rect().center());
            xcb_test_fake_input(x_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, int16_t(at.x()), int16_t(at.y()), 0);
            xcb_test_fake_input(x_, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
            xcb_flush(x_);
            RunFor(kPauseMs);
            wire_->Drain();
            releaseWatch_.armed = true; // the in-process clock starts when the window has the release
            releasedAt = WireWatch::NowNs();
            xcb_test_fake_input(x_, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
            xcb_flush(x_);
        } else {
            QTest::mousePress(w.Butn_Check, Qt::LeftButton);
            RunFor(kPauseMs);
            clicked_ = true;
            clock_.start();
            QTest::mouseRelease(w.Butn_Check, Qt::LeftButton);
        }
        const bool counted = RunUntil([this] { return done_ >= 0 || !boxes.texts.isEmpty(); });
        clicked_ = false;
        // The server closes after the quit; the next round starts from a closed connection.
        const bool closed = RunUntil([this] { return w.Session().Idle(); });
        releaseWatch_.armed = false;
        if (!counted || !closed || !boxes.texts.isEmpty()) {
            fprintf(stderr, "the check failed: %s | %s | %s\n", qPrintable(boxes.texts.join(u'|')),
                    qPrintable(w.Txt_lastStatus->text()), qPrintable(w.txt_winsock->text()));
            return -1;
        }
        if (x_ && outsideUs) {
            const WireWatch::Span span = wire_->Take(releasedAt, tls_ ? countAt_ : 0);
            *outsideUs = span.quit && (!tls_ || countAt_) ? double(span.quit - releasedAt) / 1000.0 : -1;
        }
        return done_;
    }

    // The event loop, asleep between events, for a while.
    static void RunFor(int ms)
    {
        QEventLoop loop;
        QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
    }

private:
    // Runs the event loop until done holds (looked at after every turn), at most 20 s: the event
    // loop itself, waiting for what comes, not a test's wait, which sleeps between its looks.
    static bool RunUntil(const std::function<bool()> &done)
    {
        bool late = false;
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, [&late] { late = true; });
        limit.start(20000);
        while (!done() && !late)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return done();
    }

    SystemWinsock socket;
    SystemWinsock imapSocket;
    NotedBoxes boxes;
    SystemClock clock;

public:
    QuenbyMain w{{&socket, &boxes, &clock, nullptr, nullptr, nullptr, nullptr, &imapSocket}};

private:
    // Starts the clock when the window receives the release the X server delivers.
    class ReleaseWatch final : public QObject {
    public:
        explicit ReleaseWatch(Bench &bench) : bench_(bench) {}
        bool armed = false;

    protected:
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (armed && event->type() == QEvent::MouseButtonRelease) {
                armed = false;
                bench_.clicked_ = true;
                bench_.clock_.start();
            }
            return QObject::eventFilter(watched, event);
        }

    private:
        Bench &bench_;
    };

    QElapsedTimer clock_;
    double done_ = -1;
    int64_t countAt_ = 0; // when the count line was written (CLOCK_REALTIME)
    bool tls_ = false;
    bool clicked_ = false;
    xcb_connection_t *x_ = nullptr;
    xcb_window_t root_ = 0;
    WireWatch *wire_ = nullptr;
    ReleaseWatch releaseWatch_{*this};
};

} // namespace

int main(int argc, char *argv[])
{
    // The application as the start routine sets it up.
    QApplication app(argc, argv);
    IdleCursor idleCursor;
    QString server, user, password, figure;
    int rounds = 30;
    bool first = false, unpaced = false, outside = false, twin = false;
    std::vector<Command> others; // the floor first, then the peers
    bool haveFloor = false;
    const QStringList args = QCoreApplication::arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        auto next = [&]() { return i + 1 < args.size() ? args[++i] : QString(); };
        if (a == QLatin1String("--server"))
            server = next();
        else if (a == QLatin1String("--user"))
            user = next();
        else if (a == QLatin1String("--password"))
            password = next();
        else if (a == QLatin1String("--figure"))
            figure = next();
        else if (a == QLatin1String("--rounds"))
            rounds = next().toInt();
        else if (a == QLatin1String("--first"))
            first = true;
        else if (a == QLatin1String("--unpaced"))
            unpaced = true;
        else if (a == QLatin1String("--outside"))
            outside = true;
        else if (a == QLatin1String("--twin"))
            twin = true;
        else if (a == QLatin1String("--floor")) {
            std::vector<std::string> floor = Words(next());
            if (!floor.empty()) // the floor's quiet is its own, after its set-up
                floor.insert(floor.begin() + 1, {"-w", std::to_string(kPauseMs)});
            others.insert(others.begin(), Command{"floor", floor});
            haveFloor = true;
        } else if (a == QLatin1String("--peer")) {
            const QString name = next();
            others.push_back(Command{name.toStdString(), Words(next())});
        } else {
            fprintf(stderr, "unknown argument %s\n", qPrintable(a));
            return 2;
        }
    }
    if (server.isEmpty() || user.isEmpty() || figure.isEmpty() || rounds < 1) {
        fprintf(stderr, "usage: bench_check_click --server TEXT --user NAME --password TEXT --figure NAME\n"
                        "       [--rounds N] [--floor 'COMMAND'] [--peer NAME 'COMMAND']... [--first] [--unpaced]\n"
                        "       [--outside] [--twin]\n");
        return 2;
    }
    // The floor's twin checks after the peers, as one more of them.
    if (twin && haveFloor)
        others.push_back(Command{"floortwin", others.front().argv});
    const size_t twinIndex = twin && haveFloor ? others.size() : 0;
    const std::string name = figure.toStdString();

    Bench bench(server, user, password);
    std::unique_ptr<WireWatch> wire;
    bool tlsOutside = false;
    if (outside) {
        const RemoteAddress address = RemoteAddress::Parse(server);
        wire = std::make_unique<WireWatch>(address.port);
        tlsOutside = address.tls;
        if (address.startTls || !wire->Ok() || !bench.ClickThroughTheDisplay(*wire, address.tls)) {
            fprintf(stderr, "--outside needs root, a plain or pop3s server and an X server with XTest\n");
            return 2;
        }
    }
    if (first) {
        const double us = bench.ClickAndTime();
        if (us < 0)
            return 1;
        printf("sample %s.quenby 0 %.0f\n", name.c_str(), us);
        return 0;
    }

    const int warmUp = 3;
    // Quenby, the floor and the peers, and Quenby unpaced last.
    const size_t who = others.size() + 1 + (unpaced ? 1 : 0);
    const size_t unpacedIndex = unpaced ? who - 1 : who;
    auto nameOf = [&](size_t i) {
        return i == 0 ? std::string("quenby") : i == unpacedIndex ? std::string("unpaced") : others[i - 1].name;
    };
    for (int round = 0; round < warmUp + rounds; ++round) {
        std::vector<double> figures(who, -1);
        double outsideUs = -1, floorOutsideUs = -1, twinOutsideUs = -1;
        for (size_t k = 0; k < who; ++k) {
            const size_t i = (k + size_t(round)) % who; // who goes first turns
            if (i == 0) {
                figures[0] = bench.ClickAndTime(&outsideUs);
            } else if (i == unpacedIndex) {
                figures[i] = bench.ClickAndTimeUnpaced();
            } else {
                const Command &c = others[i - 1];
                const bool isFloor = (i == 1 && haveFloor) || (twinIndex && i == twinIndex);
                if (!isFloor)
                    Bench::RunFor(kPauseMs);
                // fetchmail --check ends with 1 when there is no new mail.
                const qint64 since = WireWatch::NowNs();
                if (wire)
                    wire->Drain();
                int64_t floorStatReadAt = 0;
                figures[i] = isFloor ? FloorMicros(c, &floorStatReadAt) : RunProcess(c.argv, nullptr, {0, 1});
                if (wire && isFloor) {
                    const WireWatch::Span span = wire->Take(since, tlsOutside ? floorStatReadAt : 0);
                    (i == 1 ? floorOutsideUs : twinOutsideUs) =
                        span.syn && span.quit && (!tlsOutside || floorStatReadAt)
                            ? double(span.quit - span.syn) / 1000.0
                            : -1;
                }
            }
            if (figures[i] < 0) {
                fprintf(stderr, "round %d: %s failed\n", round, nameOf(i).c_str());
                return 1;
            }
        }
        if (round < warmUp)
            continue;
        for (size_t i = 0; i < who; ++i)
            printf("sample %s.%s %d %.0f\n", name.c_str(), nameOf(i).c_str(), round - warmUp, figures[i]);
        if (outside && outsideUs > 0)
            printf("sample %s.outside %d %.0f\n", name.c_str(), round - warmUp, outsideUs);
        if (outside && floorOutsideUs > 0)
            printf("sample %s.flooroutside %d %.0f\n", name.c_str(), round - warmUp, floorOutsideUs);
        if (outside && twinOutsideUs > 0)
            printf("sample %s.floortwinoutside %d %.0f\n", name.c_str(), round - warmUp, twinOutsideUs);
        fflush(stdout);
    }
    return 0;
}

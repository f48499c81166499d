// A round of several saved accounts beside the same accounts checked one at a time, against the
// same private Dovecot, round by round; and how soon the window repaints after an input while
// the round runs.
//
//   bench_round --server TEXT --users 'NAME NAME ...' --password TEXT [--rounds N] [--figure NAME]
//
// The server text picks the protocol (an IMAP server's "imap://" ...); push is off, so that every
// check of either kind logs in.
//
// The single checks: for each account in turn its server, name and password in the boxes, then a
// click on "Quenby Now!"; each timed from the click to its count line with all that goes with it
// (as bench_check_click times it), and the times added up. The round: "Check all saved accounts"
// on, the first account in the boxes and every account in the history, one click; timed from the
// click to the count of the last account. Each click comes after the tenth of a second a hand
// holds the button down, outside the figure; the round runs on by itself from account to
// account, with no pause of its own.
//
// While the round runs, the Start Minimized box is toggled with the space bar every 30 ms (the
// input), and the time from each key to the box's next paint is kept; the figure per round is
// the longest of them; beside it the longest for the same inputs as long without a round.
//
// Prints:  sample FIGURE.singles|FIGURE.round|FIGURE.repaint|FIGURE.repaintidle ROUND MICROSECONDS
// (FIGURE "round" unless --figure names another)
#include "platform/MessageBoxes.h"
#include "platform/clock/SystemClock.h"
#include "platform/net/SystemWinsock.h"
#include "ui/IdleCursor.h"
#include "ui/QuenbyMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

class NotedBoxes final : public MessageBoxes {
public:
    QStringList texts;

protected:
    void ShowBox(const QString &text, const QString &, Icon) override { texts << text; }
};

constexpr int kPauseMs = 100;

void RunFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

bool RunUntil(const std::function<bool()> &done)
{
    bool late = false;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [&late] { late = true; });
    limit.start(30000);
    while (!done() && !late)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

// The first paint of a widget after a moment, looked for among all events.
class PaintWatch final : public QObject {
public:
    explicit PaintWatch(QWidget &widget) : widget_(widget) { widget_.installEventFilter(this); }
    void Arm(const QElapsedTimer &clock)
    {
        clock_ = &clock;
        since_ = clock.nsecsElapsed();
        armed_ = true;
    }
    double longestUs = 0;
    int missed = 0;
    void Disarm()
    {
        if (armed_)
            ++missed;
        armed_ = false;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == &widget_ && event->type() == QEvent::Paint && armed_) {
            armed_ = false;
            longestUs = std::max(longestUs, (clock_->nsecsElapsed() - since_) / 1000.0);
        }
        return false;
    }

private:
    QWidget &widget_;
    const QElapsedTimer *clock_ = nullptr;
    qint64 since_ = 0;
    bool armed_ = false;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    IdleCursor idleCursor;
    QString server, password;
    QString figure = QStringLiteral("round");
    QStringList users;
    int rounds = 20;
    const QStringList args = QCoreApplication::arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        auto next = [&]() { return i + 1 < args.size() ? args[++i] : QString(); };
        if (args[i] == QLatin1String("--server"))
            server = next();
        else if (args[i] == QLatin1String("--users"))
            users = next().split(u' ', Qt::SkipEmptyParts);
        else if (args[i] == QLatin1String("--password"))
            password = next();
        else if (args[i] == QLatin1String("--rounds"))
            rounds = next().toInt();
        else if (args[i] == QLatin1String("--figure"))
            figure = next();
        else {
            fprintf(stderr, "unknown argument %s\n", qPrintable(args[i]));
            return 2;
        }
    }
    if (server.isEmpty() || users.size() < 2 || rounds < 1) {
        fprintf(stderr, "usage: bench_round --server TEXT --users 'NAME NAME ...' --password TEXT [--rounds N]\n");
        return 2;
    }

    SystemWinsock socket, roundSocket;
    NotedBoxes boxes;
    SystemClock clock;
    MainComponents components{&socket, &boxes, &clock};
    components.roundSocket = &roundSocket;
    QuenbyMain w(components);
    w.Session().SetPushAllowed(false);
    w.Txt_Interval->setText(QStringLiteral("0"));
    w.Form_Load();
    w.show();
    if (!QTest::qWaitForWindowExposed(&w))
        fprintf(stderr, "the window was not shown\n");
    AccountHistory history;
    for (const QString &user : users)
        history.Append({server, user, password});
    w.SetHistory(history);

    QElapsedTimer timer;
    double done = -1;
    bool clicked = false;
    QObject::connect(w.Txt_lastStatus, &QLineEdit::textChanged, &w, [&](const QString &text) {
        if (clicked && text.endsWith(QLatin1String(" Total.")))
            QMetaObject::invokeMethod(&w, [&] { done = timer.nsecsElapsed() / 1000.0; }, Qt::QueuedConnection);
    });
    int finishedInRound = 0;
    double lastCount = -1;
    QObject::connect(w.Round(), &CheckRound::AccountFinished, &w,
                     [&](const CheckAccount &, const CheckOutcome &outcome, bool) {
                         ++finishedInRound;
                         if (!outcome.count)
                             fprintf(stderr, "an account failed: %s\n", qPrintable(outcome.failure));
                         lastCount = timer.nsecsElapsed() / 1000.0;
                     });
    const auto fill = [&](const QString &user) {
        w.Cmb_Server->setEditText(server);
        w.Cmb_Name->setEditText(user);
        w.Txt_Pass->setText(password);
    };
    const auto press = [&] {
        QTest::mousePress(w.Butn_Check, Qt::LeftButton);
        RunFor(kPauseMs);
        timer.start();
        QTest::mouseRelease(w.Butn_Check, Qt::LeftButton);
    };
    const auto single = [&](const QString &user) -> double {
        fill(user);
        done = -1;
        clicked = true;
        press();
        const bool counted = RunUntil([&] { return done >= 0 || !boxes.texts.isEmpty(); });
        clicked = false;
        const bool closed = RunUntil([&] { return w.Session().Idle(); });
        return counted && closed && boxes.texts.isEmpty() ? done : -1;
    };
    PaintWatch paints(*w.chk_stmin);
    QTimer input;
    input.setInterval(30);
    QObject::connect(&input, &QTimer::timeout, &w, [&] {
        paints.Disarm();
        paints.Arm(timer);
        QTest::keyClick(w.chk_stmin, Qt::Key_Space);
    });
    const auto round = [&]() -> double {
        fill(users.first());
        finishedInRound = 0;
        lastCount = -1;
        paints.longestUs = 0;
        press();
        input.start();
        const bool ended = RunUntil([&] { return !w.Round()->Running(); });
        input.stop();
        paints.Disarm();
        const bool closed = RunUntil([&] {
            return w.Session().Idle() && roundSocket.State() == Winsock::Closed &&
                   w.RoundImap()->Winsock1.State() == Winsock::Closed;
        });
        return ended && closed && finishedInRound == users.size() && boxes.texts.isEmpty() ? lastCount : -1;
    };

    const int warmUp = 2;
    for (int r = 0; r < warmUp + rounds; ++r) {
        Choices choices;
        double singles = 0;
        double roundUs = -1;
        // Which kind goes first turns from round to round.
        for (int k = 0; k < 2; ++k) {
            if ((k + r) % 2 == 0) {
                choices.checkAllAccounts = false;
                w.SetChoices(choices);
                for (const QString &user : users) {
                    const double us = single(user);
                    if (us < 0) {
                        fprintf(stderr, "round %d: the single check of %s failed: %s\n", r, qPrintable(user),
                                qPrintable(boxes.texts.join(u'|')));
                        return 1;
                    }
                    singles += us;
                }
            } else {
                choices.checkAllAccounts = true;
                w.SetChoices(choices);
                roundUs = round();
                if (roundUs < 0) {
                    fprintf(stderr, "round %d: the round failed: %s\n", r, qPrintable(boxes.texts.join(u'|')));
                    return 1;
                }
            }
        }
        if (r < warmUp)
            continue;
        const QByteArray name = figure.toUtf8();
        printf("sample %s.singles %d %.0f\n", name.constData(), r - warmUp, singles);
        printf("sample %s.round %d %.0f\n", name.constData(), r - warmUp, roundUs);
        const double duringRound = paints.longestUs;
        // The same inputs for as long with no round running: what the window's own pacing gives.
        paints.longestUs = 0;
        input.start();
        RunFor(int(roundUs / 1000) + 1);
        input.stop();
        paints.Disarm();
        printf("sample %s.repaint %d %.0f\n", name.constData(), r - warmUp, duringRound);
        printf("sample %s.repaintidle %d %.0f\n", name.constData(), r - warmUp, paints.longestUs);
        fflush(stdout);
    }
    return 0;
}

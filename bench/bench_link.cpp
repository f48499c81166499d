// One check over a link with a round trip of its own (bench/link.sh puts the client and the server
// in network namespaces joined by bench/link_delay): Quenby in the dialogue's own order, with the
// choice Pipelining, and (with --exact) with the choice ExactNewMail, side by side with the floor
// and other mail programs, round by round, who goes first turning.
//
//   build/bench/bench_link --server TEXT --user NAME --password TEXT --figure NAME [--rounds N]
//                          [--exact] [--floor 'COMMAND ARGS'] [--peer NAME 'COMMAND ARGS']...
//   build/bench/bench_link --imap-exact --server imap://HOST:PORT --user NAME --password TEXT
//                          --figure NAME [--rounds N]
//
// With --imap-exact the account is an IMAP one, checked as the window checks it (push off):
// the plain check, the choice ExactNewMail where STATUS shows nothing changed (no command more),
// and the same where the mark kept says one message went and one came since (UIDNEXT one back),
// so that EXAMINE and UID SEARCH go out too.
//
// Quenby's time runs from StartCheck to the count line, without a window: what the link costs is
// the point here, not what the window adds. Two rounds warm up, in which the pipelining check
// learns the server's capabilities and the exact check the ids already there.
// Prints one line per figure and round:  sample FIGURE.WHO ROUND MICROSECONDS
#include "accounts/SeenIds.h"
#include "platform/net/SystemWinsock.h"
#include "support/MailRig.h"
#include "support/SessionRig.h"

#include "ProcessTime.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

namespace {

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

double FloorMicros(const Command &floor)
{
    std::string errors;
    if (RunProcess(floor.argv, &errors) < 0) {
        fprintf(stderr, "the floor failed: %s\n", errors.c_str());
        return -1;
    }
    const size_t at = errors.find("connect_to_stat_us ");
    return at == std::string::npos ? -1 : std::stod(errors.substr(at + 19));
}

void RunFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Ours {
    std::string name;
    virtual ~Ours() = default;
    // Microseconds from StartCheck to the count line, -1 on failure.
    virtual double Time() = 0;
};

// One of Quenby's ways to check, on a check of its own.
struct OurCheck : Ours {
    SystemWinsock socket;
    SessionRig rig{socket};

    OurCheck(std::string who, const Choices &choices, SeenIdsFile *ids, const QString &server, const QString &user,
             const QString &password)
    {
        name = std::move(who);
        rig.Fill(server, user, password);
        rig.check.SetChoices(choices);
        rig.check.SetSeenIds(ids);
    }

    double Time() override
    {
        QElapsedTimer t;
        double us = -1;
        const QMetaObject::Connection counted =
            QObject::connect(&rig.check, &CheckSession::ShowCount, [&] { us = t.nsecsElapsed() / 1000.0; });
        QEventLoop loop;
        QObject::connect(&socket, &Winsock::CloseEvent, &loop, &QEventLoop::quit, Qt::QueuedConnection);
        QObject::connect(&socket, &Winsock::ErrorEvent, &loop, &QEventLoop::quit, Qt::QueuedConnection);
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        t.start();
        rig.StartCheck();
        loop.exec();
        QObject::disconnect(counted);
        if (!rig.boxes.boxes.isEmpty() || !rig.status.endsWith(QLatin1String(" Total."))) {
            fprintf(stderr, "%s: %s\n", name.c_str(), qPrintable(rig.boxes.Texts().join(u'|') + rig.status));
            return -1;
        }
        // The server's close comes after the count: the next round starts with the socket closed.
        QElapsedTimer wait;
        wait.start();
        while (socket.State() != Winsock::Closed && wait.elapsed() < 10000)
            RunFor(5);
        return us;
    }
};

// An IMAP check as the window makes it, push off; before runs ahead of each check.
struct OurImapCheck : Ours {
    MailRig rig;
    std::function<void()> before;

    OurImapCheck(std::string who, bool exact, SeenIdsFile *ids, const QString &server, const QString &user,
                 const QString &password)
        : rig(server, user, password)
    {
        name = std::move(who);
        rig.keepLog = false;
        Choices choices;
        choices.exactNewMail = exact;
        choices.push = false;
        rig.check.SetChoices(choices);
        rig.check.SetSeenIds(ids);
    }

    double Time() override
    {
        if (before)
            before();
        QElapsedTimer t;
        double us = -1;
        const QMetaObject::Connection counted =
            QObject::connect(&rig.check, &MailCheck::ShowCount, [&] { us = t.nsecsElapsed() / 1000.0; });
        t.start();
        rig.StartCheck();
        QElapsedTimer wait;
        wait.start();
        while (!rig.check.Idle() && wait.elapsed() < 30000)
            RunFor(1);
        QObject::disconnect(counted);
        if (!rig.boxes.boxes.isEmpty() || !rig.status.endsWith(QLatin1String(" Total.")) || us < 0) {
            fprintf(stderr, "%s: %s\n", name.c_str(), qPrintable(rig.boxes.Texts().join(u'|') + rig.status));
            return -1;
        }
        return us;
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QString server, user, password, figure;
    int rounds = 10;
    bool exact = false;
    bool imapExact = false;
    std::vector<Command> others;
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
        else if (a == QLatin1String("--exact"))
            exact = true;
        else if (a == QLatin1String("--imap-exact"))
            imapExact = true;
        else if (a == QLatin1String("--floor")) {
            others.insert(others.begin(), Command{"floor", Words(next())});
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
        fprintf(stderr, "usage: bench_link --server TEXT --user NAME --password TEXT --figure NAME [--rounds N]\n"
                        "       [--exact] [--floor 'COMMAND'] [--peer NAME 'COMMAND']...\n"
                        "       bench_link --imap-exact --server imap://HOST:PORT --user NAME --password TEXT\n"
                        "       --figure NAME [--rounds N]\n");
        return 2;
    }
    const std::string name = figure.toStdString();

    QTemporaryDir folder;
    SeenIdsFile ids(folder.filePath(QStringLiteral("seen-ids")), true);
    std::vector<std::unique_ptr<Ours>> ours;
    if (imapExact) {
        ours.push_back(std::make_unique<OurImapCheck>("quenby", false, nullptr, server, user, password));
        ours.push_back(std::make_unique<OurImapCheck>("quenby_exact", true, &ids, server, user, password));
        auto searched = std::make_unique<OurImapCheck>("quenby_exact_search", true, &ids, server, user, password);
        // The mark as a check would have left it before one message went and one came: UIDNEXT
        // one back, the count the same. The warm-up rounds have left the true one.
        searched->before = [&ids, server, user] {
            if (std::optional<ImapMailboxMark> mark = ids.ImapMark(server, user); mark && mark->uidNext > 1) {
                --mark->uidNext;
                ids.KeepImapMark(server, user, *mark);
            }
        };
        ours.push_back(std::move(searched));
    } else {
        ours.push_back(std::make_unique<OurCheck>("quenby", Choices{}, nullptr, server, user, password));
        Choices pipelining;
        pipelining.pipelining = true;
        ours.push_back(std::make_unique<OurCheck>("quenby_pipelined", pipelining, nullptr, server, user, password));
    }
    if (exact && !imapExact) {
        Choices exactChoice;
        exactChoice.exactNewMail = true;
        ours.push_back(std::make_unique<OurCheck>("quenby_exact", exactChoice, &ids, server, user, password));
    }

    const int warmUp = 2;
    const size_t who = ours.size() + others.size();
    for (int round = 0; round < warmUp + rounds; ++round) {
        std::vector<double> figures(who, -1);
        for (size_t k = 0; k < who; ++k) {
            const size_t i = (k + size_t(round)) % who;
            RunFor(50); // the same quiet before each
            if (i < ours.size()) {
                figures[i] = ours[i]->Time();
            } else {
                const size_t o = i - ours.size();
                figures[i] = (o == 0 && haveFloor) ? FloorMicros(others[o])
                                                   : RunProcess(others[o].argv, nullptr, {0, 1});
            }
            if (figures[i] < 0) {
                fprintf(stderr, "round %d: %s failed\n", round,
                        i < ours.size() ? ours[i]->name.c_str() : others[i - ours.size()].name.c_str());
                return 1;
            }
        }
        if (round < warmUp)
            continue;
        for (size_t i = 0; i < who; ++i)
            printf("sample %s.%s %d %.0f\n", name.c_str(),
                   i < ours.size() ? ours[i]->name.c_str() : others[i - ours.size()].name.c_str(), round - warmUp,
                   figures[i]);
        fflush(stdout);
    }
    return 0;
}

// How long one check takes through the program's own socket layer, side by side with the
// smallest possible C client against the same private Dovecot, interleaved round by round.
//
//   build/bench/bench_check [rounds]        (see bench/README.md)
//
// Our time runs from StartCheck to the count line. The C client does the same exchanges (and
// its quit) as a process of its own; an empty program started the same way gives the cost of
// starting a process, which the floor is shown with and without.
#include "platform/net/SystemWinsock.h"
#include "support/SessionRig.h"
#include "support/Testbed.h"

#include "ProcessTime.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

bool Compile(const QString &source, const QString &output)
{
    QProcess cc;
    cc.setProcessChannelMode(QProcess::ForwardedChannels);
    cc.start(QStringLiteral("cc"), {QStringLiteral("-O2"), QStringLiteral("-o"), output, source});
    return cc.waitForFinished(60000) && cc.exitCode() == 0;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One check by the program; microseconds from StartCheck to the count line, -1 on failure.
double TimeOurCheck(SessionRig &rig, SystemWinsock &socket)
{
    QElapsedTimer t;
    double us = -1;
    const QMetaObject::Connection counted =
        QObject::connect(&rig.check, &CheckSession::ShowCount, [&] { us = t.nsecsElapsed() / 1000.0; });
    QEventLoop loop;
    QObject::connect(&socket, &Winsock::CloseEvent, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    QObject::connect(&socket, &Winsock::ErrorEvent, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    t.start();
    rig.StartCheck();
    loop.exec();
    QObject::disconnect(counted);
    if (socket.State() != Winsock::Closed || !rig.boxes.boxes.isEmpty() ||
        !rig.status.endsWith(QLatin1String(" Total.")))
        return -1;
    return us;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 200;

    QTemporaryDir tools;
    const QString pop3stat = tools.filePath(QStringLiteral("pop3stat"));
    const QString empty = tools.filePath(QStringLiteral("empty"));
    const QString emptySource = tools.filePath(QStringLiteral("empty.c"));
    {
        QFile f(emptySource);
        if (!f.open(QIODevice::WriteOnly) || f.write("int main(void) { return 0; }\n") < 0)
            return 2;
    }
    if (!Compile(QStringLiteral(QUENBY_TESTBED_DIR "/pop3stat.c"), pop3stat) || !Compile(emptySource, empty)) {
        fprintf(stderr, "cannot build the C client\n");
        return 2;
    }

    Testbed testbed;
    if (!testbed.Ok()) {
        fprintf(stderr, "%s\n", qPrintable(testbed.Error()));
        return 2;
    }
    const QString user = QStringLiteral("bench"), password = QStringLiteral("bench");
    if (!testbed.AddUser(user, password) || !testbed.FillMailbox(user, 10))
        return 2;
    const QString port = QString::number(testbed.Pop3Port());

    SystemWinsock socket;
    SessionRig rig(socket);
    rig.Fill(QStringLiteral("127.0.0.1:") + port, user, password);
    const std::vector<std::string> client{pop3stat.toStdString(), "127.0.0.1", port.toStdString(),
                                          user.toStdString(), password.toStdString()};
    const std::vector<std::string> nothing{empty.toStdString()};

    std::vector<double> ours, theirs, spawn;
    const int warmUp = 5;
    for (int round = 0; round < rounds + warmUp; ++round) {
        // Alternate which goes first, so that neither always finds the server freshly woken.
        const bool oursFirst = round % 2 == 0;
        double a = -1, b = -1;
        if (oursFirst)
            a = TimeOurCheck(rig, socket);
        b = RunProcess(client);
        if (!oursFirst)
            a = TimeOurCheck(rig, socket);
        const double s = RunProcess(nothing);
        if (a < 0 || b < 0 || s < 0) {
            fprintf(stderr, "round %d failed (ours %.0f, C client %.0f): %s\n", round, a, b,
                    qPrintable(rig.boxes.Texts().join(u'|') + rig.status));
            return 1;
        }
        if (round >= warmUp) {
            ours.push_back(a);
            theirs.push_back(b);
            spawn.push_back(s);
        }
    }

    const double mOurs = Median(ours), mTheirs = Median(theirs), mSpawn = Median(spawn);
    const double floor = mTheirs - mSpawn;
    printf("rounds                               %d (interleaved, after %d to warm up)\n", rounds, warmUp);
    printf("Quenby, StartCheck to count line     median %8.0f us\n", mOurs);
    printf("C client, whole process              median %8.0f us\n", mTheirs);
    printf("starting an empty process            median %8.0f us\n", mSpawn);
    printf("C client less the process start      median %8.0f us   (the floor)\n", floor);
    printf("ratio to the floor                   %.3f   (goal: at most 1.05)\n", mOurs / floor);
    printf("ratio to the whole C client          %.3f\n", mOurs / mTheirs);
    return 0;
}

// How long the running program takes to answer "quenby --status": a real single-instance server in
// this process's event loop, its status board holding the most accounts it keeps (the longest
// answer), asked N times over the real socket from another thread as the asking side asks; then
// the whole `quenby --status` program, start to end, a few times (process start included).
// Run by hand: build/bench/bench_status [requests]
#include "app/SingleInstance.h"
#include "session/StatusBoard.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

void PrintMedian(const char *what, std::vector<double> &us)
{
    std::sort(us.begin(), us.end());
    const auto at = [&us](double share) { return us[std::size_t(share * double(us.size() - 1))]; };
    std::printf("%-34s median %8.1f us  p25 %8.1f  p75 %8.1f  max %8.1f  (%zu runs)\n", what, at(0.5), at(0.25),
                at(0.75), us.back(), us.size());
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int requests = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    QTemporaryDir folder;
    if (!folder.isValid())
        return 1;

    StatusBoard board;
    board.SetBoxesAccount(QStringLiteral("mail.example.org"), QStringLiteral("alice"));
    for (int i = 0; i < StatusBoard::kMostAccounts; ++i)
        board.Record({QStringLiteral("pop%1.example.net:995").arg(i), QStringLiteral("user%1").arg(i), QString()},
                     {i, 0, QString()}, QDateTime::currentDateTime());
    SingleInstance server(folder.path());
    if (server.Claim() != SingleInstance::Start::Alone || !server.Listening())
        return 1;
    server.SetStatusAnswer([&board] { return board.Answer(); });
    std::printf("answer of %d accounts: %lld bytes\n", int(board.Accounts().size()),
                static_cast<long long>(board.Answer().size()));

    int failures = 0;
    std::thread asker([&] {
        using Steady = std::chrono::steady_clock;
        const SingleInstance client(folder.path());
        std::vector<double> asked;
        for (int i = 0; i < requests; ++i) {
            const auto start = Steady::now();
            const std::optional<QByteArray> answer = client.AskStatus();
            asked.push_back(std::chrono::duration<double, std::micro>(Steady::now() - start).count());
            if (!answer || answer->isEmpty())
                ++failures;
        }
        PrintMedian("asked over the socket", asked);
        const QByteArray command = "XDG_RUNTIME_DIR='" + folder.path().toLocal8Bit() +
                                   "' " QUENBY_BINARY_DIR "/src/quenby --status --json >/dev/null";
        std::vector<double> program;
        for (int i = 0; i < 20; ++i) {
            const auto start = Steady::now();
            if (std::system(command.constData()) == -1)
                ++failures;
            program.push_back(std::chrono::duration<double, std::micro>(Steady::now() - start).count());
        }
        PrintMedian("quenby --status --json, whole run", program);
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    app.exec();
    asker.join();
    if (failures > 0)
        std::printf("%d requests got no answer\n", failures);
    return failures > 0 ? 1 : 0;
}

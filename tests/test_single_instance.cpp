// One Quenby per user: a second start is refused and brings the first one's window to the front;
// a socket left behind by a run that crashed is taken over, and two starts racing for it never
// both run (real child processes, many rounds); a folder too long for a socket's path still gives
// one instance; a guard that cannot be set up is said. The running one hangs up on every start at
// once, whatever the start says, and keeps no descriptor for it; a program it started does not
// keep its socket; its socket and Qt's local sockets reach each other (an earlier Quenby was built
// on them); a start gives up on a running one that takes no more connections. Every test uses a
// folder of its own, so tests run side by side and never meet a real running Quenby.
#include "app/SingleInstance.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

bool PathAddress(const QString &path, sockaddr_un &address)
{
    const QByteArray name = QFile::encodeName(path);
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    if (name.size() >= qsizetype(sizeof address.sun_path))
        return false;
    memcpy(address.sun_path, name.constData(), name.size());
    return true;
}

// What a crashed run leaves: a socket file that nobody listens on any more.
bool MakeStaleSocket(const QString &path)
{
    sockaddr_un address;
    if (!PathAddress(path, address))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd); // the file stays, as after a crash
    return bound && QFile::exists(path);
}

// Descriptors the test made by hand, closed however the test ends.
struct Descriptors {
    std::vector<int> fds;
    ~Descriptors()
    {
        for (const int fd : fds)
            ::close(fd);
    }
    int Keep(int fd)
    {
        if (fd >= 0)
            fds.push_back(fd);
        return fd;
    }
};

// A start made by hand, with nothing between it and the socket: the test decides what is said.
// Non-blocking, so that the test never waits on a connection itself.
int ConnectByHand(const QString &path)
{
    sockaddr_un address;
    if (!PathAddress(path, address))
        return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error; // why the connect failed, for the caller
        return -1;
    }
    return fd;
}

// Says far more than a start ever would, until the connection takes no more (the kernel bounds
// what may wait in it); returns how much that was.
qint64 Flood(int fd)
{
    const QByteArray chunk(64 * 1024, 'x');
    qint64 written = 0;
    for (int i = 0; i < 256; ++i) { // 16 MiB at most
        const ssize_t n = ::send(fd, chunk.constData(), size_t(chunk.size()), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += n;
    }
    return written;
}

// True when the other end has hung up already: at its end of the connection, or, when it left
// bytes unread, as a reset.
bool HungUp(int fd)
{
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 0) != 1)
        return false;
    char byte;
    const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno == ECONNRESET);
}

int OpenDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd"))
                   .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                   .size());
}

// Holds the lock as a running Quenby does, for a start that must find it taken.
int HoldLock(const SingleInstance &names)
{
    const int fd = ::open(QFile::encodeName(names.LockPath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0 && ::flock(fd, LOCK_EX) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool IsSocket(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISSOCK(st.st_mode);
}

const char kChildFlag[] = "--child";
constexpr int kWaitMs = 30000; // only bounds a child that hangs
constexpr int kRounds = 40;

// A folder whose path is too long for a local socket's (107 bytes at most).
QString LongFolder(const QTemporaryDir &dir)
{
    const QString folder = dir.filePath(QString(110, u'f'));
    QDir().mkpath(folder);
    return folder;
}

// A start of Quenby as far as the single instance goes. Once set up it says "ready" and waits for
// a line on its input, so that two of them claim at the same moment; then it says "alone" or
// "another" and, when alone, runs on (saying "front" for each later start) until it is killed.
int RunChild(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    SingleInstance instance(QString::fromLocal8Bit(argv[2]));
    QObject::connect(&instance, &SingleInstance::BringToFront, [] {
        std::fputs("front\n", stdout);
        std::fflush(stdout);
    });
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    char go[8];
    if (!std::fgets(go, sizeof go, stdin))
        return 2;
    const bool alone = instance.Claim() == SingleInstance::Start::Alone;
    if (!instance.Problem().isEmpty())
        std::fprintf(stderr, "%s\n", qPrintable(instance.Problem()));
    std::fputs(alone ? "alone\n" : "another\n", stdout);
    std::fflush(stdout);
    return alone ? app.exec() : 0;
}

// Waits for the child to have written `word` on a line of its own.
bool Said(QProcess &child, QByteArray &out, const QByteArray &word)
{
    QDeadlineTimer deadline(kWaitMs);
    while (!out.split('\n').contains(word)) {
        if (deadline.hasExpired() || (!child.waitForReadyRead(int(deadline.remainingTime())) &&
                                      child.state() != QProcess::Running && child.bytesAvailable() == 0))
            return false;
        out += child.readAllStandardOutput();
    }
    return true;
}

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT

private slots:
    void secondStartIsRefusedAndBringsTheFirstToFront_data()
    {
        QTest::addColumn<bool>("longFolder");
        QTest::newRow("socket in the folder") << false;
        QTest::newRow("folder too long for a socket's path") << true;
    }
    void secondStartIsRefusedAndBringsTheFirstToFront()
    {
        QFETCH(bool, longFolder);
        QTemporaryDir dir;
        const QString folder = longFolder ? LongFolder(dir) : dir.path();
        SingleInstance first(folder);
        QCOMPARE(first.AbstractName(), longFolder);
        QCOMPARE(first.Claim(), SingleInstance::Start::Alone);
        QVERIFY(first.Listening());
        QCOMPARE(first.Problem(), QString());
        if (!longFolder) {
            QCOMPARE(first.ServerName(), dir.filePath(QStringLiteral("Quenby.instance")));
            QCOMPARE(QFile::permissions(first.ServerName()) &
                         ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
                     QFile::Permissions());
        }

        QWidget window;
        window.hide(); // waiting in the tray
        connect(&first, &SingleInstance::BringToFront, &window, [&window] { BringWindowToFront(&window); });
        QSignalSpy asked(&first, &SingleInstance::BringToFront);

        SingleInstance second(folder);
        QCOMPARE(second.Claim(), SingleInstance::Start::AnotherRuns);
        QVERIFY(!second.Listening());
        QCOMPARE(second.Problem(), QString());
        QVERIFY(asked.wait());
        QCOMPARE(asked.count(), 1);
        QVERIFY(window.isVisible());

        // A third start, with the window minimized this time.
        window.showMinimized();
        SingleInstance third(folder);
        QCOMPARE(third.Claim(), SingleInstance::Start::AnotherRuns);
        QTRY_COMPARE(asked.count(), 2);
        QVERIFY(window.isVisible());
        QVERIFY(!window.isMinimized());
    }

    // A start with --options asks for the Options window instead; one that asks in words the
    // running one does not know, or says nothing and stays connected, is a plain start.
    void aLaterStartMayAskForTheOptionsWindow()
    {
        QTemporaryDir dir;
        SingleInstance running(dir.path());
        QCOMPARE(running.Claim(), SingleInstance::Start::Alone);
        QSignalSpy front(&running, &SingleInstance::BringToFront);
        QSignalSpy options(&running, &SingleInstance::ShowOptions);

        SingleInstance later(dir.path());
        QCOMPARE(later.Claim(SingleInstance::Request::Options), SingleInstance::Start::AnotherRuns);
        QVERIFY(options.wait());
        QCOMPARE(front.count(), 0);

        Descriptors hand;
        const int unknown = hand.Keep(ConnectByHand(running.ServerName()));
        QVERIFY(unknown >= 0);
        QCOMPARE(::write(unknown, "colours\n", 8), ssize_t(8));
        QVERIFY(front.wait());
        QVERIFY(HungUp(unknown));
        const int silent = hand.Keep(ConnectByHand(running.ServerName()));
        QVERIFY(silent >= 0);
        QTRY_COMPARE(front.count(), 2);
        QVERIFY(HungUp(silent));
        QCOMPARE(options.count(), 1);

        SingleInstance plain(dir.path());
        QCOMPARE(plain.Claim(), SingleInstance::Start::AnotherRuns);
        QTRY_COMPARE(front.count(), 3);
        QCOMPARE(options.count(), 1);
    }

    void socketOfACrashedRunIsTakenOver()
    {
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("Quenby.instance"));
        QVERIFY(MakeStaleSocket(name));

        SingleInstance restarted(dir.path());
        QCOMPARE(restarted.Claim(), SingleInstance::Start::Alone);
        QVERIFY(restarted.Listening());

        // The socket now answers: a further start is refused again.
        QSignalSpy asked(&restarted, &SingleInstance::BringToFront);
        SingleInstance later(dir.path());
        QCOMPARE(later.Claim(), SingleInstance::Start::AnotherRuns);
        QVERIFY(asked.wait());
    }

    // Runs (it holds the lock), but says that a later start cannot reach it.
    void aFileThatIsNoSocketIsLeftAlone()
    {
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("Quenby.instance"));
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not ours");
        file.close();

        SingleInstance instance(dir.path());
        QCOMPARE(instance.Claim(), SingleInstance::Start::Alone);
        QVERIFY(!instance.Listening());
        QVERIFY2(instance.Problem().startsWith(
                     QStringLiteral("Quenby runs, but starting it again cannot bring it to the front: it cannot "
                                    "listen on %1 (")
                         .arg(name)),
                 qPrintable(instance.Problem()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("not ours"));

    }

    void anEndedInstanceFreesTheName()
    {
        QTemporaryDir dir;
        {
            SingleInstance first(dir.path());
            QCOMPARE(first.Claim(), SingleInstance::Start::Alone);
        }
        SingleInstance next(dir.path());
        QCOMPARE(next.Claim(), SingleInstance::Start::Alone);
        QVERIFY(next.Listening());
    }

    // Two starts at the same moment, round after round; the one that runs is killed as a crash
    // kills it, so each round but the first begins with its socket left behind.
    void twoStartsNeverBothRun_data()
    {
        QTest::addColumn<bool>("longFolder");
        QTest::newRow("a crashed run's socket left behind") << false;
        QTest::newRow("folder too long for a socket's path") << true;
    }
    void twoStartsNeverBothRun()
    {
        QFETCH(bool, longFolder);
        QTemporaryDir dir;
        const QString folder = longFolder ? LongFolder(dir) : dir.path();
        const SingleInstance names(folder);
        if (!longFolder)
            QVERIFY(MakeStaleSocket(names.ServerName()));

        for (int round = 0; round < kRounds; ++round) {
            QProcess starts[2];
            QByteArray out[2];
            for (int i = 0; i < 2; ++i) {
                starts[i].setProcessChannelMode(QProcess::ForwardedErrorChannel);
                starts[i].start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kChildFlag), folder});
                QVERIFY(Said(starts[i], out[i], "ready"));
            }
            for (QProcess &start : starts)
                start.write("go\n");
            for (QProcess &start : starts)
                start.waitForBytesWritten(kWaitMs);
            int alone = -1;
            for (int i = 0; i < 2; ++i) {
                QVERIFY2(Said(starts[i], out[i], "alone") || out[i].split('\n').contains("another"),
                         qPrintable(QStringLiteral("round %1: %2").arg(round).arg(QString::fromLocal8Bit(out[i]))));
                if (out[i].split('\n').contains("alone")) {
                    QVERIFY2(alone < 0, qPrintable(QStringLiteral("round %1: both run").arg(round)));
                    alone = i;
                }
            }
            QVERIFY2(alone >= 0, qPrintable(QStringLiteral("round %1: none runs").arg(round)));
            QProcess &other = starts[1 - alone];
            QVERIFY(other.state() == QProcess::NotRunning || other.waitForFinished(kWaitMs));
            QCOMPARE(other.exitStatus(), QProcess::NormalExit);
            QCOMPARE(other.exitCode(), 0);
            // The start that ended had reached the one that runs.
            QVERIFY2(Said(starts[alone], out[alone], "front"), qPrintable(QStringLiteral("round %1").arg(round)));

            QCOMPARE(::kill(pid_t(starts[alone].processId()), SIGKILL), 0);
            QVERIFY(starts[alone].waitForFinished(kWaitMs));
            if (!longFolder)
                QVERIFY(IsSocket(names.ServerName()));
        }
    }

    // The socket is where the README says: $XDG_RUNTIME_DIR/Quenby.instance.
    void defaultNameIsInTheUsersRuntimeFolder()
    {
        QTemporaryDir runtime; // made for the user alone, as a session's runtime folder is
        QVERIFY(runtime.isValid());
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        const bool wasSet = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        SingleInstance instance;
        const QString name = instance.ServerName();
        const SingleInstance::Start start = instance.Claim();
        const bool socketThere = QFileInfo(runtime.filePath(QStringLiteral("Quenby.instance"))).exists();
        if (wasSet)
            qputenv("XDG_RUNTIME_DIR", saved);
        else
            qunsetenv("XDG_RUNTIME_DIR");
        QCOMPARE(name, runtime.path() + QStringLiteral("/Quenby.instance"));
        QCOMPARE(start, SingleInstance::Start::Alone);
        QVERIFY(socketThere);
    }

    // The lock file cannot be made: the run goes on, and says which folder and why.
    void aGuardThatCannotBeSetUpIsSaid()
    {
        QTemporaryDir dir;
        const QString missing = dir.filePath(QStringLiteral("no-such-folder"));
        SingleInstance instance(missing);
        QCOMPARE(instance.Claim(), SingleInstance::Start::Alone);
        QCOMPARE(instance.Problem(),
                 QStringLiteral("Quenby cannot make sure that it runs only once: the lock file %1/Quenby.lock cannot "
                                "be made in the folder %1 (%2). Started again, it would run beside this one.")
                     .arg(missing, QString::fromLocal8Bit(std::strerror(ENOENT))));

        SingleInstance noFolder{QString()};
        QCOMPARE(noFolder.Claim(), SingleInstance::Start::Alone);
        QVERIFY2(noFolder.Problem().contains(QStringLiteral("no private runtime folder")), qPrintable(noFolder.Problem()));
    }

    // The lock file cannot be made, but a running Quenby answers: this start ends, and says so.
    void aGuardThatCannotBeSetUpWhileAnotherRunsSaysThisStartEnds()
    {
        QTemporaryDir dir;
        SingleInstance running(dir.path());
        QCOMPARE(running.Claim(), SingleInstance::Start::Alone);
        int broughtToFront = 0;
        connect(&running, &SingleInstance::BringToFront, this, [&] { ++broughtToFront; });
        // A link in the lock file's place: the lock is opened without following links.
        const QString lock = dir.filePath(QStringLiteral("Quenby.lock"));
        QVERIFY(QFile::remove(lock));
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("elsewhere")), lock));

        SingleInstance second(dir.path());
        QCOMPARE(second.Claim(), SingleInstance::Start::AnotherRuns);
        QCOMPARE(second.Problem(),
                 QStringLiteral("Quenby cannot make sure that it runs only once: the lock file %1 cannot be made in the "
                                "folder %2 (%3). Another Quenby runs and is brought to the front; this start ends.")
                     .arg(lock, dir.path(), QString::fromLocal8Bit(std::strerror(ELOOP))));
        QTRY_COMPARE(broughtToFront, 1);
    }

    // A run that holds the lock but never answers (its socket could not be set up): a later start
    // waits a few seconds for it, then ends and says why.
    void aHolderThatNeverAnswersKeepsLaterStartsOut()
    {
        QTemporaryDir dir;
        const SingleInstance names(dir.path());
        const int fd = ::open(QFile::encodeName(names.LockPath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(fd >= 0);
        QCOMPARE(::flock(fd, LOCK_EX), 0);
        QVERIFY(MakeStaleSocket(names.ServerName()));

        SingleInstance later(dir.path());
        QCOMPARE(later.Claim(), SingleInstance::Start::AnotherRuns);
        QVERIFY(!later.Listening());
        QVERIFY(IsSocket(names.ServerName())); // not the later start's to take over
        QCOMPARE(later.Problem(), QStringLiteral("Another Quenby runs (it holds %1), but it does not answer on %2, "
                                                 "so it cannot be brought to the front. This start ends.")
                                      .arg(names.LockPath(), names.ServerName()));
        ::close(fd);
    }

    // The connection is the whole request, so the running one hangs up at once: a start that says
    // nothing, or a flood, neither keeps it waiting nor keeps the next start from being answered.
    void startsThatSayNothingOrTooMuchAreHungUpOn_data()
    {
        QTest::addColumn<bool>("flood");
        QTest::newRow("connects and says nothing") << false;
        QTest::newRow("says far too much") << true;
    }
    void startsThatSayNothingOrTooMuchAreHungUpOn()
    {
        QFETCH(bool, flood);
        QTemporaryDir dir;
        SingleInstance running(dir.path());
        QCOMPARE(running.Claim(), SingleInstance::Start::Alone);
        QSignalSpy asked(&running, &SingleInstance::BringToFront);

        Descriptors hand;
        const int start = hand.Keep(ConnectByHand(running.ServerName()));
        QVERIFY(start >= 0);
        if (flood)
            QVERIFY(Flood(start) > 0);
        QVERIFY(asked.wait());
        QVERIFY(HungUp(start)); // the start stays connected, but the running one is done with it

        SingleInstance later(dir.path());
        QCOMPARE(later.Claim(), SingleInstance::Start::AnotherRuns);
        QCOMPARE(later.Problem(), QString());
        QTRY_COMPARE(asked.count(), 2);
    }

    // Both ends of every start close their sockets: a Quenby that runs for months is asked often.
    void answeredStartsLeaveNoDescriptorOpen()
    {
        QTemporaryDir dir;
        SingleInstance running(dir.path());
        QCOMPARE(running.Claim(), SingleInstance::Start::Alone);
        QSignalSpy asked(&running, &SingleInstance::BringToFront);
        QCoreApplication::processEvents();
        const int before = OpenDescriptors();

        constexpr int kStarts = 20;
        for (int i = 0; i < kStarts; ++i) {
            SingleInstance start(dir.path());
            QCOMPARE(start.Claim(), SingleInstance::Start::AnotherRuns);
        }
        QTRY_COMPARE(asked.count(), kStarts);
        QCOMPARE(OpenDescriptors(), before);
    }

    // A program the running one starts (its sound process, say) gets neither the lock nor the
    // socket: once the run ends, the next start runs and listens while that program still runs.
    void anEndedInstanceFreesItsSocketFromTheProgramsItStarted_data()
    {
        QTest::addColumn<bool>("longFolder");
        QTest::newRow("socket in the folder") << false;
        QTest::newRow("folder too long for a socket's path") << true;
    }
    void anEndedInstanceFreesItsSocketFromTheProgramsItStarted()
    {
        QFETCH(bool, longFolder);
        QTemporaryDir dir;
        const QString folder = longFolder ? LongFolder(dir) : dir.path();
        QProcess program;
        QString name;
        {
            SingleInstance first(folder);
            QCOMPARE(first.Claim(), SingleInstance::Start::Alone);
            name = first.ServerName();
            program.start(QStringLiteral("sleep"), {QStringLiteral("60")});
            QVERIFY(program.waitForStarted(kWaitMs));
        }
        if (!longFolder)
            QVERIFY(!QFile::exists(name)); // only a crash leaves the socket behind

        SingleInstance next(folder);
        QCOMPARE(next.Claim(), SingleInstance::Start::Alone);
        QVERIFY(next.Listening());
        QCOMPARE(next.Problem(), QString());
        QCOMPARE(program.state(), QProcess::Running);
        program.kill();
        program.waitForFinished(kWaitMs);
    }

    // An earlier Quenby was built on Qt's local sockets, and one of them may still run when the
    // new one is started (or the other way round): each reaches the other, in the folder and by
    // abstract name alike.
    void qtLocalSocketsAndTheGuardReachEachOther_data()
    {
        QTest::addColumn<bool>("longFolder");
        QTest::addColumn<bool>("guardListens");
        QTest::newRow("a local socket reaches the guard in the folder") << false << true;
        QTest::newRow("a local socket reaches the guard by abstract name") << true << true;
        QTest::newRow("the guard reaches a local server in the folder") << false << false;
        QTest::newRow("the guard reaches a local server by abstract name") << true << false;
    }
    void qtLocalSocketsAndTheGuardReachEachOther()
    {
        QFETCH(bool, longFolder);
        QFETCH(bool, guardListens);
        QTemporaryDir dir;
        const QString folder = longFolder ? LongFolder(dir) : dir.path();
        if (guardListens) {
            SingleInstance running(folder);
            QCOMPARE(running.Claim(), SingleInstance::Start::Alone);
            QSignalSpy asked(&running, &SingleInstance::BringToFront);
            QLocalSocket start;
            if (longFolder)
                start.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
            start.connectToServer(running.ServerName());
            QVERIFY(start.waitForConnected(kWaitMs));
            QVERIFY(asked.wait());
        } else {
            const SingleInstance names(folder);
            Descriptors lock;
            QVERIFY(lock.Keep(HoldLock(names)) >= 0);
            QLocalServer earlier;
            if (longFolder)
                earlier.setSocketOptions(QLocalServer::AbstractNamespaceOption);
            QVERIFY2(earlier.listen(names.ServerName()), qPrintable(earlier.errorString()));
            QSignalSpy reached(&earlier, &QLocalServer::newConnection);
            SingleInstance later(folder);
            QCOMPARE(later.Claim(), SingleInstance::Start::AnotherRuns);
            QCOMPARE(later.Problem(), QString());
            QVERIFY(reached.count() > 0 || reached.wait());
        }
    }

    // A running one that takes no more connections (its queue of waiting starts is full): each
    // attempt of a later start is bounded, so the start gives up and says why, as when nothing
    // listens at all.
    void aHolderThatTakesNoConnectionsKeepsLaterStartsOut()
    {
        QTemporaryDir dir;
        const SingleInstance names(dir.path());
        Descriptors held;
        QVERIFY(held.Keep(HoldLock(names)) >= 0);
        sockaddr_un address;
        QVERIFY(PathAddress(names.ServerName(), address));
        const int stuck = held.Keep(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        QVERIFY(stuck >= 0);
        QCOMPARE(::bind(stuck, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        QCOMPARE(::listen(stuck, 0), 0);
        for (int waiting = 0; waiting < 64 && held.Keep(ConnectByHand(names.ServerName())) >= 0;)
            ++waiting;
        QCOMPARE(errno, EAGAIN); // the queue is full: one more start has to wait for room

        SingleInstance later(dir.path());
        QCOMPARE(later.Claim(), SingleInstance::Start::AnotherRuns);
        QCOMPARE(later.Problem(), QStringLiteral("Another Quenby runs (it holds %1), but it does not answer on %2, "
                                                 "so it cannot be brought to the front. This start ends.")
                                      .arg(names.LockPath(), names.ServerName()));
    }

    void runtimeFolderIsTheUsersOwn()
    {
        const QString folder = SingleInstance::RuntimeFolder();
        QVERIFY(!folder.isEmpty());
        const QFileInfo info(folder);
        QCOMPARE(info.ownerId(), ::getuid());
        QCOMPARE(info.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                       QFile::WriteOther | QFile::ExeOther),
                 QFile::Permissions());
        const SingleInstance instance;
        QCOMPARE(instance.LockPath(), folder + QStringLiteral("/Quenby.lock"));
    }
};

int main(int argc, char *argv[])
{
    if (argc == 3 && std::strcmp(argv[1], kChildFlag) == 0)
        return RunChild(argc, argv);
    QApplication app(argc, argv);
    TestSingleInstance test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_single_instance.moc"

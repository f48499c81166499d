// The single-start guard where it meets the system's limits and other users: a runtime folder
// of every length around a socket path's limit, and another user (made by the test, as root)
// who reaches for the guard's name in the abstract namespace, where no folder keeps anybody out.
#include "app/SingleInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A user id no account of this machine has: the kernel needs none to run a process as it.
constexpr uid_t kOtherUser = 54321;

// A folder below base whose path is exactly `length` bytes long, made.
QString FolderOfLength(const QString &base, qsizetype length)
{
    QString path = base;
    while (QFile::encodeName(path).size() < length) {
        const qsizetype left = length - QFile::encodeName(path).size() - 1; // the '/'
        path += u'/' + QString(std::min<qsizetype>(left, 50), u'd');
        if (QFile::encodeName(path).size() + 1 == length) // no room for a name of one byte and its '/'
            path.chop(1);
    }
    return QDir().mkpath(path) ? path : QString();
}

sockaddr_un AbstractAddress(const QString &name, socklen_t &size)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = QFile::encodeName(name);
    std::memcpy(address.sun_path + 1, bytes.constData(), std::size_t(bytes.size()));
    size = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + std::size_t(bytes.size()));
    return address;
}

// Runs `work` in a child process as kOtherUser; the child's exit status comes back (-1: no child).
template <typename Work> int AsOtherUser(Work work, int *readyPipe = nullptr)
{
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        if (::setresgid(kOtherUser, kOtherUser, kOtherUser) != 0 || ::setresuid(kOtherUser, kOtherUser, kOtherUser) != 0)
            ::_exit(90);
        ::_exit(work(readyPipe));
    }
    int status = 0;
    if (readyPipe)
        return int(child); // the caller waits for it
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

class TestSingleInstancePeers : public QObject {
    Q_OBJECT

    QTemporaryDir base_;

private slots:
    void initTestCase() { QVERIFY(base_.isValid()); }

    // The socket's path is the folder and "/Quenby.instance": up to 107 bytes it is a path (with
    // its closing zero byte it fills the 108 of a socket's address), from 108 an abstract name.
    // Either way the guard listens, and a second start in the same folder reaches the first.
    void everyFolderLengthAroundTheLimit_data()
    {
        QTest::addColumn<int>("pathLength");
        for (int length : {105, 106, 107, 108, 109})
            QTest::addRow("socket path of %d bytes", length) << length;
    }
    void everyFolderLengthAroundTheLimit()
    {
        QFETCH(int, pathLength);
        const qsizetype suffix = QByteArrayLiteral("/Quenby.instance").size();
        const QString folder = FolderOfLength(base_.filePath(QString::number(pathLength)), pathLength - suffix);
        QVERIFY(!folder.isEmpty());
        QCOMPARE(QFile::encodeName(folder).size() + suffix, qsizetype(pathLength));

        SingleInstance first(folder);
        QSignalSpy front(&first, &SingleInstance::BringToFront);
        QCOMPARE(first.Claim(), SingleInstance::Start::Alone);
        QVERIFY2(first.Listening(), qPrintable(first.Problem()));
        QCOMPARE(first.AbstractName(), pathLength >= 108);
        if (!first.AbstractName())
            QCOMPARE(first.ServerName(), folder + QStringLiteral("/Quenby.instance"));

        SingleInstance second(folder);
        QCOMPARE(second.Claim(), SingleInstance::Start::AnotherRuns);
        QVERIFY2(second.Problem().isEmpty(), qPrintable(second.Problem()));
        QVERIFY(front.wait(5000));
    }

    // Another user can reach an abstract name: the running Quenby takes no word from it.
    void anotherUsersStartBringsNothingToTheFront()
    {
        if (::geteuid() != 0)
            QSKIP("needs root, to run a process as another user");
        const QString folder = FolderOfLength(base_.filePath(QStringLiteral("peer")), 120);
        SingleInstance running(folder);
        QCOMPARE(running.Claim(), SingleInstance::Start::Alone);
        QVERIFY(running.Listening() && running.AbstractName());
        QSignalSpy front(&running, &SingleInstance::BringToFront);

        const QString name = running.ServerName();
        const int status = AsOtherUser([&name](int *) {
            socklen_t size = 0;
            const sockaddr_un address = AbstractAddress(name, size);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            return fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr *>(&address), size) == 0 ? 0 : 1;
        });
        QCOMPARE(status, 0); // it did reach the socket
        QVERIFY(!front.wait(500));

        // The same user's start, for contrast, does.
        SingleInstance later(folder);
        QCOMPARE(later.Claim(), SingleInstance::Start::AnotherRuns);
        QVERIFY(front.wait(5000));
    }

    // While the lock is held, a listener of another user on the guard's name is not taken for the
    // running Quenby: the start says that the one holding the lock does not answer.
    void anotherUsersListenerIsNotTakenForQuenby()
    {
        if (::geteuid() != 0)
            QSKIP("needs root, to run a process as another user");
        const QString folder = FolderOfLength(base_.filePath(QStringLiteral("impostor")), 120);
        SingleInstance probe(folder);
        const QString name = probe.ServerName();
        QVERIFY(probe.AbstractName());

        int ready[2];
        QVERIFY(::pipe(ready) == 0);
        const pid_t impostor = pid_t(AsOtherUser(
            [&name](int *pipe) {
                socklen_t size = 0;
                const sockaddr_un address = AbstractAddress(name, size);
                const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr *>(&address), size) != 0 || ::listen(fd, 8) != 0)
                    return 1;
                (void)!::write(pipe[1], "r", 1);
                for (;;) {
                    const int c = ::accept(fd, nullptr, nullptr);
                    if (c >= 0)
                        ::close(c);
                }
            },
            ready));
        QVERIFY(impostor > 0);
        char byte = 0;
        QCOMPARE(::read(ready[0], &byte, 1), ssize_t(1));
        ::close(ready[0]);
        ::close(ready[1]);

        // The lock, held as a running Quenby holds it.
        const int lock = ::open(QFile::encodeName(probe.LockPath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(lock >= 0 && ::flock(lock, LOCK_EX | LOCK_NB) == 0);
        const pid_t holder = ::fork();
        if (holder == 0) { // keeps the lock for itself: the test's own descriptor is closed below
            ::pause();
            ::_exit(0);
        }
        ::close(lock);

        SingleInstance start(folder);
        const SingleInstance::Start result = start.Claim();
        ::kill(holder, SIGKILL);
        ::kill(impostor, SIGKILL);
        ::waitpid(holder, nullptr, 0);
        ::waitpid(impostor, nullptr, 0);
        QCOMPARE(result, SingleInstance::Start::AnotherRuns);
        QVERIFY2(start.Problem().contains(QStringLiteral("does not answer")), qPrintable(start.Problem()));
    }
};

QTEST_GUILESS_MAIN(TestSingleInstancePeers)
#include "test_single_instance_peers.moc"

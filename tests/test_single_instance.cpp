// One Quenby per user: a second start is refused and brings the first one's window to the front;
// a socket left behind by a run that crashed is taken over, and two starts racing for it never
// both run (real child processes, many rounds); a folder too long for a socket's path still gives
// one instance; a guard that cannot be set up is said. Every test uses a folder of its own, so
// tests run side by side and never meet a real running Quenby.
#include "ui/SingleInstance.h"

#include <QApplication>
#include <QDir>
#include <QFile>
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
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// What a crashed run leaves: a socket file that nobody listens on any more.
bool MakeStaleSocket(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (name.size() >= qsizetype(sizeof address.sun_path))
        return false;
    memcpy(address.sun_path, name.constData(), name.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd); // the file stays, as after a crash
    return bound && QFile::exists(path);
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

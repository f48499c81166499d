// The built program switches core dumps off for itself: started as a child process (offscreen,
// with folders of the test's own), its core size limit reads 0 in /proc/PID/limits, and it is not
// dumpable, which /proc shows by giving the process's files (/proc/PID/status) to root. QUENBY_ALLOW_CORE_DUMPS=1
// keeps both as they were. Run as root, the test starts the program as user nobody, so that the
// owner of /proc/PID tells dumpable from not dumpable.
#include "app/CoreDumps.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kWaitMs = 30000; // only bounds a run that hangs
constexpr uid_t kNobody = 65534;

struct CoreLimit {
    QString soft;
    QString hard;
};

// The "Max core file size" line of /proc/PID/limits.
CoreLimit CoreLimitOf(qint64 pid)
{
    QFile limits(QStringLiteral("/proc/%1/limits").arg(pid));
    if (!limits.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray &line : limits.readAll().split('\n')) {
        if (!line.startsWith("Max core file size"))
            continue;
        const QList<QByteArray> fields = line.mid(18).simplified().split(' ');
        if (fields.size() >= 2)
            return {QString::fromLatin1(fields[0]), QString::fromLatin1(fields[1])};
    }
    return {};
}

// True once the process catches SIGTERM: the program is up, with its unload on the session's end.
bool CatchesSigterm(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1;
    return false;
}

QString LimitText(rlim_t limit)
{
    return limit == RLIM_INFINITY ? QStringLiteral("unlimited") : QString::number(limit);
}

} // namespace

class TestCoreDumps : public QObject {
    Q_OBJECT

private slots:
    void startedProgramIsNotDumpable_data()
    {
        QTest::addColumn<QByteArray>("allow"); // QUENBY_ALLOW_CORE_DUMPS, or empty for unset
        QTest::addColumn<bool>("switchedOff");
        QTest::newRow("as started from the desktop") << QByteArray() << true;
        QTest::newRow("QUENBY_ALLOW_CORE_DUMPS=1") << QByteArray("1") << false;
        QTest::newRow("QUENBY_ALLOW_CORE_DUMPS=0") << QByteArray("0") << true;
        QTest::newRow("QUENBY_ALLOW_CORE_DUMPS=yes") << QByteArray("yes") << true;
    }
    void startedProgramIsNotDumpable()
    {
        QFETCH(QByteArray, allow);
        QFETCH(bool, switchedOff);
        const bool asRoot = ::geteuid() == 0;
        const uid_t user = asRoot ? kNobody : ::geteuid();

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString home = dir.filePath(QStringLiteral("home"));
        const QString runtime = dir.filePath(QStringLiteral("runtime"));
        for (const QString &folder : {home, runtime}) {
            QVERIFY(QDir().mkpath(folder));
            QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
            if (asRoot)
                QCOMPARE(::chown(QFile::encodeName(folder).constData(), kNobody, kNobody), 0);
        }
        if (asRoot)
            QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);

        // The limit the program starts with: as high as it may go, so that a 0 is its own doing.
        rlimit inherited{};
        QCOMPARE(::getrlimit(RLIMIT_CORE, &inherited), 0);
        inherited.rlim_cur = inherited.rlim_max;

        QProcess quenby;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.remove(QString::fromLatin1(AllowCoreDumpsVariable));
        // AddressSanitizer switches core dumps off by itself unless told not to.
        const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   (asan.isEmpty() ? QString() : asan + u':') + QStringLiteral("disable_coredump=0"));
        if (!allow.isEmpty())
            env.insert(QString::fromLatin1(AllowCoreDumpsVariable), QString::fromLatin1(allow));
        quenby.setProcessEnvironment(env);
        quenby.setProcessChannelMode(QProcess::ForwardedChannels);
        quenby.setChildProcessModifier([asRoot, inherited] {
            ::setrlimit(RLIMIT_CORE, &inherited);
            if (asRoot && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
                ::_exit(97);
        });
        quenby.start(QStringLiteral(QUENBY_BINARY_DIR "/src/quenby"), QStringList{});
        QVERIFY2(quenby.waitForStarted(kWaitMs), qPrintable(quenby.errorString()));

        QDeadlineTimer deadline(kWaitMs);
        while (!CatchesSigterm(quenby.processId()) && quenby.state() == QProcess::Running && !deadline.hasExpired())
            QTest::qWait(20);
        QVERIFY2(CatchesSigterm(quenby.processId()), "the program did not come up");

        const CoreLimit limit = CoreLimitOf(quenby.processId());
        struct stat proc {};
        QCOMPARE(::stat(QFile::encodeName(QStringLiteral("/proc/%1/status").arg(quenby.processId())).constData(), &proc), 0);
        if (switchedOff) {
            QCOMPARE(limit.soft, QStringLiteral("0"));
            QCOMPARE(limit.hard, QStringLiteral("0"));
            QCOMPARE(proc.st_uid, uid_t(0)); // not dumpable: its files in /proc belong to root
        } else {
            QCOMPARE(limit.soft, LimitText(inherited.rlim_cur));
            QCOMPARE(limit.hard, LimitText(inherited.rlim_max));
            QCOMPARE(proc.st_uid, user);
        }

        quenby.terminate(); // the session ending: the program saves and ends
        QVERIFY(quenby.waitForFinished(kWaitMs));
        QCOMPARE(quenby.exitStatus(), QProcess::NormalExit);
        QCOMPARE(quenby.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestCoreDumps)
#include "test_core_dumps.moc"

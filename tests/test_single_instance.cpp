// One Quenby per user: a second start is refused and brings the first one's window to the front;
// a socket left behind by a run that crashed is taken over. Every test uses a socket of its own in
// a temporary folder, so tests run side by side and never meet a real running Quenby.
#include "ui/SingleInstance.h"

#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <sys/socket.h>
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

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT

private slots:
    void secondStartIsRefusedAndBringsTheFirstToFront()
    {
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("Quenby.instance"));
        SingleInstance first(name);
        QCOMPARE(first.Claim(), SingleInstance::Start::Alone);
        QVERIFY(first.Listening());
        QCOMPARE(QFile::permissions(name) & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
                 QFile::Permissions());

        QWidget window;
        window.hide(); // waiting in the tray
        connect(&first, &SingleInstance::BringToFront, &window, [&window] { BringWindowToFront(&window); });
        QSignalSpy asked(&first, &SingleInstance::BringToFront);

        SingleInstance second(name);
        QCOMPARE(second.Claim(), SingleInstance::Start::AnotherRuns);
        QVERIFY(!second.Listening());
        QVERIFY(asked.wait());
        QCOMPARE(asked.count(), 1);
        QVERIFY(window.isVisible());

        // A third start, with the window minimized this time.
        window.showMinimized();
        SingleInstance third(name);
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

        SingleInstance restarted(name);
        QCOMPARE(restarted.Claim(), SingleInstance::Start::Alone);
        QVERIFY(restarted.Listening());

        // The socket now answers: a further start is refused again.
        QSignalSpy asked(&restarted, &SingleInstance::BringToFront);
        SingleInstance later(name);
        QCOMPARE(later.Claim(), SingleInstance::Start::AnotherRuns);
        QVERIFY(asked.wait());
    }

    void aFileThatIsNoSocketIsLeftAlone()
    {
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("Quenby.instance"));
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not ours");
        file.close();

        SingleInstance instance(name);
        QCOMPARE(instance.Claim(), SingleInstance::Start::Alone); // runs, unguarded
        QVERIFY(!instance.Listening());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("not ours"));
    }

    void anEndedInstanceFreesTheName()
    {
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("Quenby.instance"));
        {
            SingleInstance first(name);
            QCOMPARE(first.Claim(), SingleInstance::Start::Alone);
        }
        SingleInstance next(name);
        QCOMPARE(next.Claim(), SingleInstance::Start::Alone);
        QVERIFY(next.Listening());
    }

    // The socket is where the README says: $XDG_RUNTIME_DIR/Quenby.instance.
    void defaultNameIsInTheUsersRuntimeFolder()
    {
        QTemporaryDir runtime; // made for the user alone, as a session's runtime folder is
        QVERIFY(runtime.isValid());
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        const bool wasSet = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        const QString name = SingleInstance::DefaultServerName();
        SingleInstance instance;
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
};

QTEST_MAIN(TestSingleInstance)
#include "test_single_instance.moc"

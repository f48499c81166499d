// The window on Wayland without a tray, on a real compositor: weston, headless, started by the
// test with a plain background and its screenshooter. This program runs itself again as a child
// on that compositor, where the window is built with the real tray icon (no tray there) and looked
// at in screenshots: Start Minimized and Hide minimize it as on X11 without a tray (it is not on
// the screen, and not hidden), an ordinary start shows it, and nothing warns at start.
#include "platform/QtWinsock.h"
#include "support/FakeFileDialog.h"
#include "support/FakePlayer.h"
#include "support/FixedClock.h"
#include "support/RecordingMessageBoxes.h"
#include "ui/QuenbyMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

namespace {

const char *const ChildRun = "QUENBY_WAYLAND_CHILD";
constexpr int kWaitMs = 20000; // only bounds a run that hangs
const QRgb Background = qRgb(0x20, 0x40, 0x60);

} // namespace

// On the compositor: the window and what the screen shows of it.
class OnWeston : public QObject {
    Q_OBJECT

    struct Window {
        QtWinsock socket;
        RecordingMessageBoxes boxes;
        FixedClock clock;
        FakePlayer player;
        FakeFileDialog dialog;
        QuenbyMain window{{&socket, &boxes, &clock, nullptr, &player, &dialog}}; // the window's own tray icon
    };
    std::unique_ptr<Window> t;

    // How many pixels of the whole screen are not the background: the window's.
    static int WindowPixels()
    {
        QTemporaryDir dir;
        QProcess shooter;
        shooter.setWorkingDirectory(dir.path());
        shooter.start(QStringLiteral("weston-screenshooter"), {});
        if (!shooter.waitForFinished(kWaitMs) || shooter.exitCode() != 0)
            return -1;
        const QStringList shots = QDir(dir.path()).entryList({QStringLiteral("*.png")});
        const QImage screen = shots.isEmpty() ? QImage() : QImage(dir.filePath(shots.first()));
        if (screen.isNull())
            return -1;
        int count = 0;
        for (int y = 0; y < screen.height(); ++y)
            for (int x = 0; x < screen.width(); ++x)
                count += (screen.pixel(x, y) & 0xffffff) != (Background & 0xffffff);
        return count;
    }
    // The window (377 x 338 pixels and its decoration) on the screen, or nothing of it.
    static bool OnScreen() { return WindowPixels() > 377 * 338 / 2; }
    static bool OffScreen() { return WindowPixels() == 0; }

private slots:
    void init()
    {
        QTRY_VERIFY_WITH_TIMEOUT(OffScreen(), kWaitMs); // the window of the test before is gone
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        t = std::make_unique<Window>();
    }
    void cleanup() { t.reset(); }

    void ordinaryStartShows()
    {
        t->window.Start();
        QVERIFY(QTest::qWaitForWindowExposed(&t->window));
        QTRY_VERIFY_WITH_TIMEOUT(OnScreen(), kWaitMs);
    }

    void startMinimized()
    {
        t->window.chk_stmin->setChecked(true);
        t->window.Start();
        QVERIFY(QTest::qWaitForWindowExposed(&t->window));
        QTest::qWait(1000); // time for a window that was not minimized to show
        QVERIFY(OffScreen());
        QVERIFY(t->window.isVisible()); // minimized, in the task bar: not hidden
    }

    void hideMinimizes()
    {
        t->window.Start();
        QVERIFY(QTest::qWaitForWindowExposed(&t->window));
        QTRY_VERIFY_WITH_TIMEOUT(OnScreen(), kWaitMs);
        QTest::mouseClick(t->window.butn_hide, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(OffScreen(), kWaitMs);
        QVERIFY(t->window.isVisible());
    }
};

// Here: the compositor, and the child run on it.
class TestWayland : public QObject {
    Q_OBJECT

    QTemporaryDir runtime;
    QProcess weston;
    const QString socketName = QStringLiteral("quenby-test");

private slots:
    void initTestCase()
    {
        QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile config(runtime.filePath(QStringLiteral("weston.ini")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write("[core]\nidle-time=0\n"
                     "[shell]\nbackground-color=0xff204060\npanel-position=none\nlocking=false\n"
                     "animation=none\nstartup-animation=none\n"
                     "[input-method]\npath=\n");
        config.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        weston.setProcessEnvironment(env);
        weston.setProcessChannelMode(QProcess::MergedChannels);
        weston.start(QStringLiteral("weston"),
                     {QStringLiteral("--backend=headless-backend.so"), QStringLiteral("--use-pixman"),
                      QStringLiteral("--width=1280"), QStringLiteral("--height=800"), QStringLiteral("--debug"),
                      QStringLiteral("--socket=") + socketName, QStringLiteral("--config=") + config.fileName()});
        QVERIFY2(weston.waitForStarted(), "weston (package weston) is needed");
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(runtime.filePath(socketName)), kWaitMs);
    }
    void cleanupTestCase()
    {
        weston.terminate();
        if (!weston.waitForFinished(5000))
            weston.kill();
        weston.waitForFinished();
    }

    void withoutTray()
    {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(ChildRun), QStringLiteral("1"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), socketName);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")); // no StatusNotifier tray either
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(100000));
        const QByteArray output = child.readAll();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 (output + weston.readAll()).constData());
        QVERIFY2(output.contains("Totals: 5 passed, 0 failed"), output.constData());
    }
};

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(ChildRun)) {
        OnWeston test;
        return QTest::qExec(&test, argc, argv);
    }
    TestWayland test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_wayland.moc"

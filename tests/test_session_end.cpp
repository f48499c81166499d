// Saving at logout: a real child process (this program, started again with --child) holds a window
// whose unload writes a line to a file, and is ended the ways a desktop session ends a program.
// The unload must have run exactly once, and the child must have ended on its own (exit code 0),
// not been killed by the signal.
#include "ui/SessionEnd.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

const char kChildFlag[] = "--child";
constexpr int kWaitMs = 30000; // only bounds a child that hangs; nothing waits for it to pass

// The main window's stand-in: its unload is one line in the file.
class UnloadingWindow final : public QWidget {
public:
    explicit UnloadingWindow(QString path) : path_(std::move(path)) {}

protected:
    void closeEvent(QCloseEvent *event) override
    {
        QFile file(path_);
        if (file.open(QIODevice::Append))
            file.write("unload\n");
        event->accept();
    }

private:
    QString path_;
};

// The child: mode "shown" or "hidden" waits for a signal from outside; "closed-first" is closed by
// the user before the signal comes; "quit" quits without closing the window; "two-signals" gets
// SIGTERM and SIGHUP at once; "user-close" is closed by the user and quits as the last window.
int RunChild(int argc, char *argv[])
{
    // Started as from a desktop: the signals have their default actions, whatever the test runner's are.
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGHUP, SIG_DFL);
    QApplication app(argc, argv);
    const QString mode = QString::fromLocal8Bit(argv[2]);
    UnloadingWindow window(QString::fromLocal8Bit(argv[3]));
    QApplication::setQuitOnLastWindowClosed(mode == QLatin1String("user-close"));
    window.show();
    if (mode != QLatin1String("shown"))
        window.hide();
    SessionEnd sessionEnd(&window);
    if (!sessionEnd.CatchesSignals())
        return 3;

    QTimer::singleShot(0, [&] {
        if (mode == QLatin1String("closed-first"))
            window.close();
        std::fputs("ready\n", stdout);
        std::fflush(stdout);
        if (mode == QLatin1String("quit")) {
            QCoreApplication::quit();
        } else if (mode == QLatin1String("two-signals")) {
            std::raise(SIGTERM);
            std::raise(SIGHUP);
        } else if (mode == QLatin1String("user-close")) {
            window.show();
            window.close();
        }
    });
    return app.exec();
}

} // namespace

class TestSessionEnd : public QObject {
    Q_OBJECT

private slots:
    void unloadRunsOnce_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("signal"); // sent from outside once the child is ready; 0 for none
        QTest::newRow("SIGTERM, window shown") << "shown" << SIGTERM;
        QTest::newRow("SIGTERM, window in the tray") << "hidden" << SIGTERM;
        QTest::newRow("SIGHUP, window shown") << "shown" << SIGHUP;
        QTest::newRow("SIGHUP, window in the tray") << "hidden" << SIGHUP;
        QTest::newRow("SIGTERM after the user closed the window") << "closed-first" << SIGTERM;
        QTest::newRow("two signals at once") << "two-signals" << 0;
        QTest::newRow("quit without closing") << "quit" << 0;
        QTest::newRow("user closes the last window") << "user-close" << 0;
    }
    void unloadRunsOnce()
    {
        QFETCH(QString, mode);
        QFETCH(int, signal);
        QTemporaryDir dir;
        const QString unloadFile = dir.filePath(QStringLiteral("unloads"));

        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kChildFlag), mode, unloadFile});
        QVERIFY2(child.waitForStarted(kWaitMs), qPrintable(child.errorString()));
        QByteArray out;
        while (!out.contains("ready\n") && child.waitForReadyRead(kWaitMs))
            out += child.readAllStandardOutput();
        QVERIFY2(out.contains("ready\n"), out.constData());

        if (signal != 0)
            QCOMPARE(::kill(pid_t(child.processId()), signal), 0);
        if (!child.waitForFinished(kWaitMs)) {
            child.kill();
            QFAIL("the child did not end");
        }
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);

        QFile file(unloadFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("unload\n"));
    }

    // Only one may catch the signals; a second one still watches quitting.
    void secondSessionEndLeavesTheSignalsAlone()
    {
        QWidget window;
        SessionEnd first(&window);
        QVERIFY(first.CatchesSignals());
        {
            QWidget other;
            SessionEnd second(&other);
            QVERIFY(!second.CatchesSignals());
        }
        QVERIFY(first.CatchesSignals());
    }
};

int main(int argc, char *argv[])
{
    if (argc == 4 && std::strcmp(argv[1], kChildFlag) == 0)
        return RunChild(argc, argv);
    QApplication app(argc, argv);
    TestSessionEnd test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_session_end.moc"

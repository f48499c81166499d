// Saving at logout: a real child process (this program, started again with --child) holds a window
// whose unload writes "unload" to a file and whose save writes "save", and is ended the ways a
// desktop session ends a program. The unload must have run exactly once, and the child must have
// ended on its own (exit code 0), not been killed by the signal. The session manager's request to
// save saves and leaves the child running.
#include "app/DesktopSessionEnd.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QProcess>
#include <QSessionManager>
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

void Note(const QString &path, const char *line)
{
    QFile file(path);
    if (file.open(QIODevice::Append))
        file.write(line);
}

// The child: mode "shown" or "hidden" waits for a signal from outside; "closed-first" is closed by
// the user before the signal comes; "quit" quits without closing the window; "two-signals" gets
// SIGTERM and SIGHUP at once; "user-close" is closed by the user and quits as the last window;
// "commit-data" gets the session manager's request to save, runs on for a moment with its window
// still shown, and then waits for a signal.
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
    if (mode != QLatin1String("shown") && mode != QLatin1String("commit-data"))
        window.hide();
    const QString file = QString::fromLocal8Bit(argv[3]);
    DesktopSessionEnd sessionEnd(&window, [file] { Note(file, "save\n"); });
    if (!sessionEnd.CatchesSignals())
        return 3;

    auto ready = [] {
        std::fputs("ready\n", stdout);
        std::fflush(stdout);
    };
    QTimer::singleShot(0, [&] {
        if (mode == QLatin1String("commit-data")) {
            // As the platform delivers it: the application's own session manager in the signal.
            auto *manager = qGuiApp->findChild<QSessionManager *>();
            if (!manager)
                QCoreApplication::exit(4);
            else
                emit qGuiApp->commitDataRequest(*manager);
            // Only a program that runs on gets here, with its window as it was.
            QTimer::singleShot(200, [&] {
                if (window.isVisible())
                    ready();
            });
            return;
        }
        if (mode == QLatin1String("closed-first"))
            window.close();
        ready();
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
        QTest::addColumn<QByteArray>("written");
        const QByteArray once("unload\n");
        QTest::newRow("SIGTERM, window shown") << "shown" << SIGTERM << once;
        QTest::newRow("SIGTERM, window in the tray") << "hidden" << SIGTERM << once;
        QTest::newRow("SIGHUP, window shown") << "shown" << SIGHUP << once;
        QTest::newRow("SIGHUP, window in the tray") << "hidden" << SIGHUP << once;
        QTest::newRow("SIGTERM after the user closed the window") << "closed-first" << SIGTERM << once;
        QTest::newRow("two signals at once") << "two-signals" << 0 << once;
        QTest::newRow("quit without closing") << "quit" << 0 << once;
        QTest::newRow("user closes the last window") << "user-close" << 0 << once;
        QTest::newRow("request to save, then SIGTERM") << "commit-data" << SIGTERM << QByteArray("save\nunload\n");
    }
    void unloadRunsOnce()
    {
        QFETCH(QString, mode);
        QFETCH(int, signal);
        QFETCH(QByteArray, written);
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
        if (mode == QLatin1String("commit-data")) {
            // Saved, and still running with its window.
            QFile saved(unloadFile);
            QVERIFY(saved.open(QIODevice::ReadOnly));
            QCOMPARE(saved.readAll(), QByteArray("save\n"));
            QCOMPARE(child.state(), QProcess::Running);
        }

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
        QCOMPARE(file.readAll(), written);
    }

    // Only one may catch the signals; a second one still watches quitting.
    void secondSessionEndLeavesTheSignalsAlone()
    {
        QWidget window;
        DesktopSessionEnd first(&window);
        QVERIFY(first.CatchesSignals());
        {
            QWidget other;
            DesktopSessionEnd second(&other);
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

#include "test_desktop_session_end.moc"

// Where the windows open under a real X11 window manager (openbox, started by this test on the
// private display), on the 1280 x 800 screen at QT_SCALE_FACTOR=1.5, where the main window does
// not fit at its layout's place and frmAboutMore does: the window manager's frame is only there
// once it has mapped a window, and then the whole window, frame included, lies in the screen's
// area, moved no more than needed. The main window comes after a real box shown while it loads.
#include "support/WindowFixture.h"
#include "ui/AboutWindows.h"

#include <QApplication>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

namespace {

constexpr int kWaitMs = 20000; // only bounds a run that hangs

// Whether a window manager has said on the root window that it runs.
bool WindowManagerRuns()
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
    return xprop.waitForFinished(kWaitMs) && xprop.readAllStandardOutput().contains("window id");
}

QString Describe(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

class DisplayPlacement : public QObject {
    Q_OBJECT

    QProcess windowManager_;
    QTemporaryDir windowManagerHome_; // its configuration, cache and state go here, not to ~

    static QRect Available() { return QGuiApplication::primaryScreen()->availableGeometry(); }

    // The window is framed by the window manager, and frame and all lie in the available area.
    static void CheckFramedInside(QWidget &w)
    {
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTRY_VERIFY_WITH_TIMEOUT(!w.windowHandle()->frameMargins().isNull(), kWaitMs);
        QTRY_VERIFY2_WITH_TIMEOUT(Available().contains(w.frameGeometry()),
                                  qPrintable(w.objectName() + QStringLiteral(": frame ") + Describe(w.frameGeometry()) +
                                             QStringLiteral(" outside ") + Describe(Available())),
                                  kWaitMs);
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        QVERIFY2(!openbox.isEmpty(), "openbox is missing (scripts/install-deps.sh test installs it)");
        QVERIFY(windowManagerHome_.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
            env.insert(QLatin1String(name), windowManagerHome_.path());
        windowManager_.setProcessEnvironment(env);
        windowManager_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        windowManager_.start(openbox, {QStringLiteral("--sm-disable")});
        QVERIFY(windowManager_.waitForStarted(kWaitMs));
        QTRY_VERIFY_WITH_TIMEOUT(WindowManagerRuns(), kWaitMs);
    }
    void cleanupTestCase()
    {
        windowManager_.terminate();
        windowManager_.waitForFinished(kWaitMs);
    }

    void screen()
    {
        QCOMPARE(qApp->devicePixelRatio(), 1.5);
        QCOMPARE(QGuiApplication::primaryScreen()->geometry().size() * qApp->devicePixelRatio(), QSize(1280, 800));
    }

    // A saved account without a password: its box comes while the window loads, before the window.
    void mainWindowAfterABox()
    {
        WindowFixture t({.program = true, .saved = {QStringLiteral("Server=127.0.0.1:1"), QStringLiteral("User=alice")}});
        int shown = 0;
        t.boxes.whileOpen = [&] {
            QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Quenby"), t.boxes.boxes.last().text, QMessageBox::Ok);
            QTimer::singleShot(200, &box, [&box, &shown] {
                shown += box.isVisible();
                box.accept();
            });
            box.exec();
        };
        t.window.Start();
        QCOMPARE(shown, 1);
        CheckFramedInside(t.window);
        // Moved no more than needed: against the foot, give or take the scale's rounding.
        QVERIFY2(t.window.frameGeometry().bottom() >= Available().bottom() - 1, qPrintable(Describe(t.window.frameGeometry())));
    }

    // frmAboutMore fits, frame and all: it stays at its layout's place (1530, 3855 twips).
    void aboutMoreWindow()
    {
        WindowFixture t;
        frmAboutMore more(&t.window);
        more.Form_Load();
        more.show();
        CheckFramedInside(more);
        QCOMPARE(more.geometry().topLeft(), QPoint(102, 257));
    }
};

int main(int argc, char *argv[])
{
    qputenv("QT_SCALE_FACTOR", "1.5");
    QApplication app(argc, argv);
    DisplayPlacement test;
    return QTest::qExec(&test, argc, argv);
}

#include "display_placement.moc"

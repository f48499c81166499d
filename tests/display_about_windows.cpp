// The About windows under real window managers (openbox, xfwm4) on the test's X display: after
// OK in frmAboutMore, frmAbout is back in front of the main window and has the keyboard, so that
// a key press reaches its Ok. Which window comes forward and takes the keyboard is the window
// manager's to decide, so only a real one shows it.
#include "app/Program.h"
#include "support/WindowFixture.h"
#include "ui/AboutWindows.h"

#include <QApplication>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

constexpr int kWaitMs = 10000;

QString Run(const QString &program, const QStringList &args)
{
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(kWaitMs))
        return {};
    return QString::fromLatin1(process.readAllStandardOutput()).trimmed();
}

// A property of the root window that holds window ids, as xprop prints them ("0x1a00003, ...").
QList<quint64> RootWindows(const char *property)
{
    const QString out = Run(QStringLiteral("xprop"), {QStringLiteral("-root"), QString::fromLatin1(property)});
    QList<quint64> ids;
    const qsizetype hash = out.indexOf(u'#');
    if (hash < 0)
        return ids;
    for (const QString &part : out.sliced(hash + 1).split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const quint64 id = part.trimmed().toULongLong(&ok, 16);
        if (ok)
            ids << id;
    }
    return ids;
}

// A click of the mouse on the button, as the user makes it: through the X server, so that the
// window manager sees the user's own time of it.
void ClickWithTheMouse(QPushButton *button)
{
    QWidget *window = button->window();
    const QPoint middle = button->mapTo(window, button->rect().center());
    Run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(window->winId()),
                                    QString::number(middle.x()), QString::number(middle.y()), QStringLiteral("click"),
                                    QStringLiteral("1")});
}

// Runs `action` from the event loop running then, once `ready` holds; gives up after kWaitMs,
// records why, and hides every modal window so that no showing is left blocking the test.
void WhenReady(const QString &what, std::function<bool()> ready, std::function<void()> action, QStringList &faults)
{
    auto *poll = new QTimer;
    auto *clock = new QElapsedTimer;
    clock->start();
    QObject::connect(poll, &QTimer::timeout, [=, &faults] {
        if (ready()) {
            poll->stop();
            poll->deleteLater();
            delete clock;
            action();
            return;
        }
        if (clock->elapsed() > kWaitMs) {
            poll->stop();
            poll->deleteLater();
            delete clock;
            faults << what;
            while (QWidget *w = QApplication::activeModalWidget())
                w->hide();
        }
    });
    poll->start(50);
}

} // namespace

class DisplayAboutWindows : public QObject {
    Q_OBJECT

private slots:
    void okInTheSecondGivesTheFirstBack_data()
    {
        QTest::addColumn<QString>("manager");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("openbox") << "openbox" << QStringList{};
        QTest::newRow("xfwm4") << "xfwm4" << QStringList{QStringLiteral("--compositor=off")};
    }
    void okInTheSecondGivesTheFirstBack()
    {
        QFETCH(QString, manager);
        QFETCH(QStringList, arguments);
        if (QStandardPaths::findExecutable(manager).isEmpty())
            QSKIP(qPrintable(manager + QStringLiteral(" is not installed (scripts/debian-packages.txt, group test)")));
        QProcess wm;
        wm.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        wm.start(manager, arguments);
        QVERIFY(wm.waitForStarted(kWaitMs));
        const auto stop = qScopeGuard([&] {
            wm.terminate();
            if (!wm.waitForFinished(kWaitMs))
                wm.kill();
            wm.waitForFinished();
        });
        QTRY_VERIFY_WITH_TIMEOUT(!RootWindows("_NET_SUPPORTING_WM_CHECK").isEmpty(), kWaitMs);

        WindowFixture f{{.program = true, .shown = true}};
        QWidget &main = f.window;
        QVERIFY(QTest::qWaitForWindowActive(&main));
        AboutWindows &about = f.program().About();

        QStringList faults;
        bool keyed = false, done = false;
        const auto active = [](QWidget *w) {
            return w && w->isVisible() && QApplication::activeWindow() == w &&
                   RootWindows("_NET_ACTIVE_WINDOW").value(0) == w->winId();
        };
        WhenReady(
            QStringLiteral("frmAbout never became the active window"), [&] { return active(about.About()); },
            [&] {
                WhenReady(
                    QStringLiteral("frmAboutMore never became the active window"), [&] { return active(about.AboutMore()); },
                    [&] {
                        WhenReady(
                            QStringLiteral("after OK in frmAboutMore, frmAbout is not the active window"),
                            [&] { return !about.AboutMore()->isVisible() && active(about.About()); },
                            [&] {
                                const QList<quint64> stacking = RootWindows("_NET_CLIENT_LIST_STACKING");
                                if (stacking.indexOf(about.About()->winId()) < stacking.indexOf(main.winId()))
                                    faults << QStringLiteral("the main window lies over frmAbout");
                                // The key goes where the X server sends it: to the window with the
                                // keyboard, whose focused button is Ok.
                                keyed = true;
                                Run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("space")});
                                WhenReady(
                                    QStringLiteral("the key did not reach frmAbout's Ok"),
                                    [&] { return !about.About()->isVisible(); }, [&] { done = true; }, faults);
                            },
                            faults);
                        ClickWithTheMouse(about.AboutMore()->butn_ok);
                    },
                    faults);
                ClickWithTheMouse(about.About()->butn_more);
            },
            faults);
        ClickWithTheMouse(f.window.Butn_About);
        QTRY_VERIFY_WITH_TIMEOUT(done || !faults.isEmpty(), 4 * kWaitMs);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
        QVERIFY(keyed);
    }
};

QTEST_MAIN(DisplayAboutWindows)
#include "display_about_windows.moc"

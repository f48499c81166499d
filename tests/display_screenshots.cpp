// The real window and the real tray icon on an X display with a tray host: pictures of both before
// and after new mail (saved into $QUENBY_TEST_OUTPUT for a person to look at), and real clicks on
// the tray icon, with each button, bringing the hidden window back.
#include "platform/desktop/QtTrayIcon.h"
#include "support/WindowFixture.h"
#include "ui/Artwork.h"
#include "ui/PlayerBar.h"

#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>

class DisplayScreenshots : public QObject {
    Q_OBJECT

    QDir out;
    QtTrayIcon tray;
    std::unique_ptr<WindowFixture> t;
    QuenbyMain *window = nullptr;

    void Save(const QPixmap &picture, const QString &name)
    {
        QVERIFY2(!picture.isNull(), qPrintable(name));
        QVERIFY2(picture.save(out.filePath(name)), qPrintable(out.filePath(name)));
    }
    // The tray host's strip along the bottom right corner of the screen, the icon in it.
    QPixmap TrayPicture()
    {
        QScreen *screen = QGuiApplication::primaryScreen();
        QRect icon = tray.Geometry();
        QRect area = icon.isValid() ? icon.adjusted(-24, -8, 24, 8)
                                    : QRect(screen->geometry().bottomRight() - QPoint(160, 40), QSize(160, 40));
        return screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).scaled(area.size() * 4);
    }
    bool Click(int button)
    {
        const QPoint c = tray.Geometry().center();
        return QProcess::execute(QStringLiteral("xdotool"),
                                 {QStringLiteral("mousemove"), QString::number(c.x()), QString::number(c.y()),
                                  QStringLiteral("click"), QString::number(button)}) == 0;
    }

private slots:
    void initTestCase()
    {
        const QString dir = qEnvironmentVariable("QUENBY_TEST_OUTPUT", QDir::tempPath());
        QVERIFY(QDir().mkpath(dir));
        out.setPath(dir);
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000);
        t = std::make_unique<WindowFixture>(WindowOptions{.realTray = &tray});
        window = &t->window;
        window->Start();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_VERIFY_WITH_TIMEOUT(tray.Geometry().isValid() && !tray.Geometry().isEmpty(), 10000);
    }
    void cleanupTestCase() { t.reset(); }

    void pictures()
    {
        QTest::qWait(300); // let the tray host paint the icon it was just given
        Save(window->grab(), QStringLiteral("window-no-mail.png"));
        Save(TrayPicture(), QStringLiteral("tray-no-mail.png"));
        QCOMPARE(tray.traytip(), QStringLiteral("Quenby")); // the program's name until the first check

        window->ShowCheckResult(3, 0);
        QCOMPARE(tray.traytip(), QStringLiteral("Quenby -  3 new messages."));
        QVERIFY(SamePicture(tray.trayicon(), LoadIcon(102)));
        t->player.Sound(true); // the new-mail sound is heard, and the player's Play button shows it
        QVERIFY(window->MMControl1Place->ShowsPlaying());
        QTest::qWait(300);
        Save(window->grab(), QStringLiteral("window-new-mail.png"));
        Save(TrayPicture(), QStringLiteral("tray-new-mail.png"));
        Save(QGuiApplication::primaryScreen()->grabWindow(0), QStringLiteral("screen-new-mail.png"));
        for (int size : {16, 22, 32, 48})
            Save(window->windowIcon().pixmap(size, size), QStringLiteral("window-icon-%1.png").arg(size));
    }

    // Left, middle and right button on the real icon: each brings the hidden window back.
    void clicksOnTheRealIconRestore_data()
    {
        QTest::addColumn<int>("button");
        QTest::newRow("left") << 1;
        QTest::newRow("middle") << 2;
        QTest::newRow("right") << 3;
    }
    void clicksOnTheRealIconRestore()
    {
        QFETCH(int, button);
        const QPoint place = window->pos();
        window->butn_hide_Click();
        QTRY_VERIFY(!window->isVisible());
        QVERIFY(Click(button));
        QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), 5000);
        QCOMPARE(window->pos(), place);
    }
};

QTEST_MAIN(DisplayScreenshots)
#include "display_screenshots.moc"

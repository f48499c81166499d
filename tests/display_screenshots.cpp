// The real window and the real tray icon on an X display with a tray host: pictures of both before
// and after new mail (saved into $QUENBY_TEST_OUTPUT for a person to look at), and real clicks on
// the tray icon, with each button, bringing the hidden window back.
#include "platform/desktop/QtTrayIcon.h"
#include "support/WindowFixture.h"
#include "ui/Artwork.h"
#include "ui/PlayerBar.h"

#include <QCheckBox>
#include <QLabel>
#include <QMenu>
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
    std::unique_ptr<WindowFixture> program_;
    Program *programOf = nullptr;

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
        program_ = std::make_unique<WindowFixture>(WindowOptions{.program = true});
        programOf = &program_->program();
        programOf->Start();
    }
    void cleanupTestCase()
    {
        program_.reset();
        t.reset();
    }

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

    // The Options window and the menu that opens it add nothing to the window: the same controls
    // at the same places, the same picture, with every choice switched on.
    void optionsLeaveTheWindowAsItWas()
    {
        Program &program = *programOf;
        QuenbyMain &main = program.Window();
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        QTest::qWait(200);
        const QImage before = main.grab().toImage();
        QStringList controls;
        for (QWidget *child : main.findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (child->isVisible() && !child->isWindow())
                controls << child->objectName() + QStringLiteral("@%1,%2 %3x%4")
                                                     .arg(child->x())
                                                     .arg(child->y())
                                                     .arg(child->width())
                                                     .arg(child->height());

        // A real right click on a label, then Escape; then the key.
        const QPoint label = main.Label7->mapToGlobal(main.Label7->rect().center());
        QVERIFY(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(label.x()),
                                                              QString::number(label.y()), QStringLiteral("click"),
                                                              QStringLiteral("3")}) == 0);
        QTRY_VERIFY_WITH_TIMEOUT(main.ContextMenu->isVisible(), 5000);
        QTest::qWait(200);
        Save(QGuiApplication::primaryScreen()->grabWindow(0), QStringLiteral("screen-context-menu.png"));
        main.ContextMenu->hide();
        main.activateWindow();
        QTRY_VERIFY(main.isActiveWindow());
        QTest::keyClick(&main, Qt::Key_Comma, Qt::ControlModifier);
        OptionsWindow &options = program.Options();
        QTRY_VERIFY(options.isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(&options));
        for (QCheckBox *box : {options.chk_checkAll, options.chk_push, options.chk_keyring, options.chk_exactNewMail,
                               options.chk_pipelining})
            if (!box->isChecked())
                box->click();
        QTest::qWait(300);
        Save(options.grab(), QStringLiteral("options-window.png"));
        Save(QGuiApplication::primaryScreen()->grabWindow(0), QStringLiteral("screen-options.png"));
        QVERIFY(QGuiApplication::primaryScreen()->availableGeometry().contains(options.frameGeometry()));

        QStringList after;
        for (QWidget *child : main.findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (child->isVisible() && !child->isWindow())
                after << child->objectName() + QStringLiteral("@%1,%2 %3x%4")
                                                  .arg(child->x())
                                                  .arg(child->y())
                                                  .arg(child->width())
                                                  .arg(child->height());
        QCOMPARE(after, controls);
        QCOMPARE(controls.size(), 24); // the window's visible controls, the player's bar one of them
        QTest::keyClick(&options, Qt::Key_Escape);
        QTRY_VERIFY(!options.isVisible());
        QTest::qWait(200);
        const QImage afterPicture = main.grab().toImage();
        Save(QPixmap::fromImage(afterPicture), QStringLiteral("window-after-options.png"));
        QCOMPARE(afterPicture, before);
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

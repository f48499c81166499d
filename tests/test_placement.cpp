// Where the windows open on a small screen (1280 x 800, the offscreen platform's screen set from a
// file), at scale 1 and, in further runs of this program as a child, at QT_SCALE_FACTOR=1.5 and 2: at the
// place of their layout where they fit in the screen's available area, else just inside it, each
// placed by its client area. The offscreen platform gives windows a frame, so a window placed by
// its frame shows.
#include "support/WindowFixture.h"
#include "ui/AboutWindows.h"
#include "ui/WindowPlacement.h"

#include <QApplication>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

namespace {

const char *const ChildRun = "QUENBY_PLACEMENT_CHILD";

// Layout places are in twips; 15 make a pixel at the 96 dots per inch of the test screen.
QPoint Twips(int left, int top)
{
    return {qRound(left / 15.0), qRound(top / 15.0)};
}

} // namespace

class TestPlacement : public QObject {
    Q_OBJECT

    static QRect Available() { return QGuiApplication::primaryScreen()->availableGeometry(); }

    // The window, shown, stands at its layout's place where that fits, else just inside the
    // available area, against the edges it went past; its frame lies in the area.
    static void CheckPlace(QWidget &w, QPoint layoutPlace)
    {
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QRect client = w.geometry();
        const QRect frame = w.frameGeometry();
        const QRect area = Available();
        const QMargins margins = w.windowHandle()->frameMargins();
        const QRect wanted = QRect(layoutPlace, client.size()).marginsAdded(margins);
        QVERIFY2(area.contains(frame), qPrintable(QStringLiteral("%1: frame %2,%3 %4x%5 outside the screen")
                                                      .arg(w.objectName())
                                                      .arg(frame.x())
                                                      .arg(frame.y())
                                                      .arg(frame.width())
                                                      .arg(frame.height())));
        QCOMPARE(client.x(), wanted.right() > area.right() ? area.right() - margins.right() - client.width() + 1
                                                             : layoutPlace.x());
        QCOMPARE(client.y(), wanted.bottom() > area.bottom() ? area.bottom() - margins.bottom() - client.height() + 1
                                                               : layoutPlace.y());
    }

private slots:
    void screen()
    {
        QCOMPARE(QGuiApplication::primaryScreen()->geometry().size() * qApp->devicePixelRatio(), QSize(1280, 800));
    }

    void mainWindow()
    {
        WindowFixture t;
        t.window.Start();
        CheckPlace(t.window, Twips(4665, 3300));
        if (qApp->devicePixelRatio() == 1.0) // it fits: its client area at its layout's place
            QCOMPARE(t.window.geometry().topLeft(), Twips(4665, 3300));
    }

    // A real box shown while the window loads (as a saved account without a password shows one)
    // comes before the window, which still opens at its place or just inside the screen.
    void mainWindowAfterABox()
    {
        WindowFixture t({.program = true, .saved = {QStringLiteral("Server=127.0.0.1:1"), QStringLiteral("User=alice")}});
        int shown = 0;
        t.boxes.whileOpen = [&] {
            QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Quenby"), t.boxes.boxes.last().text, QMessageBox::Ok);
            QTimer::singleShot(0, &box, [&box, &shown] {
                shown += box.isVisible();
                box.accept();
            });
            box.exec();
        };
        t.window.Start();
        QCOMPARE(t.boxes.Texts(), QStringList{QStringLiteral("Password Not Entered!")});
        QCOMPARE(shown, 1);
        CheckPlace(t.window, Twips(4665, 3300));
    }

    // Hiding and showing again leaves the window where it was: it is only placed once.
    void comingBackKeepsThePlace()
    {
        WindowFixture t;
        t.window.Start();
        QVERIFY(QTest::qWaitForWindowExposed(&t.window));
        const QPoint place = t.window.pos();
        t.window.butn_hide_Click();
        t.tray.Press(Qt::LeftButton);
        QVERIFY(QTest::qWaitForWindowExposed(&t.window));
        QCOMPARE(t.window.pos(), place);
    }

    void aboutWindows()
    {
        WindowFixture t;
        frmAbout about(nullptr);
        about.show();
        CheckPlace(about, Twips(4935, 3210));
        frmAboutMore more(&t.window);
        more.Form_Load();
        more.show();
        CheckPlace(more, Twips(1530, 3855));
        // Placed by its client area, not by its frame.
        QVERIFY(!more.windowHandle()->frameMargins().isNull());
        if (qApp->devicePixelRatio() == 1.0) {
            QCOMPARE(more.geometry().topLeft(), Twips(1530, 3855));
            QCOMPARE(about.geometry().topLeft(), Twips(4935, 3210));
        }
    }

    // The rule on its own, with a panel along the top and one along the right of a 1280 x 800
    // screen, and a frame of 4 pixels with a title bar of 24.
    void placeInside_data()
    {
        QTest::addColumn<QPoint>("wanted");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("place");
        QTest::newRow("fits") << QPoint(311, 220) << QSize(377, 338) << QPoint(311, 220);
        QTest::newRow("past the right") << QPoint(900, 220) << QSize(377, 338) << QPoint(1200 - 4 - 377, 220);
        QTest::newRow("past the bottom") << QPoint(311, 500) << QSize(377, 338) << QPoint(311, 800 - 4 - 338);
        QTest::newRow("past both") << QPoint(1100, 700) << QSize(377, 338) << QPoint(1200 - 4 - 377, 800 - 4 - 338);
        QTest::newRow("under the top panel") << QPoint(311, 10) << QSize(377, 338) << QPoint(311, 32 + 24);
        QTest::newRow("left of the screen") << QPoint(-50, 220) << QSize(377, 338) << QPoint(4, 220);
        QTest::newRow("just fits") << QPoint(1200 - 4 - 377, 800 - 4 - 338) << QSize(377, 338)
                                   << QPoint(1200 - 4 - 377, 800 - 4 - 338);
        QTest::newRow("larger than the area: its title bar shows")
            << QPoint(311, 220) << QSize(1500, 900) << QPoint(4, 32 + 24);
    }
    void placeInside()
    {
        QFETCH(QPoint, wanted);
        QFETCH(QSize, size);
        QFETCH(QPoint, place);
        QCOMPARE(ClientPlaceInside(wanted, size, QMargins(4, 24, 4, 4), QRect(0, 32, 1200, 800 - 32)), place);
    }

    // The same again in child runs at one and a half and twice the scale, where the screen holds
    // 853 x 533 or 640 x 400 of the window's pixels, and not every window fits at its place.
    void atOtherScales_data()
    {
        QTest::addColumn<QString>("scale");
        QTest::newRow("1.5") << "1.5";
        QTest::newRow("2") << "2";
    }
    void atOtherScales()
    {
        if (qEnvironmentVariableIsSet(ChildRun))
            QSKIP("this is a run at another scale");
        QFETCH(QString, scale);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(ChildRun), QStringLiteral("1"));
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), scale);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(60000));
        const QByteArray output = child.readAll();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
        QVERIFY2(output.contains(" 0 failed, 2 skipped"), output.constData());
    }
};

int main(int argc, char *argv[])
{
    // A 1280 x 800 screen for the offscreen platform.
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screen.json"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return 2;
    file.write(R"({"screens": [{"name": "small", "x": 0, "y": 0, "width": 1280, "height": 800,
                                "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    file.close();
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toLocal8Bit());
    QApplication app(argc, argv);
    TestPlacement test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_placement.moc"

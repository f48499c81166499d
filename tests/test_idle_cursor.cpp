// The text cursor stops blinking when the user leaves the program alone or puts its window away,
// and blinks again at the next key or mouse press. What is watched is the blink itself: the
// timer events of the line edit's text control, which come at every half blink.
#include "ui/IdleCursor.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

using namespace std::chrono_literals;

namespace {

constexpr int kFlashMs = 100;  // a whole blink: a timer event every 50 ms while it blinks
constexpr auto kIdle = 400ms;  // stands for the ten seconds
constexpr int kQuietMs = 600;  // twelve half blinks

// Counts the blink timer's events of one line edit.
class BlinkCounter : public QObject {
public:
    explicit BlinkCounter(QLineEdit *edit)
    {
        // The text control is the line edit's own child that runs the blink timer.
        for (QObject *child : edit->children())
            if (qstrcmp(child->metaObject()->className(), "QWidgetLineControl") == 0)
                control = child;
        if (control)
            control->installEventFilter(this);
    }
    // Timer events seen in the next ms milliseconds.
    int During(int ms)
    {
        const int before = count;
        QTest::qWait(ms);
        return count - before;
    }

    QObject *control = nullptr;
    int count = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == control && event->type() == QEvent::Timer)
            ++count;
        return false;
    }
};

} // namespace

class TestIdleCursor : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> window;
    QComboBox *server = nullptr;
    QLineEdit *password = nullptr;
    std::unique_ptr<IdleCursor> idle;

    QLineEdit *ServerEdit() const { return server->lineEdit(); }
    bool Rested() { return QTest::qWaitFor([this] { return !idle->Blinking(); }, 5000); }

private slots:
    void init()
    {
        QApplication::setCursorFlashTime(kFlashMs);
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        server = new QComboBox;
        server->setEditable(true);
        password = new QLineEdit;
        layout->addWidget(server);
        layout->addWidget(password);
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        ServerEdit()->setFocus();
        QTRY_VERIFY(ServerEdit()->hasFocus());
        idle = std::make_unique<IdleCursor>(kIdle);
    }
    void cleanup()
    {
        idle.reset();
        window.reset();
    }

    // Typing keeps it blinking; left alone it stops with the cursor shown, and stays still; the
    // next key, or a mouse press, sets it blinking again at the desktop's rate.
    void stopsWhenLeftAloneAndStartsAtTheNextInput_data()
    {
        QTest::addColumn<bool>("byMouse");
        QTest::newRow("key") << false;
        QTest::newRow("mouse") << true;
    }
    void stopsWhenLeftAloneAndStartsAtTheNextInput()
    {
        QFETCH(bool, byMouse);
        BlinkCounter blink(ServerEdit());
        QVERIFY(blink.control);
        QTest::keyClicks(ServerEdit(), QStringLiteral("mail"));
        QVERIFY(idle->Blinking());
        QVERIFY(blink.During(200) >= 2);
        QVERIFY(Rested());
        QCOMPARE(QApplication::cursorFlashTime(), 0);
        QCOMPARE(blink.During(kQuietMs), 0);
        if (byMouse)
            QTest::mouseClick(ServerEdit(), Qt::LeftButton);
        else
            QTest::keyClick(ServerEdit(), Qt::Key_End);
        QVERIFY(idle->Blinking());
        QCOMPARE(QApplication::cursorFlashTime(), kFlashMs);
        QVERIFY(blink.During(200) >= 2);
        // Input that goes on keeps it blinking past the idle time.
        for (int i = 0; i < 4; ++i) {
            QTest::qWait(150);
            QTest::keyClick(ServerEdit(), Qt::Key_Left);
        }
        QVERIFY(idle->Blinking());
    }

    // Put away, the window blinks no more at once, however recent the last key was; back, its box
    // blinks when typed in.
    void hiddenOrMinimizedNothingBlinks_data()
    {
        QTest::addColumn<bool>("minimize");
        QTest::newRow("hidden into the tray") << false;
        QTest::newRow("minimized") << true;
    }
    void hiddenOrMinimizedNothingBlinks()
    {
        QFETCH(bool, minimize);
        BlinkCounter blink(password);
        password->setFocus();
        QTest::keyClicks(password, QStringLiteral("secret"));
        QVERIFY(blink.During(200) >= 2);
        if (minimize)
            window->setWindowState(Qt::WindowMinimized);
        else
            window->hide();
        QVERIFY(!idle->Blinking());
        QCOMPARE(blink.During(kQuietMs), 0);

        if (minimize)
            window->setWindowState(Qt::WindowNoState);
        window->show();
        // The offscreen platform keeps its focus window through the hide and so tells nothing on
        // the show; the activation a desktop gives a window brought back is done here.
        QApplication::setActiveWindow(window.get());
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        password->setFocus();
        QTRY_VERIFY(password->hasFocus());
        QTest::keyClick(password, Qt::Key_Home);
        QVERIFY(idle->Blinking());
        QVERIFY(blink.During(200) >= 2);
    }

    // A tooltip or a list that closes over the window is not the window going away.
    void aClosingPopupLeavesTheBlinkAlone()
    {
        QTest::keyClick(ServerEdit(), Qt::Key_End);
        QWidget popup(window.get(), Qt::ToolTip);
        popup.show();
        popup.hide();
        QVERIFY(idle->Blinking());
    }

    // On a desktop set never to blink, nothing blinks after input either; and the desktop's rate
    // is back when the program lets go.
    void keepsTheDesktopsRate()
    {
        QTest::keyClick(ServerEdit(), Qt::Key_End);
        QVERIFY(Rested());
        idle.reset();
        QCOMPARE(QApplication::cursorFlashTime(), kFlashMs);

        QApplication::setCursorFlashTime(0);
        idle = std::make_unique<IdleCursor>(kIdle);
        BlinkCounter blink(ServerEdit());
        QTest::keyClicks(ServerEdit(), QStringLiteral("x"));
        QCOMPARE(QApplication::cursorFlashTime(), 0);
        QCOMPARE(blink.During(kQuietMs), 0);
    }
};

QTEST_MAIN(TestIdleCursor)
#include "test_idle_cursor.moc"

// A window paints at most once a frame: the first change starts a frame, and all that changes
// within it is painted together once, at its end, with the last text; a widget's own repaint()
// waits for the frame's end too. What is counted is the paint events of a label of the window.
#include "ui/PaintPacing.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QLayout>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

namespace {

class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget *watched) { watched->installEventFilter(this); }
    int count = 0;
    QString lastPainted;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            ++count;
            if (auto *label = qobject_cast<QLabel *>(watched))
                lastPainted = label->text();
        }
        return false;
    }
};

// The frame's clock in the test's hand: time moves only when the test says so.
class ManualFrameTimer final : public FrameTimer {
public:
    int now = 0;
    void Start(int milliseconds, std::function<void()> atEnd) override
    {
        end_ = now + milliseconds;
        atEnd_ = std::move(atEnd);
    }
    bool Running() const override { return end_ >= 0; }
    // Moves the time on, ending the frame when its time has come.
    void Advance(int milliseconds)
    {
        now += milliseconds;
        if (end_ >= 0 && now >= end_) {
            end_ = -1;
            atEnd_();
        }
    }

private:
    int end_ = -1;
    std::function<void()> atEnd_;
};

struct PacedWindow {
    QWidget window;
    QLabel *label = new QLabel(QStringLiteral("start"));
    ManualFrameTimer *frames = nullptr; // when the test drives the frames
    PaintPacer *pacer;
    PaintCounter paints{label};

    explicit PacedWindow(bool manualFrames = false)
        : pacer(new PaintPacer(window, manualFrames ? std::unique_ptr<FrameTimer>(frames = new ManualFrameTimer)
                                                    : std::unique_ptr<FrameTimer>()))
    {
        (new QVBoxLayout(&window))->addWidget(label);
        window.resize(200, 60);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        if (frames)
            frames->Advance(pacer->FrameMs());
        QTest::qWait(3 * pacer->FrameMs()); // the first paint is over
    }
    // One turn of the event loop, without waiting.
    void Turn() { QCoreApplication::processEvents(); }
};

} // namespace

class TestPaintPacing : public QObject {
    Q_OBJECT

private slots:
    void changesWithinFramePaintedOnceAtItsEnd()
    {
        PacedWindow w;
        const int before = w.paints.count;
        QElapsedTimer sinceFirst;
        sinceFirst.start();
        const QStringList steps{"Connected", "USER bob", "+OK", "pass ******", "+OK logged in", "stat", "+OK 3 30"};
        for (const QString &step : steps) {
            w.label->setText(step);
            w.Turn();
        }
        if (sinceFirst.elapsed() < w.pacer->FrameMs()) // a slow machine may have reached the frame's end
            QCOMPARE(w.paints.count, before);
        QTRY_COMPARE_WITH_TIMEOUT(w.paints.lastPainted, QStringLiteral("+OK 3 30"), 1000);
        QCOMPARE(w.paints.count, before + 1);
        // Nothing more is due: the window stays as it is.
        QTest::qWait(3 * w.pacer->FrameMs());
        QCOMPARE(w.paints.count, before + 1);
    }

    // Changes that never stop (a countdown, the player) still give one paint a frame: a change
    // within a frame never puts its end off. Each change comes a quarter of a frame after the last,
    // as a text set or as a widget's own repaint(), which asks for its paint each time.
    void steadyChangesPaintOncePerFrame_data()
    {
        QTest::addColumn<bool>("repaint");
        QTest::newRow("texts set") << false;
        QTest::newRow("repaints asked for") << true;
    }
    void steadyChangesPaintOncePerFrame()
    {
        QFETCH(bool, repaint);
        PacedWindow w(true);
        const int frame = w.pacer->FrameMs();
        const int before = w.paints.count;
        const int frames = 8;
        for (int step = 0; step < frames * 4; ++step) {
            w.label->setText(QString::number(step));
            if (repaint)
                w.label->repaint();
            w.Turn();
            w.frames->Advance(frame / 4 + (step % 4 == 3 ? frame % 4 : 0));
            w.Turn();
        }
        QCOMPARE(w.paints.count, before + frames);
    }

    // A key pressed in the window is painted at once when the window has not painted for half a
    // frame; a second key right after it waits for that half frame.
    void aKeyPressIsPaintedAtOnce()
    {
        PacedWindow w;
        auto *line = new QLineEdit(&w.window);
        w.window.layout()->addWidget(line);
        PaintCounter linePaints(line);
        line->setFocus();
        QTest::qWait(3 * w.pacer->FrameMs());
        const int before = linePaints.count;
        QElapsedTimer sinceKey;
        sinceKey.start();
        QTest::keyClick(line, Qt::Key_A);
        w.Turn();
        QCOMPARE(linePaints.count, before + 1);
        QTest::keyClick(line, Qt::Key_B);
        w.Turn();
        if (sinceKey.elapsed() < w.pacer->FrameMs() / 2)
            QCOMPARE(linePaints.count, before + 1);
        QTRY_COMPARE_WITH_TIMEOUT(linePaints.count, before + 2, 1000);
        QCOMPARE(line->text(), QStringLiteral("ab"));
    }

    void repaintWaitsForFrameEnd()
    {
        // A widget's own repaint() asks to paint at once, as a button does when it is released
        // and before it acts; it is painted at the frame's end like any change.
        PacedWindow w;
        const int before = w.paints.count;
        QElapsedTimer sinceRepaint;
        sinceRepaint.start();
        w.label->setText(QStringLiteral("released"));
        w.label->repaint();
        if (sinceRepaint.elapsed() < w.pacer->FrameMs())
            QCOMPARE(w.paints.count, before);
        QTRY_COMPARE_WITH_TIMEOUT(w.paints.lastPainted, QStringLiteral("released"), 1000);
        QCOMPARE(w.paints.count, before + 1);
    }
};

QTEST_MAIN(TestPaintPacing)
#include "test_paint_pacing.moc"

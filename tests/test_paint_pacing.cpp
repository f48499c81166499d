// A window paints at most once a frame: the first change starts a frame, and all that changes
// within it is painted together once, at its end, with the last text; a widget's own repaint()
// waits for the frame's end too. What is counted is the paint events of a label of the window.
#include "ui/PaintPacing.h"

#include <QElapsedTimer>
#include <QLabel>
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
            lastPainted = static_cast<QLabel *>(watched)->text();
        }
        return false;
    }
};

struct PacedWindow {
    QWidget window;
    QLabel *label = new QLabel(QStringLiteral("start"));
    PaintPacer *pacer = new PaintPacer(window);
    PaintCounter paints{label};

    PacedWindow()
    {
        (new QVBoxLayout(&window))->addWidget(label);
        window.resize(200, 60);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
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

// A window paints at most once a frame. Qt repaints a window at the first turn of the event loop
// after any change; during a check on a near server the status lines change every few hundred
// microseconds, and each repaint (the window's changed parts composed and sent to the display)
// then delays the answer to the reply that came in meanwhile, while nobody can see a text that is
// gone before the screen's next frame. The first paint after a quiet frame goes out at once, as
// before (a key, a click, the blink of the cursor); those that follow within the same frame are
// gathered into one paint at its end.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class QWidget;

class PaintPacer : public QObject {
    Q_OBJECT

public:
    // Paces the paints of the window from now on, for as long as both live.
    explicit PaintPacer(QWidget &window);

    // The shortest time from one paint to the next: one frame of the window's screen.
    int FrameMs() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void PaintGathered();

    QWidget &window_;
    QElapsedTimer sinceLastPaint_;
    QTimer endOfFrame_;
    bool letThrough_ = false;
};

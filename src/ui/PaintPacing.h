// A window paints at most once a frame, at the frame's end. Qt repaints a window at the first
// turn of the event loop after any change; during a check on a near server the status lines
// change every few hundred microseconds, and each repaint (the window's changed parts composed and
// sent to the display) then holds up the answer to the reply that came in meanwhile, or the next
// command, while nobody can see a text that is gone before the screen's next frame. So the first
// change starts a frame, and everything that changes within it is painted together when it ends,
// as toolkits that paint at the display's frame clock do: a change is on the screen at most one
// frame later. A key or a mouse button pressed in the window is answered sooner: the paint it
// asks for goes at once, or half a frame after the last paint when that was sooner (a press of
// "Quenby Now!" comes a while before its release, on which the check starts; the release is
// paced as before).
#pragma once

#include <QElapsedTimer>
#include <QObject>

class QWidget;

#include <functional>
#include <memory>

// The frame's clock: started by the first change of a frame, it calls back once at the frame's end.
class FrameTimer {
public:
    virtual ~FrameTimer() = default;
    virtual void Start(int milliseconds, std::function<void()> atEnd) = 0;
    virtual bool Running() const = 0;
};

class PaintPacer : public QObject {
    Q_OBJECT

public:
    // Paces the paints of the window from now on, for as long as both live; the frames are timed by
    // a precise Qt timer unless a clock of its own is given.
    explicit PaintPacer(QWidget &window, std::unique_ptr<FrameTimer> frames = nullptr);

    // One frame of the window's screen: how long a change waits for its paint at most.
    int FrameMs() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void PaintGathered();

    QWidget &window_;
    std::unique_ptr<FrameTimer> endOfFrame_;
    bool letThrough_ = false;
    bool pressed_ = false;    // a key or a mouse button was pressed in the window since its last paint
    QElapsedTimer lastPaint_; // since the window's last paint
};

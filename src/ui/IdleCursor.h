// The text cursor blinks while the user works with the program and stands still once nothing has
// come in from the keyboard or the mouse for a while (ten seconds, as desktops do), and whenever
// no window of the program is in front: a cursor that blinks all day in a window nobody looks at
// wakes the computer twice a second. The next key press or mouse action sets it blinking again.
#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>

class IdleCursor : public QObject {
    Q_OBJECT

public:
    // Watches every event of the application from now on; the cursor blinks at the desktop's
    // rate while it blinks at all.
    explicit IdleCursor(std::chrono::milliseconds idleAfter = std::chrono::seconds(10), QObject *parent = nullptr);
    // The desktop's rate again.
    ~IdleCursor() override;

    bool Blinking() const { return blinking_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Wake();
    void Rest();
    void SetBlinking(bool on);

    const int desktopFlashTime_; // a whole blink (on and off) in milliseconds; 0: the desktop never blinks
    bool blinking_ = false;
    QTimer idle_;
};

// Where the windows open: at the place their layout gives them, counted from the top left of the
// screen, unless that would put part of them off the screen's available area (a small screen, a
// large scale factor, a panel in the way); then just inside it.
#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

// The top left of the client area of a window of `clientSize` with `frame` around it, wanted at
// `wanted`: unchanged where the window, frame included, lies in `available`; else moved no more
// than needed to lie in it. A window larger than the area keeps its top left (the title bar) in it.
QPoint ClientPlaceInside(QPoint wanted, QSize clientSize, QMargins frame, QRect available);

// Moves the top-level window `window`, whose client area stands where its layout put it, just
// inside its screen's available area where it does not fit there. Called before the window is
// first shown; where a window manager adds its frame only when it maps the window (X11), the
// window is placed once more then, frame included.
void KeepInsideScreen(QWidget &window);

// Shows `window` minimized, in the task bar. X11 maps it minimized at once; a Wayland compositor
// minimizes only a window it has mapped and forgets a request that comes before, so there the
// window is shown and minimized as soon as its first picture is on the screen.
void ShowMinimized(QWidget &window);

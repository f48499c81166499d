// The main window built with doubles for the tray, the player, the file dialog and the message
// boxes, and a real (idle) socket: what the window tests start from.
#pragma once

#include "platform/QtWinsock.h"
#include "support/FakeFileDialog.h"
#include "support/FakePlayer.h"
#include "support/FakeTray.h"
#include "support/FixedClock.h"
#include "support/RecordingMessageBoxes.h"
#include "ui/QuenbyMain.h"

#include <QImage>

struct TestWindow {
    QtWinsock socket;
    RecordingMessageBoxes boxes;
    FixedClock clock;
    FakeTray tray;
    FakePlayer player;
    FakeFileDialog dialog;
    QuenbyMain window{{&socket, &boxes, &clock, &tray, &player, &dialog}};
};

// Two icons show the same picture (LoadIcon makes a new icon object every time).
inline bool SamePicture(const QIcon &a, const QIcon &b)
{
    return !a.isNull() && a.pixmap(32, 32).toImage() == b.pixmap(32, 32).toImage();
}

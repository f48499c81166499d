// The program's own pictures: the mailbox icons, the program icon and the About artwork.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

#include <span>

class QScreen;

// When an icon's drawings are decoded: the first time a size is asked for that a drawing serves,
// or all of them at once on a thread of their own from the icon's making, for an icon that is
// shown at every size soon after (a window's, which the desktop is handed whole). A compiled-in
// drawing is decoded once for all the icons that offer it.
enum class Decoding { WhenAsked, Ahead };
// The icons by their resource numbers: 101 no new mail, 102 new mail. Any other number gives 101.
// The icon offers its drawings up to largest pixels: the window hands the desktop every size the
// icon offers, the tray shows one.
QIcon LoadIcon(int resourceNumber, int largest = 512, Decoding decoding = Decoding::WhenAsked);
// The largest size a window's icon offers on the screen: what task bars and window switchers
// show, up to 64 pixels at the screen's density (the primary screen's when none is given).
int LargestWindowIcon(const QScreen *screen = nullptr);
// The icon the desktop shows for the program where a window has none of its own: message boxes
// and dialogs, so its small drawings only. They are decoded ahead: the main window, too, is
// handed it when its platform window is made, before its own icon is set.
QIcon ProgramIcon();
// The full-colour picture that fills the first About window, 338 x 350 pixels.
QPixmap AboutArtwork();
// The logo banner of the second About window, 250 x 33 pixels.
QPixmap LogoBanner();
// The emblem in the second About window's title bar, 32 x 32.
QIcon AboutEmblem();

// An icon of square drawings in PNG files, one per size: filePattern holds %1 for the size. Only
// the sizes up to largest are offered; each file is read when a size it serves is first asked
// for, then kept. A size without a drawing of its own is the next larger drawing scaled down,
// or the largest drawing when none is larger.
QIcon DrawingsIcon(const QString &filePattern, std::span<const int> sizes, int largest,
                   Decoding decoding = Decoding::WhenAsked);

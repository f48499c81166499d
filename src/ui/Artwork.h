// The program's own pictures: the mailbox icons, the program icon and the About artwork.
#pragma once

#include <QIcon>
#include <QPixmap>

// The icons by their resource numbers: 101 no new mail, 102 new mail. Any other number gives 101.
QIcon LoadIcon(int resourceNumber);
// The icon the desktop shows for the program.
QIcon ProgramIcon();
// The full-colour picture that fills the first About window, 338 x 350 pixels.
QPixmap AboutArtwork();
// The logo banner of the second About window, 250 x 33 pixels.
QPixmap LogoBanner();
// The emblem in the second About window's title bar, 32 x 32.
QIcon AboutEmblem();

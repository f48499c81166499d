// How the program talks to the display, set before the application object is made: the start
// routine and the benchmarks that stand for the program both call it.
#pragma once

// On X11 the window is painted into plain memory and sent to the X server, not through shared
// memory: for a window this small the shared image only adds a round trip to the X server before
// each repaint (the status lines are repainted at every step of a check). The user's own
// QT_XCB_NO_MITSHM setting stands; the programs the program starts (the sound process) are
// given the user's, not the program's.
void SwitchOffX11SharedMemory();

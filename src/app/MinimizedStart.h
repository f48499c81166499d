// A start with Start Minimized ticked shows nothing but the tray icon. The icon can then be shown
// before the window is built (its controls, its fonts, the history in its lists), which takes
// longer than the rest of the start, and the window is built and loaded behind it, hidden as
// before. That is only done where nothing the user sees comes in another order: no message box of
// the load may come before the icon would have been shown.
#pragma once

#include <QString>

class DesCipher;
class SettingsStore;

// True when the start may show the tray icon before the window: Start Minimized is ticked in the
// settings as the load will read them (a file that cannot be read gives the defaults, and its
// box), the passwords are kept in the file, and the history holds at most kMostEntriesReadAhead
// entries whose stored passwords all decipher with the key (the load shows a box for one that
// does not, before the icon). Reads the settings as the load does, with `probe` (a cipher of its
// own, given the key here) and without any box.
bool TrayIconMayComeFirst(const SettingsStore &store, DesCipher &probe, const QString &keyText);

// A longer history is left to the load alone: reading it twice would hold up the hidden window's
// start-up check by more than the icon gains.
inline constexpr int kMostEntriesReadAhead = 100;

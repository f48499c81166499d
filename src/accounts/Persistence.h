// Everything the user sets, kept from one run to the next: RestoreSettings reads the kept fields
// and the account history from the settings store while the window loads, SaveSettings writes
// them back while it unloads. Passwords go to the store only as stored texts of the password cipher.
#pragma once

#include "accounts/AccountHistory.h"

#include <QString>

class MessageBoxes;
class PasswordCipher;
class SettingsStore;

// The window's fields that are kept: the current account, the interval as typed, the sound or clip
// file and the value of the Start Minimized box (0 not ticked, 1 ticked, 2 greyed).
struct KeptFields {
    QString server;
    QString user;
    QString password;
    QString interval;
    QString soundFile;
    qint16 startMinimized = 0;

    bool operator==(const KeptFields &) const = default;
};

// What the restore found: the fields, and the history with each list rebuilt on its own.
struct RestoredSettings {
    KeptFields fields;
    AccountHistory history;
};

// The server text of a first run: plainly not a real server.
inline constexpr char PlaceholderServer[] = "pop.your-provider.invalid";

class Persistence {
public:
    Persistence(SettingsStore &store, PasswordCipher &cipher, MessageBoxes &boxes);

    // Reads the fields and the history; a missing key gives its default. A stored password that
    // cannot be deciphered shows its box and reads as empty (and is left out of the history).
    RestoredSettings RestoreSettings();

    // Writes the fields and the history to the store and makes it last. When that fails, a box
    // says where and why, and the result is false.
    bool SaveSettings(const KeptFields &fields, const AccountHistory &history);

private:
    QString Read(const QString &section, const QString &key, const QString &defaultText) const;
    void Write(const QString &key, const QString &text);
    int LastIndex(const QString &sizeKey) const;

    SettingsStore &store_;
    PasswordCipher &cipher_;
    MessageBoxes &boxes_;
};

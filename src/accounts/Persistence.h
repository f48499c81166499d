// Everything the user sets, kept from one run to the next: RestoreSettings reads the kept fields
// and the account history from the settings store while the window loads, SaveSettings writes
// them back while it unloads. Passwords go to the store only as stored texts of the password cipher.
#pragma once

#include "accounts/AccountHistory.h"

#include <QString>

#include <array>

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
    // The stored text of "Pass" when it could not be deciphered (the password is then empty):
    // saved back as it was read while the password box is left as the restore set it.
    QString passwordUndeciphered = {};

    bool operator==(const KeptFields &) const = default;
};

// What the restore found: the fields, and the history read entry by entry.
struct RestoredSettings {
    KeptFields fields;
    AccountHistory history;
};

// The server text of a first run: plainly not a real server.
inline constexpr char PlaceholderServer[] = "pop.your-provider.invalid";

class Persistence {
public:
    Persistence(SettingsStore &store, PasswordCipher &cipher, MessageBoxes &boxes);

    // Reads the fields and the history; a missing key gives its default. Entry n of the history
    // is server n, user name n and password n; an entry without a server is left out whole. A
    // stored password that cannot be deciphered shows its box, reads as empty and is kept with
    // its account as it was read.
    RestoredSettings RestoreSettings();
    // How many entries the restore reads at most: the longest of the three saved list sizes.
    int SavedEntries() const;

    // Writes the fields and the history to the store and makes it last. A password that could not
    // be deciphered and was not replaced goes back as it was read; the keys of entries past the
    // history's end that held a text are emptied. When the store cannot be kept, a box says
    // where and why, and the result is false.
    bool SaveSettings(const KeptFields &fields, const AccountHistory &history);

    // Whether the saves put the passwords into the file (enciphered), as they do unless the
    // keyring keeps them. Off, every password key is written empty (the keys and the sizes stay,
    // so that an older build still reads the file), but for a password that could not be
    // deciphered, which goes back as it was read.
    void SetPasswordsInFile(bool inFile) { passwordsInFile_ = inFile; }

private:
    QString Read(const QString &section, const QString &key, const QString &defaultText) const;
    void Write(const QString &key, const QString &text);
    int SavedSize(const QString &sizeKey) const;

    SettingsStore &store_;
    PasswordCipher &cipher_;
    MessageBoxes &boxes_;
    // How far each list (servers, user names, passwords) reaches in the store: one past the last
    // key within its saved size that held a text at the restore, then the size of the last save.
    std::array<int, 3> inStore_{};
    bool passwordsInFile_ = true;
};

// Everything the user sets, kept from one run to the next: RestoreSettings fills the fields and the
// account history from the settings store while the window loads, SaveSettings writes them back
// while it unloads. Passwords go to the store only as stored texts of the password cipher.
#pragma once

#include <QString>

class AccountHistory;
class MessageBoxes;
class PasswordCipher;
class QCheckBox;
class QComboBox;
class QLineEdit;
class SettingsStore;

// The controls whose contents are kept.
struct PersistedControls {
    QComboBox &Cmb_Server;
    QComboBox &Cmb_Name;
    QLineEdit &Txt_Pass;
    QLineEdit &Txt_Interval;
    QLineEdit &Txt_SndFile;
    QCheckBox &chk_stmin;
};

// The server text of a first run: plainly not a real server.
inline constexpr char PlaceholderServer[] = "pop.your-provider.invalid";

class Persistence {
public:
    Persistence(SettingsStore &store, PasswordCipher &cipher, AccountHistory &history,
                const PersistedControls &controls, MessageBoxes &boxes);

    // Sets the fields from the store and rebuilds the history lists, which must be empty.
    // A stored password that cannot be deciphered shows its box and is left out.
    void RestoreSettings();

    // Writes the fields and the history to the store and makes it last. When that fails, a box
    // says where and why, and the result is false.
    bool SaveSettings();

private:
    QString Read(const QString &section, const QString &key, const QString &defaultText) const;
    void Write(const QString &key, const QString &text);
    int LastIndex(const QString &sizeKey) const;

    SettingsStore &store_;
    PasswordCipher &cipher_;
    AccountHistory &history_;
    PersistedControls controls_;
    MessageBoxes &boxes_;
};

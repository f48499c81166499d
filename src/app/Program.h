// One run of Quenby put together: the main window with its platform components, the password
// cipher with its key, the settings store with the restore and the save, and the About windows.
// The start routine builds one with the real components; tests build one with doubles.
#pragma once

#include "accounts/Choices.h"
#include "accounts/KeyringPasswords.h"
#include "accounts/PasswordCipher.h"
#include "app/NewMailActions.h"
#include "accounts/Persistence.h"
#include "accounts/SeenIds.h"
#include "ui/AboutWindows.h"
#include "ui/OptionsWindow.h"
#include "ui/QuenbyMain.h"

#include <QString>

#include <optional>

class DesCipher;
class Keyring;
class MessageBoxes;
class SettingsStore;

// The key text of the password cipher, taken at the start before anything is deciphered; a key
// file that is refused is said in a box, and nothing: the program must then end without reading
// or writing its settings.
std::optional<QString> StartingCipherKey(MessageBoxes &boxes);

struct ProgramParts {
    MainComponents window;          // socket, message boxes, clock, tray, player, file dialog
    DesCipher *cipher = nullptr;    // EsDES
    SettingsStore *store = nullptr; // the per-user settings store
    QString keyText;                // the accepted key text of the cipher
    Keyring *keyring = nullptr;     // the desktop's keyring, for passwords kept there
};

class Program {
public:
    explicit Program(const ProgramParts &parts);

    QuenbyMain &Window() { return window_; }
    AboutWindows &About() { return about_; }
    NewMailActions &Actions() { return newMailActions_; }
    // The Options window; its ChoicesChanged tells every change, SetAcceptChange may refuse one.
    OptionsWindow &Options() { return options_; }
    // The choices as read at the load and changed since in the Options window.
    const Choices &CurrentChoices() const { return choices_; }

    // The start routine's showing of the main window: its load runs first.
    void Start() { window_.Start(); }

private:
    ProgramParts parts_;
    SeenIdsFile seenIds_; // before the window, whose check uses it
    QuenbyMain window_;
    PasswordCipher passwords_;
    Persistence persistence_;
    std::optional<KeyringPasswords> keyringPasswords_; // while the keyring keeps the passwords
    AboutWindows about_;
    NewMailActions newMailActions_;
    // The choices beyond the window's fields, read with the rest at the load and changed since in
    // the Options window.
    Choices choices_;
    OptionsWindow options_; // a child of the window, gone before it
    bool seenIdsProblemSaid_ = false; // once a run

    void SayUnreadableSeenIds();
    void FillFromKeyring(KeptFields &fields, AccountHistory &history);
    bool MovePasswords(bool intoKeyring);
    bool WritePasswordsAtOnce(bool enciphered, QString &why);
    void Save();
};

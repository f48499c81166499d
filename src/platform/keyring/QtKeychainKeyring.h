// The keyring through QtKeychain, which speaks the Secret Service (GNOME Keyring, KeePassXC) and
// KWallet. Never falls back to a file of its own: without a keyring, every call fails.
#pragma once

#include "platform/Keyring.h"

class QtKeychainKeyring final : public Keyring {
public:
    // How long one call waits for the keyring: long enough for the user to answer its unlock prompt.
    static constexpr int kAnswerLimitMs = 120000;

    Outcome Read(const QString &key) override;
    Outcome Write(const QString &key, const QString &secret) override;
    Outcome Remove(const QString &key) override;
};

// Whether the Secret Service on the session bus can hand out secrets without asking anybody: it
// answers and its default collection is unlocked. Empty when so; else why not, for one line.
QString SecretServiceReadyWithoutPrompt();

// The choices that go beyond the window's own fields, each kept under a key of its own in the
// settings' section "Startup" and set in the Options window. With every choice at its default the
// program behaves as it does without them.
#pragma once

#include <QString>

class SettingsStore;

struct Choices {
    bool checkAllAccounts = false; // "CheckAllAccounts": every saved account, one after another
    bool push = true;              // "Push": an IMAP account whose server has IDLE is told at once
    QString passwordStore;         // "PasswordStore": empty for the settings file, "keyring"
    bool exactNewMail = false;     // "ExactNewMail": new is what was not seen before (UIDL, UID)
    bool pipelining = false;       // "Pipelining": USER, PASS and STAT in one write
    QString mailProgram;           // "MailProgram": started by the notification's "Open Mail"
    QString newMailCommand;        // "NewMailCommand": run once per account with new mail

    bool operator==(const Choices &) const = default;
};

// The keys, as they stand in the file.
namespace ChoiceKey {
inline constexpr char CheckAllAccounts[] = "CheckAllAccounts";
inline constexpr char Push[] = "Push";
inline constexpr char PasswordStore[] = "PasswordStore";
inline constexpr char ExactNewMail[] = "ExactNewMail";
inline constexpr char Pipelining[] = "Pipelining";
inline constexpr char MailProgram[] = "MailProgram";
inline constexpr char NewMailCommand[] = "NewMailCommand";
} // namespace ChoiceKey

// Reads every choice; a key that is missing gives its default. A yes-or-no choice is a number as
// the window's own numbers are kept (" 1" on, " 0" off), read leniently: any number but zero is on.
Choices ReadChoices(const SettingsStore &store);

// How a yes-or-no choice is written: " 1" or " 0".
QString ChoiceFlagText(bool on);

// Every key, in the order the Options window shows them.
inline constexpr const char *kChoiceKeys[] = {ChoiceKey::CheckAllAccounts, ChoiceKey::Push,
                                              ChoiceKey::PasswordStore,    ChoiceKey::ExactNewMail,
                                              ChoiceKey::Pipelining,       ChoiceKey::MailProgram,
                                              ChoiceKey::NewMailCommand};

// The text one choice is kept as: a flag as ChoiceFlagText, a text as it stands.
QString ChoiceText(const Choices &choices, const char *key);

// Writes that one choice's key into the stored settings at once (SettingsStore::WriteAtOnce).
// False with a sentence for the user when it could not be kept.
bool SaveChoice(SettingsStore &store, const Choices &choices, const char *key, QString &problem);

// Reading the choices beyond the window's fields from the settings.
#include "accounts/Choices.h"

#include "common/NumberText.h"
#include "platform/SettingsStore.h"

namespace {

// Turns the settings' stored texts into a Choices value and back, one text per key. ReadChoices
// takes flags through a text-to-number step and other choices as they stand, while ChoiceText
// makes the reverse trip for one key. SaveChoice sends that text to the store under the same
// application and section names the reads use, so a saved choice is found at the next read.
const QString kApplication = QStringLiteral("Quenby");
const QString kSection = QStringLiteral("Startup");

QString ReadText(const SettingsStore &store, const char *key, const QString &defaultText)
{
    return store.Read(kApplication, kSection, QString::fromLatin1(key), defaultText);
}

bool ReadFlag(const SettingsStore &store, const char *key, bool defaultOn)
{
    // The default travels as text too: a missing key with defaultOn true reads " 1", parses to 1
    // and gives true.
    return ParseNumber(ReadText(store, key, ChoiceFlagText(defaultOn))) != 0;
}

} // namespace

QString ChoiceFlagText(bool on)
{
    return NumberText(on ? 1 : 0);
}

Choices ReadChoices(const SettingsStore &store)
{
    // The defaults come from the member initialisers of Choices, so they are stated in one place
    // only.
    const Choices defaults;
    Choices choices;
    choices.checkAllAccounts = ReadFlag(store, ChoiceKey::CheckAllAccounts, defaults.checkAllAccounts);
    choices.push = ReadFlag(store, ChoiceKey::Push, defaults.push);
    choices.passwordStore = ReadText(store, ChoiceKey::PasswordStore, defaults.passwordStore);
    choices.exactNewMail = ReadFlag(store, ChoiceKey::ExactNewMail, defaults.exactNewMail);
    choices.pipelining = ReadFlag(store, ChoiceKey::Pipelining, defaults.pipelining);
    choices.mailProgram = ReadText(store, ChoiceKey::MailProgram, defaults.mailProgram);
    choices.newMailCommand = ReadText(store, ChoiceKey::NewMailCommand, defaults.newMailCommand);
    return choices;
}

QString ChoiceText(const Choices &choices, const char *key)
{
    // Compares the characters, not the pointers, so a key from any buffer matches.
    const QLatin1String name(key);
    if (name == QLatin1String(ChoiceKey::CheckAllAccounts))
        return ChoiceFlagText(choices.checkAllAccounts);
    if (name == QLatin1String(ChoiceKey::Push))
        return ChoiceFlagText(choices.push);
    if (name == QLatin1String(ChoiceKey::PasswordStore))
        return choices.passwordStore;
    if (name == QLatin1String(ChoiceKey::ExactNewMail))
        return ChoiceFlagText(choices.exactNewMail);
    if (name == QLatin1String(ChoiceKey::Pipelining))
        return ChoiceFlagText(choices.pipelining);
    if (name == QLatin1String(ChoiceKey::MailProgram))
        return choices.mailProgram;
    if (name == QLatin1String(ChoiceKey::NewMailCommand))
        return choices.newMailCommand;
    // A key that is none of the above gives an empty text, which SaveChoice would write under it.
    return {};
}

bool SaveChoice(SettingsStore &store, const Choices &choices, const char *key, QString &problem)
{
    return store.WriteAtOnce(kApplication, kSection, QString::fromLatin1(key), ChoiceText(choices, key), problem);
}

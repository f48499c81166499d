// Wiring the steps of the load and the unload that live outside the window.
#include "app/Program.h"

#include "accounts/Choices.h"
#include "accounts/CipherKey.h"
#include "common/ConfigPaths.h"
#include "common/NumberText.h"
#include "platform/DesCipher.h"
#include "platform/MessageBoxes.h"
#include "platform/SettingsStore.h"

#include <QPushButton>

#include <utility>

std::optional<QString> StartingCipherKey(MessageBoxes &boxes)
{
    const CipherKeySetting key = LoadCipherKey();
    if (!key.usable()) {
        boxes.Show(key.problem);
        return std::nullopt;
    }
    return key.keyText;
}

Program::Program(const ProgramParts &parts)
    : parts_(parts), seenIds_(SeenIdsFilePath(), true), window_(parts.window), passwords_(*parts.cipher, *parts.window.boxes),
      persistence_(*parts.store, passwords_, *parts.window.boxes),
      about_(&window_), newMailActions_(parts.window.notifications), options_(*parts.store, &window_)
{
    QObject::connect(&window_, &QuenbyMain::NewMailFound, &newMailActions_, &NewMailActions::NewMailFound);
    window_.Session().SetSeenIds(&seenIds_);
    if (CheckSession *round = window_.RoundSession())
        round->SetSeenIds(&seenIds_); // each account's own ids, in the same file
    if (ImapCheck *roundImap = window_.RoundImap())
        roundImap->SetSeenIds(&seenIds_);
    // The key comes first of all, before anything is deciphered.
    window_.GiveCipherKey = [this] { parts_.cipher->SetKeyText(parts_.keyText); };
    window_.RestoreSettings = [this] {
        // A settings file that is there but cannot be read is said first; the run goes on with the
        // defaults, and the store leaves that file alone at exit.
        if (const QString problem = parts_.store->ReadProblem(); !problem.isEmpty())
            parts_.window.boxes->Show(problem);
        RestoredSettings restored = persistence_.RestoreSettings();
        choices_ = ReadChoices(*parts_.store);
        newMailActions_.SetChoices(choices_);
        if (parts_.keyring && choices_.passwordStore == QLatin1String("keyring"))
            FillFromKeyring(restored.fields, restored.history);
        window_.ShowRestored(restored.fields, std::move(restored.history));
        // The choices that change the dialogue and push; the Options window hands them over again
        // when one changes.
        window_.Session().SetChoices(choices_);
        options_.SetChoices(choices_);
        window_.SetChoices(choices_);
        SayUnreadableSeenIds();
    };
    window_.SaveSettings = [this] { Save(); };
    window_.CloseAboutWindows = [this] { about_.UnloadAll(); };
    QObject::connect(&window_, &QuenbyMain::OptionsRequested, &options_, &OptionsWindow::ShowOptions);
    // A choice changed in the Options window reaches every working object that follows one.
    QObject::connect(&options_, &OptionsWindow::ChoicesChanged, &window_, [this](const Choices &choices) {
        choices_ = choices;
        newMailActions_.SetChoices(choices_);
        window_.Session().SetChoices(choices_);
        window_.SetChoices(choices_);
        SayUnreadableSeenIds();
    });
    QObject::connect(window_.Butn_About, &QPushButton::clicked, &about_, [this] { about_.Butn_About_Click(); });
    // The passwords move before the choice is recorded; a move that fails leaves the choice as it was.
    options_.SetAcceptChange(ChoiceKey::PasswordStore, [this](const Choices &proposed) {
        return MovePasswords(proposed.passwordStore == QLatin1String("keyring"));
    });
}

// With exact new mail chosen, an ids file that is there but cannot be read is said once, naming
// the file and why; the checks then go by the count, and the file is never replaced.
void Program::SayUnreadableSeenIds()
{
    if (!choices_.exactNewMail || seenIdsProblemSaid_)
        return;
    if (const QString problem = seenIds_.ReadProblem(); !problem.isEmpty()) {
        seenIdsProblemSaid_ = true;
        parts_.window.boxes->Show(QStringLiteral("The ids of the messages seen at the last checks are not used: %1. "
                                                 "New mail is told by the count instead, and the file is left as "
                                                 "it is.")
                                      .arg(problem));
    }
}

bool Program::MovePasswords(bool intoKeyring)
{
    if (intoKeyring == keyringPasswords_.has_value())
        return true;
    QString problem;
    if (intoKeyring) {
        if (!parts_.keyring) {
            parts_.window.boxes->Show(QStringLiteral("Quenby was built without the desktop's keyring, so the passwords "
                                                     "stay in the settings file."));
            return false;
        }
        KeyringPasswords keyring(*parts_.keyring);
        problem = keyring.MoveIn(window_.Kept(), window_.History(),
                                 [this](QString &why) { return WritePasswordsAtOnce(false, why); });
        if (problem.isEmpty()) {
            keyringPasswords_.emplace(std::move(keyring));
            persistence_.SetPasswordsInFile(false);
            return true;
        }
        parts_.window.boxes->Show(QStringLiteral("Quenby could not move the passwords into the desktop's keyring (%1), "
                                                 "so they stay in the settings file.")
                                      .arg(problem));
        return false;
    }
    problem = keyringPasswords_->MoveOut([this](QString &why) { return WritePasswordsAtOnce(true, why); });
    if (!problem.isEmpty()) {
        parts_.window.boxes->Show(QStringLiteral("Quenby could not move the passwords back into the settings file (%1), "
                                                 "so they stay in the desktop's keyring.")
                                      .arg(problem));
        return false;
    }
    keyringPasswords_.reset();
    persistence_.SetPasswordsInFile(true);
    return true;
}

// The file's password keys written at once, as the choice is: into the keyring, the choice first
// and then the keys emptied; out of it, the passwords enciphered first and then the choice. So the
// file never says "keyring" while it holds passwords the keyring has not got, nor "file" while
// it holds none. A password that could not be deciphered stays as it was read, either way.
bool Program::WritePasswordsAtOnce(bool enciphered, QString &why)
{
    const QString app = QStringLiteral("Quenby"), section = QStringLiteral("Startup");
    auto stored = [&](const QString &password, const QString &undeciphered) {
        if (password.isEmpty() && !undeciphered.isEmpty())
            return undeciphered;
        return enciphered ? passwords_.EncryptPassword(password) : QString();
    };
    // A key that holds the text already is left as it is: the file gains no key it did not need.
    auto write = [&](const QString &key, const QString &text) {
        if (parts_.store->Read(app, section, key, QString()) == text)
            return true;
        return parts_.store->WriteAtOnce(app, section, key, text, why);
    };
    const QString choice = QString::fromLatin1(ChoiceKey::PasswordStore);
    if (!enciphered && !write(choice, QStringLiteral("keyring")))
        return false;
    const KeptFields fields = window_.Kept();
    if (!write(QStringLiteral("Pass"), stored(fields.password, fields.passwordUndeciphered)))
        return false;
    const AccountHistory &history = window_.History();
    for (int n = 0; n < history.Count(); ++n)
        if (!write(QStringLiteral("PassList") + NumberText(n), stored(history.Password(n), history.Undeciphered(n))))
            return false;
    return enciphered ? write(choice, QString()) : true;
}

void Program::FillFromKeyring(KeptFields &fields, AccountHistory &history)
{
    keyringPasswords_.emplace(*parts_.keyring);
    persistence_.SetPasswordsInFile(false);
    if (const QString problem = keyringPasswords_->Fill(fields, history); !problem.isEmpty())
        parts_.window.boxes->Show(QStringLiteral("Quenby could not read the passwords from the desktop's keyring (%1). "
                                                 "The accounts are there with empty passwords; what the keyring "
                                                 "holds is not written over when Quenby ends.")
                                      .arg(problem));
}

// With the keyring keeping them, the passwords go there and the file's password keys stay empty;
// a keyring that refuses them at the end gets none of them lost: they go into the file enciphered,
// as without it, and the start after reads them from there.
void Program::Save()
{
    if (keyringPasswords_) {
        const QString problem = keyringPasswords_->Store(window_.Kept(), window_.History());
        persistence_.SetPasswordsInFile(!problem.isEmpty());
        if (!problem.isEmpty())
            parts_.window.boxes->Show(QStringLiteral("The desktop's keyring did not take the passwords (%1), so they "
                                                     "are saved enciphered in the settings file this time.")
                                          .arg(problem));
    }
    persistence_.SaveSettings(window_.Kept(), window_.History());
}

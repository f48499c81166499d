// Wiring the steps of the load and the unload that live outside the window.
#include "app/Program.h"

#include "accounts/Choices.h"
#include "common/ConfigPaths.h"
#include "platform/DesCipher.h"
#include "platform/MessageBoxes.h"
#include "platform/SettingsStore.h"

#include <QPushButton>

#include <utility>

Program::Program(const ProgramParts &parts)
    : parts_(parts), seenIds_(SeenIdsFilePath(), true), window_(parts.window), passwords_(*parts.cipher, *parts.window.boxes),
      persistence_(*parts.store, passwords_, *parts.window.boxes),
      about_(&window_), newMailActions_(parts.window.notifications), options_(*parts.store, &window_)
{
    QObject::connect(&window_, &QuenbyMain::NewMailFound, &newMailActions_, &NewMailActions::NewMailFound);
    window_.Session().SetSeenIds(&seenIds_);
    if (CheckSession *round = window_.RoundSession())
        round->SetSeenIds(&seenIds_); // each account's own ids, in the same file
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
        // The choices that change the dialogue; the Options window hands them over again when
        // one changes.
        window_.Session().SetChoices(choices_);
        options_.SetChoices(choices_);
        window_.SetChoices(choices_);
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
    });
    QObject::connect(window_.Butn_About, &QPushButton::clicked, &about_, [this] { about_.Butn_About_Click(); });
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

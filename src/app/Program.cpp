// Wiring the steps of the load and the unload that live outside the window.
#include "app/Program.h"

#include "platform/DesCipher.h"
#include "platform/MessageBoxes.h"
#include "platform/SettingsStore.h"

#include <QPushButton>

#include <utility>

Program::Program(const ProgramParts &parts)
    : parts_(parts), window_(parts.window), passwords_(*parts.cipher, *parts.window.boxes),
      persistence_(*parts.store, passwords_, *parts.window.boxes),
      about_(&window_)
{
    // The key comes first of all, before anything is deciphered.
    window_.GiveCipherKey = [this] { parts_.cipher->SetKeyText(parts_.keyText); };
    window_.RestoreSettings = [this] {
        // A settings file that is there but cannot be read is said first; the run goes on with the
        // defaults, and the store leaves that file alone at exit.
        if (const QString problem = parts_.store->ReadProblem(); !problem.isEmpty())
            parts_.window.boxes->Show(problem);
        RestoredSettings restored = persistence_.RestoreSettings();
        window_.ShowRestored(restored.fields, std::move(restored.history));
    };
    window_.SaveSettings = [this] { persistence_.SaveSettings(window_.Kept(), window_.History()); };
    window_.CloseAboutWindows = [this] { about_.UnloadAll(); };
    QObject::connect(window_.Butn_About, &QPushButton::clicked, &about_, [this] { about_.Butn_About_Click(); });
}

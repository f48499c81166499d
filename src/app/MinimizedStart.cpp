// Whether the tray icon of a minimized start may come before the window is built.
#include "app/MinimizedStart.h"

#include "accounts/Choices.h"
#include "accounts/PasswordCipher.h"
#include "accounts/Persistence.h"
#include "platform/DesCipher.h"
#include "platform/MessageBoxes.h"
#include "platform/SettingsStore.h"

namespace {

// The boxes the load would show, counted instead of shown.
class CountedBoxes final : public MessageBoxes {
public:
    int shown = 0;

protected:
    void ShowBox(const QString &, const QString &, Icon) override { ++shown; }
};

// The store as the load reads it; the reading itself writes nothing.
class ReadOnlyStore final : public SettingsStore {
public:
    explicit ReadOnlyStore(const SettingsStore &store) : store_(store) {}
    QString Read(const QString &application, const QString &section, const QString &key,
                 const QString &defaultText) const override
    {
        return store_.Read(application, section, key, defaultText);
    }
    void Write(const QString &, const QString &, const QString &, const QString &) override {}
    bool Sync(QString &) override { return true; }
    QString ReadProblem() const override { return store_.ReadProblem(); }

private:
    const SettingsStore &store_;
};

} // namespace

bool TrayIconMayComeFirst(const SettingsStore &store, DesCipher &probe, const QString &keyText)
{
    if (ReadChoices(store).passwordStore == QLatin1String("keyring"))
        return false;
    ReadOnlyStore readOnly(store);
    CountedBoxes boxes;
    PasswordCipher passwords(probe, boxes);
    Persistence persistence(readOnly, passwords, boxes);
    if (persistence.SavedEntries() > kMostEntriesReadAhead)
        return false;
    probe.SetKeyText(keyText);
    const RestoredSettings restored = persistence.RestoreSettings();
    return restored.fields.startMinimized == 1 && boxes.shown == 0;
}

// How long the save at exit and the restore at start take with the largest history the lists
// allow (32767 entries), through the real cipher and the real INI store in a scratch folder. The
// history is values only: putting it into the window's drop-down lists is bench_completion's
// "(the history into the window)".
// Run by hand: build/bench/bench_persistence [entries]
#include "accounts/AccountHistory.h"
#include "accounts/PasswordCipher.h"
#include "accounts/Persistence.h"
#include "common/BuildSettings.h"
#include "common/ConfigPaths.h"
#include "platform/DesCipher.h"
#include "platform/settings/IniSettingsStore.h"
#include "platform/cipher/NettleDesCipher.h"
#include "platform/SettingsStore.h"
#include "support/RecordingMessageBoxes.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace {

struct Rig {
    RecordingMessageBoxes boxes;
    NettleDesCipher EsDES;
    PasswordCipher cipher{EsDES, boxes};
    std::unique_ptr<IniSettingsStore> store = std::make_unique<IniSettingsStore>();
    Persistence persistence{*store, cipher, boxes};

    Rig() { EsDES.SetKeyText(QStringLiteral(QUENBY_DEFAULT_KEY)); }
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int entries = argc > 1 ? QByteArray(argv[1]).toInt() : 32767;
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));

    QElapsedTimer clock;
    double fillMs = 0, saveMs = 0, restoreMs = 0;
    {
        Rig w;
        AccountHistory history;
        clock.start();
        for (int i = 0; i < entries; ++i)
            history.Append({QStringLiteral("pop%1.example.org").arg(i), QStringLiteral("user%1").arg(i),
                            QStringLiteral("password number %1").arg(i)});
        fillMs = clock.nsecsElapsed() / 1e6;
        clock.restart();
        if (!w.persistence.SaveSettings(KeptFields{}, history)) {
            std::fprintf(stderr, "save failed: %s\n", qPrintable(w.boxes.Texts().join(u'\n')));
            return 1;
        }
        saveMs = clock.nsecsElapsed() / 1e6;
    }
    int restored = 0;
    {
        clock.restart();
        Rig w;
        const RestoredSettings settings = w.persistence.RestoreSettings();
        restoreMs = clock.nsecsElapsed() / 1e6;
        restored = settings.history.Count();
        if (restored != entries ||
            settings.history.Password(entries - 1) != QStringLiteral("password number %1").arg(entries - 1)) {
            std::fprintf(stderr, "restore gave %d entries\n", restored);
            return 1;
        }
    }
    std::printf("history of %d entries, settings file %lld bytes\n", entries,
                static_cast<long long>(QFileInfo(SettingsFilePath()).size()));
    std::printf("  %-42s %8.1f ms\n", "filling the history (not part of either)", fillMs);
    std::printf("  %-42s %8.1f ms\n", "SaveSettings (encipher, write, sync)", saveMs);
    std::printf("  %-42s %8.1f ms\n", "RestoreSettings (read, decipher, rebuild)", restoreMs);
    std::printf("  %-42s %8.1f ms   (goal: under 500 ms)\n", "restore plus save", saveMs + restoreMs);
    return 0;
}

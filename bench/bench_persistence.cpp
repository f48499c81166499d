// How long the save at exit and the restore at start take with the largest history the lists
// allow (32767 entries), through the real cipher and the real INI store in a scratch folder.
// Run by hand: build/bench/bench_persistence [entries]
#include "accounts/AccountHistory.h"
#include "accounts/PasswordCipher.h"
#include "accounts/Persistence.h"
#include "common/BuildSettings.h"
#include "common/ConfigPaths.h"
#include "platform/DesCipher.h"
#include "platform/IniSettingsStore.h"
#include "platform/NettleDesCipher.h"
#include "platform/SettingsStore.h"
#include "support/RecordingMessageBoxes.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace {

struct Window {
    QWidget top;
    QComboBox *Cmb_Server = Combo();
    QComboBox *Cmb_Name = Combo();
    QComboBox *Cmb_Pass = new QComboBox(&top);
    QLineEdit *Txt_Pass = new QLineEdit(&top);
    QLineEdit *Txt_Interval = new QLineEdit(&top);
    QLineEdit *Txt_SndFile = new QLineEdit(&top);
    QCheckBox *chk_stmin = new QCheckBox(&top);
    qint32 LastCount = 0;
    RecordingMessageBoxes boxes;
    NettleDesCipher EsDES;
    PasswordCipher cipher{EsDES, boxes};
    AccountHistory history{*Cmb_Server, *Cmb_Name, *Cmb_Pass, *Txt_Pass, LastCount, boxes};
    std::unique_ptr<IniSettingsStore> store = std::make_unique<IniSettingsStore>();
    Persistence persistence{*store, cipher, history,
                            PersistedControls{*Cmb_Server, *Cmb_Name, *Txt_Pass, *Txt_Interval, *Txt_SndFile, *chk_stmin},
                            boxes};

    Window() { EsDES.SetKeyText(QStringLiteral(QUENBY_DEFAULT_KEY)); }
    QComboBox *Combo()
    {
        auto *box = new QComboBox(&top);
        box->setEditable(true);
        box->setInsertPolicy(QComboBox::NoInsert);
        return box;
    }
};

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int entries = argc > 1 ? QByteArray(argv[1]).toInt() : 32767;
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));

    QElapsedTimer clock;
    double fillMs = 0, saveMs = 0, restoreMs = 0;
    {
        Window w;
        clock.start();
        for (int i = 0; i < entries; ++i) {
            w.history.AppendServer(QStringLiteral("pop%1.example.org").arg(i));
            w.history.AppendName(QStringLiteral("user%1").arg(i));
            w.history.AppendPassword(QStringLiteral("password number %1").arg(i));
        }
        fillMs = clock.nsecsElapsed() / 1e6;
        clock.restart();
        if (!w.persistence.SaveSettings()) {
            std::fprintf(stderr, "save failed: %s\n", qPrintable(w.boxes.Texts().join(u'\n')));
            return 1;
        }
        saveMs = clock.nsecsElapsed() / 1e6;
    }
    int restored = 0;
    {
        clock.restart();
        Window w;
        w.persistence.RestoreSettings();
        restoreMs = clock.nsecsElapsed() / 1e6;
        restored = w.history.PassCount();
        if (restored != entries || w.history.Password(entries - 1) != QStringLiteral("password number %1").arg(entries - 1)) {
            std::fprintf(stderr, "restore gave %d entries\n", restored);
            return 1;
        }
    }
    std::printf("history of %d entries, settings file %lld bytes\n", entries,
                static_cast<long long>(QFileInfo(SettingsFilePath()).size()));
    std::printf("  filling the lists (not part of either) %8.1f ms\n", fillMs);
    std::printf("  SaveSettings (encipher, write, sync)   %8.1f ms\n", saveMs);
    std::printf("  RestoreSettings (read, decipher, fill) %8.1f ms\n", restoreMs);
    std::printf("  restore plus save                      %8.1f ms   (goal: under 500 ms)\n", saveMs + restoreMs);
    return 0;
}

// The start routine: the application, the key of the password cipher, the platform components,
// the main window, the event loop.
#include "accounts/CipherKey.h"
#include "common/BuildSettings.h"
#include "platform/desktop/DBusNotifications.h"
#include "platform/sound/SoundProcessPlayer.h"
#include "platform/desktop/FontWarmUp.h"
#include "platform/settings/IniSettingsStore.h"
#include "platform/cipher/NettleDesCipher.h"
#include "platform/desktop/QtFileDialog.h"
#include "platform/desktop/QtMessageBoxes.h"
#include "platform/net/NetworkManagerWatch.h"
#include "platform/desktop/QtTrayIcon.h"
#include "platform/keyring/QtKeychainKeyring.h"
#include "platform/net/SystemWinsock.h"
#include "platform/clock/SystemClock.h"
#include "ui/Artwork.h"
#include "app/CommandLine.h"
#include "app/CommandLineCheck.h"
#include "app/CommandLineStatus.h"
#include "app/CoreDumps.h"
#include "app/MinimizedStart.h"
#include "ui/IdleCursor.h"
#include "app/Program.h"
#include "app/DesktopSessionEnd.h"
#include "app/SingleInstance.h"

#include <QApplication>
#include <QTimer>

#include <memory>

namespace {

// The window's exit status when the cipher key file is refused: apart from --check's 0, 1 and 2 and
// the command line's 2, so that a script or a session log can tell it from them.
constexpr int KeyRefused = 3;

} // namespace

int main(int argc, char *argv[])
{
    // Before anything is read: a core of the running program would hold the passwords.
    SwitchOffCoreDumps();
    // --help and --version are answered before the application object looks for a display.
    CommandLine commandLine;
    if (const std::optional<int> exitCode = commandLine.AnswerBeforeStart(argc, argv))
        return *exitCode;
    if (commandLine.WantsCheck())
        return CommandLineCheck::Run(argc, argv, commandLine);
    if (commandLine.WantsStatus() || commandLine.WantsJson()) // a lone --json is refused there, with no display
        return CommandLineStatus::Run(argc, argv, commandLine);
    QApplication app(argc, argv);
    // Read while the rest of the start runs; the window waits for it below.
    FontWarmUp fonts;
    if (const std::optional<int> exitCode = commandLine.ReadRest(QCoreApplication::arguments()))
        return *exitCode;
    QApplication::setApplicationName(QStringLiteral("Quenby"));
    QApplication::setOrganizationName(QStringLiteral("Quenby"));
    QApplication::setApplicationVersion(QStringLiteral(QUENBY_VERSION_TEXT));
    // Lets the desktop (Wayland above all) match the window to its desktop entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(QUENBY_APPLICATION_ID));
    QApplication::setWindowIcon(ProgramIcon());
    // The window hides into the tray and the program runs on; only closing the window ends it.
    QApplication::setQuitOnLastWindowClosed(false);
    // The text cursor stops blinking when the user leaves the program alone.
    IdleCursor idleCursor;

    QtMessageBoxes boxes;
    // A second start brings the running window to the front instead of opening another one that
    // would overwrite the first one's settings at exit. A guard that cannot be set up is said.
    SingleInstance instance;
    const SingleInstance::Start start = instance.Claim(commandLine.WantsOptions() ? SingleInstance::Request::Options
                                                                                  : SingleInstance::Request::Front);
    if (!instance.Problem().isEmpty())
        boxes.Show(instance.Problem());
    if (start == SingleInstance::Start::AnotherRuns)
        return 0;

    // A key that cannot be used must not touch the settings: what was saved under the right key
    // would be lost.
    const std::optional<QString> keyText = StartingCipherKey(boxes);
    if (!keyText)
        return KeyRefused;

    SystemWinsock socket;
    SystemWinsock roundSocket; // the other saved accounts' checks of a round
    SystemClock clock;
    IniSettingsStore store;
    QtTrayIcon tray;
    // With Start Minimized ticked the tray icon is all the start shows: it is shown before the
    // rest is made and the window built, behind it, where no box of the load would come before it.
    if (NettleDesCipher probeCipher; TrayIconMayComeFirst(store, probeCipher, *keyText))
        tray.ShowBeforeWindow(LoadIcon(101, LargestWindowIcon()), 100);
    SoundProcessPlayer player;
    QtFileDialog fileDialog;
    DBusNotifications notifications;
    NettleDesCipher cipher;
    QtKeychainKeyring keyring;
    fonts.Wait();
    Program program({{&socket, &boxes, &clock, &tray, &player, &fileDialog, &notifications, &roundSocket}, &cipher,
                     &store, *keyText, &keyring});
    QuenbyMain &window = program.Window();
    boxes.SetParent(&window);
    fileDialog.SetParent(&window);
    QObject::connect(&window, &QuenbyMain::Unloaded, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    QObject::connect(&instance, &SingleInstance::BringToFront, &window, [&window] { BringWindowToFront(&window); });
    QObject::connect(&instance, &SingleInstance::ShowOptions, &window, [&program] { program.Options().ShowOptions(); });
    instance.SetStatusAnswer([&window] { return window.Status().Answer(); });
    program.Start();
    if (commandLine.WantsOptions())
        program.Options().ShowOptions();
    // The network watch asks the system bus a few questions while it is made: once the window is up.
    std::unique_ptr<NetworkManagerWatch> network;
    QTimer::singleShot(0, &window, [&network, &window] {
        network = std::make_unique<NetworkManagerWatch>();
        window.WatchNetwork(*network);
    });
    // Ending by a signal or by the desktop session runs the same unload as closing the window; the
    // session manager's request to save runs the unload's save.
    DesktopSessionEnd sessionEnd(&window, [&window] { window.SaveSettings(); });
    return app.exec();
}

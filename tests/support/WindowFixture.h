// The one fixture of the window tests: the main window alone or the whole program (cipher, settings
// store, About windows), built on doubles for everything outside it: recorded message boxes, a fixed
// clock, a tray, a player, a file dialog, a cipher and a settings store in memory, and a real socket
// that is never connected unless the test connects it (or a fake one). A test may bring real parts
// in their place: a tray or player of its own, the window's own tray icon, the desktop's
// notification service, the real cipher and settings file. Shown offscreen or not; with a shared
// call log if asked, into which every double writes its calls in order. With helpers to fill and
// read the account history and to type into a box the way a user does.
#pragma once

#include "accounts/CipherKey.h"
#include "platform/DesktopNotifications.h"
#include "platform/settings/IniSettingsStore.h"
#include "platform/cipher/NettleDesCipher.h"
#include "platform/net/SystemWinsock.h"
#include "support/CallLog.h"
#include "support/FakeFileDialog.h"
#include "support/FakePlayer.h"
#include "support/FakeTray.h"
#include "support/FakeWinsock.h"
#include "support/FixedClock.h"
#include "support/MemorySettingsStore.h"
#include "support/RecordingCipher.h"
#include "support/RecordingMessageBoxes.h"
#include "app/Program.h"
#include "ui/QuenbyMain.h"

#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QTest>

#include <memory>

struct WindowOptions {
    bool program = false;    // the whole program around the window, not the window alone
    bool shown = false;      // shown and exposed, the server box focused
    bool logged = false;     // every double writes into the fixture's log
    bool fakeSocket = false; // the socket double instead of the real, idle socket
    // A real tray or player the test brings in place of the double (display tests).
    TrayIcon *realTray = nullptr;
    MediaPlayer *realPlayer = nullptr;
    // A real cipher for the program in place of the double (passwords across runs).
    DesCipher *realCipher = nullptr;
    // The window makes its own tray icon, the real one, as the program does.
    bool ownTray = false;
    // The desktop's notification service for the new-mail message; none: the tray's balloon.
    DesktopNotifications *notifications = nullptr;
    // The program on the real cipher, with the built-in key, and the real settings file: at its
    // place in the configuration folder, or at settingsFile.
    bool realSettings = false;
    QString settingsFile = {};
    // The desktop's keyring the program is given (none when null).
    Keyring *keyring = nullptr;
    // The settings saved in the store in memory before the program is built, "Key=text", all in
    // "Startup"; and the key text the program hands the cipher double.
    QStringList saved = {};
    QString keyText = QStringLiteral("1,2,3,4,5,6,7,8,9,10,11,12,13");
};

class WindowFixture {
public:
    CallLog log;
    SystemWinsock qtSocket;
    SystemWinsock roundSocket; // the round's checks of the other saved accounts
    FakeWinsock fakeSocket;
    RecordingMessageBoxes boxes;
    FixedClock clock;
    FakeTray tray;
    FakePlayer player;
    FakeFileDialog dialog;
    RecordingCipher cipher; // the program's EsDES
    MemorySettingsStore store;

private:
    bool socketIsFake_ = false; // before the window, which Build makes
    std::unique_ptr<NettleDesCipher> realCipher_;
    std::unique_ptr<IniSettingsStore> realStore_;
    std::unique_ptr<Program> program_;
    std::unique_ptr<QuenbyMain> ownWindow_;

public:
    QuenbyMain &window;

    explicit WindowFixture(const WindowOptions &options = {}) : window(Build(options))
    {
        // What the window did while it was built (the player's values in its design) is not
        // part of any test's log.
        log.clear();
        if (options.shown) {
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            window.Cmb_Server->setFocus();
        }
    }

    WindowFixture(const WindowFixture &) = delete;
    WindowFixture &operator=(const WindowFixture &) = delete;

    // The socket the window was given.
    Winsock &Socket() { return socketIsFake_ ? static_cast<Winsock &>(fakeSocket) : qtSocket; }
    Program &program()
    {
        Q_ASSERT(program_);
        return *program_;
    }

    QLineEdit *ServerEdit() const { return window.Cmb_Server->lineEdit(); }

    // Entries written as "server|name|password|count" put in place of the window's history.
    void SetEntries(const QStringList &entries) { window.SetHistory(HistoryOf(entries)); }
    static AccountHistory HistoryOf(const QStringList &entries)
    {
        AccountHistory history;
        for (const QString &e : entries) {
            const QStringList f = e.split(u'|');
            history.Append({f.value(0), f.value(1), f.value(2)});
            history.SetKnownCount(history.Count() - 1, f.value(3).toInt());
        }
        return history;
    }

    // The window's history as "server|name|password|count".
    QStringList Entries() const { return EntriesOf(window.History()); }
    static QStringList EntriesOf(const AccountHistory &h)
    {
        const int n = h.Count();
        QStringList entries;
        for (int i = 0; i < n; ++i)
            entries << QStringLiteral("%1|%2|%3|%4").arg(h.Server(i), h.Name(i), h.Password(i)).arg(h.KnownCount(i));
        return entries;
    }

    // The items of a box's drop-down list.
    static QStringList Items(const QComboBox &box)
    {
        QStringList items;
        for (int i = 0; i < box.count(); ++i)
            items << box.itemText(i);
        return items;
    }

    // Keys as a user presses them: \b is Backspace, \x7f Delete, \x01 select all (Ctrl+A); every
    // other character is typed.
    static void Type(QWidget *box, const QString &keys)
    {
        for (QChar c : keys) {
            if (c == u'\b')
                QTest::keyClick(box, Qt::Key_Backspace);
            else if (c == u'\x7f')
                QTest::keyClick(box, Qt::Key_Delete);
            else if (c == u'\x01')
                QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
            else
                QTest::keyClicks(box, QString(c));
        }
    }

    // The caret as the completion sees it: the start of the selection, else the cursor.
    int ServerCaret() const
    {
        return ServerEdit()->hasSelectedText() ? ServerEdit()->selectionStart() : ServerEdit()->cursorPosition();
    }

private:
    QuenbyMain &Build(const WindowOptions &options)
    {
        socketIsFake_ = options.fakeSocket;
        if (options.logged) {
            for (CallLog **l : {&fakeSocket.log, &boxes.log, &tray.log, &player.log, &dialog.log, &cipher.log, &store.log})
                *l = &log;
        }
        TrayIcon *trayIcon = options.ownTray ? nullptr : options.realTray ? options.realTray : &tray;
        const MainComponents components{&Socket(),
                                        &boxes,
                                        &clock,
                                        trayIcon,
                                        options.realPlayer ? options.realPlayer : &player,
                                        &dialog,
                                        options.notifications,
                                        &roundSocket};
        if (!options.program) {
            ownWindow_ = std::make_unique<QuenbyMain>(components);
            return *ownWindow_;
        }
        for (const QString &entry : options.saved)
            store.Put(QStringLiteral("Startup"), entry.section(u'=', 0, 0), entry.section(u'=', 1));
        if (options.realSettings) {
            realCipher_ = std::make_unique<NettleDesCipher>();
            realStore_ = std::make_unique<IniSettingsStore>(QStringLiteral("Quenby"), options.settingsFile);
            program_ = std::make_unique<Program>(
                ProgramParts{components, realCipher_.get(), realStore_.get(), BuiltInCipherKeyText(), options.keyring});
        } else {
            program_ = std::make_unique<Program>(
                ProgramParts{components, options.realCipher ? options.realCipher : &cipher, &store, options.keyText,
                             options.keyring});
        }
        return program_->Window();
    }
};

// Two icons show the same picture (LoadIcon makes a new icon object every time).
inline bool SamePicture(const QIcon &a, const QIcon &b)
{
    return !a.isNull() && a.pixmap(32, 32).toImage() == b.pixmap(32, 32).toImage();
}

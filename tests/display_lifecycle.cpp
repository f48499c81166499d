// The real program from start to end: the built quenby runs as a child process on the X display,
// against the testbed's Dovecot or a loopback server that never answers, with its settings and
// its single-instance socket in folders of the test's own. The settings are prepared and read
// back through the real store and the real cipher with the built-in key. The window is closed
// the ways a desktop closes it: SIGTERM (the session ending) and the window manager's
// WM_DELETE_WINDOW.
#include "accounts/CipherKey.h"
#include "accounts/PasswordCipher.h"
#include "platform/DesCipher.h"
#include "platform/settings/IniSettingsStore.h"
#include "platform/cipher/NettleDesCipher.h"
#include "platform/SettingsStore.h"
#include "support/RecordingMessageBoxes.h"
#include "support/Testbed.h"

#include <QDir>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kWaitMs = 30000; // only bounds a run that hangs
const QString App = QStringLiteral("Quenby");
const QString Startup = QStringLiteral("Startup");

QString Xdotool(const QStringList &args)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), args);
    if (!xdotool.waitForFinished(kWaitMs))
        return {};
    return QString::fromLatin1(xdotool.readAllStandardOutput());
}

// The visible windows of the child whose title matches `name` (a pattern; empty: any window).
QStringList VisibleWindows(qint64 pid, const QString &name)
{
    QStringList args{QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--all"),
                     QStringLiteral("--pid"), QString::number(pid)};
    if (!name.isEmpty())
        args << QStringLiteral("--name") << name;
    return Xdotool(args).split(u'\n', Qt::SkipEmptyParts);
}

QSize WindowSize(const QString &window)
{
    const QString shell = Xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
    QSize size;
    for (const QString &line : shell.split(u'\n')) {
        if (line.startsWith(QLatin1String("WIDTH=")))
            size.setWidth(line.mid(6).toInt());
        if (line.startsWith(QLatin1String("HEIGHT=")))
            size.setHeight(line.mid(7).toInt());
    }
    return size;
}

xcb_atom_t Atom(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// The value of a window's property, as the bytes the X server holds.
QByteArray Property(xcb_connection_t *c, xcb_window_t window, xcb_atom_t property)
{
    xcb_get_property_reply_t *reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
    QByteArray value;
    if (reply)
        value = QByteArray(static_cast<const char *>(xcb_get_property_value(reply)),
                           xcb_get_property_value_length(reply));
    std::free(reply);
    return value;
}

quint32 FirstWord(const QByteArray &value)
{
    quint32 word = 0;
    if (value.size() >= 4)
        std::memcpy(&word, value.constData(), 4);
    return word;
}

// The ids of the child's main window, the visible one only if asked, found as a window manager
// finds the windows it may close: a window of the screen itself that does not bypass the window
// manager, of the normal type. The child's other windows bear the program's name as well (Qt names
// a window without a title after the program) and are not it: the tray icon's window (taken into
// the tray host, and bypassing the window manager before that), a new-mail balloon (bypasses it),
// frmAbout (a tool window) and frmAboutMore (a dialog).
QStringList MainWindows(qint64 pid, bool visibleOnly)
{
    QStringList windows;
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (!xcb_connection_has_error(c)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        const xcb_atom_t pidAtom = Atom(c, "_NET_WM_PID"), typeAtom = Atom(c, "_NET_WM_WINDOW_TYPE"),
                         normal = Atom(c, "_NET_WM_WINDOW_TYPE_NORMAL"), nameAtom = Atom(c, "_NET_WM_NAME");
        if (xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr)) {
            const xcb_window_t *children = xcb_query_tree_children(tree);
            for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
                const xcb_window_t w = children[i];
                xcb_get_window_attributes_reply_t *attributes =
                    xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
                const bool managed = attributes && !attributes->override_redirect;
                const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
                std::free(attributes);
                if (managed && (viewable || !visibleOnly) && FirstWord(Property(c, w, pidAtom)) == quint32(pid) &&
                    FirstWord(Property(c, w, typeAtom)) == normal && Property(c, w, nameAtom) == "Quenby")
                    windows << QString::number(w);
            }
            std::free(tree);
        }
    }
    xcb_disconnect(c);
    return windows;
}

// The child's windows taken into another window and shown there: its tray icon, embedded by the
// tray host (the child's own windows all stand on the screen itself).
QStringList TrayIcons(qint64 pid)
{
    QStringList icons;
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (!xcb_connection_has_error(c)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        const xcb_atom_t pidAtom = Atom(c, "_NET_WM_PID");
        std::vector<xcb_window_t> parents{root};
        while (!parents.empty()) {
            const xcb_window_t parent = parents.back();
            parents.pop_back();
            xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, parent), nullptr);
            if (!tree)
                continue;
            const xcb_window_t *children = xcb_query_tree_children(tree);
            for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
                const xcb_window_t w = children[i];
                parents.push_back(w);
                if (parent == root || FirstWord(Property(c, w, pidAtom)) != quint32(pid))
                    continue;
                xcb_get_window_attributes_reply_t *attributes =
                    xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
                if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
                    icons << QString::number(w);
                std::free(attributes);
            }
            std::free(tree);
        }
    }
    xcb_disconnect(c);
    return icons;
}

// A click on the middle of a control, given in twips of its window's layout as the window's
// design places it (the window is `clientWidth` x `clientHeight` twips).
bool ClickControl(const QString &window, int clientWidth, int clientHeight, QRect control)
{
    const QSize size = WindowSize(window);
    const QPoint middle = control.center();
    return QProcess::execute(QStringLiteral("xdotool"),
                             {QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                              QString::number(size.width() * middle.x() / clientWidth),
                              QString::number(size.height() * middle.y() / clientHeight), QStringLiteral("click"),
                              QStringLiteral("1")}) == 0;
}

// What a window manager sends when the user closes a window with its title bar's button.
bool SendDeleteWindow(const QString &windowId)
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = xcb_window_t(windowId.toULong());
    event.type = Atom(c, "WM_PROTOCOLS");
    event.data.data32[0] = Atom(c, "WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, event.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    // A window manager's connection stays open. This one closes at once, and an X server that
    // finds a connection hung up closes it without reading what is still waiting in it: the
    // request would be lost now and then on a busy machine. An answered request after it shows
    // that the server has dealt with it.
    xcb_get_input_focus_reply_t *processed = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    const bool sent = processed != nullptr;
    std::free(processed);
    xcb_disconnect(c);
    return sent;
}

// One user of the program: a configuration folder and a runtime folder of their own.
struct User {
    QTemporaryDir config;
    QTemporaryDir runtime;

    User() { QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); }
    QString SettingsFile() const { return config.filePath(QStringLiteral("Quenby/Quenby.conf")); }

    // Writes settings through the program's own store and cipher, as a run of the program would.
    // Entries are "Key=text"; a key starting with '*' holds a password, enciphered.
    bool Save(const QStringList &entries) const
    {
        IniSettingsStore store(App, SettingsFile());
        NettleDesCipher des;
        RecordingMessageBoxes boxes;
        PasswordCipher cipher(des, boxes);
        if (!des.SetKeyText(BuiltInCipherKeyText()))
            return false;
        for (const QString &entry : entries) {
            QString key = entry.section(u'=', 0, 0);
            QString text = entry.section(u'=', 1);
            if (key.startsWith(u'*')) {
                key.remove(0, 1);
                text = cipher.EncryptPassword(text);
            }
            store.Write(App, Startup, key, text);
        }
        QString problem;
        return store.Sync(problem);
    }

    // A saved value as the file holds it now. QSettings keeps what this process last wrote or read
    // of a path in memory, and would give that back if the child had not saved at all: the value
    // is read from a copy on a path this process has never seen.
    QString Saved(const QString &key) const
    {
        QTemporaryDir copyFolder;
        const QString copy = copyFolder.filePath(QStringLiteral("Quenby.conf"));
        if (!QFile::copy(SettingsFile(), copy))
            return QStringLiteral("(no file)");
        return IniSettingsStore(App, copy).Read(App, Startup, key, QStringLiteral("(none)"));
    }
    // Takes a key's line out of the file, as a hand would, so that finding the key again shows
    // that the child saved.
    bool Forget(const QString &key) const
    {
        QFile file(SettingsFile());
        if (!file.open(QIODevice::ReadOnly))
            return false;
        QByteArrayList kept;
        bool found = false;
        for (const QByteArray &line : file.readAll().split('\n')) {
            const bool forgotten = line.startsWith(key.toLatin1() + '=');
            found = found || forgotten;
            if (!forgotten)
                kept << line;
        }
        file.close();
        return found && file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(kept.join('\n')) >= 0;
    }
    QString SavedPassword(const QString &key) const
    {
        NettleDesCipher des;
        RecordingMessageBoxes boxes;
        PasswordCipher cipher(des, boxes);
        des.SetKeyText(BuiltInCipherKeyText());
        return cipher.DecryptPassword(Saved(key));
    }

    std::unique_ptr<QProcess> Start(const QStringList &arguments = {}) const
    {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        // The sound server's socket lives in the display's runtime folder, not in the private one.
        const QString shared = env.value(QStringLiteral("XDG_RUNTIME_DIR"));
        if (!shared.isEmpty() && !env.contains(QStringLiteral("PULSE_SERVER")))
            env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + shared + QStringLiteral("/pulse/native"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedChannels);
        p->start(QStringLiteral(QUENBY_BINARY_DIR "/src/quenby"), arguments);
        return p;
    }
};

// The program ended by itself, with exit code 0.
bool EndedWell(QProcess &p)
{
    return p.waitForFinished(kWaitMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

class DisplayLifecycle : public QObject {
    Q_OBJECT

    std::unique_ptr<Testbed> testbed;
    QString server;              // the Dovecot as the program is given it
    User returning;              // the user of the first two tests, one after the other

    int Logins() const { return int(testbed->LogText().count(QStringLiteral("Login: user=<alice>"))); }
    int LogOuts() const { return int(testbed->LogText().count(QStringLiteral("Disconnected: Logged out"))); }

private slots:
    void initTestCase()
    {
        testbed = std::make_unique<Testbed>();
        QVERIFY2(testbed->Ok(), qPrintable(testbed->Error()));
        QVERIFY(testbed->AddUser(QStringLiteral("alice"), QStringLiteral("s3cret")));
        QVERIFY(testbed->FillMailbox(QStringLiteral("alice"), 2));
        server = QStringLiteral("127.0.0.1:%1").arg(testbed->Pop3Port());
    }
    void cleanupTestCase() { testbed.reset(); }

    // A saved account is checked at start-up without a key being pressed; the session's end
    // (SIGTERM) runs the unload, which saves the checked account into the history.
    void savedAccountIsCheckedAtStartAndRememberedAtExit()
    {
        QVERIFY(returning.Save({"Server=" + server, "User=alice", "*Pass=s3cret"}));
        const int logins = Logins(), logOuts = LogOuts();
        auto quenby = returning.Start();
        QVERIFY(quenby->waitForStarted(kWaitMs));
        QTRY_COMPARE_WITH_TIMEOUT(Logins(), logins + 1, kWaitMs);
        // The quit command comes after the count was taken and the account remembered.
        QTRY_COMPARE_WITH_TIMEOUT(LogOuts(), logOuts + 1, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(MainWindows(quenby->processId(), true).size(), 1, kWaitMs);

        quenby->terminate();
        QVERIFY(EndedWell(*quenby));
        QCOMPARE(returning.Saved("ServerListSize"), QStringLiteral(" 1"));
        QCOMPARE(returning.Saved("ServerList 0"), server);
        QCOMPARE(returning.Saved("NameList 0"), QStringLiteral("alice"));
        QCOMPARE(returning.SavedPassword("PassList 0"), QStringLiteral("s3cret"));
        QCOMPARE(returning.SavedPassword("Pass"), QStringLiteral("s3cret"));
    }

    // The next start restores the account and checks it again; the history keeps its size. This
    // run is ended by closing its window as a window manager does.
    void nextStartChecksTheRestoredAccountAndClosingTheWindowEnds()
    {
        QCOMPARE(returning.Saved("ServerListSize"), QStringLiteral(" 1")); // left by the test before
        QVERIFY(returning.Forget("Interval")); // back after the close only if the unload saved
        const int logins = Logins(), logOuts = LogOuts();
        auto quenby = returning.Start();
        QVERIFY(quenby->waitForStarted(kWaitMs));
        QTRY_COMPARE_WITH_TIMEOUT(Logins(), logins + 1, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(LogOuts(), logOuts + 1, kWaitMs);
        QStringList windows;
        QTRY_COMPARE_WITH_TIMEOUT((windows = MainWindows(quenby->processId(), true)).size(), 1, kWaitMs);

        QVERIFY(SendDeleteWindow(windows.first()));
        QVERIFY(EndedWell(*quenby));
        QCOMPARE(returning.Saved("ServerListSize"), QStringLiteral(" 1"));
        QCOMPARE(returning.Saved("NameListSize"), QStringLiteral(" 1"));
        QCOMPARE(returning.Saved("PassListSize"), QStringLiteral(" 1"));
        QCOMPARE(returning.Saved("ServerList 0"), server);
        QCOMPARE(returning.Saved("User"), QStringLiteral("alice"));
        QCOMPARE(returning.Saved("Interval"), QStringLiteral("5"));
    }

    // Closing while the start-up check waits for a server that accepts and never speaks: the
    // connection is dropped without the quit command, and the history stays as it was.
    void closingWhileTheServerIsSilent()
    {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        const QString silentServer = QStringLiteral("127.0.0.1:%1").arg(silent.serverPort());
        User user;
        QVERIFY(user.Save({"Server=" + silentServer, "User=bob", "*Pass=b0b", "ServerListSize= 1",
                           "ServerList 0=" + server, "NameListSize= 1", "NameList 0=alice", "PassListSize= 1",
                           "*PassList 0=s3cret"}));
        auto quenby = user.Start();
        QVERIFY(quenby->waitForStarted(kWaitMs));
        QVERIFY(silent.waitForNewConnection(kWaitMs));
        QTcpSocket *peer = silent.nextPendingConnection();
        QTRY_COMPARE_WITH_TIMEOUT(MainWindows(quenby->processId(), true).size(), 1, kWaitMs);

        quenby->terminate();
        QVERIFY(EndedWell(*quenby));
        QTRY_COMPARE_WITH_TIMEOUT(peer->state(), QAbstractSocket::UnconnectedState, kWaitMs);
        QCOMPARE(peer->readAll(), QByteArray()); // not even a quit command
        QCOMPARE(user.Saved("SoundFile"), QStringLiteral("EMail1.wav")); // the unload saved
        QCOMPARE(user.Saved("Server"), silentServer);
        QCOMPARE(user.Saved("User"), QStringLiteral("bob"));
        QCOMPARE(user.Saved("ServerListSize"), QStringLiteral(" 1"));
        QCOMPARE(user.Saved("ServerList 0"), server);
        QCOMPARE(user.Saved("NameList 0"), QStringLiteral("alice"));
        QCOMPARE(user.SavedPassword("PassList 0"), QStringLiteral("s3cret"));
    }

    // Start Minimized: only the tray icon, and the check runs all the same. A second start ends at
    // once and brings the first one's window out of the tray.
    void minimizedStartChecksAndASecondStartBringsItToFront()
    {
        User user;
        QVERIFY(user.Save({"Server=" + server, "User=alice", "*Pass=s3cret", "StartMinimized= 1"}));
        const int logins = Logins();
        auto first = user.Start();
        QVERIFY(first->waitForStarted(kWaitMs));
        QTRY_COMPARE_WITH_TIMEOUT(Logins(), logins + 1, kWaitMs);
        QCOMPARE(MainWindows(first->processId(), true), QStringList{});
        QTRY_COMPARE_WITH_TIMEOUT(TrayIcons(first->processId()).size(), 1, kWaitMs);

        auto second = user.Start();
        QVERIFY(EndedWell(*second));
        QStringList windows;
        QTRY_COMPARE_WITH_TIMEOUT((windows = MainWindows(first->processId(), true)).size(), 1, kWaitMs);
        QCOMPARE(first->state(), QProcess::Running);

        QVERIFY(SendDeleteWindow(windows.first()));
        QVERIFY(EndedWell(*first));
        QCOMPARE(user.Saved("StartMinimized"), QStringLiteral(" 1"));
        QCOMPARE(user.Saved("ServerListSize"), QStringLiteral(" 1"));
    }

    // A minimized start whose saved password cannot be deciphered: the load's box comes before the
    // tray icon, as the load has it, and the icon once the box is closed; a click on the icon
    // brings the window out of the tray.
    void minimizedStartSaysAnUndecipherablePasswordBeforeTheTrayIcon()
    {
        User user;
        QVERIFY(user.Save({"Pass=not a cipher text", "StartMinimized= 1"}));
        auto quenby = user.Start();
        QVERIFY(quenby->waitForStarted(kWaitMs));
        QStringList boxes;
        QTRY_COMPARE_WITH_TIMEOUT((boxes = VisibleWindows(quenby->processId(), QStringLiteral("^Quenby$"))).size(), 1,
                                  kWaitMs);
        QCOMPARE(TrayIcons(quenby->processId()), QStringList{});
        QCOMPARE(MainWindows(quenby->processId(), true), QStringList{});
        QVERIFY(SendDeleteWindow(boxes.first()));
        QStringList icons;
        QTRY_COMPARE_WITH_TIMEOUT((icons = TrayIcons(quenby->processId())).size(), 1, kWaitMs);
        QCOMPARE(MainWindows(quenby->processId(), true), QStringList{});
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--window"),
                                                               icons.first(), QStringLiteral("5"), QStringLiteral("5"),
                                                               QStringLiteral("click"), QStringLiteral("1")}),
                 0);
        QTRY_COMPARE_WITH_TIMEOUT(MainWindows(quenby->processId(), true).size(), 1, kWaitMs);
        quenby->terminate();
        QVERIFY(EndedWell(*quenby));
    }

    // quenby --options: with none running, Quenby starts with the Options window shown; with one
    // running (here hidden in the tray), that one shows it and the later start ends.
    void optionsFromTheCommandLine()
    {
        User user;
        QVERIFY(user.Save({"StartMinimized= 1"}));
        auto first = user.Start({QStringLiteral("--options")});
        QVERIFY(first->waitForStarted(kWaitMs));
        QStringList options;
        QTRY_COMPARE_WITH_TIMEOUT((options = VisibleWindows(first->processId(), QStringLiteral("^Quenby - Options$"))).size(),
                                  1, kWaitMs);
        QVERIFY(SendDeleteWindow(options.first())); // its close button
        QTRY_COMPARE_WITH_TIMEOUT(VisibleWindows(first->processId(), QStringLiteral("^Quenby - Options$")).size(), 0,
                                  kWaitMs);

        auto second = user.Start({QStringLiteral("--options")});
        QVERIFY(EndedWell(*second));
        QTRY_COMPARE_WITH_TIMEOUT(VisibleWindows(first->processId(), QStringLiteral("^Quenby - Options$")).size(), 1,
                                  kWaitMs);
        QCOMPARE(MainWindows(first->processId(), true), QStringList{}); // the main window stays in the tray
        first->terminate();
        QVERIFY(EndedWell(*first));
    }

    // A cipher key file that is refused: the box says why, and once it is closed the program ends
    // with its own status 3 (not one of --check's) and leaves the settings as they were.
    void refusedKeyEndsWithItsOwnStatus()
    {
        User user;
        QVERIFY(user.Save({"Server=" + server, "User=alice", "*Pass=s3cret"}));
        QFile settings(user.SettingsFile());
        QVERIFY(settings.open(QIODevice::ReadOnly));
        const QByteArray before = settings.readAll();
        settings.close();
        QFile key(user.config.filePath(QStringLiteral("Quenby/cipher-key")));
        QVERIFY(key.open(QIODevice::WriteOnly));
        key.write("1,2,3\n"); // 3 numbers of 13
        key.close();
        QVERIFY(key.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
        const int logins = Logins();

        auto quenby = user.Start();
        QVERIFY(quenby->waitForStarted(kWaitMs));
        QStringList boxes;
        QTRY_COMPARE_WITH_TIMEOUT((boxes = VisibleWindows(quenby->processId(), QStringLiteral("^Quenby$"))).size(), 1,
                                  kWaitMs);
        QVERIFY(MainWindows(quenby->processId(), false).isEmpty());
        QVERIFY(SendDeleteWindow(boxes.first()));
        QVERIFY(quenby->waitForFinished(kWaitMs));
        QCOMPARE(quenby->exitStatus(), QProcess::NormalExit);
        QCOMPARE(quenby->exitCode(), 3);
        QVERIFY(settings.open(QIODevice::ReadOnly));
        QCOMPARE(settings.readAll(), before);
        QCOMPARE(Logins(), logins);
    }

    // About, More, OK, Ok with the mouse; then closing the main window ends the program: the
    // hidden About windows do not hold it open.
    void closingAfterTheAboutWindowsEnds()
    {
        User user; // a first run: nothing to check
        auto quenby = user.Start();
        QVERIFY(quenby->waitForStarted(kWaitMs));
        QStringList windows;
        QTRY_COMPARE_WITH_TIMEOUT((windows = MainWindows(quenby->processId(), true)).size(), 1, kWaitMs);
        const QString main = windows.first();
        const QSize mainSize = WindowSize(main);
        // frmAbout has no title: it is the child's one visible window of its size.
        const QSize aboutSize(mainSize.width() * 5085 / 5655, mainSize.height() * 5265 / 5070);
        auto aboutWindow = [&] {
            for (const QString &w : VisibleWindows(quenby->processId(), QString()))
                if (const QSize size = WindowSize(w); w != main && qAbs(size.width() - aboutSize.width()) <= 1 &&
                                                      qAbs(size.height() - aboutSize.height()) <= 1)
                    return w;
            return QString();
        };
        auto aboutMoreWindows = [&] { return VisibleWindows(quenby->processId(), QStringLiteral("^About Quenby$")); };

        QVERIFY(ClickControl(main, 5655, 5070, QRect(4560, 3240, 975, 495))); // Butn_About
        QString about;
        QTRY_VERIFY_WITH_TIMEOUT(!(about = aboutWindow()).isEmpty(), kWaitMs);
        QVERIFY(ClickControl(about, 5085, 5265, QRect(360, 4680, 1095, 255))); // More
        QTRY_COMPARE_WITH_TIMEOUT(aboutMoreWindows().size(), 1, kWaitMs);
        QVERIFY(ClickControl(aboutMoreWindows().first(), 4215, 4065, QRect(2760, 3600, 1095, 375))); // OK
        QTRY_COMPARE_WITH_TIMEOUT(aboutMoreWindows().size(), 0, kWaitMs);
        QVERIFY(!aboutWindow().isEmpty()); // back to frmAbout
        QVERIFY(ClickControl(about, 5085, 5265, QRect(3840, 4560, 975, 450))); // Ok
        QTRY_COMPARE_WITH_TIMEOUT(aboutWindow(), QString(), kWaitMs);

        QVERIFY(SendDeleteWindow(main));
        QVERIFY(EndedWell(*quenby));
        QCOMPARE(user.Saved("User"), QStringLiteral("UserName"));
    }
};

QTEST_GUILESS_MAIN(DisplayLifecycle)
#include "display_lifecycle.moc"

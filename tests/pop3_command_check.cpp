// "quenby --check" as a status bar or a script runs it: the program itself, started with no
// display at all, private configuration and runtime folders, against a private Dovecot. The
// settings are saved beforehand by the program's own store and cipher; afterwards the file must
// hold the same bytes with the same mode (a wide 0644, which the window's store would narrow),
// and a running Quenby (its single-instance guard listening in the same runtime folder) is left
// alone.
#include "accounts/CipherKey.h"
#include "accounts/PasswordCipher.h"
#include "accounts/Persistence.h"
#include "accounts/SeenIds.h"
#include "platform/net/SystemWinsock.h"
#include "common/ConfigPaths.h"
#include "platform/settings/IniSettingsStore.h"
#include "platform/cipher/NettleDesCipher.h"
#include "support/OutsideFiles.h"
#include "support/RecordingMessageBoxes.h"
#include "support/SessionRig.h"
#include "support/Testbed.h"
#include "app/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>

namespace {

constexpr int kRunMs = 60000; // covers Dovecot's delay after a failed login

struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

struct FileState {
    QByteArray bytes;
    mode_t mode = 0;
    qint64 modified = 0;
    bool operator==(const FileState &) const = default;
};

FileState StateOf(const QString &path)
{
    FileState state;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        state.bytes = file.readAll();
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) == 0) {
        state.mode = info.st_mode & 07777;
        state.modified = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    }
    return state;
}

} // namespace

class Pop3CommandCheck : public QObject {
    Q_OBJECT

    QTemporaryDir config_;
    QTemporaryDir runtime_;
    QTemporaryDir temporary_;
    QStringList atStart_; // what the two held before each test (the guard of a Quenby that ran)
    std::unique_ptr<Testbed> testbed_;

    QString Plain() const { return QStringLiteral("127.0.0.1:") + QString::number(testbed_->Pop3Port()); }

    // The settings as the window's unload saves them, with the built-in key, then made readable
    // by all so that a narrowing would show.
    static void Save(const QString &server, const QString &user, const QString &password,
                     const QString &keyText = BuiltInCipherKeyText())
    {
        SaveAccounts(server, user, password, {{server, user, password}}, keyText);
    }
    // The same with a history of its own: "server|user|password" each.
    static void SaveAccounts(const QString &server, const QString &user, const QString &password,
                             const QList<Account> &accounts, const QString &keyText = BuiltInCipherKeyText())
    {
        QFile::remove(SettingsFilePath());
        {
            NettleDesCipher des;
            QVERIFY(des.SetKeyText(keyText));
            RecordingMessageBoxes boxes;
            PasswordCipher cipher(des, boxes);
            IniSettingsStore store;
            Persistence persistence(store, cipher, boxes);
            AccountHistory history;
            for (const Account &account : accounts)
                history.Append(account);
            QVERIFY(persistence.SaveSettings({server, user, password, QStringLiteral("5"), QStringLiteral("EMail1.wav"), 0},
                                             history));
            QVERIFY(boxes.boxes.isEmpty());
        }
        QVERIFY(QFile::exists(SettingsFilePath()));
        QVERIFY(::chmod(QFile::encodeName(SettingsFilePath()).constData(), 0644) == 0);
    }

    // The environment of quenby --check: no display of any kind, the test's folders.
    QProcessEnvironment CheckEnvironment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QLatin1String(name));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config_.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
        env.insert(QStringLiteral("TMPDIR"), temporary_.path());
        return env;
    }

    // quenby --check, the event loop running meanwhile (for the test's own servers).
    Run Check(const QStringList &more = {})
    {
        QProcess quenby;
        quenby.setProcessEnvironment(CheckEnvironment());
        quenby.start(QStringLiteral(QUENBY_BINARY_DIR "/src/quenby"), QStringList{QStringLiteral("--check")} + more);
        Run run;
        if (!quenby.waitForStarted(kRunMs) ||
            !QTest::qWaitFor([&] { return quenby.state() == QProcess::NotRunning; }, kRunMs)) {
            quenby.kill();
            quenby.waitForFinished();
            qWarning("quenby --check did not end");
            return run;
        }
        run.out = quenby.readAllStandardOutput();
        run.err = quenby.readAllStandardError();
        run.exitCode = quenby.exitStatus() == QProcess::NormalExit ? quenby.exitCode() : -1;
        return run;
    }

    // What the runtime folder and the temporary folder hold.
    QStringList InRuntimeAndTemporary() const
    {
        QStringList left;
        for (const QString &folder : {runtime_.path(), temporary_.path()})
            for (const QString &name : QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
                left << folder + u'/' + name;
        return left;
    }

    // Everything in the configuration folder, with each file's bytes, mode and time, and the
    // folder's own mode and time (a file made and removed again changes it).
    QList<std::pair<QString, FileState>> ConfigState() const
    {
        QList<std::pair<QString, FileState>> state{{QStringLiteral("."), StateOf(ConfigFolder())}};
        for (const QString &name : QDir(ConfigFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            state.append({name, StateOf(QDir(ConfigFolder()).filePath(name))});
        return state;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(config_.isValid() && runtime_.isValid() && temporary_.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_.path()));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_.path()));
        QVERIFY(SettingsFilePath().startsWith(config_.path()));
        testbed_ = std::make_unique<Testbed>();
        QVERIFY2(testbed_->Ok(), qPrintable(testbed_->Error()));
        QVERIFY(testbed_->AddUser(QStringLiteral("alice"), QStringLiteral("s3cret")));
        QVERIFY(testbed_->AddUser(QStringLiteral("bob"), QStringLiteral("b0b")));
    }
    void cleanupTestCase() { testbed_.reset(); }
    void init() { atStart_ = InRuntimeAndTemporary(); }

    // An account secured with STLS, its server's certificate trusted through the user's file.
    void overStls()
    {
        QVERIFY(testbed_->FillMailbox(QStringLiteral("alice"), 4));
        QVERIFY(QDir().mkpath(ConfigFolder()));
        QFile::remove(TrustedCertificatesPath());
        QVERIFY(QFile::copy(testbed_->CertPath(), TrustedCertificatesPath()));
        Save(QStringLiteral("pop3+starttls://127.0.0.1:") + QString::number(testbed_->Pop3Port()), QStringLiteral("alice"),
             QStringLiteral("s3cret"));
        const Run run = Check();
        QFile::remove(TrustedCertificatesPath());
        QVERIFY2(run.out == " 4 New Message(s),  4 Total.\n", run.out.constData());
        QVERIFY2(run.exitCode == 0, run.err.constData());
        const QStringList logins = testbed_->LogText().split(u'\n').filter(QStringLiteral("Login: user=<alice>"));
        QVERIFY(!logins.isEmpty());
        QVERIFY2(logins.last().contains(QLatin1String(", TLS")), qPrintable(logins.last()));
    }

    // With the choice ExactNewMail the ids the window's checks kept tell what is new since the
    // last of them; the check reads the ids file and leaves it exactly as it was.
    void exactNewMailReadsTheIdsAndWritesNothing()
    {
        QVERIFY(testbed_->FillMailbox(QStringLiteral("alice"), 4));
        Save(Plain(), QStringLiteral("alice"), QStringLiteral("s3cret"));
        {
            IniSettingsStore store;
            store.Write(QStringLiteral("Quenby"), QStringLiteral("Startup"), QStringLiteral("ExactNewMail"),
                        QStringLiteral(" 1"));
            QString problem;
            QVERIFY2(store.Sync(problem), qPrintable(problem));
        }
        {
            // The window's check, which keeps the ids.
            SeenIdsFile ids(SeenIdsFilePath(), true);
            SystemWinsock socket;
            SessionRig rig(socket);
            Choices choices;
            choices.exactNewMail = true;
            rig.check.SetChoices(choices);
            rig.check.SetSeenIds(&ids);
            rig.Fill(Plain(), QStringLiteral("alice"), QStringLiteral("s3cret"));
            rig.StartCheck();
            QTRY_COMPARE_WITH_TIMEOUT(socket.State(), qint16(Winsock::Closed), kRunMs);
            QCOMPARE(rig.status, QStringLiteral(" 4 New Message(s),  4 Total."));
        }
        QVERIFY(testbed_->AddMessages(QStringLiteral("alice"), 2));
        const FileState before = StateOf(SeenIdsFilePath());
        QVERIFY(!before.bytes.isEmpty());
        for (int i = 0; i < 2; ++i) {
            const Run run = Check();
            QVERIFY2(run.out == " 2 New Message(s),  6 Total.\n", run.out.constData());
            QVERIFY2(run.exitCode == 0, run.err.constData());
        }
        // A status bar's block counts what is new in the same way.
        const Run bar = Check({QStringLiteral("--format"), QStringLiteral("i3blocks")});
        QVERIFY2(bar.out == "2 new, 6 total\n2\n#FFD75F\n", bar.out.constData());
        QCOMPARE(bar.exitCode, 33);
        QVERIFY(StateOf(SeenIdsFilePath()) == before);
        QFile::remove(SeenIdsFilePath());
        QFile::remove(SettingsFilePath());
    }

    // STLS to a server whose certificate nobody trusts: the box's two lines as one, with one colon
    // between them.
    void stlsFailureOnOneLine()
    {
        QFile::remove(TrustedCertificatesPath());
        Save(QStringLiteral("pop3+starttls://127.0.0.1:") + QString::number(testbed_->Pop3Port()), QStringLiteral("alice"),
             QStringLiteral("s3cret"));
        const Run run = Check();
        QVERIFY2(run.exitCode == 2, run.err.constData());
        QVERIFY2(run.out.startsWith("The connection could not be secured (STLS), so Quenby did not log in: The server's "
                                    "certificate is self-signed") &&
                     run.out.count('\n') == 1,
                 run.out.constData());
    }

    // With --format the result goes out as a status bar's block, with that bar's exit statuses: a
    // failed check exits 0 for both (i3blocks blanks a block that exits 1 or 2), and only new mail
    // gives i3blocks' urgent 33. The failure is a port nothing listens on, not a wrong password,
    // which would hold Dovecot's next logins from this address.
    void statusBarFormats_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("messages"); // -1: the server cannot be reached
        QTest::addColumn<QByteArray>("start");
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("waybar, new mail")
            << "waybar" << 3 << QByteArray("{\"alt\":\"new\",\"class\":\"new\",\"text\":\"3\",\"tooltip\":\"3 New Message(s),  3 Total.\"}\n") << 1 << 0;
        QTest::newRow("waybar, empty")
            << "waybar" << 0 << QByteArray("{\"alt\":\"none\",\"class\":\"none\",\"text\":\"\",\"tooltip\":\"0 New Message(s),  0 Total.\"}\n") << 1 << 0;
        QTest::newRow("waybar, unreachable")
            << "waybar" << -1 << QByteArray("{\"alt\":\"error\",\"class\":\"error\",\"text\":\"\",\"tooltip\":\"Error Number  1: ") << 1 << 0;
        QTest::newRow("i3blocks, new mail") << "i3blocks" << 3 << QByteArray("3 new, 3 total\n3\n#FFD75F\n") << 3 << 33;
        QTest::newRow("i3blocks, empty") << "i3blocks" << 0 << QByteArray("0 new, 0 total\n0\n#999999\n") << 3 << 0;
        QTest::newRow("i3blocks, unreachable") << "i3blocks" << -1 << QByteArray("Error Number  1: ") << 3 << 0;
    }
    void statusBarFormats()
    {
        QFETCH(QString, format);
        QFETCH(int, messages);
        quint16 port = testbed_->Pop3Port();
        if (messages < 0) {
            QTcpServer closed; // a port that nothing listens on any more
            QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
            port = closed.serverPort();
        } else {
            QVERIFY(testbed_->FillMailbox(QStringLiteral("alice"), messages));
        }
        Save(QStringLiteral("127.0.0.1:") + QString::number(port), QStringLiteral("alice"), QStringLiteral("s3cret"));
        if (QTest::currentTestFailed())
            return;
        const FileState before = StateOf(SettingsFilePath());
        const Run run = Check({QStringLiteral("--format"), format});
        QFETCH(QByteArray, start);
        QFETCH(int, lines);
        QFETCH(int, exitCode);
        QVERIFY2(run.out.startsWith(start) && run.out.count('\n') == lines && run.out.endsWith('\n'), run.out.constData());
        QVERIFY2(run.exitCode == exitCode, run.err.constData());
        QVERIFY2(run.err.isEmpty(), run.err.constData());
        QVERIFY(StateOf(SettingsFilePath()) == before);
    }

    // An IMAP account in each of its forms is checked the same way (the servers' certificate
    // trusted through the user's file); the count is the INBOX's.
    void imapAccounts_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::newRow("imap://") << "imap";
        QTest::newRow("imaps://") << "imaps";
        QTest::newRow("imap+starttls://") << "imap+starttls";
    }
    void imapAccounts()
    {
        QFETCH(QString, scheme);
        if (testbed_->ImapPort() == 0)
            QSKIP("dovecot-imapd is not installed: the testbed serves no IMAP");
        QVERIFY(testbed_->FillMailbox(QStringLiteral("alice"), 3));
        QVERIFY(QDir().mkpath(ConfigFolder()));
        QFile::remove(TrustedCertificatesPath());
        QVERIFY(QFile::copy(testbed_->CertPath(), TrustedCertificatesPath()));
        const quint16 port = scheme == QLatin1String("imaps") ? testbed_->ImapsPort() : testbed_->ImapPort();
        Save(scheme + QStringLiteral("://127.0.0.1:") + QString::number(port), QStringLiteral("alice"),
             QStringLiteral("s3cret"));
        const int logins = int(testbed_->LogText().count(QLatin1String("imap-login: Info: Login: user=<alice>")));
        const Run run = Check();
        QFile::remove(TrustedCertificatesPath());
        QVERIFY2(run.out == " 3 New Message(s),  3 Total.\n", run.out.constData());
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QCOMPARE(int(testbed_->LogText().count(QLatin1String("imap-login: Info: Login: user=<alice>"))), logins + 1);
    }

    // The count line as the first check after a start shows it (nothing to compare with yet), on
    // standard output alone; the exit code says whether mail waits. The wrong password comes last:
    // Dovecot holds the next login from this address for a while after it.
    void oneLineAndTheExitCode_data()
    {
        QTest::addColumn<int>("messages");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("new mail") << 5 << "s3cret" << QByteArray(" 5 New Message(s),  5 Total.\n") << 0;
        QTest::newRow("no mail") << 0 << "s3cret" << QByteArray(" 0 New Message(s),  0 Total.\n") << 1;
        QTest::newRow("wrong password") << 2 << "wrong" << QByteArray("Bad Password for alice\n") << 2;
    }
    void oneLineAndTheExitCode()
    {
        QFETCH(int, messages);
        QFETCH(QString, password);
        QVERIFY(testbed_->FillMailbox(QStringLiteral("alice"), messages));
        Save(Plain(), QStringLiteral("alice"), password);
        if (QTest::currentTestFailed())
            return;
        const FileState before = StateOf(SettingsFilePath());
        const QStringList folder = QDir(ConfigFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        const int logins = int(testbed_->LogText().count(QLatin1String("Login: user=<alice>")));

        // A Quenby that runs meanwhile: its guard listens in the same runtime folder.
        SingleInstance running;
        QCOMPARE(running.Claim(), SingleInstance::Start::Alone);
        const QStringList runtimeBefore = InRuntimeAndTemporary();
        int broughtToFront = 0;
        connect(&running, &SingleInstance::BringToFront, this, [&] { ++broughtToFront; });

        const Run run = Check();
        QFETCH(QByteArray, line);
        QFETCH(int, exitCode);
        QVERIFY2(run.out == line, run.out.constData());
        QVERIFY2(run.exitCode == exitCode, run.err.constData());
        QVERIFY2(run.err.isEmpty(), run.err.constData());
        if (exitCode != 2)
            QCOMPARE(int(testbed_->LogText().count(QLatin1String("Login: user=<alice>"))), logins + 1);

        QVERIFY(StateOf(SettingsFilePath()) == before);
        QCOMPARE(StateOf(SettingsFilePath()).mode, mode_t(0644));
        QCOMPARE(QDir(ConfigFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), folder);
        QCOMPARE(InRuntimeAndTemporary(), runtimeBefore);
        QTest::qWait(100);
        QCOMPARE(broughtToFront, 0);
    }

    // Nothing to check: no settings at all (nothing is made), or settings whose user name is still
    // the window's first text. The check fails without a connection.
    void noSavedAccount_data()
    {
        QTest::addColumn<bool>("settings");
        QTest::newRow("no settings file") << false;
        QTest::newRow("user name never typed") << true;
    }
    void noSavedAccount()
    {
        QFETCH(bool, settings);
        QDir(ConfigFolder()).removeRecursively();
        if (settings)
            Save(Plain(), QStringLiteral("UserName"), QStringLiteral("s3cret"));
        const FileState before = StateOf(SettingsFilePath());
        const int connections = int(testbed_->LogText().count(QLatin1String("Disconnected")));
        const Run run = Check();
        QVERIFY2(run.exitCode == 2, run.err.constData());
        QVERIFY2(run.out.startsWith("No saved account") && run.out.count('\n') == 1 && run.out.endsWith('\n'),
                 run.out.constData());
        QVERIFY(StateOf(SettingsFilePath()) == before);
        QCOMPARE(QFileInfo::exists(ConfigFolder()), settings);
        QCOMPARE(InRuntimeAndTemporary(), atStart_);
        QTest::qWait(200);
        QCOMPARE(int(testbed_->LogText().count(QLatin1String("Disconnected"))), connections);
    }

    // A saved account whose password cannot be used: emptied before the save (the check's own
    // refusal), or saved under another cipher key (it cannot be deciphered). No connection.
    void unusablePassword_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("keyText");
        QTest::addColumn<QByteArray>("start");
        QTest::newRow("empty") << "" << BuiltInCipherKeyText() << QByteArray("Password Not Entered!\n");
        QTest::newRow("another key") << "s3cret" << "9,8,7,6,5,4,3,2,1,10,11,12,13"
                                     << QByteArray("The saved password cannot be deciphered");
    }
    void unusablePassword()
    {
        QFETCH(QString, password);
        QFETCH(QString, keyText);
        Save(Plain(), QStringLiteral("alice"), password, keyText);
        if (QTest::currentTestFailed())
            return;
        const int connections = int(testbed_->LogText().count(QLatin1String("Disconnected")));
        const Run run = Check();
        QVERIFY2(run.exitCode == 2, run.err.constData());
        QFETCH(QByteArray, start);
        QVERIFY2(run.out.startsWith(start) && run.out.count('\n') == 1, run.out.constData());
        QTest::qWait(200);
        QCOMPARE(int(testbed_->LogText().count(QLatin1String("Disconnected"))), connections);
    }

    // A server that cannot be reached: the socket's error box on one line.
    void errorOnOneLine()
    {
        quint16 port = 0;
        {
            QTcpServer closed; // a port that nothing listens on any more
            QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
            port = closed.serverPort();
        }
        Save(QStringLiteral("127.0.0.1:") + QString::number(port), QStringLiteral("alice"), QStringLiteral("s3cret"));
        const Run run = Check();
        QVERIFY2(run.exitCode == 2, run.err.constData());
        QVERIFY2(run.out.startsWith("Error Number  1: ") && run.out.count('\n') == 1, run.out.constData());
    }

    // The user's files with something else in their place: one line that names the file and
    // says why, at once (a pipe would block a plain read for good, /dev/zero never end, the huge
    // file take gigabytes), exit code 2, and nothing changed.
    void outsideFilesOnOneLine_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("why");
        for (const QString file : {"settings", "cipher key", "trusted certificates"}) {
            for (const QString &kind : OutsideFileKinds()) {
                QString why = RefusalOf(kind, file == QLatin1String("settings") ? QStringLiteral("64 MB")
                                                                                : QStringLiteral("1 MB"));
                if (file == QLatin1String("cipher key") && kind == QLatin1String("huge file"))
                    why = QStringLiteral("does not hold a cipher key");
                QTest::addRow("%s, %s", qPrintable(file), qPrintable(kind)) << file << kind << why;
            }
        }
    }
    void outsideFilesOnOneLine()
    {
        QFETCH(QString, file);
        QFETCH(QString, kind);
        QFETCH(QString, why);
        // The testbed's certificate is its own: only the user's file could make it trusted.
        Save(QStringLiteral("pop3s://127.0.0.1:") + QString::number(testbed_->Pop3sPort()), QStringLiteral("alice"),
             QStringLiteral("s3cret"));
        const QString path = file == QLatin1String("settings")     ? SettingsFilePath()
                             : file == QLatin1String("cipher key") ? CipherKeyFilePath()
                                                                   : TrustedCertificatesPath();
        RemoveOutsideFile(path);
        QVERIFY2(PlaceOutsideFile(kind, path), std::strerror(errno));
        const FileState settings = file == QLatin1String("settings") ? FileState() : StateOf(SettingsFilePath());

        const Run run = Check();
        RemoveOutsideFile(path);
        QVERIFY2(run.exitCode == 2, run.err.constData());
        const QString line = QString::fromLocal8Bit(run.out);
        QVERIFY2(line.count(u'\n') == 1 && line.endsWith(u'\n'), qPrintable(line));
        QVERIFY2(line.contains(path) && line.contains(why), qPrintable(line));
        if (file != QLatin1String("settings"))
            QVERIFY(StateOf(SettingsFilePath()) == settings);
        QCOMPARE(InRuntimeAndTemporary(), atStart_);
    }

    // Ended by each signal that ends a process unless it is caught, while it waits for the
    // server, or by timeout(1): the status a shell would see (128 and the signal; timeout's 124
    // for its TERM), and no file of the check left anywhere, since it makes none (the enciphered
    // password never leaves its file). QUIT, XCPU, XFSZ and SYS would dump the core into the working
    // folder, were core dumps not off. The signals of a fault of the program's own (SEGV, BUS,
    // FPE, ILL, ABRT, TRAP) are left out: the sanitizers' build catches them to report.
    void endedBySignalLeavesNothing_data()
    {
        QTest::addColumn<QStringList>("timeout"); // empty: the signal is sent by the test
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("shellStatus");
        const struct {
            const char *name;
            int number;
        } endings[] = {{"TERM", SIGTERM},    {"INT", SIGINT},    {"HUP", SIGHUP},    {"QUIT", SIGQUIT},
                       {"ALRM", SIGALRM},    {"USR1", SIGUSR1},  {"USR2", SIGUSR2},  {"PIPE", SIGPIPE},
                       {"VTALRM", SIGVTALRM}, {"PROF", SIGPROF}, {"XCPU", SIGXCPU},  {"XFSZ", SIGXFSZ},
                       {"POLL", SIGPOLL},    {"PWR", SIGPWR},    {"SYS", SIGSYS},    {"RTMIN", SIGRTMIN},
                       {"KILL", SIGKILL}};
        for (const auto &[name, number] : endings)
            QTest::newRow(name) << QStringList() << number << 128 + number;
        QTest::newRow("timeout") << QStringList{"1"} << 0 << 124;
        QTest::newRow("timeout, KILL") << QStringList{"-s", "KILL", "1"} << 0 << 128 + SIGKILL;
    }
    void endedBySignalLeavesNothing()
    {
        QFETCH(QStringList, timeout);
        QFETCH(int, signal);
        QFETCH(int, shellStatus);
        QTcpServer silent; // takes the connection and never says a word
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        Save(QStringLiteral("127.0.0.1:") + QString::number(silent.serverPort()), QStringLiteral("alice"),
             QStringLiteral("s3cret"));
        const auto before = ConfigState();
        QTemporaryDir working; // where a core dump would go
        QVERIFY(working.isValid());

        QProcess quenby;
        quenby.setProcessEnvironment(CheckEnvironment());
        quenby.setWorkingDirectory(working.path());
        // As a shell starts it: every signal at its default (a test runner may ignore some), and
        // core dumps allowed as far as this machine allows them, so that only the program's own
        // switch keeps a core out of the working folder.
        quenby.setChildProcessModifier([] {
            for (int number = 1; number < NSIG; ++number)
                if (number != SIGKILL && number != SIGSTOP)
                    std::signal(number, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            rlimit core{};
            if (::getrlimit(RLIMIT_CORE, &core) == 0) {
                core.rlim_cur = core.rlim_max;
                ::setrlimit(RLIMIT_CORE, &core);
            }
        });
        const QString program = QStringLiteral(QUENBY_BINARY_DIR "/src/quenby");
        if (timeout.isEmpty())
            quenby.start(program, {QStringLiteral("--check")});
        else
            quenby.start(QStringLiteral("timeout"), timeout + QStringList{program, QStringLiteral("--check")});
        QVERIFY(quenby.waitForStarted(kRunMs));
        QVERIFY(silent.waitForNewConnection(kRunMs)); // the settings have been read by now
        if (signal != 0)
            QCOMPARE(::kill(pid_t(quenby.processId()), signal), 0);
        QVERIFY(QTest::qWaitFor([&] { return quenby.state() == QProcess::NotRunning; }, kRunMs));
        // A process ended by a signal is told by its number.
        const int status = quenby.exitStatus() == QProcess::CrashExit ? 128 + quenby.exitCode() : quenby.exitCode();
        QCOMPARE(status, shellStatus);

        QCOMPARE(InRuntimeAndTemporary(), atStart_);
        QVERIFY(ConfigState() == before);
        QCOMPARE(QDir(working.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList());
    }

    // The reason printed is never the server's words: with no box, the status line says how the
    // check ended.
    void neverTheServersWords_data()
    {
        QTest::addColumn<QByteArray>("serverSays");
        QTest::newRow("a greeting, then the close") << QByteArray("+OK plain ready\r\n");
        QTest::newRow("an answer to USER, then the close") << QByteArray("+OK plain ready\r\n+OK send PASS\r\n");
    }
    void neverTheServersWords()
    {
        QFETCH(QByteArray, serverSays);
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        connect(&server, &QTcpServer::newConnection, this, [&] {
            QTcpSocket *client = server.nextPendingConnection();
            client->write(serverSays);
            client->disconnectFromHost();
        });
        const QString host = QStringLiteral("127.0.0.1:") + QString::number(server.serverPort());
        Save(host, QStringLiteral("alice"), QStringLiteral("s3cret"));
        const Run run = Check();
        QVERIFY2(run.exitCode == 2, run.err.constData());
        QCOMPARE(QString::fromLocal8Bit(run.out),
                 QStringLiteral("Connection to \"%1\" ended before the count was read.\n").arg(host));
    }

    // A server that resets the connection in the TLS handshake: the status line, as for a plain
    // connection's end, not the TLS failure's box.
    void resetInTheHandshakeOnOneLine()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        connect(&server, &QTcpServer::newConnection, this, [&] {
            QTcpSocket *client = server.nextPendingConnection();
            const linger now{1, 0}; // a close with nothing lingering sends RST
            ::setsockopt(int(client->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now);
            client->abort();
        });
        const QString host = QStringLiteral("pop3s://127.0.0.1:") + QString::number(server.serverPort());
        Save(host, QStringLiteral("alice"), QStringLiteral("s3cret"));
        const Run run = Check();
        QVERIFY2(run.exitCode == 2, run.err.constData());
        QCOMPARE(QString::fromLocal8Bit(run.out),
                 QStringLiteral("Connection to \"%1\" ended before the count was read.\n").arg(host));
    }

    // --all: every saved account once, the one of the boxes first, a line each; 2 when any failed,
    // else 0 when any holds mail, else 1. The wrong password comes last (Dovecot's delay).
    void everySavedAccount_data()
    {
        QTest::addColumn<int>("aliceMail");
        QTest::addColumn<QString>("bobPassword");
        QTest::addColumn<QString>("bobLine");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("all empty") << 0 << "b0b" << " 0 New Message(s),  0 Total." << 1;
        QTest::newRow("mail in one") << 3 << "b0b" << " 0 New Message(s),  0 Total." << 0;
        QTest::newRow("one skipped") << 3 << "" << "no password saved" << 2;
        QTest::newRow("one fails") << 3 << "wrong" << "Bad Password for bob" << 2;
    }
    void everySavedAccount()
    {
        QFETCH(int, aliceMail);
        QFETCH(QString, bobPassword);
        QVERIFY(testbed_->FillMailbox(QStringLiteral("alice"), aliceMail));
        QVERIFY(testbed_->FillMailbox(QStringLiteral("bob"), 0));
        const QString v6 = QStringLiteral("[::1]:") + QString::number(testbed_->Pop3Port());
        // The account in the boxes is in the history as well, and twice: it is checked once.
        SaveAccounts(v6, QStringLiteral("bob"), bobPassword,
                     {{Plain(), QStringLiteral("alice"), QStringLiteral("s3cret")},
                      {v6, QStringLiteral("bob"), bobPassword},
                      {Plain(), QStringLiteral("alice"), QStringLiteral("s3cret")}});
        if (QTest::currentTestFailed())
            return;
        const Run run = Check({QStringLiteral("--all")});
        QFETCH(QString, bobLine);
        QFETCH(int, exitCode);
        const QString aliceLine = QStringLiteral(" %1 New Message(s),  %1 Total.").arg(aliceMail);
        QCOMPARE(QString::fromLocal8Bit(run.out),
                 QStringLiteral("bob at ") + v6 + QStringLiteral(": ") + bobLine + QStringLiteral("\nalice at ") +
                     Plain() + QStringLiteral(": ") + aliceLine + u'\n');
        QVERIFY2(run.exitCode == exitCode, run.err.constData());
        QCOMPARE(InRuntimeAndTemporary(), atStart_);
    }

    // --all with IMAP accounts beside a POP3 one: each is checked in its own protocol (an IMAP
    // login in Dovecot's log, none over POP3), one line each, the exit codes as for POP3 alone.
    void everySavedAccountWithImap_data()
    {
        QTest::addColumn<QString>("alicePassword");
        QTest::addColumn<QString>("aliceLine");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("mail over IMAP") << "s3cret" << " 2 New Message(s),  2 Total." << 0;
        QTest::newRow("IMAP login refused") << "wrong" << "Bad Password for alice" << 2;
    }
    void everySavedAccountWithImap()
    {
        QFETCH(QString, alicePassword);
        QFETCH(QString, aliceLine);
        QFETCH(int, exitCode);
        if (testbed_->ImapPort() == 0)
            QSKIP("dovecot-imapd is not installed: the testbed serves no IMAP");
        QVERIFY(testbed_->FillMailbox(QStringLiteral("alice"), 2));
        QVERIFY(testbed_->FillMailbox(QStringLiteral("bob"), 0));
        QVERIFY(QDir().mkpath(ConfigFolder()));
        QFile::remove(TrustedCertificatesPath());
        QVERIFY(QFile::copy(testbed_->CertPath(), TrustedCertificatesPath()));
        const QString imap = QStringLiteral("imap://127.0.0.1:") + QString::number(testbed_->ImapPort());
        const QString imaps = QStringLiteral("imaps://127.0.0.1:") + QString::number(testbed_->ImapsPort());
        SaveAccounts(Plain(), QStringLiteral("bob"), QStringLiteral("b0b"),
                     {{imaps, QStringLiteral("bob"), QStringLiteral("b0b")}, {imap, QStringLiteral("alice"), alicePassword}});
        if (QTest::currentTestFailed())
            return;
        const auto count = [this](const char *text) { return int(testbed_->LogText().count(QLatin1String(text))); };
        const int imapLogins = count("imap-login: Info: Login: user=<");
        const int pop3Logins = count("pop3-login: Info: Login: user=<");
        const Run run = Check({QStringLiteral("--all")});
        QFile::remove(TrustedCertificatesPath());
        QCOMPARE(QString::fromLocal8Bit(run.out),
                 QStringLiteral("bob at ") + Plain() + QStringLiteral(":  0 New Message(s),  0 Total.\nbob at ") + imaps +
                     QStringLiteral(":  0 New Message(s),  0 Total.\nalice at ") + imap + QStringLiteral(": ") + aliceLine +
                     u'\n');
        QVERIFY2(run.exitCode == exitCode, run.err.constData());
        QCOMPARE(count("imap-login: Info: Login: user=<"), imapLogins + (exitCode == 0 ? 2 : 1));
        QCOMPARE(count("pop3-login: Info: Login: user=<"), pop3Logins + 1);
    }

    // What is not ours is refused before anything is read.
    void strayArgument()
    {
        const Run run = Check({QStringLiteral("stray")});
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.out, QByteArray());
        QVERIFY2(run.err.contains("Unexpected argument 'stray'"), run.err.constData());
    }
};

QTEST_GUILESS_MAIN(Pop3CommandCheck)
#include "pop3_command_check.moc"

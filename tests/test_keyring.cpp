// Passwords moved into the desktop's keyring and back, against a real Secret Service
// (gnome-keyring-daemon on a bus of the test's own) and the real settings file: nothing is ever
// lost on the way, the file keeps no password while the keyring has them, a restart finds them
// there, and a locked keyring or none at all moves nothing. A keyring double stands in only for
// a refusal part-way, which a real service cannot be made to give on cue.
#include "accounts/KeyringPasswords.h"
#include "accounts/PasswordCipher.h"
#include "accounts/Persistence.h"
#include "platform/cipher/NettleDesCipher.h"
#include "platform/keyring/QtKeychainKeyring.h"
#include "platform/settings/IniSettingsStore.h"
#include "support/MemoryKeyring.h"
#include "support/PrivateKeyring.h"
#include "support/RecordingMessageBoxes.h"
#include "support/ScriptedServer.h"
#include "support/TemporaryConfigHome.h"
#include "support/WindowFixture.h"

#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QCheckBox>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTest>

#include <memory>

namespace {

const QString kKey = QStringLiteral("71,9,200,17,88,146,3,77,61,219,7,94,10");

// The settings file as the program reads and writes it, with its cipher.
struct SettingsFile {
    RecordingMessageBoxes boxes;
    NettleDesCipher cipher;
    PasswordCipher passwords{cipher, boxes};
    IniSettingsStore store;
    Persistence persistence{store, passwords, boxes};

    SettingsFile() { cipher.SetKeyText(kKey); }
    QString Raw(const QString &key) const
    {
        return store.Read(QStringLiteral("Quenby"), QStringLiteral("Startup"), key, QStringLiteral("<none>"));
    }
};

KeptFields Fields(const QString &password)
{
    KeptFields f;
    f.server = QStringLiteral("pop3s://mail.example.org");
    f.user = QStringLiteral("alice");
    f.password = password;
    f.interval = QStringLiteral("5");
    f.soundFile = QStringLiteral("EMail1.wav");
    return f;
}

AccountHistory History()
{
    AccountHistory h;
    h.Append({QStringLiteral("pop3s://mail.example.org"), QStringLiteral("alice"), QStringLiteral("history secret of alice")});
    // The same server and user name as the fields, with another password: the two never meet.
    h.Append({QStringLiteral("imap.example.net:1143"), QStringLiteral("bob@home"), QStringLiteral("bob's one")});
    return h;
}

// Runs "quenby --check" on the settings saved here, with the given bus; its line and exit code.
std::pair<QString, int> CommandLineCheck(const QProcessEnvironment &environment)
{
    QProcess quenby;
    quenby.setProcessEnvironment(environment);
    quenby.start(QStringLiteral(QUENBY_BINARY_DIR "/src/quenby"), {QStringLiteral("--check")});
    // The scripted server answers from this process's event loop: it runs while the check does.
    if (!QTest::qWaitFor([&] { return quenby.state() == QProcess::NotRunning; }, 60000))
        return {QStringLiteral("did not end"), -1};
    QString line = QString::fromUtf8(quenby.readAllStandardOutput());
    line.chop(line.endsWith(u'\n') ? 1 : 0);
    return {line, quenby.exitCode()};
}

// The settings of an account whose password the keyring keeps.
void SaveKeyringAccount(const QString &server)
{
    SettingsFile file;
    KeptFields fields = Fields(QString());
    fields.server = server;
    file.store.Write(QStringLiteral("Quenby"), QStringLiteral("Startup"), QStringLiteral("PasswordStore"), QStringLiteral("keyring"));
    file.persistence.SetPasswordsInFile(false);
    file.persistence.SaveSettings(fields, {});
}

} // namespace

class TestKeyring : public QObject {
    Q_OBJECT

    std::unique_ptr<PrivateKeyring> keyring_;
    TemporaryConfigHome config_;

    // What the keyring holds of Quenby's, as another program reads it.
    QString Lookup(const QString &key) const
    {
        return keyring_->SecretTool({QStringLiteral("lookup"), QStringLiteral("server"), QStringLiteral("Quenby"),
                                     QStringLiteral("user"), key});
    }

private slots:
    void initTestCase()
    {
        keyring_ = std::make_unique<PrivateKeyring>();
        QVERIFY2(keyring_->Ok(), qPrintable(keyring_->Problem()));
        keyring_->UseInThisProcess();
        QVERIFY(config_.IsValid());
    }
    void cleanupTestCase() { keyring_.reset(); }

    // In, a restart, and out again: at every moment each password is in the file or the keyring.
    void movedInFoundAfterARestartAndMovedOut()
    {
        const QString fieldsKey = KeyringPasswords::FieldsKey(QStringLiteral("pop3s://mail.example.org"), QStringLiteral("alice"));
        const QString bobKey = KeyringPasswords::HistoryKey(1, QStringLiteral("imap.example.net:1143"), QStringLiteral("bob@home"));
        {
            SettingsFile file;
            QVERIFY(file.persistence.SaveSettings(Fields(QStringLiteral("fields secret")), History()));
            QVERIFY(!file.Raw(QStringLiteral("Pass")).isEmpty());

            QtKeychainKeyring keyring;
            KeyringPasswords passwords(keyring);
            const QString problem = passwords.MoveIn(Fields(QStringLiteral("fields secret")), History(), [&](QString &why) {
                // The keyring holds them all before the file lets go of any.
                if (Lookup(fieldsKey) != QLatin1String("fields secret") || Lookup(bobKey) != QLatin1String("bob's one")) {
                    why = QStringLiteral("the keyring did not have them yet");
                    return false;
                }
                file.persistence.SetPasswordsInFile(false);
                file.store.Write(QStringLiteral("Quenby"), QStringLiteral("Startup"), QStringLiteral("PasswordStore"),
                                 QStringLiteral("keyring"));
                return file.persistence.SaveSettings(Fields(QStringLiteral("fields secret")), History());
            });
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
            QCOMPARE(Lookup(KeyringPasswords::HistoryKey(0, QStringLiteral("pop3s://mail.example.org"), QStringLiteral("alice"))),
                     QStringLiteral("history secret of alice"));
        }
        {
            // The file as an older build reads it: the keys and the sizes, no password.
            SettingsFile file;
            QCOMPARE(file.Raw(QStringLiteral("Pass")), QString());
            QCOMPARE(file.Raw(QStringLiteral("PassList 0")), QString());
            QCOMPARE(file.Raw(QStringLiteral("PassList 1")), QString());
            QCOMPARE(file.Raw(QStringLiteral("PassListSize")), QStringLiteral(" 2"));
            QFile raw(file.store.FilePath());
            QVERIFY(raw.open(QIODevice::ReadOnly));
            const QByteArray text = raw.readAll();
            QVERIFY(!text.contains("secret") && !text.contains("bob's one"));
        }
        {
            // A restart: the passwords come from the keyring, each to its own place.
            SettingsFile file;
            file.persistence.SetPasswordsInFile(false);
            RestoredSettings restored = file.persistence.RestoreSettings();
            QVERIFY(restored.fields.password.isEmpty());
            QtKeychainKeyring keyring;
            KeyringPasswords passwords(keyring);
            const QString problem = passwords.Fill(restored.fields, restored.history);
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
            QCOMPARE(restored.fields.password, QStringLiteral("fields secret"));
            QCOMPARE(restored.history.Password(0), QStringLiteral("history secret of alice"));
            QCOMPARE(restored.history.Password(1), QStringLiteral("bob's one"));

            // Out: the file first, and only then the keyring lets go.
            const QString out = passwords.MoveOut([&](QString &why) {
                file.persistence.SetPasswordsInFile(true);
                file.store.Write(QStringLiteral("Quenby"), QStringLiteral("Startup"), QStringLiteral("PasswordStore"), QString());
                if (!file.persistence.SaveSettings(restored.fields, restored.history))
                    return false;
                if (Lookup(fieldsKey) != QLatin1String("fields secret")) {
                    why = QStringLiteral("the keyring let go before the file had them");
                    return false;
                }
                return true;
            });
            QVERIFY2(out.isEmpty(), qPrintable(out));
            QCOMPARE(Lookup(fieldsKey), QString());
            QCOMPARE(Lookup(bobKey), QString());
        }
        SettingsFile file;
        const RestoredSettings back = file.persistence.RestoreSettings();
        QCOMPARE(back.fields.password, QStringLiteral("fields secret"));
        QCOMPARE(back.history.Password(1), QStringLiteral("bob's one"));
    }

    // An entry removed, a user name changed: the secrets that stand for nothing any more go; the
    // others stay.
    void storeRemovesWhatNoLongerStands()
    {
        QtKeychainKeyring keyring;
        KeyringPasswords passwords(keyring);
        QVERIFY(passwords.Store(Fields(QStringLiteral("one")), History()).isEmpty());
        KeptFields renamed = Fields(QStringLiteral("one"));
        renamed.user = QStringLiteral("alicia");
        AccountHistory shorter;
        shorter.Append(History().Entry(0));
        QVERIFY(passwords.Store(renamed, shorter).isEmpty());
        QCOMPARE(Lookup(KeyringPasswords::FieldsKey(renamed.server, QStringLiteral("alice"))), QString());
        QCOMPARE(Lookup(KeyringPasswords::FieldsKey(renamed.server, QStringLiteral("alicia"))), QStringLiteral("one"));
        QCOMPARE(Lookup(KeyringPasswords::HistoryKey(1, QStringLiteral("imap.example.net:1143"), QStringLiteral("bob@home"))),
                 QString());
        QVERIFY(passwords.RemoveAll().isEmpty());
        QCOMPARE(Lookup(KeyringPasswords::FieldsKey(renamed.server, QStringLiteral("alicia"))), QString());
    }

    // A refusal part-way: the secrets written so far go again, the file is never written, and at
    // every call each password is readable in one of the two places.
    void refusedPartWayLosesNothing_data()
    {
        QTest::addColumn<int>("refused");
        QTest::newRow("the fields' password") << 0;
        QTest::newRow("the first entry's") << 1;
        QTest::newRow("the last entry's") << 2;
    }
    void refusedPartWayLosesNothing()
    {
        QFETCH(int, refused);
        SettingsFile file;
        QVERIFY(file.persistence.SaveSettings(Fields(QStringLiteral("fields secret")), History()));
        MemoryKeyring keyring;
        keyring.refuseWrite = refused;
        const QStringList all{QStringLiteral("fields secret"), QStringLiteral("history secret of alice"), QStringLiteral("bob's one")};
        bool fileWritten = false;
        int lost = 0;
        keyring.afterEachCall = [&] {
            SettingsFile now;
            const RestoredSettings inFile = now.persistence.RestoreSettings();
            const QStringList fromFile{inFile.fields.password, inFile.history.Password(0), inFile.history.Password(1)};
            for (const QString &password : all)
                if (!fromFile.contains(password) && !keyring.secrets.values().contains(password))
                    ++lost;
        };
        KeyringPasswords passwords(keyring);
        const QString problem = passwords.MoveIn(Fields(QStringLiteral("fields secret")), History(), [&](QString &) {
            fileWritten = true;
            return true;
        });
        QCOMPARE(problem, QStringLiteral("the keyring refused"));
        QVERIFY(!fileWritten);
        QCOMPARE(lost, 0);
        QVERIFY(keyring.secrets.isEmpty());
        QCOMPARE(file.persistence.RestoreSettings().fields.password, QStringLiteral("fields secret"));
    }

    // A file that cannot be written moving in: the keyring gives back what it took.
    void fileRefusedMovingInTakesTheSecretsBack()
    {
        QtKeychainKeyring keyring;
        KeyringPasswords passwords(keyring);
        const QString problem = passwords.MoveIn(Fields(QStringLiteral("fields secret")), History(), [](QString &why) {
            why = QStringLiteral("the disk is full");
            return false;
        });
        QCOMPARE(problem, QStringLiteral("the disk is full"));
        QCOMPARE(Lookup(KeyringPasswords::FieldsKey(QStringLiteral("pop3s://mail.example.org"), QStringLiteral("alice"))), QString());
    }

    // The choice in the Options window moves the passwords, and a restart between finds them in
    // the keyring; a keyring that refuses moves nothing and the choice stays off.
    void optionsWindowMovesThePasswords()
    {
        {
            SettingsFile file;
            QVERIFY(file.persistence.SaveSettings(Fields(QStringLiteral("fields secret")), History()));
        }
        const QString fieldsKey = KeyringPasswords::FieldsKey(QStringLiteral("pop3s://mail.example.org"), QStringLiteral("alice"));
        QtKeychainKeyring keyring;
        {
            WindowFixture t({.program = true, .fakeSocket = true, .realSettings = true, .keyring = &keyring});
            t.program().Start();
            t.program().Options().chk_keyring->click();
            QVERIFY2(t.boxes.boxes.isEmpty(), qPrintable(t.boxes.Texts().join(u'|')));
            QVERIFY(t.program().Options().chk_keyring->isChecked());
            SettingsFile file;
            QCOMPARE(file.Raw(QStringLiteral("PasswordStore")), QStringLiteral("keyring"));
            QCOMPARE(file.Raw(QStringLiteral("Pass")), QString());
            QCOMPARE(file.Raw(QStringLiteral("PassList 1")), QString());
            QCOMPARE(Lookup(fieldsKey), QStringLiteral("fields secret"));
            t.program().Window().close(); // the save at the end keeps them out of the file
            QCOMPARE(SettingsFile().Raw(QStringLiteral("Pass")), QString());
        }
        {
            WindowFixture t({.program = true, .fakeSocket = true, .realSettings = true, .keyring = &keyring});
            t.program().Start();
            QCOMPARE(t.window.Kept().password, QStringLiteral("fields secret"));
            QCOMPARE(t.window.History().Password(1), QStringLiteral("bob's one"));
            t.program().Options().chk_keyring->click(); // and out again
            QVERIFY(!t.program().Options().chk_keyring->isChecked());
            QCOMPARE(Lookup(fieldsKey), QString());
            const RestoredSettings back = SettingsFile().persistence.RestoreSettings();
            QCOMPARE(back.fields.password, QStringLiteral("fields secret"));
            QCOMPARE(back.history.Password(1), QStringLiteral("bob's one"));
            QCOMPARE(SettingsFile().Raw(QStringLiteral("PasswordStore")), QString());
            t.program().Window().close();
        }
        MemoryKeyring refusing;
        refusing.refuseWrite = 1;
        WindowFixture t({.program = true, .fakeSocket = true, .realSettings = true, .keyring = &refusing});
        t.program().Start();
        t.program().Options().chk_keyring->click();
        QVERIFY(!t.program().Options().chk_keyring->isChecked());
        QCOMPARE(t.boxes.boxes.size(), 1);
        QVERIFY2(t.boxes.Texts().first().contains(QStringLiteral("the keyring refused")), qPrintable(t.boxes.Texts().first()));
        QVERIFY(refusing.secrets.isEmpty());
        SettingsFile file;
        QVERIFY(file.Raw(QStringLiteral("PasswordStore")).isEmpty() || file.Raw(QStringLiteral("PasswordStore")) == QLatin1String("<none>"));
        QCOMPARE(file.persistence.RestoreSettings().fields.password, QStringLiteral("fields secret"));
        t.program().Window().close();
    }

    // The check without a window reads the password from the keyring; without a keyring on the
    // bus it says so and logs in nowhere.
    void commandLineCheckReadsTheKeyring()
    {
        ScriptedServer server({"S: +OK ready", "C: USER alice", "S: +OK", "C: pass from the keyring", "S: +OK in",
                               "C: stat", "S: +OK 2 320", "C: quit", "S: +OK bye", "close"});
        SaveKeyringAccount(server.HostText());
        QtKeychainKeyring keyring;
        QVERIFY(keyring.Write(KeyringPasswords::FieldsKey(server.HostText(), QStringLiteral("alice")),
                              QStringLiteral("from the keyring")).kind == Keyring::Outcome::Done);
        QProcessEnvironment environment = keyring_->Environment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config_.Path());
        const auto [line, code] = CommandLineCheck(environment);
        QVERIFY2(server.Finished(), qPrintable(server.Where() + server.Failure() + line));
        QCOMPARE(code, 0);
        QCOMPARE(line, QStringLiteral(" 2 New Message(s),  2 Total."));

        PrivateKeyring empty(false);
        QVERIFY2(empty.Ok(), qPrintable(empty.Problem()));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), empty.Address());
        const auto [noKeyringLine, noKeyringCode] = CommandLineCheck(environment);
        QCOMPARE(noKeyringCode, 2);
        QVERIFY2(noKeyringLine.contains(QStringLiteral("no keyring")), qPrintable(noKeyringLine));
        QCOMPARE(server.Connections(), 1);
    }

    // Locked, and nobody to unlock it: nothing is read or moved, and the check without a window
    // knows so before it asks.
    void lockedKeyringMovesNothing()
    {
        QtKeychainKeyring keyring;
        QVERIFY(SecretServiceReadyWithoutPrompt().isEmpty());
        QVERIFY(KeyringPasswords(keyring).Store(Fields(QStringLiteral("kept")), {}).isEmpty());
        QDBusInterface service(QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
                               QStringLiteral("org.freedesktop.Secret.Service"));
        const QDBusMessage locked = service.call(
            QStringLiteral("Lock"), QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(QStringLiteral("/org/freedesktop/secrets/collection/login"))}));
        QVERIFY2(locked.type() == QDBusMessage::ReplyMessage, qPrintable(locked.errorMessage()));
        QVERIFY(SecretServiceReadyWithoutPrompt().contains(QStringLiteral("locked")));

        KeptFields fields = Fields(QString());
        AccountHistory history = History();
        KeyringPasswords passwords(keyring);
        const QString problem = passwords.Fill(fields, history);
        QVERIFY(!problem.isEmpty());
        QVERIFY(fields.password.isEmpty());
        // What could not be read is not given up: moving out is refused.
        bool fileWritten = false;
        QVERIFY(!passwords.MoveOut([&](QString &) { return fileWritten = true; }).isEmpty());
        QVERIFY(!fileWritten);
        // The check without a window asks nobody to unlock it.
        ScriptedServer server({"S: +OK ready"});
        SaveKeyringAccount(server.HostText());
        QProcessEnvironment environment = keyring_->Environment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config_.Path());
        const auto [line, code] = CommandLineCheck(environment);
        QCOMPARE(code, 2);
        QVERIFY2(line.contains(QStringLiteral("locked")), qPrintable(line));
        QCOMPARE(server.Connections(), 0);
        // Nor does anything move in.
        KeyringPasswords another(keyring);
        QVERIFY(!another.MoveIn(Fields(QStringLiteral("new")), History(), [&](QString &) { return fileWritten = true; }).isEmpty());
        QVERIFY(!fileWritten);
    }
};

QTEST_MAIN(TestKeyring)
#include "test_keyring.moc"

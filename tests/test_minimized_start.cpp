// Whether a start may show the tray icon before the window is built: only with Start Minimized
// ticked as the load reads it, and only where no box of the load would come before the icon.
// The settings are written as a run of the program writes them, through the real store and the
// real cipher with the built-in key, and the decision is read from the same files.
#include "accounts/CipherKey.h"
#include "accounts/PasswordCipher.h"
#include "app/MinimizedStart.h"
#include "common/NumberText.h"
#include "platform/cipher/NettleDesCipher.h"
#include "platform/settings/IniSettingsStore.h"
#include "support/RecordingMessageBoxes.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

const QString App = QStringLiteral("Quenby");
const QString Startup = QStringLiteral("Startup");

// Entries are "Key=text"; a key starting with '*' holds a password, enciphered; "history N" adds
// N saved accounts, each with its password (entry n under "ServerList n" and so on).
void Write(IniSettingsStore &store, const QStringList &entries)
{
    NettleDesCipher des;
    RecordingMessageBoxes boxes;
    PasswordCipher cipher(des, boxes);
    QVERIFY(des.SetKeyText(BuiltInCipherKeyText()));
    for (const QString &entry : entries) {
        if (entry.startsWith(QLatin1String("history "))) {
            const int n = entry.mid(8).toInt();
            for (int i = 0; i < n; ++i) {
                store.Write(App, Startup, QStringLiteral("ServerList") + NumberText(i),
                            QStringLiteral("pop%1.example").arg(i));
                store.Write(App, Startup, QStringLiteral("NameList") + NumberText(i), QStringLiteral("user"));
                store.Write(App, Startup, QStringLiteral("PassList") + NumberText(i),
                            cipher.EncryptPassword(QStringLiteral("pw")));
            }
            for (const char *size : {"ServerListSize", "NameListSize", "PassListSize"})
                store.Write(App, Startup, QLatin1String(size), NumberText(n));
            continue;
        }
        QString key = entry.section(u'=', 0, 0), text = entry.section(u'=', 1);
        if (key.startsWith(u'*')) {
            key.remove(0, 1);
            text = cipher.EncryptPassword(text);
        }
        store.Write(App, Startup, key, text);
    }
    QString problem;
    QVERIFY2(store.Sync(problem), qPrintable(problem));
}

} // namespace

class MinimizedStartTest : public QObject {
    Q_OBJECT

private slots:
    void trayIconComesFirstOnlyWithoutAnEarlierBox_data()
    {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<bool>("first");
        const QStringList account{"Server=pop.example", "User=alice", "*Pass=s3cret"};
        QTest::newRow("ticked") << (account + QStringList{"StartMinimized= 1"}) << true;
        QTest::newRow("first run") << QStringList{} << false;
        QTest::newRow("not ticked") << (account + QStringList{"StartMinimized= 0"}) << false;
        QTest::newRow("greyed") << (account + QStringList{"StartMinimized= 2"}) << false;
        QTest::newRow("ticked, as the load reads it") << QStringList{"StartMinimized=&H1"} << true;
        QTest::newRow("ticked, no password") << QStringList{"StartMinimized= 1", "Pass="} << true;
        QTest::newRow("ticked, undecipherable password")
            << QStringList{"StartMinimized= 1", "Pass=not a cipher text"} << false;
        QTest::newRow("ticked, undecipherable password in the history")
            << QStringList{"StartMinimized= 1", "history 2", "PassList 1=not a cipher text"} << false;
        // The load leaves an entry without a server out whole, and deciphers nothing of it.
        QTest::newRow("ticked, undecipherable password of an entry without a server")
            << QStringList{"StartMinimized= 1", "history 2", "ServerList 1=", "PassList 1=not a cipher text"} << true;
        QTest::newRow("ticked, passwords in the keyring")
            << (account + QStringList{"StartMinimized= 1", "PasswordStore=keyring"}) << false;
        QTest::newRow("ticked, the longest history read ahead")
            << QStringList{"StartMinimized= 1", QStringLiteral("history %1").arg(kMostEntriesReadAhead)} << true;
        QTest::newRow("ticked, a longer history")
            << QStringList{"StartMinimized= 1", QStringLiteral("history %1").arg(kMostEntriesReadAhead + 1)} << false;
    }
    void trayIconComesFirstOnlyWithoutAnEarlierBox()
    {
        QFETCH(QStringList, entries);
        QFETCH(bool, first);
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("Quenby.conf"));
        {
            IniSettingsStore store(App, file);
            Write(store, entries);
        }
        IniSettingsStore store(App, file);
        NettleDesCipher probe;
        QCOMPARE(TrayIconMayComeFirst(store, probe, BuiltInCipherKeyText()), first);
    }
};

QTEST_GUILESS_MAIN(MinimizedStartTest)
#include "test_minimized_start.moc"

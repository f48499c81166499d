// The INI settings store on real files: texts come back exactly, sections match whatever their
// letter case, the file is the user's alone and is replaced whole, and damage or a place that
// cannot be written is survived and reported.
#include "common/ConfigPaths.h"
#include "platform/IniSettingsStore.h"
#include "platform/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString App = QStringLiteral("Quenby");
const QString Startup = QStringLiteral("Startup");

mode_t ModeOf(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

QString Octal(mode_t mode)
{
    return QString::number(mode, 8);
}

bool Save(SettingsStore &store)
{
    QString problem;
    const bool saved = store.Sync(problem);
    if (!saved)
        qWarning("%s", qPrintable(problem));
    return saved;
}

} // namespace

class TestSettingsStore : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> home_;

    QString Folder() const { return home_->filePath(QStringLiteral("Quenby")); }
    QString File() const { return home_->filePath(QStringLiteral("Quenby/Quenby.conf")); }

    // A store on a copy of the saved file, as the next run sees it. QSettings keeps what it last
    // wrote or read of a path in memory for the whole process, so a store opened again on the
    // same path would read that back rather than the file; a path it has never seen is read anew.
    std::unique_ptr<IniSettingsStore> Reread()
    {
        const QString copy = home_->filePath(QStringLiteral("copy-%1.conf").arg(++copies_));
        if (!QFile::copy(File(), copy))
            return nullptr;
        return std::make_unique<IniSettingsStore>(App, copy);
    }
    int copies_ = 0;

private slots:
    void initTestCase() { ::umask(022); }

    // Each test has its own configuration folder, so the user's own file is never touched.
    void init()
    {
        home_ = std::make_unique<QTemporaryDir>();
        QVERIFY(home_->isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home_->path()));
        QCOMPARE(SettingsFilePath(), File());
    }

    void textsComeBackExactly()
    {
        QStringList texts;
        for (int code = 0; code < 256; ++code)
            texts << QString(QChar(char16_t(code)));
        QString all;
        for (int code = 0; code < 256; ++code)
            all.append(QChar(char16_t(code)));
        texts << all << QString(all).append(all) << QString();
        // Texts that mean something to the INI format or to QSettings itself.
        texts << " leading" << "trailing " << "  " << "a,b" << "a;b" << "a=b" << "\"quoted\"" << "back\\slash"
              << "@String(x)" << "@Variant(abc)" << "@ByteArray(x)" << "@" << "@@" << "\\x41" << "\\0" << "[Startup]"
              << "line\nend" << "\r\n" << QStringLiteral("x") + QChar(0) + "5" << QString(QChar(0)) + "ff"
              << "%20" << ";comment";
        // And a few hundred texts of random codes 0 to 255, as stored passwords are.
        QRandomGenerator random(20261218);
        for (int i = 0; i < 300; ++i) {
            QString text;
            const int length = random.bounded(1, 41);
            for (int j = 0; j < length; ++j)
                text.append(QChar(char16_t(random.bounded(256))));
            texts << text;
        }

        {
            IniSettingsStore store;
            for (int i = 0; i < texts.size(); ++i)
                store.Write(App, Startup, QStringLiteral("Text %1").arg(i), texts[i]);
            QVERIFY(Save(store));
        }
        const auto store = Reread();
        QVERIFY(store);
        for (int i = 0; i < texts.size(); ++i)
            QCOMPARE(store->Read(App, Startup, QStringLiteral("Text %1").arg(i), QStringLiteral("missing")), texts[i]);
    }

    void keysAreExact()
    {
        {
            IniSettingsStore store;
            store.Write(App, Startup, QStringLiteral("ServerList 0"), QStringLiteral("with blank"));
            store.Write(App, Startup, QStringLiteral("ServerList0"), QStringLiteral("without"));
            store.Write(App, Startup, QStringLiteral("StartMinimized"), QStringLiteral(" 1"));
            QVERIFY(Save(store));
        }
        const auto store = Reread();
        QVERIFY(store);
        QCOMPARE(store->Read(App, Startup, QStringLiteral("ServerList 0"), QString()), QStringLiteral("with blank"));
        QCOMPARE(store->Read(App, Startup, QStringLiteral("ServerList0"), QString()), QStringLiteral("without"));
        QCOMPARE(store->Read(App, Startup, QStringLiteral("StartMinimized"), QString()), QStringLiteral(" 1"));
        QCOMPARE(store->Read(App, Startup, QStringLiteral("serverlist 0"), QStringLiteral("none")), QStringLiteral("none"));
    }

    void defaultsOnlyForWhatIsMissing()
    {
        IniSettingsStore store;
        QCOMPARE(store.Read(App, Startup, QStringLiteral("Server"), QStringLiteral("default")), QStringLiteral("default"));
        store.Write(App, Startup, QStringLiteral("Interval"), QString());
        QCOMPARE(store.Read(App, Startup, QStringLiteral("Interval"), QStringLiteral("5")), QString());
        QCOMPARE(store.Read(App, QStringLiteral("Other"), QStringLiteral("Interval"), QStringLiteral("5")),
                 QStringLiteral("5"));
        QCOMPARE(store.Read(QStringLiteral("Another program"), Startup, QStringLiteral("Interval"), QStringLiteral("5")),
                 QStringLiteral("5"));
        QVERIFY(!QFile::exists(File())); // reading makes nothing
    }

    void sectionsMatchWhateverTheirCase()
    {
        {
            IniSettingsStore store;
            store.Write(App, Startup, QStringLiteral("ServerListSize"), QStringLiteral(" 2"));
            QCOMPARE(store.Read(App, QStringLiteral("StartUp"), QStringLiteral("ServerListSize"), QStringLiteral("0")),
                     QStringLiteral(" 2"));
            QVERIFY(Save(store));
        }
        {
            const auto reread = Reread();
            QVERIFY(reread);
            QCOMPARE(reread->Read(App, QStringLiteral("StartUp"), QStringLiteral("ServerListSize"), QStringLiteral("0")),
                     QStringLiteral(" 2"));
            IniSettingsStore store;
            store.Write(App, QStringLiteral("STARTUP"), QStringLiteral("NameListSize"), QStringLiteral(" 3"));
            QVERIFY(Save(store));
        }
        QFile file(File());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        QCOMPARE(content.count("["), 1);
        QVERIFY(content.startsWith("[Startup]\n"));
        QVERIFY(content.contains("NameListSize=\" 3\""));
    }

    void modesForTheUserAlone()
    {
        {
            IniSettingsStore store;
            store.Write(App, Startup, QStringLiteral("Pass"), QStringLiteral("secret"));
            QVERIFY(Save(store));
        }
        QCOMPARE(Octal(ModeOf(Folder())), QStringLiteral("700"));
        QCOMPARE(Octal(ModeOf(File())), QStringLiteral("600"));

        // Made wider by someone else: the next run makes them private again before it reads.
        QCOMPARE(::chmod(QFile::encodeName(Folder()).constData(), 0755), 0);
        QCOMPARE(::chmod(QFile::encodeName(File()).constData(), 0644), 0);
        IniSettingsStore store;
        QCOMPARE(Octal(ModeOf(Folder())), QStringLiteral("700"));
        QCOMPARE(Octal(ModeOf(File())), QStringLiteral("600"));
        store.Write(App, Startup, QStringLiteral("Pass"), QStringLiteral("other"));
        QVERIFY(Save(store));
        QCOMPARE(Octal(ModeOf(File())), QStringLiteral("600"));
    }

    // The save writes a new file and renames it into place: a link to the old file still shows
    // the old settings whole, and nothing is left behind in the folder.
    void saveReplacesTheFileWhole()
    {
        {
            IniSettingsStore store;
            store.Write(App, Startup, QStringLiteral("Server"), QStringLiteral("old.example"));
            QVERIFY(Save(store));
        }
        QFile before(File());
        QVERIFY(before.open(QIODevice::ReadOnly));
        const QByteArray oldContent = before.readAll();
        const QString oldLink = home_->filePath(QStringLiteral("old-settings"));
        QCOMPARE(::link(QFile::encodeName(File()).constData(), QFile::encodeName(oldLink).constData()), 0);

        IniSettingsStore store;
        store.Write(App, Startup, QStringLiteral("Server"), QStringLiteral("new.example"));
        QVERIFY(Save(store));

        QFile old(oldLink);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), oldContent);
        QCOMPARE(QDir(Folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("Quenby.conf")});
        const auto reread = Reread();
        QVERIFY(reread);
        QCOMPARE(reread->Read(App, Startup, QStringLiteral("Server"), QString()), QStringLiteral("new.example"));
    }

    void damagedFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QByteArray noise;
        QRandomGenerator random(7);
        for (int i = 0; i < 4000; ++i)
            noise.append(char(random.bounded(256)));
        QTest::newRow("noise") << noise;
        QTest::newRow("section never closed") << QByteArray("[Startup\nServer=kept.example\n");
        QTest::newRow("cut in a quoted value") << QByteArray("[Startup]\nServer=kept.example\nUser=\"half");
        QTest::newRow("cut in an escape") << QByteArray("[Startup]\nPass=\"\\x");
        QTest::newRow("line without equals sign") << QByteArray("[Startup]\nServer\nUser=x\n");
        QTest::newRow("zero bytes") << QByteArray(100, '\0');
        QTest::newRow("bad key escape") << QByteArray("[Startup]\n%ZZ%=1\n%U12=2\n");
    }
    void damagedFiles()
    {
        QFETCH(QByteArray, content);
        QVERIFY(QDir().mkpath(Folder()));
        QFile file(File());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        {
            IniSettingsStore store;
            const QString server = store.Read(App, Startup, QStringLiteral("Server"), QStringLiteral("placeholder"));
            QVERIFY2(server == QStringLiteral("placeholder") || server == QStringLiteral("kept.example"),
                     qPrintable(server));
            store.Read(App, Startup, QStringLiteral("User"), QString());
            store.Read(App, Startup, QStringLiteral("Pass"), QString());
            // The next save replaces what could not be read, and says it worked.
            store.Write(App, Startup, QStringLiteral("Server"), QStringLiteral("saved.example"));
            QVERIFY(Save(store));
        }
        const auto reread = Reread();
        QVERIFY(reread);
        QCOMPARE(reread->Read(App, Startup, QStringLiteral("Server"), QString()), QStringLiteral("saved.example"));
    }

    void placesThatCannotBeWritten_data()
    {
        QTest::addColumn<QString>("blocker"); // made a regular file or a folder in the way
        QTest::addColumn<bool>("asFolder");
        QTest::addColumn<QString>("why");
        QTest::newRow("configuration folder is a file") << QString() << false << "is not a folder";
        QTest::newRow("settings folder is a file") << QStringLiteral("Quenby") << false << "is not a folder";
        QTest::newRow("settings file is a folder") << QStringLiteral("Quenby/Quenby.conf") << true
                                                   << "is not a regular file";
    }
    void placesThatCannotBeWritten()
    {
        QFETCH(QString, blocker);
        QFETCH(bool, asFolder);
        QFETCH(QString, why);
        QString home = home_->path();
        if (blocker.isEmpty()) {
            home = home_->filePath(QStringLiteral("config"));
            qputenv("XDG_CONFIG_HOME", QFile::encodeName(home));
            blocker = home;
        } else {
            blocker = home_->filePath(blocker);
        }
        if (asFolder) {
            QVERIFY(QDir().mkpath(blocker));
        } else {
            QVERIFY(QDir().mkpath(QFileInfo(blocker).absolutePath()));
            QFile file(blocker);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }

        IniSettingsStore store;
        QCOMPARE(store.Read(App, Startup, QStringLiteral("Server"), QStringLiteral("placeholder")),
                 QStringLiteral("placeholder"));
        store.Write(App, Startup, QStringLiteral("Server"), QStringLiteral("lost.example"));
        QString problem;
        QVERIFY(!store.Sync(problem));
        QVERIFY2(problem.startsWith(QStringLiteral("Quenby could not save its settings to ") + SettingsFilePath()),
                 qPrintable(problem));
        QVERIFY2(problem.contains(why), qPrintable(problem));
    }
};

QTEST_GUILESS_MAIN(TestSettingsStore)
#include "test_settings_store.moc"

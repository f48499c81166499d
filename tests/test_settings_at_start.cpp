// The settings file as the whole program meets it at start and at exit, with the real store and
// the real cipher: a file that is there but cannot be read is said in a box before the window
// shows, naming the file and why; the run goes on with the defaults and the exit leaves the file
// as it was. A file that reads but holds no settings gives no box and is replaced whole at exit.
#include "accounts/Persistence.h"
#include "common/ConfigPaths.h"
#include "platform/settings/IniSettingsStore.h"
#include "support/TemporaryConfigHome.h"
#include "support/WindowFixture.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace {

// One run of the program on the real store and cipher; the rest are doubles.
struct Run {
    WindowFixture t{{.program = true, .fakeSocket = true, .realSettings = true}};
    RecordingMessageBoxes &boxes = t.boxes;
    Program &program = t.program();
};

struct FileState {
    ino_t inode = 0;
    mode_t mode = 0;
    timespec modified{};
    bool operator==(const FileState &other) const
    {
        return inode == other.inode && mode == other.mode && modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec;
    }
};

FileState StateOf(const QString &path)
{
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return {info.st_ino, info.st_mode, info.st_mtim};
}

} // namespace

class TestSettingsAtStart : public QObject {
    Q_OBJECT

    TemporaryConfigHome home_;

private slots:
    void init()
    {
        QVERIFY(home_.Renew());
        QVERIFY(QDir().mkpath(ConfigFolder()));
    }

    // A folder in the place of the file cannot be read by anyone, root included.
    void unreadableFileIsSaidAndLeftAlone()
    {
        QVERIFY(QDir().mkpath(SettingsFilePath()));
        const FileState before = StateOf(SettingsFilePath());
        {
            Run run;
            bool shownDuringBox = true;
            run.boxes.whileOpen = [&] { shownDuringBox = run.program.Window().isVisible(); };
            run.program.Start();
            QCOMPARE(run.boxes.Texts(),
                     QStringList{QStringLiteral("Quenby cannot read its settings file %1: it is a folder, not a file. "
                                                "It runs with its default settings, and leaves the file as it is: "
                                                "nothing is saved to it at exit.")
                                     .arg(SettingsFilePath())});
            QVERIFY(!shownDuringBox);
            QVERIFY(run.program.Window().isVisible());
            QCOMPARE(run.program.Window().Cmb_Server->currentText(), QLatin1String(PlaceholderServer));
            QCOMPARE(run.program.Window().Cmb_Name->currentText(), QStringLiteral("UserName"));

            run.program.Window().Cmb_Server->setEditText(QStringLiteral("typed.example"));
            run.boxes.boxes.clear();
            run.program.Window().close();
            QCOMPARE(run.boxes.Texts(), QStringList()); // said once, at start
        }
        QVERIFY(StateOf(SettingsFilePath()) == before);
        QVERIFY(QFileInfo(SettingsFilePath()).isDir());
        QCOMPARE(QDir(ConfigFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("Quenby.conf")});
    }

    // Junk that reads (no settings in it): no box, the defaults, and a whole file at exit.
    void fileWithoutSettingsIsReplacedWhole()
    {
        QFile junk(SettingsFilePath());
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("\x01\x02 this is no settings file \xff\n[Startup\nServer");
        junk.close();
        {
            Run run;
            run.program.Start();
            QCOMPARE(run.boxes.Texts(), QStringList());
            QCOMPARE(run.program.Window().Cmb_Server->currentText(), QLatin1String(PlaceholderServer));
            run.program.Window().Cmb_Server->setEditText(QStringLiteral("typed.example"));
            run.program.Window().close();
            QCOMPARE(run.boxes.Texts(), QStringList());
        }
        const IniSettingsStore saved;
        QCOMPARE(saved.Read(QStringLiteral("Quenby"), QStringLiteral("Startup"), QStringLiteral("Server"), QString()),
                 QStringLiteral("typed.example"));
        QCOMPARE(saved.Read(QStringLiteral("Quenby"), QStringLiteral("Startup"), QStringLiteral("User"), QString()),
                 QStringLiteral("UserName"));
    }
};

QTEST_MAIN(TestSettingsAtStart)
#include "test_settings_at_start.moc"

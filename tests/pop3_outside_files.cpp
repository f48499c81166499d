// The user's files with something else in their place (a named pipe nobody writes to, a link to
// /dev/zero, a folder, a sparse file of 1.5 GB, a link that leads to itself), met by the whole
// program as a user meets them: the real settings store, cipher, socket and sound player, in a
// configuration folder of the test's own, checking a private Dovecot. The key file at the start,
// the settings file at the load, the trusted certificates at a pop3s check, the ids of exact new
// mail at the load, the sound file at new mail: the program goes on at once, holds no more memory
// than a run does, says in one box which file and why (nothing for the sound file, as for a missing
// one), and leaves the file as it was, exit included.
#include "common/ConfigPaths.h"
#include "platform/sound/SoundProcessPlayer.h"
#include "support/OutsideFiles.h"
#include "support/ProcessMemory.h"
#include "support/TemporaryConfigHome.h"
#include "support/Testbed.h"
#include "support/WindowFixture.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

constexpr int kWaitMs = 20000;

struct FileState {
    bool there = false;
    ino_t inode = 0;
    mode_t mode = 0;
    off_t size = 0;
    timespec modified{};
    bool operator==(const FileState &o) const
    {
        return there == o.there && inode == o.inode && mode == o.mode && size == o.size &&
               modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
    }
};

FileState StateOf(const QString &path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return {true, info.st_ino, info.st_mode, info.st_size, info.st_mtim};
}

QString PathOf(const QString &file)
{
    if (file == QLatin1String("settings"))
        return SettingsFilePath();
    if (file == QLatin1String("cipher key"))
        return CipherKeyFilePath();
    if (file == QLatin1String("trusted certificates"))
        return TrustedCertificatesPath();
    if (file == QLatin1String("seen ids"))
        return SeenIdsFilePath();
    return ConfigFolder() + QStringLiteral("/new-mail.wav");
}

} // namespace

class Pop3OutsideFiles : public QObject {
    Q_OBJECT

    std::unique_ptr<Testbed> testbed_;
    TemporaryConfigHome home_;

private slots:
    void initTestCase()
    {
#if !defined(__SANITIZE_ADDRESS__)
        // Should a reader read /dev/zero to its end after all, it fails here rather than taking
        // the shared machine's memory (the sanitizer's shadow needs far more address space).
        const rlimit most{rlim_t(8) << 30, rlim_t(8) << 30};
        QCOMPARE(::setrlimit(RLIMIT_AS, &most), 0);
#endif
        testbed_ = std::make_unique<Testbed>();
        QVERIFY2(testbed_->Ok(), qPrintable(testbed_->Error()));
        QVERIFY(testbed_->AddUser(QStringLiteral("alice"), QStringLiteral("s3cret")));
    }
    void cleanupTestCase() { testbed_.reset(); }
    void init()
    {
        QVERIFY(home_.Renew());
        QVERIFY(QDir().mkpath(ConfigFolder()));
    }

    void eachFileThroughTheProgram_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("why"); // empty: nothing said
        for (const QString file : {"cipher key", "settings", "trusted certificates", "seen ids", "sound"}) {
            for (const QString &kind : OutsideFileKinds()) {
                QString why = RefusalOf(kind, file == QLatin1String("trusted certificates") ? QStringLiteral("1 MB")
                                                                                            : QStringLiteral("64 MB"));
                if (file == QLatin1String("cipher key") && kind == QLatin1String("huge file"))
                    why = QStringLiteral("does not hold a cipher key"); // too long to be one
                else if (file == QLatin1String("sound"))
                    why.clear();
                QTest::addRow("%s, %s", qPrintable(file), qPrintable(kind)) << file << kind << why;
            }
        }
    }
    void eachFileThroughTheProgram()
    {
        QFETCH(QString, file);
        QFETCH(QString, kind);
        QFETCH(QString, why);
        const QString path = PathOf(file);
        if (file == QLatin1String("seen ids")) {
            QFile settings(SettingsFilePath());
            QVERIFY(settings.open(QIODevice::WriteOnly));
            settings.write("[Startup]\nExactNewMail=1\n");
        }
        QVERIFY2(PlaceOutsideFile(kind, path), std::strerror(errno));
        const FileState before = StateOf(path);
        QVERIFY(ResetPeak());
        const long peakBefore = StatusKiB("VmHWM:");

        QStringList said;
        if (file == QLatin1String("cipher key")) {
            // Read before the window is made; refused, the program ends there.
            RecordingMessageBoxes boxes;
            QVERIFY(!StartingCipherKey(boxes));
            said = boxes.Texts();
        } else {
            SoundProcessPlayer player;
            {
                WindowFixture t{{.program = true, .realPlayer = &player, .realSettings = true}};
                QuenbyMain &window = t.window;
                t.program().Start();
                QVERIFY(window.isVisible());
                if (file == QLatin1String("trusted certificates") || file == QLatin1String("seen ids")) {
                    const bool tls = file == QLatin1String("trusted certificates");
                    window.Cmb_Server->setEditText(
                        tls ? QStringLiteral("pop3s://127.0.0.1:%1").arg(testbed_->Pop3sPort())
                            : QStringLiteral("127.0.0.1:%1").arg(testbed_->Pop3Port()));
                    window.Cmb_Name->setEditText(QStringLiteral("alice"));
                    window.Txt_Pass->setText(QStringLiteral("s3cret"));
                    window.Butn_Check_Click();
                    QVERIFY(QTest::qWaitFor([&] { return window.Session().Disconnected(); }, kWaitMs));
                    // Without its ids file the check still counts, by the count.
                    if (!tls)
                        QVERIFY2(window.Txt_lastStatus->text().contains(QLatin1String("Total")),
                                 qPrintable(window.Txt_lastStatus->text()));
                } else if (file == QLatin1String("sound")) {
                    window.Txt_SndFile->setText(path);
                    window.ShowCheckResult(1, 0); // new mail, with its sound
                    QVERIFY(!player.PlayerRunning());
                }
                said = t.boxes.Texts();
                window.close(); // the exit, with its save
            }
        }

        if (why.isEmpty()) {
            QCOMPARE(said, QStringList());
        } else {
            QVERIFY2(said.size() == 1 && said[0].contains(path) && said[0].contains(why), qPrintable(said.join(u'|')));
        }
        // Nothing of the file was read into memory (a read of it would take a gigabyte or more).
        const long grown = StatusKiB("VmHWM:") - peakBefore;
        QVERIFY2(grown < 48 * 1024, qPrintable(QString::number(grown)));
        QVERIFY(StateOf(path) == before);
        RemoveOutsideFile(path);
    }
};

QTEST_MAIN(Pop3OutsideFiles)
#include "pop3_outside_files.moc"

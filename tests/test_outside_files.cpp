// Files that come from outside the program, each with whatever may stand at its place: a named
// pipe (nobody writes to it, so a plain read would wait for good), a link to /dev/zero (without
// end), a folder, a sparse file of 1.5 GB (never written out) and a link that leads to itself.
// Each reader ends at once, takes no more memory than its bound, and says which file and why: the
// settings store and the cipher key file in the words of the window's box, the trusted
// certificates in those the certificate box adds, the ids of exact new mail in the warning it
// logs; the sound file is skipped without a word, as a missing one is.
#include "accounts/CipherKey.h"
#include "accounts/SeenIds.h"
#include "common/OutsideFile.h"
#include "platform/settings/IniSettingsStore.h"
#include "platform/sound/SoundProcessPlayer.h"
#include "platform/tls/TrustStore.h"
#include "support/OutsideFiles.h"
#include "support/ProcessMemory.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

class TestOutsideFiles : public QObject {
    Q_OBJECT

private slots:
    void everyReaderRefusesWhatIsNoFile_data()
    {
        QTest::addColumn<QString>("reader");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("why"); // empty: nothing said
        for (const QString reader : {"settings", "cipher key", "trusted certificates", "seen ids", "sound"}) {
            for (const QString &kind : OutsideFileKinds()) {
                QString said = RefusalOf(kind, reader == QLatin1String("settings") || reader == QLatin1String("seen ids") ? QStringLiteral("64 MB")
                                                                                   : QStringLiteral("1 MB"));
                if (reader == QLatin1String("cipher key") && kind == QLatin1String("huge file"))
                    said = QStringLiteral("does not hold a cipher key"); // too long to be one
                else if (reader == QLatin1String("sound"))
                    said.clear();
                QTest::addRow("%s, %s", qPrintable(reader), qPrintable(kind)) << reader << kind << said;
            }
        }
    }
    void everyReaderRefusesWhatIsNoFile()
    {
        QFETCH(QString, reader);
        QFETCH(QString, kind);
        QFETCH(QString, why);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("outside"));
        QVERIFY2(PlaceOutsideFile(kind, path), std::strerror(errno));
        QVERIFY(ResetPeak());
        const long peakBefore = StatusKiB("VmHWM:");

        QString said;
        if (reader == QLatin1String("settings")) {
            const IniSettingsStore store(QStringLiteral("Quenby"), path);
            said = store.ReadProblem();
            QCOMPARE(store.Read(QStringLiteral("Quenby"), QStringLiteral("Startup"), QStringLiteral("Server"),
                                QStringLiteral("default")),
                     QStringLiteral("default"));
        } else if (reader == QLatin1String("cipher key")) {
            const CipherKeySetting key = LoadCipherKey(path, BuiltInCipherKeyText());
            QVERIFY(!key.usable());
            said = key.problem;
        } else if (reader == QLatin1String("trusted certificates")) {
            const TrustedCertificates trusted = LoadTrustedCertificates(path);
            QCOMPARE(trusted.pem, QByteArray());
            said = trusted.problem;
        } else if (reader == QLatin1String("seen ids")) {
            SeenIdsFile ids(path, true);
            QVERIFY(!ids.Seen(QStringLiteral("mail.example.org"), QStringLiteral("alice")));
            said = ids.ReadProblem();
            // A file that could not be read is never replaced.
            QVERIFY(!ids.Keep(QStringLiteral("mail.example.org"), QStringLiteral("alice"), {"id1"}));
        } else {
            SoundProcessPlayer player;
            player.SetFileName(path);
            player.Command(QStringLiteral("Open"));
            player.Command(QStringLiteral("Play"));
            QVERIFY(!player.PlayerRunning());
        }
        if (why.isEmpty()) {
            QCOMPARE(said, QString());
        } else {
            QVERIFY2(said.contains(path), qPrintable(said));
            QVERIFY2(said.contains(why), qPrintable(said));
        }
        // Nothing of the file was read into memory (a read of it would take a gigabyte or more).
        QVERIFY2(StatusKiB("VmHWM:") - peakBefore < 16 * 1024, qPrintable(QString::number(StatusKiB("VmHWM:") - peakBefore)));
    }

    // The bounds themselves: a file of exactly the bound is read whole, one byte more is refused
    // without being read; a link to a regular file is followed; nothing there is no problem.
    void boundsAndLinks()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("file"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(QByteArray(4096, 'x')), qint64(4096));
        }
        const OutsideFile whole = ReadOutsideFile(path, 4096);
        QVERIFY(whole.read());
        QCOMPARE(whole.bytes, QByteArray(4096, 'x'));
        const OutsideFile over = ReadOutsideFile(path, 4095);
        QVERIFY(!over.read());
        QVERIFY(over.tooLarge);
        QCOMPARE(over.bytes, QByteArray());
        QCOMPARE(over.why, QStringLiteral("it is larger than 4095 bytes"));

        const QString link = folder.filePath(QStringLiteral("link"));
        QCOMPARE(::symlink("file", QFile::encodeName(link).constData()), 0);
        QCOMPARE(ReadOutsideFile(link, 4096).bytes, QByteArray(4096, 'x'));

        const OutsideFile missing = ReadOutsideFile(folder.filePath(QStringLiteral("none/file")), 10);
        QVERIFY(!missing.found);
        QCOMPARE(missing.why, QString());
    }

    // A file that says it is empty but is not (as those of /proc do) is still read no further
    // than its bound.
    void aFileLargerThanItSaysIsCutAtTheBound()
    {
        const OutsideFile maps = ReadOutsideFile(QStringLiteral("/proc/self/maps"), 64);
        QVERIFY(maps.found);
        QVERIFY(maps.tooLarge);
        QCOMPARE(maps.bytes, QByteArray());
        const OutsideFile read = ReadOutsideFile(QStringLiteral("/proc/self/maps"), 1024 * 1024);
        QVERIFY(read.read());
        QVERIFY(read.bytes.size() > 64);
    }
};

QTEST_GUILESS_MAIN(TestOutsideFiles)
#include "test_outside_files.moc"

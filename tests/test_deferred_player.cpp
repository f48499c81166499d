// The program's media player before the sound module is loaded: which commands load it and which
// are answered without it. (Playing through the module is in display_sound, with a sound server.)
#include "platform/DeferredMediaPlayer.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

class TestDeferredPlayer : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString sound;

private slots:
    void initTestCase()
    {
        sound = dir.filePath(QStringLiteral("sound.wav"));
        QFile f(sound);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("RIFF"); // never read here: only its being there counts
    }

    // The module is found in the build tree, where the tests run from.
    void moduleIsFound()
    {
        const QStringList candidates = DeferredMediaPlayer::ModuleCandidates();
        QVERIFY(!candidates.isEmpty());
        QVERIFY2(QFileInfo(candidates.first()).isFile(), qPrintable(candidates.join(u' ')));
    }

    // Everything but a play with a file open is answered without the module.
    void onlyAPlayWithAFileOpenLoadsTheModule_data()
    {
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<bool>("fileThere");
        QTest::addColumn<bool>("loaded");
        QTest::newRow("open, rewind, stop, close") << QStringList{"Open", "Prev", "Stop", "Close"} << true << false;
        QTest::newRow("play without open") << QStringList{"Play"} << true << false;
        QTest::newRow("play after close") << QStringList{"Open", "Close", "Play"} << true << false;
        QTest::newRow("play of a missing file") << QStringList{"Open", "Play"} << false << false;
        QTest::newRow("play of an opened file") << QStringList{"Open", "Play"} << true << true;
        QTest::newRow("close and open again, play") << QStringList{"Open", "Close", "Open", "Play"} << true << true;
    }
    void onlyAPlayWithAFileOpenLoadsTheModule()
    {
        QFETCH(QStringList, commands);
        QFETCH(bool, fileThere);
        QFETCH(bool, loaded);
        DeferredMediaPlayer player;
        player.SetFileName(fileThere ? sound : dir.filePath(QStringLiteral("missing.wav")));
        for (const QString &c : std::as_const(commands))
            player.Command(c);
        QCOMPARE(player.ModuleLoaded(), loaded);
        // The values stay the player's own either way.
        QCOMPARE(player.FileName(), fileThere ? sound : dir.filePath(QStringLiteral("missing.wav")));
        QCOMPARE(player.DeviceType(), QStringLiteral("WaveAudio"));
        // Qt Multimedia reads a sound in a thread of its own; that thread must be done before the
        // test program ends, or it reads Qt's type registry while the program takes it down.
        if (loaded)
            QTest::qWait(500);
    }
};

QTEST_GUILESS_MAIN(TestDeferredPlayer)
#include "test_deferred_player.moc"

// The player for real: sounds go to the PulseAudio null sink of the test display, a clip plays in
// a window of its own. Playing from the start, the end of playing reported and rewound, and files
// that cannot be played. (The program's player, which plays in a process of its own, is in
// display_sound_process.)
#include "platform/MediaPlayer.h"
#include "platform/sound/QtMediaPlayer.h"
#include "support/MediaFiles.h"
#include "support/WindowFixture.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class DisplaySound : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString shortTone, wideTone, longTone, clip, broken;

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        shortTone = WriteMediaFile(dir, QStringLiteral("short.wav"), Wave(300));
        wideTone = WriteMediaFile(dir, QStringLiteral("wide.wav"), Wave(1000, 8));
        longTone = WriteMediaFile(dir, QStringLiteral("long.wav"), Wave(4000, 8));
        clip = WriteMediaFile(dir, QStringLiteral("clip.avi"), Clip(8));
        broken = WriteMediaFile(dir, QStringLiteral("broken.wav"), QByteArray("RIFF....WAVEnot a sound at all"));
        QVERIFY(!shortTone.isEmpty() && !longTone.isEmpty() && !clip.isEmpty() && !broken.isEmpty());
    }

    // A new-mail result plays the sound; its end is reported, and the next new mail plays it again.
    void playsToTheEndAndRewinds()
    {
        QtMediaPlayer player;
        WindowFixture t({.realPlayer = &player});
        QuenbyMain &window = t.window;
        RecordingMessageBoxes &boxes = t.boxes;
        window.RestoreSettings = [&] { window.Txt_SndFile->setText(shortTone); };
        window.Form_Load();
        QVERIFY(!player.BackendLoaded()); // nothing heavy until the first play
        QSignalSpy completed(&player, &MediaPlayer::PlayCompleted);
        window.ShowCheckResult(1, 0);
        QVERIFY(player.EffectLoaded());
        QTRY_VERIFY_WITH_TIMEOUT(player.IsPlaying(), 10000);
        QVERIFY(completed.wait(10000));
        QVERIFY(boxes.boxes.isEmpty());
        QVERIFY(!player.BackendLoaded()); // a plain wave sound never needs the media framework
        // The next new mail plays it again, from its start.
        window.ShowCheckResult(2, 1);
        QVERIFY(completed.wait(10000));
        QCOMPARE(completed.count(), 2);
    }

    // A wave sound the light path cannot read goes through the media framework, which is let go
    // again once the sound has ended.
    void unusualWaveGoesThroughTheMediaFramework()
    {
        QtMediaPlayer player;
        player.SetNotify(true);
        player.SetFileName(wideTone);
        player.Command(QStringLiteral("Open"));
        QSignalSpy completed(&player, &MediaPlayer::PlayCompleted);
        player.Command(QStringLiteral("Play"));
        QTRY_VERIFY_WITH_TIMEOUT(player.BackendLoaded(), 10000);
        QVERIFY(completed.wait(10000));
        QTRY_VERIFY(!player.BackendLoaded());
    }

    void playStartsFromTheBeginning()
    {
        QtMediaPlayer player;
        player.SetNotify(true);
        player.SetFileName(longTone);
        player.Command(QStringLiteral("Open"));
        QObject::connect(&player, &MediaPlayer::PlayClick, &player, [&] {
            player.Command(QStringLiteral("Prev"));
            player.Command(QStringLiteral("Play"));
        });
        player.PressPlay();
        QTRY_VERIFY_WITH_TIMEOUT(player.Position() > 800, 10000);
        player.Command(QStringLiteral("Stop"));
        const qint64 stoppedAt = player.Position();
        player.PressPlay();
        QTRY_VERIFY_WITH_TIMEOUT(player.IsPlaying(), 10000);
        QVERIFY2(player.Position() < stoppedAt, qPrintable(QString::number(player.Position())));
        player.Command(QStringLiteral("Close"));
        QVERIFY(!player.IsPlaying());
    }

    // A clip plays in a small window of its own, which closes when the clip ends.
    void clipPlaysInItsOwnWindow()
    {
        QtMediaPlayer player;
        player.SetNotify(true);
        player.SetFileName(clip);
        player.SetDeviceType(QStringLiteral("AVIVideo"));
        player.Command(QStringLiteral("Open"));
        QSignalSpy completed(&player, &MediaPlayer::PlayCompleted);
        player.Command(QStringLiteral("Play"));
        QVERIFY(player.VideoWindowWidget());
        QVERIFY(player.VideoWindowWidget()->isVisible());
        QVERIFY(player.VideoWindowWidget()->isWindow());
        // The first clip of a fresh machine also has the media framework look over its plugins.
        QVERIFY(completed.wait(30000));
        QVERIFY(!player.VideoWindowWidget()->isVisible());
    }

    // A file that cannot be played is not played: no box, no crash, no end of playing reported
    // for it, and the next file plays.
    void brokenFileIsQuietlySkipped()
    {
        QtMediaPlayer player;
        player.SetNotify(true);
        QSignalSpy completed(&player, &MediaPlayer::PlayCompleted);
        player.SetFileName(broken);
        player.Command(QStringLiteral("Open"));
        player.Command(QStringLiteral("Play"));
        player.Command(QStringLiteral("Close"));
        player.SetFileName(shortTone);
        player.Command(QStringLiteral("Open"));
        player.Command(QStringLiteral("Play"));
        QVERIFY(completed.wait(10000));
        QCOMPARE(completed.count(), 1); // the tone's end only
    }
};

QTEST_MAIN(DisplaySound)
#include "display_sound.moc"

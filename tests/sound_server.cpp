// The program's player against a sound server of the test's own, which records what it plays:
// with no sound server the sound process ends and the next new mail, once the server is there,
// is heard; a sound process that hangs is killed and the next play is heard; one whose play stands
// still ends; a sound whose length is not known is heard whole; the player bar's Play
// is heard each time it is pressed, Stop silences it, and the bar shows while something plays; a
// play stopped in the middle leaves no process behind for long, and the next Play goes on from
// where it was stopped, or from the start after a rewind.
#include "platform/sound/SoundProcessPlayer.h"
#include "support/MediaFiles.h"
#include "support/PrivateSoundServer.h"
#include "support/WindowFixture.h"
#include "ui/PlayerBar.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <csignal>

namespace {

bool ProcessExists(qint64 pid)
{
    return QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid));
}

// The time within which a sound process ends after its sound (or after a play that never
// started), with room for a loaded machine.
constexpr int EndsWithinMs = 12000;

// The window on the program's own player, loaded with the sound file given.
struct WindowOnPlayer {
    explicit WindowOnPlayer(const QString &sound)
    {
        t.window.RestoreSettings = [this, sound] { t.window.Txt_SndFile->setText(sound); };
        t.window.Form_Load();
    }
    PlayerBar &Bar() { return *t.window.MMControl1Place; }

    SoundProcessPlayer player;
    WindowFixture t{{.realPlayer = &player}};
    QSignalSpy completed{&player, &MediaPlayer::PlayCompleted};
};

} // namespace

class SoundServer : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString tone, longTone, longWideTone;

private slots:
    void initTestCase()
    {
        if (!PrivateSoundServer::Available())
            QSKIP("pulseaudio is not installed");
        QVERIFY(dir.isValid());
        tone = WriteMediaFile(dir, QStringLiteral("tone.wav"), Wave(700));
        longTone = WriteMediaFile(dir, QStringLiteral("long.wav"), Wave(3000));
        longWideTone = WriteMediaFile(dir, QStringLiteral("long-wide.wav"), Wave(6000, 8));
        QVERIFY(!tone.isEmpty() && !longTone.isEmpty() && !longWideTone.isEmpty());
    }

    // A play that finds no sound server never starts; its process ends all the same, and the next
    // new mail, once the sound server is there, starts a fresh one that is heard.
    void noSoundServerThenOne()
    {
        PrivateSoundServer server;
        WindowOnPlayer w(tone);
        w.t.window.ShowCheckResult(1, 0);
        const qint64 first = w.player.PlayerProcessId();
        QVERIFY(first > 0);
        QTRY_VERIFY_WITH_TIMEOUT(!ProcessExists(first), EndsWithinMs);
        QVERIFY(!w.player.PlayerRunning());
        QCOMPARE(w.completed.count(), 0);
        QVERIFY(!w.Bar().ShowsPlaying());

        QVERIFY(server.Start());
        QVERIFY(server.StartRecording());
        w.t.window.ShowCheckResult(2, 1);
        QVERIFY(w.player.PlayerRunning());
        QVERIFY(w.player.PlayerProcessId() != first);
        QVERIFY(w.completed.wait(10000));
        QTest::qWait(300); // the sound's last samples through the recorder
        server.StopRecording();
        const QList<SoundBurst> bursts = server.Bursts();
        QVERIFY2(bursts.size() == 1 && bursts[0].lengthMs > 500, qPrintable(PrivateSoundServer::Describe(bursts)));
        QVERIFY(w.t.boxes.boxes.isEmpty());
    }

    // A sound process that stops answering (here: stopped by a signal) before its sound is heard,
    // or in the middle of it, is killed by the program; the next new mail is heard.
    void hungProcessIsKilled_data()
    {
        QTest::addColumn<bool>("inTheMiddle");
        QTest::newRow("before the sound") << false;
        QTest::newRow("in the middle of the sound") << true;
    }
    void hungProcessIsKilled()
    {
        QFETCH(bool, inTheMiddle);
        PrivateSoundServer server;
        QVERIFY(server.Start());
        WindowOnPlayer w(tone);
        w.t.window.ShowCheckResult(1, 0);
        const qint64 hung = w.player.PlayerProcessId();
        QVERIFY(hung > 0);
        if (inTheMiddle)
            QTRY_VERIFY_WITH_TIMEOUT(w.Bar().ShowsPlaying(), 10000);
        QCOMPARE(::kill(pid_t(hung), SIGSTOP), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!ProcessExists(hung), EndsWithinMs);
        QVERIFY(!w.player.PlayerRunning());
        QVERIFY(!w.Bar().ShowsPlaying());

        QVERIFY(server.StartRecording());
        w.t.window.ShowCheckResult(2, 1);
        QVERIFY(w.completed.wait(10000));
        QTest::qWait(300);
        server.StopRecording();
        QCOMPARE(server.Bursts().size(), 1);
    }

    // A sound server that hangs in the middle of a sound leaves the play standing still, whatever
    // the sound stack says of its state: the sound process is gone soon after, however long the
    // sound is and whether or not its file says how long.
    void stalledPlayEndsItsProcess_data()
    {
        QTest::addColumn<QByteArray>("sound");
        QTest::newRow("a long sound") << Wave(30000);
        QTest::newRow("a long sound only the media framework reads") << Wave(30000, 8);
        QTest::newRow("a sound whose file does not say its length") << WaveWithoutLength(30000);
    }
    void stalledPlayEndsItsProcess()
    {
        QFETCH(QByteArray, sound);
        PrivateSoundServer server;
        QVERIFY(server.Start());
        WindowOnPlayer w(WriteMediaFile(dir, QStringLiteral("stalled.wav"), sound));
        w.t.window.ShowCheckResult(1, 0);
        const qint64 pid = w.player.PlayerProcessId();
        QVERIFY(pid > 0);
        QTRY_VERIFY_WITH_TIMEOUT(w.Bar().ShowsPlaying(), 10000);
        QTest::qWait(1000);
        QVERIFY(server.Freeze());
        QTRY_VERIFY_WITH_TIMEOUT(!ProcessExists(pid), EndsWithinMs);
        QVERIFY(!w.Bar().ShowsPlaying());
        server.Resume();
    }

    // A sound whose file does not say its length, longer than a process that stands still is
    // given, is heard whole: while its play moves on, its process stays.
    void soundWithoutLengthIsHeardWhole()
    {
        PrivateSoundServer server;
        QVERIFY(server.Start());
        QVERIFY(server.StartRecording());
        WindowOnPlayer w(WriteMediaFile(dir, QStringLiteral("unsaid.wav"), WaveWithoutLength(10000)));
        w.t.window.ShowCheckResult(1, 0);
        QVERIFY(w.completed.wait(25000));
        QTest::qWait(300);
        server.StopRecording();
        const QList<SoundBurst> bursts = server.Bursts();
        QVERIFY2(bursts.size() == 1 && bursts[0].lengthMs > 9500, qPrintable(PrivateSoundServer::Describe(bursts)));
    }

    // Play pressed three times a few seconds apart: three sounds, each from its start, each shown
    // on the bar while it plays.
    void playPressedThreeTimesIsHeardThreeTimes()
    {
        PrivateSoundServer server;
        QVERIFY(server.Start());
        QVERIFY(server.StartRecording());
        WindowOnPlayer w(tone);
        for (int press = 1; press <= 3; ++press) {
            w.Bar().PlayButton->click();
            QTRY_VERIFY_WITH_TIMEOUT(w.Bar().ShowsPlaying(), 10000);
            QTRY_COMPARE_WITH_TIMEOUT(w.completed.count(), press, 10000);
            QTRY_VERIFY(!w.Bar().ShowsPlaying());
            QTest::qWait(press == 1 ? 1500 : 2000);
        }
        server.StopRecording();
        const QList<SoundBurst> bursts = server.Bursts();
        QVERIFY2(bursts.size() == 3, qPrintable(PrivateSoundServer::Describe(bursts)));
        for (const SoundBurst &b : bursts) // the whole tone each time, not a stream made and dropped
            QVERIFY2(b.lengthMs > 500, qPrintable(PrivateSoundServer::Describe(bursts)));
    }

    // Stop silences the sound at once, and the bar no longer shows it playing.
    void stopSilencesIt()
    {
        PrivateSoundServer server;
        QVERIFY(server.Start());
        QVERIFY(server.StartRecording());
        WindowOnPlayer w(longTone);
        w.Bar().PlayButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(w.Bar().ShowsPlaying(), 10000);
        QTest::qWait(500);
        w.Bar().StopButton->click();
        QTRY_VERIFY(!w.Bar().ShowsPlaying());
        QTest::qWait(1500);
        server.StopRecording();
        const QList<SoundBurst> bursts = server.Bursts();
        QVERIFY2(bursts.size() == 1 && bursts[0].lengthMs < 2000, qPrintable(PrivateSoundServer::Describe(bursts)));
        QCOMPARE(w.completed.count(), 0);
    }

    // A play of the media framework stopped in the middle: its process is gone soon after, with
    // no play or command to come; the next Play starts a fresh one, which plays the rest of the
    // sound, or, after a rewind, the whole of it.
    void stoppedPlayLeavesNoProcessAndTheNextPlayGoesOn_data()
    {
        QTest::addColumn<bool>("rewound");
        QTest::newRow("Play goes on from the place") << false;
        QTest::newRow("Prev, then Play from the start") << true;
    }
    void stoppedPlayLeavesNoProcessAndTheNextPlayGoesOn()
    {
        QFETCH(bool, rewound);
        PrivateSoundServer server;
        QVERIFY(server.Start());
        WindowOnPlayer w(longWideTone);
        w.Bar().PlayButton->click();
        const qint64 stopped = w.player.PlayerProcessId();
        QVERIFY(stopped > 0);
        QTRY_VERIFY_WITH_TIMEOUT(w.Bar().ShowsPlaying(), 10000);
        QTest::qWait(3000); // into the sound, well short of its end
        w.Bar().StopButton->click();
        QTRY_VERIFY(!w.Bar().ShowsPlaying());
        QTRY_VERIFY_WITH_TIMEOUT(!ProcessExists(stopped), EndsWithinMs);
        QVERIFY(!w.player.PlayerRunning());
        QCOMPARE(w.completed.count(), 0);
        const qint64 place = w.player.PlayerResumesAt();
        QVERIFY2(place > 500 && place < 5000, qPrintable(QString::number(place)));

        QVERIFY(server.StartRecording());
        if (rewound)
            w.Bar().PrevButton->click();
        w.player.Command(QStringLiteral("Play")); // from the present place, as the player's own Play
        QVERIFY(w.player.PlayerRunning());
        QVERIFY(w.player.PlayerProcessId() != stopped);
        QVERIFY(w.completed.wait(15000));
        QTest::qWait(300);
        server.StopRecording();
        const QList<SoundBurst> bursts = server.Bursts();
        QVERIFY2(bursts.size() == 1, qPrintable(PrivateSoundServer::Describe(bursts)));
        const int heard = rewound ? 6000 : 6000 - int(place);
        QVERIFY2(qAbs(bursts[0].lengthMs - heard) < 500,
                 qPrintable(QStringLiteral("%1 of %2 ms").arg(PrivateSoundServer::Describe(bursts)).arg(heard)));
    }
};

QTEST_MAIN(SoundServer)
#include "sound_server.moc"

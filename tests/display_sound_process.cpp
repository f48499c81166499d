// The program's player for real: it plays in a process of its own, to the PulseAudio null sink of
// the test display. The program's own process never holds Qt Multimedia or the sound server's
// libraries; the sound process goes by itself after the sound, unless a play is stopped in the
// middle, and a fresh one plays the next new mail, also after one was killed in the middle.
// This program links no Qt Multimedia of its own, so that its memory map tells what the player
// brought in.
#include "platform/sound/SoundProcessPlayer.h"
#include "support/MediaFiles.h"
#include "support/WindowFixture.h"

#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

// The libraries of Qt Multimedia, the sound server and the media framework that a process has
// mapped, by name without ".so" ("self" for this process).
QStringList SoundLibraries(const QString &process)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(process));
    if (!maps.open(QIODevice::ReadOnly))
        return {QStringLiteral("(no maps)")};
    static const QRegularExpression library(QStringLiteral(R"(/((?:libQt6Multimedia|libpulse|libgst)[\w.-]*?)[.]so[^/]*$)"));
    QStringList found;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const QRegularExpressionMatch match = library.match(QString::fromUtf8(line));
        if (match.hasMatch() && !found.contains(match.captured(1)))
            found << match.captured(1);
    }
    return found;
}

bool ProcessExists(qint64 pid)
{
    return QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)); // a zombie has its folder too
}

// Long enough for a sound process that has nothing left to do to go, with room for a loaded machine.
constexpr int EndsWithinMs = 4 * SoundProcessLingerMs;

// The window on the program's own player, loaded with the sound file given; the ends of plays
// counted from the start.
struct WindowOnPlayer {
    explicit WindowOnPlayer(const QString &sound)
    {
        t.window.RestoreSettings = [this, sound] { t.window.Txt_SndFile->setText(sound); };
        t.window.Form_Load();
    }

    SoundProcessPlayer player;
    WindowFixture t{{.realPlayer = &player}};
    QSignalSpy completed{&player, &MediaPlayer::PlayCompleted};
};

} // namespace

class DisplaySoundProcess : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString shortTone, longTone, longWideTone;

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        shortTone = WriteMediaFile(dir, QStringLiteral("short.wav"), Wave(300));
        longTone = WriteMediaFile(dir, QStringLiteral("long.wav"), Wave(2500));
        longWideTone = WriteMediaFile(dir, QStringLiteral("long-wide.wav"), Wave(4000, 8));
        QVERIFY(!shortTone.isEmpty() && !longTone.isEmpty() && !longWideTone.isEmpty());
    }

    // The window's load and a file chosen start nothing; the first new mail starts the process,
    // which plays to the end and reports it, and the next plays again in it. The sound process
    // maps Qt Multimedia and the sound server's libraries, the program's own process none of them.
    void playsTwiceInAProcessOfItsOwn()
    {
        WindowOnPlayer w(shortTone);
        auto &[player, t, completed] = w;
        t.window.Txt_SndFile->setText(longTone);
        t.window.Txt_SndFile->setText(shortTone);
        player.Command(QStringLiteral("Prev"));
        QVERIFY(!player.PlayerRunning());
        t.window.ShowCheckResult(1, 0);
        QVERIFY(player.PlayerRunning());
        const qint64 pid = player.PlayerProcessId();
        QVERIFY(completed.wait(10000));
        const QStringList theirs = SoundLibraries(QString::number(pid));
        QVERIFY2(theirs.contains(QStringLiteral("libQt6Multimedia")), qPrintable(theirs.join(u' ')));
        QVERIFY2(theirs.contains(QStringLiteral("libpulse")), qPrintable(theirs.join(u' ')));
        t.window.ShowCheckResult(2, 1);
        QVERIFY(completed.wait(10000));
        QCOMPARE(completed.count(), 2);
        QCOMPARE(player.PlayerProcessId(), pid);
        QVERIFY(t.boxes.boxes.isEmpty());
        QCOMPARE(SoundLibraries(QStringLiteral("self")), QStringList());
    }

    // After the sound the process ends by itself, and is gone (no zombie); the next new mail
    // starts a fresh one, which plays.
    void endsAfterTheSoundAndTheNextMailStartsItAgain()
    {
        WindowOnPlayer w(shortTone);
        auto &[player, t, completed] = w;
        t.window.ShowCheckResult(1, 0);
        const qint64 first = player.PlayerProcessId();
        QVERIFY(first > 0);
        QVERIFY(completed.wait(10000));
        QTRY_VERIFY_WITH_TIMEOUT(!ProcessExists(first), EndsWithinMs);
        QVERIFY(!player.PlayerRunning());
        t.window.ShowCheckResult(2, 1);
        QVERIFY(player.PlayerRunning());
        QVERIFY(player.PlayerProcessId() != first);
        QVERIFY(completed.wait(10000));
        QCOMPARE(completed.count(), 2);
    }

    // A process killed in the middle of a play is replaced: the next new mail plays, from the start.
    void killedInTheMiddleTheNextPlayPlays()
    {
        WindowOnPlayer w(longTone);
        auto &[player, t, completed] = w;
        t.window.ShowCheckResult(1, 0);
        const qint64 killed = player.PlayerProcessId();
        QVERIFY(killed > 0);
        QTRY_VERIFY_WITH_TIMEOUT(SoundLibraries(QString::number(killed)).contains(QStringLiteral("libpulse")), 10000);
        QTest::qWait(500); // into the tone
        QCOMPARE(::kill(pid_t(killed), SIGKILL), 0);
        QTRY_VERIFY(!player.PlayerRunning());
        QTRY_VERIFY(!ProcessExists(killed));
        t.window.ShowCheckResult(2, 1);
        QVERIFY(player.PlayerRunning());
        QVERIFY(completed.wait(15000));
        QCOMPARE(completed.count(), 1); // the killed play never ended
        QVERIFY(t.boxes.boxes.isEmpty());
    }

    // A play of the media framework stopped in the middle keeps its process for a while, since the
    // next Play goes on from there; played to its end, the process goes.
    void stoppedInTheMiddleKeepsTheProcess()
    {
        WindowOnPlayer w(longWideTone);
        auto &[player, t, completed] = w;
        player.Command(QStringLiteral("Play"));
        const qint64 pid = player.PlayerProcessId();
        QVERIFY(pid > 0);
        QTRY_VERIFY_WITH_TIMEOUT(SoundLibraries(QString::number(pid)).contains(QStringLiteral("libpulse")), 10000);
        QTest::qWait(1000);
        player.Command(QStringLiteral("Stop"));
        QTest::qWait(2 * SoundProcessLingerMs);
        QVERIFY(player.PlayerRunning());
        QCOMPARE(player.PlayerProcessId(), pid);
        player.Command(QStringLiteral("Play"));
        QVERIFY(completed.wait(10000));
        QTRY_VERIFY_WITH_TIMEOUT(!ProcessExists(pid), EndsWithinMs);
    }
};

QTEST_MAIN(DisplaySoundProcess)
#include "display_sound_process.moc"

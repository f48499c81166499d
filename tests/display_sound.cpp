// The player for real: sounds go to the PulseAudio null sink of the test display, a clip plays in
// a window of its own. Playing from the start, the end of playing reported and rewound, and files
// that cannot be played.
#include "platform/MediaPlayer.h"
#include "platform/DeferredMediaPlayer.h"
#include "platform/QtMediaPlayer.h"
#include "support/WindowFixture.h"

#include <QBuffer>
#include <QDataStream>
#include <QFile>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

void WriteLE32(QByteArray &b, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xff));
}
void WriteLE16(QByteArray &b, quint16 v)
{
    b.append(char(v & 0xff));
    b.append(char(v >> 8));
}
QByteArray Chunk(const char *id, const QByteArray &data)
{
    QByteArray c(id, 4);
    WriteLE32(c, quint32(data.size()));
    c += data;
    if (data.size() % 2)
        c.append('\0');
    return c;
}
QByteArray List(const char *type, const QByteArray &data)
{
    return Chunk("LIST", QByteArray(type, 4) + data);
}

// G.711 mu-law of one 16-bit sample.
char MuLaw(qint16 sample)
{
    int v = sample;
    const int sign = v < 0 ? 0x80 : 0;
    v = qMin(std::abs(v), 32635) + 0x84;
    int exponent = 7;
    for (int mask = 0x4000; !(v & mask) && exponent > 0; mask >>= 1)
        --exponent;
    return char(~(sign | (exponent << 4) | ((v >> (exponent + 3)) & 0x0f)));
}

// A mono tone of the given length, in 16-bit samples (what the light sound path reads) or in
// 8-bit mu-law (which only the media framework reads).
QByteArray Wave(int milliseconds, int bits = 16)
{
    const int rate = 22050;
    const int samples = rate * milliseconds / 1000;
    QByteArray fmt;
    WriteLE16(fmt, bits == 16 ? 1 : 7);
    WriteLE16(fmt, 1);
    WriteLE32(fmt, rate);
    WriteLE32(fmt, rate * bits / 8);
    WriteLE16(fmt, quint16(bits / 8));
    WriteLE16(fmt, quint16(bits));
    QByteArray pcm;
    for (int i = 0; i < samples; ++i) {
        const double v = 0.25 * std::sin(2 * M_PI * 660 * i / rate);
        if (bits == 16)
            WriteLE16(pcm, quint16(qint16(32767 * v)));
        else
            pcm.append(MuLaw(qint16(32767 * v)));
    }
    return Chunk("RIFF", QByteArray("WAVE") + Chunk("fmt ", fmt) + Chunk("data", pcm));
}

// An uncompressed clip of coloured frames, 32 x 24 pixels at 10 frames a second.
QByteArray Clip(int frames)
{
    const int w = 32, h = 24, fps = 10, frameBytes = w * h * 3;
    QByteArray avih;
    for (quint32 v : {quint32(1000000 / fps), quint32(frameBytes * fps), 0u, 0x10u, quint32(frames), 0u, 1u,
                      quint32(frameBytes), quint32(w), quint32(h), 0u, 0u, 0u, 0u})
        WriteLE32(avih, v);
    QByteArray strh("vidsDIB ");
    for (quint32 v : {0u, 0u, 0u, 1u, quint32(fps), 0u, quint32(frames), quint32(frameBytes), 0xffffffffu, 0u})
        WriteLE32(strh, v);
    for (quint16 v : {quint16(0), quint16(0), quint16(w), quint16(h)})
        WriteLE16(strh, v);
    QByteArray strf;
    for (quint32 v : {40u, quint32(w), quint32(h)})
        WriteLE32(strf, v);
    WriteLE16(strf, 1);
    WriteLE16(strf, 24);
    for (quint32 v : {0u, quint32(frameBytes), 0u, 0u, 0u, 0u})
        WriteLE32(strf, v);
    const QByteArray hdrl = List("hdrl", Chunk("avih", avih) + List("strl", Chunk("strh", strh) + Chunk("strf", strf)));
    QByteArray movi, idx;
    for (int f = 0; f < frames; ++f) {
        QByteArray pixels(frameBytes, char(40 * f));
        WriteLE32(idx, 0x62643030); // "00db"
        WriteLE32(idx, 0x10);
        WriteLE32(idx, quint32(4 + movi.size()));
        WriteLE32(idx, quint32(frameBytes));
        movi += Chunk("00db", pixels);
    }
    return Chunk("RIFF", QByteArray("AVI ") + hdrl + List("movi", movi) + Chunk("idx1", idx));
}

QString Write(const QTemporaryDir &dir, const QString &name, const QByteArray &data)
{
    QFile f(dir.filePath(name));
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(data);
    return f.fileName();
}

} // namespace

class DisplaySound : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString shortTone, wideTone, longTone, clip, broken;

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        shortTone = Write(dir, QStringLiteral("short.wav"), Wave(300));
        wideTone = Write(dir, QStringLiteral("wide.wav"), Wave(1000, 8));
        longTone = Write(dir, QStringLiteral("long.wav"), Wave(4000, 8));
        clip = Write(dir, QStringLiteral("clip.avi"), Clip(8));
        broken = Write(dir, QStringLiteral("broken.wav"), QByteArray("RIFF....WAVEnot a sound at all"));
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

    // The program's own player: the window's load and a file chosen open nothing of Qt
    // Multimedia; the first new mail loads the sound module, plays to the end and reports it, and
    // the next plays again.
    void programsPlayerLoadsTheSoundModuleAtTheFirstPlay()
    {
        QtWinsock socket;
        RecordingMessageBoxes boxes;
        FixedClock clock;
        FakeTray tray;
        DeferredMediaPlayer player;
        FakeFileDialog dialog;
        QuenbyMain window({&socket, &boxes, &clock, &tray, &player, &dialog});
        window.RestoreSettings = [&] { window.Txt_SndFile->setText(shortTone); };
        window.Form_Load();
        window.Txt_SndFile->setText(longTone);
        window.Txt_SndFile->setText(shortTone);
        player.Command(QStringLiteral("Prev"));
        QVERIFY(!player.ModuleLoaded());
        QSignalSpy completed(&player, &MediaPlayer::PlayCompleted);
        window.ShowCheckResult(1, 0);
        QVERIFY(player.ModuleLoaded());
        QVERIFY(completed.wait(10000));
        window.ShowCheckResult(2, 1);
        QVERIFY(completed.wait(10000));
        QCOMPARE(completed.count(), 2);
        QVERIFY(boxes.boxes.isEmpty());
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
        QVERIFY(completed.wait(10000));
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

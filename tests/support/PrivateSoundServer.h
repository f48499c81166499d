// A PulseAudio of the test's own, with one null sink, on a socket in a folder of the test's own:
// this process and every process it starts (the sound process among them) reach it, and only it,
// through PULSE_SERVER; none of them starts a sound server by itself. It can be started, stopped
// and started again, to be there or not when a sound plays, or frozen, to hang, and it records what
// its sink plays, so that a test hears the sounds: bursts of sound with the silences between.
#pragma once

#include <QDir>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <cstdlib>

struct SoundBurst {
    int startMs;
    int lengthMs;
};

class PrivateSoundServer {
public:
    static constexpr int RecordRate = 8000; // samples per second, mono, 16-bit

    PrivateSoundServer()
    {
        QDir(dir_.path()).mkpath(QStringLiteral("run/pulse"));
        QDir(dir_.path()).mkpath(QStringLiteral("home"));
        QFile::setPermissions(dir_.filePath(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile config(dir_.filePath(QStringLiteral("client.conf")));
        if (config.open(QIODevice::WriteOnly))
            config.write("autospawn = no\n");
        qputenv("PULSE_SERVER", Server().toLocal8Bit());
        qputenv("PULSE_CLIENTCONFIG", config.fileName().toLocal8Bit());
    }
    ~PrivateSoundServer()
    {
        StopRecording();
        Stop();
    }

    static bool Available() { return !QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty(); }

    QString Server() const { return QStringLiteral("unix:") + dir_.filePath(QStringLiteral("native")); }

    // Started and answering, or false.
    bool Start()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.filePath(QStringLiteral("run")));
        environment.insert(QStringLiteral("PULSE_RUNTIME_PATH"), dir_.filePath(QStringLiteral("run/pulse")));
        environment.insert(QStringLiteral("PULSE_STATE_PATH"), dir_.filePath(QStringLiteral("state")));
        environment.insert(QStringLiteral("HOME"), dir_.filePath(QStringLiteral("home")));
        environment.remove(QStringLiteral("PULSE_SERVER"));
        server_.setProcessEnvironment(environment);
        server_.setProcessChannelMode(QProcess::MergedChannels);
        server_.setStandardOutputFile(dir_.filePath(QStringLiteral("pulse.log")), QIODevice::Append);
        server_.start(QStringLiteral("pulseaudio"),
                      {QStringLiteral("--daemonize=no"), QStringLiteral("-n"), QStringLiteral("--exit-idle-time=-1"),
                       QStringLiteral("--use-pid-file=no"), QStringLiteral("--system=false"),
                       QStringLiteral("--load=module-null-sink sink_name=quenby_test"),
                       QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=") +
                           dir_.filePath(QStringLiteral("native"))});
        if (!server_.waitForStarted(5000))
            return false;
        for (int i = 0; i < 100; ++i) {
            QProcess info;
            info.start(QStringLiteral("pactl"), {QStringLiteral("--server=") + Server(), QStringLiteral("info")});
            if (info.waitForFinished(5000) && info.exitStatus() == QProcess::NormalExit && info.exitCode() == 0)
                return true;
            if (server_.state() != QProcess::Running)
                return false;
            QTest::qWait(100);
        }
        return false;
    }

    // The server stops answering (stopped by a signal), as a hung sound server does: its clients'
    // streams stand still. Resume() lets it go on.
    bool Freeze() { return server_.state() == QProcess::Running && ::kill(pid_t(server_.processId()), SIGSTOP) == 0; }
    void Resume()
    {
        if (server_.state() == QProcess::Running)
            ::kill(pid_t(server_.processId()), SIGCONT);
    }

    void Stop()
    {
        if (server_.state() == QProcess::NotRunning)
            return;
        Resume();
        server_.terminate();
        if (!server_.waitForFinished(5000)) {
            server_.kill();
            server_.waitForFinished(5000);
        }
        QFile::remove(dir_.filePath(QStringLiteral("native")));
    }

    // What the sink plays from now on is recorded.
    bool StartRecording()
    {
        recorded_.clear();
        QObject::connect(&recorder_, &QProcess::readyReadStandardOutput, &recorder_,
                         [this] { recorded_ += recorder_.readAllStandardOutput(); });
        recorder_.start(QStringLiteral("parec"),
                        {QStringLiteral("--server=") + Server(), QStringLiteral("--device=quenby_test.monitor"),
                         QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                         QStringLiteral("--rate=%1").arg(RecordRate), QStringLiteral("--channels=1"),
                         QStringLiteral("--latency-msec=20")});
        if (!recorder_.waitForStarted(5000))
            return false;
        // Recording once the first samples come in, which is when the recorder's stream is there.
        for (int i = 0; i < 100 && recorded_.isEmpty() && recorder_.state() == QProcess::Running; ++i)
            QTest::qWait(50);
        return !recorded_.isEmpty();
    }

    void StopRecording()
    {
        if (recorder_.state() == QProcess::NotRunning)
            return;
        recorder_.terminate();
        if (!recorder_.waitForFinished(5000))
            recorder_.kill();
        recorded_ += recorder_.readAllStandardOutput();
        recorder_.disconnect();
    }

    // The sounds recorded so far: runs of 10 ms windows louder than a whisper, a silence shorter
    // than gapMs counting as part of the sound around it.
    QList<SoundBurst> Bursts(int gapMs = 300) const
    {
        constexpr int windowSamples = RecordRate / 100;
        const auto *samples = reinterpret_cast<const qint16 *>(recorded_.constData());
        const qsizetype count = recorded_.size() / 2;
        QList<SoundBurst> bursts;
        int lastLoudMs = -1;
        for (qsizetype from = 0; from + windowSamples <= count; from += windowSamples) {
            int peak = 0;
            for (int i = 0; i < windowSamples; ++i)
                peak = std::max(peak, std::abs(int(samples[from + i])));
            if (peak < 1000)
                continue;
            const int ms = int(from * 1000 / RecordRate);
            if (bursts.isEmpty() || ms - lastLoudMs > gapMs)
                bursts.append({ms, 0});
            bursts.last().lengthMs = ms + 10 - bursts.last().startMs;
            lastLoudMs = ms;
        }
        return bursts;
    }

    int RecordedMs() const { return int(recorded_.size() / 2 * 1000 / RecordRate); }

    static QString Describe(const QList<SoundBurst> &bursts)
    {
        QStringList parts;
        for (const SoundBurst &b : bursts)
            parts << QStringLiteral("%1 ms at %2 ms").arg(b.lengthMs).arg(b.startMs);
        return parts.isEmpty() ? QStringLiteral("silence") : parts.join(QStringLiteral(", "));
    }

private:
    QTemporaryDir dir_;
    QProcess server_;
    QProcess recorder_;
    QByteArray recorded_;
};

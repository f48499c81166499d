// The program's media player without a sound server: which commands start its sound process and
// which are answered without it; the lines the two speak, framed and bounded; the sound program
// itself, which ends at the end of its input and asks to be ended when it has nothing to do; the
// end of a process whose play stands still; and the environment the process is given. (Playing
// through the process is in display_sound_process and sound_server, with a sound server.)
#include "platform/sound/SoundLines.h"
#include "platform/sound/SoundProcess.h"
#include "platform/sound/SoundProcessPlayer.h"

#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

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

    // The sound program is found in the build tree, where the tests run from.
    void playerIsFound()
    {
        const QStringList candidates = SoundProcessPlayer::PlayerCandidates();
        QVERIFY(!candidates.isEmpty());
        QVERIFY2(QFileInfo(candidates.first()).isExecutable(), qPrintable(candidates.join(u' ')));
    }

    // Everything but a play with a file open is answered without the process.
    void onlyAPlayWithAFileOpenStartsTheProcess_data()
    {
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<bool>("fileThere");
        QTest::addColumn<bool>("started");
        QTest::newRow("open, rewind, stop, close") << QStringList{"Open", "Prev", "Stop", "Close"} << true << false;
        QTest::newRow("play without open") << QStringList{"Play"} << true << false;
        QTest::newRow("play after close") << QStringList{"Open", "Close", "Play"} << true << false;
        QTest::newRow("play of a missing file") << QStringList{"Open", "Play"} << false << false;
        QTest::newRow("play of an opened file") << QStringList{"Open", "Play"} << true << true;
        QTest::newRow("close and open again, play") << QStringList{"Open", "Close", "Open", "Play"} << true << true;
    }
    void onlyAPlayWithAFileOpenStartsTheProcess()
    {
        QFETCH(QStringList, commands);
        QFETCH(bool, fileThere);
        QFETCH(bool, started);
        SoundProcessPlayer player;
        player.SetFileName(fileThere ? sound : dir.filePath(QStringLiteral("missing.wav")));
        for (const QString &c : std::as_const(commands))
            player.Command(c);
        QCOMPARE(player.PlayerRunning(), started);
        if (started) // a real process, of its own
            QTRY_VERIFY(QFileInfo::exists(QStringLiteral("/proc/%1/exe").arg(player.PlayerProcessId())));
        // The values stay the player's own either way.
        QCOMPARE(player.FileName(), fileThere ? sound : dir.filePath(QStringLiteral("missing.wav")));
        QCOMPARE(player.DeviceType(), QStringLiteral("WaveAudio"));
    }

    // A partial line waits for its end; a line past the bound is dropped whole and still counted;
    // any file name comes through as one argument.
    void linesAreFramedAndBounded_data()
    {
        QTest::addColumn<QByteArrayList>("chunks");
        QTest::addColumn<QByteArrayList>("lines");
        QTest::newRow("one line in pieces") << QByteArrayList{"comp", "leted ", "0\nidle"} << QByteArrayList{"completed 0"};
        QTest::newRow("two in one piece") << QByteArrayList{"idle 3\ncompleted 0\n"} << QByteArrayList{"idle 3", "completed 0"};
        QTest::newRow("a runaway line") << QByteArrayList{QByteArray(20, 'x'), QByteArray(20, 'x') + "\nidle 1\n"}
                                        << QByteArrayList{"", "idle 1"};
        QTest::newRow("at the bound") << QByteArrayList{QByteArray(32, 'x') + '\n'} << QByteArrayList{QByteArray(32, 'x')};
    }
    void linesAreFramedAndBounded()
    {
        QFETCH(QByteArrayList, chunks);
        QFETCH(QByteArrayList, lines);
        LineFramer framer(32);
        QByteArrayList got;
        for (const QByteArray &chunk : std::as_const(chunks))
            got += framer.Append(chunk);
        QCOMPARE(got, lines);
    }
    void fileNamesGoAsOneArgument()
    {
        const QString name = QStringLiteral("/tmp/Mail sounds/100% \"new\"\nline é.wav");
        const QByteArray text = SoundLineText("file", name);
        QCOMPARE(text.count('\n'), 1);
        QVERIFY(text.endsWith('\n'));
        const std::optional<SoundLine> line = ParseSoundLine(text.chopped(1));
        QVERIFY(line);
        QCOMPARE(line->verb, QByteArray("file"));
        QCOMPARE(line->argument, name);
        QVERIFY(!ParseSoundLine("file a b"));
        QVERIFY(!ParseSoundLine("completed"));
        QVERIFY(!SoundLineNumber(*ParseSoundLine("completed 1x")));
    }

    // Told nothing it has to do, the sound program asks to be ended, counting the lines it has
    // read (the program ends it only when that is every line it sent); at the end of its input it
    // ends, and cleanly.
    void soundProgramAsksToEndAndEndsWithItsInput()
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(SoundProcessPlayer::PlayerCandidates().first(), {});
        QVERIFY(process.waitForStarted());
        process.write(SoundLineText("notify", QStringLiteral("1")) + SoundLineText("command", QStringLiteral("Stop")));
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT((said += process.readAllStandardOutput()).contains('\n'), 4 * SoundProcessLingerMs);
        QCOMPARE(said, QByteArray("idle 2\n"));
        QCOMPARE(process.state(), QProcess::Running); // it asks; it does not go by itself
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
    }

    // Whatever the sound stack in the process says of a play's length (here a stand-in for the
    // sound program, saying what a stack may say), the process is gone within 10 s of the last
    // time its play moved on or was stopped, and not while it moves on short of its length.
    void processEndsSoonAfterItsPlayStandsStill_data()
    {
        QTest::addColumn<QByteArray>("says");   // the stand-in's shell script
        QTest::addColumn<int>("movesOnForMs"); // until when its play moves on
        QTest::newRow("no length, standing still") << QByteArray("echo started 0; echo playing 0; exec sleep 600") << 0;
        QTest::newRow("no length, moving on for 10 s, then still")
            << QByteArray("echo started 0; for i in 1 2 3 4 5 6 7 8 9 10; do echo playing ${i}000; sleep 1; done; "
                          "exec sleep 600")
            << 10000;
        QTest::newRow("stopped in the middle, never asking to end")
            << QByteArray("echo started 0; echo playing 0; sleep 1; echo stopped 1; exec sleep 600") << 1000;
        QTest::newRow("2 s long, moving on for good")
            << QByteArray("echo started 2000; i=0; while :; do echo playing $i; i=$((i+1000)); sleep 1; done") << 2000;
    }
    void processEndsSoonAfterItsPlayStandsStill()
    {
        QFETCH(QByteArray, says);
        QFETCH(int, movesOnForMs);
        const QString program = dir.filePath(QStringLiteral("stack.sh"));
        QFile script(program);
        QVERIFY(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write("#!/bin/sh\n" + says + '\n');
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        SoundProcess process;
        QElapsedTimer sinceStart;
        process.Start(program);
        process.Send("command", QStringLiteral("Play"));
        sinceStart.start();
        QTRY_VERIFY(process.Playing());
        QTRY_VERIFY_WITH_TIMEOUT(!process.Running(), movesOnForMs + 12000);
        QVERIFY2(sinceStart.elapsed() >= movesOnForMs && sinceStart.elapsed() <= movesOnForMs + 10000,
                 qPrintable(QString::number(sinceStart.elapsed())));
    }

    // A process that keeps a stopped play asks to be ended, telling the place: the place is taken
    // (for the next Play, in a fresh process) only when the process had read every line sent to it,
    // since a rewind on its way would have changed it.
    void placeIsTakenOnlyWithEveryLineRead_data()
    {
        QTest::addColumn<int>("linesRead");
        QTest::addColumn<bool>("taken");
        QTest::newRow("every line read") << 1 << true;
        QTest::newRow("a line on its way") << 0 << false;
    }
    void placeIsTakenOnlyWithEveryLineRead()
    {
        QFETCH(int, linesRead);
        QFETCH(bool, taken);
        const QString program = dir.filePath(QStringLiteral("kept.sh"));
        QFile script(program);
        QVERIFY(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write("#!/bin/sh\necho started 0; echo playing 0; echo stopped 1; echo kept 1500; echo idle " +
                     QByteArray::number(linesRead) + "; exec sleep 600\n");
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        SoundProcess process;
        QSignalSpy kept(&process, &SoundProcess::PlaceKept);
        process.Start(program);
        process.Send("command", QStringLiteral("Play"));
        QTRY_VERIFY_WITH_TIMEOUT(!process.Running(), 12000);
        QCOMPARE(kept.count(), taken ? 1 : 0);
        if (taken)
            QCOMPARE(kept.first().first().toLongLong(), 1500);
    }

    // The sound process gets the environment as the user gave it: Qt's X shared-memory switch as
    // the user set it or not, never one of the program's own.
    void soundProcessGetsTheUsersEnvironment_data()
    {
        QTest::addColumn<QByteArray>("users"); // the user's QT_XCB_NO_MITSHM; empty: not set
        QTest::newRow("set by the user") << QByteArray("0");
        QTest::newRow("not set by the user") << QByteArray();
    }
    void soundProcessGetsTheUsersEnvironment()
    {
        QFETCH(QByteArray, users);
        if (users.isEmpty())
            qunsetenv("QT_XCB_NO_MITSHM");
        else
            qputenv("QT_XCB_NO_MITSHM", users);

        SoundProcess process; // cat: it waits for the end of its input, which the process's end gives
        process.Start(QStringLiteral("/bin/cat"));
        QTRY_VERIFY(process.ProcessId() > 0);
        // The environment is read once the new process runs cat, with its environment in place
        // (for a moment after the exec, the process's file of it is still empty).
        const QString exe = QStringLiteral("/proc/%1/exe").arg(process.ProcessId());
        QTRY_VERIFY(QFileInfo(exe).canonicalFilePath().endsWith(QLatin1String("/cat")));
        QByteArray environment;
        QTRY_VERIFY(!(environment = ReadFile(QStringLiteral("/proc/%1/environ").arg(process.ProcessId()))).isEmpty());
        QByteArray found;
        bool there = false;
        for (const QByteArray &entry : environment.split('\0')) {
            if (entry.startsWith("QT_XCB_NO_MITSHM=")) {
                there = true;
                found = entry.mid(17);
            }
        }
        QCOMPARE(there, !users.isEmpty());
        QCOMPARE(found, users);
    }
};

QTEST_GUILESS_MAIN(TestDeferredPlayer)
#include "test_sound_process_player.moc"

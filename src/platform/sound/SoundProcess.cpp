// The sound process's pipes, its end and its ending. The process decides when it has nothing
// left to do, but only the program can know whether a command of its own is still on its way down
// the pipe; so the process says "idle" with the number of lines it has read, and the program ends
// it by closing its input only when that is every line it sent. A play sent just as the process
// was about to go is then never lost.
#include "platform/sound/SoundProcess.h"

#include "common/Logging.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

#include <climits>
#include <utility>

#include <linux/close_range.h>
#include <malloc.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// A process told to end takes a few milliseconds when all is well. At the program's end it is
// waited for this long at the most, then killed; one let go while the program runs on is killed
// when it is still there after the longer time, as stuck.
constexpr int EndingAtExitMs = 1000;
constexpr int StuckAfterMs = 5000;

// A play is heard within this time of being asked for, and a process has gone within this time of
// its sound's end (it lingers SoundProcessLingerMs for a second play, then ends in well under a
// second); one that does not is killed. The end of a play the process follows is the last time
// its position moved on: the process tells it about every second, and gives up, itself, a play
// that has stood still for SoundOverrunMs. However long a play keeps moving on, a process is gone
// within a known sound's length and GoneWithinMs of its start, or within MostUnknownLengthMs when
// the length is not known.
constexpr int StartsWithinMs = 8000;
constexpr int GoneWithinMs = 8000;
constexpr int MostUnknownLengthMs = 10 * 60 * 1000;

// A play stopped in the middle is kept by the process for SoundKeptLingerMs, for a Play that goes
// on with it; then the process asks to be ended and tells the place. Whether it asks or not, it is
// gone within this time of the stop.
constexpr int KeptGoneWithinMs = 9000;
static_assert(KeptGoneWithinMs - SoundKeptLingerMs >= EndingAtExitMs && KeptGoneWithinMs < 10000);

// The process helps this program: it is no client of the desktop session of its own, and no
// window of its takes the activation the desktop gave the program.
QProcessEnvironment HelperEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"SESSION_MANAGER", "DESKTOP_STARTUP_ID", "XDG_ACTIVATION_TOKEN"})
        environment.remove(QString::fromLatin1(name));
    return environment;
}

// In the new process before it runs the sound program: nothing the program holds open (the mail
// server's connection, the display's and the bus's) goes over to it; every descriptor but the
// standard three closes at the exec.
void CloseInheritedDescriptors()
{
    ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
}

// Ends a process, politely first: the end of its input, then a kill when it is still there at
// the deadline. Blocks for at most the time left.
void EndNow(QProcess &process, const QDeadlineTimer &deadline)
{
    process.closeWriteChannel();
    if (!process.waitForFinished(int(qMax<qint64>(deadline.remainingTime(), 1)))) {
        process.kill();
        process.waitForFinished(EndingAtExitMs);
    }
}

} // namespace

SoundProcess::SoundProcess(QObject *parent) : QObject(parent)
{
    overstay_.setSingleShot(true);
    connect(&overstay_, &QTimer::timeout, this, &SoundProcess::OnOverstay);
}

// At the program's end no process is left behind, and the program waits for none for long.
SoundProcess::~SoundProcess()
{
    const QDeadlineTimer deadline(EndingAtExitMs);
    if (process_) {
        process_->disconnect(this);
        EndNow(*process_, deadline);
    }
    for (QProcess *ending : findChildren<QProcess *>(Qt::FindDirectChildrenOnly))
        EndNow(*ending, deadline);
}

void SoundProcess::Start(const QString &program)
{
    if (process_)
        LetGo();
    output_ = LineFramer(256);
    linesSent_ = 0;
    process_ = std::make_unique<QProcess>();
    QProcess *process = process_.get();
    process->setProgram(program);
    process->setProcessEnvironment(HelperEnvironment());
    // Its messages (and Qt Multimedia's) go where the program's own go, without a pipe that could
    // fill up.
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setChildProcessModifier(CloseInheritedDescriptors);
    connect(process, &QProcess::readyReadStandardOutput, this, &SoundProcess::OnOutput);
    connect(process, &QProcess::finished, this, [this, process] { OnFinished(process); });
    connect(process, &QProcess::errorOccurred, this, [this, process] { OnError(process); });
    process->start(QIODevice::ReadWrite);
    if (process_)
        qCDebug(lcPlatform) << "sound player started:" << program;
}

void SoundProcess::Send(const QByteArray &verb, const QString &argument)
{
    if (!process_)
        return;
    process_->write(SoundLineText(verb, argument));
    ++linesSent_;
    // A play under way goes on as it is; any other is to be heard soon.
    if (verb == "command" && argument == QLatin1String("Play") && !playing_)
        GoneBy(QDeadlineTimer(StartsWithinMs));
}

void SoundProcess::GoneBy(QDeadlineTimer deadline)
{
    goneBy_ = deadline;
    overstay_.start(int(qBound<qint64>(0, deadline.remainingTime(), qint64(INT_MAX))));
}

void SoundProcess::GoneNoLaterThan(QDeadlineTimer deadline)
{
    GoneBy(overstay_.isActive() ? qMin(goneBy_, deadline) : deadline);
}

qint64 SoundProcess::ProcessId() const
{
    return process_ ? process_->processId() : 0;
}

void SoundProcess::OnOutput()
{
    if (!process_)
        return;
    for (const QByteArray &line : output_.Append(process_->readAllStandardOutput())) {
        OnLine(line);
        if (!process_)
            return;
    }
}

void SoundProcess::OnLine(const QByteArray &text)
{
    const std::optional<SoundLine> line = ParseSoundLine(text);
    if (!line)
        return;
    const std::optional<int> number = SoundLineNumber(*line);
    if (!number)
        return;
    if (line->verb == "completed") {
        emit PlayCompleted(*number);
    } else if (line->verb == "started") {
        // Said again when the length becomes known: the bound counts from the play's start. A
        // play of unknown length is followed: the process tells how it moves on.
        if (!playing_) {
            startedAt_.start();
            followed_ = *number <= 0;
            unlessMovedBy_ = QDeadlineTimer(GoneWithinMs);
        }
        const qint64 bound = *number > 0 ? qint64(*number) + GoneWithinMs : MostUnknownLengthMs;
        playEnd_ = QDeadlineTimer(qMax<qint64>(0, bound - startedAt_.elapsed()));
        GoneBy(followed_ ? qMin(playEnd_, unlessMovedBy_) : playEnd_);
        SetPlaying(true);
    } else if (line->verb == "playing") {
        if (!playing_)
            return;
        followed_ = true;
        unlessMovedBy_ = QDeadlineTimer(GoneWithinMs);
        GoneBy(qMin(playEnd_, unlessMovedBy_));
    } else if (line->verb == "stopped") {
        // Stopped in the middle, the process keeps the place for a while for the next Play; the
        // bounds of the play that stood still no longer count.
        if (*number == 1)
            GoneBy(QDeadlineTimer(KeptGoneWithinMs));
        else
            GoneNoLaterThan(QDeadlineTimer(GoneWithinMs));
        SetPlaying(false);
    } else if (line->verb == "kept") {
        keptAt_ = *number;
    } else if (line->verb == "idle") {
        // The place told with it holds only when the process had read every line sent to it.
        const qint64 kept = std::exchange(keptAt_, 0);
        if (*number != linesSent_)
            return;
        qCDebug(lcPlatform) << "sound player has nothing left to do: ended" << (kept > 0 ? "keeping its place" : "");
        LetGo();
        if (kept > 0)
            emit PlaceKept(kept);
    }
}

// The process is asked to end: the end of its input, and a kill if it is stuck. The next play
// starts a fresh one, even while this one is still ending.
void SoundProcess::LetGo()
{
    // Within the time it was given, and then some time to end in.
    const qint64 stuckAfter = overstay_.isActive() ? qBound(qint64(EndingAtExitMs), goneBy_.remainingTime(), qint64(StuckAfterMs))
                                                   : StuckAfterMs;
    overstay_.stop();
    QProcess *process = process_.release();
    process->disconnect(this);
    process->setParent(this);
    process->closeWriteChannel();
    connect(process, &QProcess::finished, process, &QObject::deleteLater);
    // A notifier runs all day: once the play is over and its process gone, the pages freed since
    // the check began (the connection's buffers, the pipes') go back to the system.
    connect(process, &QObject::destroyed, [] { malloc_trim(0); });
    QTimer::singleShot(int(stuckAfter), process, [process] { process->kill(); });
    SetPlaying(false);
}

void SoundProcess::SetPlaying(bool playing)
{
    if (playing == playing_)
        return;
    playing_ = playing;
    emit PlayingChanged(playing);
}

// The sound stack in the process has hung or lost the play: the process goes now, and the next
// play starts a fresh one, which finds the sound server as it is then.
void SoundProcess::OnOverstay()
{
    if (!process_)
        return;
    qCDebug(lcPlatform) << "sound player overstays: killed";
    QProcess *process = process_.get();
    LetGo();
    process->kill();
}

void SoundProcess::OnFinished(QProcess *process)
{
    if (process != process_.get())
        return;
    qCDebug(lcPlatform) << "sound player ended unasked:"
                        << (process->exitStatus() == QProcess::CrashExit ? "crashed or killed" : "status")
                        << process->exitCode();
    overstay_.stop();
    process_.release()->deleteLater();
    SetPlaying(false);
    emit Lost();
}

// Only a start that failed matters here: a write to a process that has just ended is answered by
// its end, and the rest end the process too.
void SoundProcess::OnError(QProcess *process)
{
    if (process != process_.get() || process->error() != QProcess::FailedToStart)
        return;
    const QString error = process->errorString();
    overstay_.stop();
    process_.release()->deleteLater();
    emit StartFailed(error);
}

// The player takes its commands from the program; its own "notify" stays on, so that the end of
// every play is seen here (and passed on only when the program asked for it): the quiet time that
// ends the process counts from the last command or the last end of a play, whichever came later.
#include "sound/PlayerHost.h"

#include "common/Logging.h"
#include "common/WriteAll.h"

#include <QCoreApplication>

#include <cerrno>
#include <limits>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Qt Multimedia's reading thread must be done before the process takes Qt down, or it reads Qt's
// type registry while that goes: the end waits for a read under way (this long at the most; the
// program kills a process that takes longer) and then a moment more for the thread to wind down.
constexpr int ReadingWaitMs = 500;
constexpr int SettleMs = 100;

// How often a play through the media framework is looked at, and how often, while it moves on,
// its position is told to the program (which kills a process whose play has stopped moving on).
constexpr int ProgressTickMs = 250;
constexpr int ProgressReportMs = 1000;

// A request to be ended that the program did not take (lines of its were on their way) is made
// again this soon, while the play is still kept: the program's lines are read within moments.
constexpr int KeptAskAgainMs = 500;

} // namespace

PlayerHost::PlayerHost()
{
    ::fcntl(0, F_SETFL, ::fcntl(0, F_GETFL) | O_NONBLOCK);
    connect(&input_, &QSocketNotifier::activated, this, &PlayerHost::OnInput);
    player_.SetNotify(true);
    connect(&player_, &MediaPlayer::PlayCompleted, this, &PlayerHost::OnPlayCompleted);
    connect(&player_, &MediaPlayer::PlayingChanged, this, &PlayerHost::OnPlayingChanged);
    connect(&player_, &QtMediaPlayer::LengthKnown, this, &PlayerHost::OnLengthKnown);
    overrun_.setSingleShot(true);
    progress_.setInterval(ProgressTickMs);
    connect(&progress_, &QTimer::timeout, this, &PlayerHost::OnProgressTick);
    connect(&overrun_, &QTimer::timeout, this, &PlayerHost::OnOverrun);
    quiet_.setSingleShot(true);
    quiet_.setInterval(SoundProcessLingerMs);
    connect(&quiet_, &QTimer::timeout, this, &PlayerHost::OnQuiet);
    quiet_.start();
    kept_.setSingleShot(true);
    connect(&kept_, &QTimer::timeout, this, &PlayerHost::OnKeptLong);
}

// One read at a time, so that the event loop (and the sound) goes on between reads.
void PlayerHost::OnInput()
{
    char buffer[4096];
    const ssize_t n = ::read(0, buffer, sizeof buffer);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (n <= 0) {
        EndAtOnce();
        return;
    }
    for (const QByteArray &line : lines_.Append(QByteArray(buffer, n))) {
        ++linesRead_;
        Carry(line);
    }
    quiet_.start();
}

void PlayerHost::Carry(const QByteArray &text)
{
    const std::optional<SoundLine> line = ParseSoundLine(text);
    if (!line)
        return;
    const QString &argument = line->argument;
    const bool flag = argument == QLatin1String("1");
    const bool isFlag = flag || argument == QLatin1String("0");
    if (line->verb == "type")
        player_.SetDeviceType(argument);
    else if (line->verb == "file")
        player_.SetFileName(argument);
    else if (line->verb == "command")
        player_.Command(argument);
    else if (line->verb == "notify" && isFlag)
        notify_ = flag;
    else if (line->verb == "wait" && isFlag)
        player_.SetWait(flag);
    else if (line->verb == "shareable" && isFlag)
        player_.SetShareable(flag);
    else if (const std::optional<int> ms = SoundLineNumber(*line); line->verb == "from" && ms)
        player_.StartNextPlayAt(*ms);
}

void PlayerHost::OnPlayCompleted(int errorCode)
{
    if (notify_)
        Report("completed", errorCode);
    quiet_.start();
}

// A play has started or ended (or stopped: then whether it keeps its place for the next Play). The
// program bounds the process's life by what it hears here; this process bounds the play itself:
// by its sound's length as far as it is known, and, through the media framework, by its position,
// which must move on. There, a play is heard once its position has moved on (the framework says
// it plays as soon as it is asked to, before it has read anything), and given up once its
// position has stood still for SoundOverrunMs: the sound has ended, or the sound stack has stalled.
void PlayerHost::OnPlayingChanged(bool playing)
{
    if (!playing) {
        overrun_.stop();
        progress_.stop();
        Report("stopped", player_.Busy() ? 1 : 0);
        heard_ = false;
        if (input_.isEnabled()) { // not ending already
            quiet_.start();
            if (player_.Busy())
                kept_.start(SoundKeptLingerMs);
        }
        return;
    }
    kept_.stop();
    heard_ = false;
    if (!player_.FollowsPosition()) {
        ReportStarted();
        return;
    }
    lastPosition_ = player_.Position();
    sinceMoved_.start();
    progress_.start();
}

void PlayerHost::OnProgressTick()
{
    if (!player_.IsPlaying())
        return;
    const qint64 position = player_.Position();
    if (position != lastPosition_) {
        lastPosition_ = position;
        sinceMoved_.start();
        if (!heard_) {
            ReportStarted();
        } else if (sinceSaid_.hasExpired(ProgressReportMs)) {
            Report("playing", position);
            sinceSaid_.start();
        }
        return;
    }
    if (heard_ && sinceMoved_.hasExpired(SoundOverrunMs)) {
        qCDebug(lcPlatform) << "sound player: the play no longer moves on at" << position << "ms";
        OnOverrun();
    }
}

void PlayerHost::OnLengthKnown()
{
    if (heard_ && player_.IsPlaying())
        ReportStarted();
}

// "started" with the length as now known, and, through the media framework, where the play is:
// from then on the program expects to hear it move on.
void PlayerHost::ReportStarted()
{
    heard_ = true;
    const qint64 ms = player_.LengthMs();
    Report("started", ms);
    if (player_.FollowsPosition()) {
        Report("playing", player_.Position());
        sinceSaid_.start();
    }
    if (ms > 0)
        overrun_.start(int(qMin<qint64>(ms + SoundOverrunMs, std::numeric_limits<int>::max())));
}

// The sound stack still plays a sound that has ended: whatever it does, the play is over. What is
// open goes, so that the process has nothing left in hand and is ended as usual.
void PlayerHost::OnOverrun()
{
    qCDebug(lcPlatform) << "sound player: the play has outlasted its sound: given up";
    player_.Command(QStringLiteral("Close"));
    quiet_.start();
}

// Nothing in hand: the program is asked to end the process, which it does unless lines of its own
// are on their way. Asked again after the next quiet time, in case they were.
void PlayerHost::OnQuiet()
{
    if (!player_.Busy())
        Report("idle", linesRead_);
    quiet_.start();
}

// A play stopped in the middle has waited long enough for the Play that would go on with it: the
// program is asked to end the process, told the place, so that its next Play goes on from there in
// a fresh one. Asked again soon, in case lines of the program's were on their way; a play that has
// gone on, or gone back to its start, meanwhile is no longer kept here.
void PlayerHost::OnKeptLong()
{
    if (!player_.KeepsPlaceOnly())
        return;
    Report("kept", player_.Position());
    Report("idle", linesRead_);
    kept_.start(KeptAskAgainMs);
}

void PlayerHost::Report(const QByteArray &verb, qint64 value)
{
    // When the program has gone, the end of the input follows.
    WriteAll(STDOUT_FILENO, SoundLineText(verb, QString::number(value)));
}

void PlayerHost::EndAtOnce()
{
    qCDebug(lcPlatform) << "sound player: end of input";
    input_.setEnabled(false);
    quiet_.stop();
    kept_.stop();
    player_.Command(QStringLiteral("Close"));
    QuitWhenSettled(QDeadlineTimer(ReadingWaitMs));
}

void PlayerHost::QuitWhenSettled(QDeadlineTimer deadline)
{
    if (player_.Reading() && !deadline.hasExpired()) {
        QTimer::singleShot(10, this, [this, deadline] { QuitWhenSettled(deadline); });
        return;
    }
    QTimer::singleShot(player_.EffectLoaded() ? SettleMs : 0, qApp, &QCoreApplication::quit);
}

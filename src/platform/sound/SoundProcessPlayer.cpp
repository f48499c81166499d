// Without a sound process the player's commands are answered here: "Open" finds the file as the
// player would (a file that is missing opens nothing), "Close" forgets it, "Prev" goes back to the
// start and "Stop" has nothing to act on. A "Play" with a file open starts a process and hands it
// the values and the opened file, then plays: from the start, or from the place where a play was
// stopped in the middle in a process that has since ended (a stopped play's process does not stay
// for long); while it runs, every command goes on to it. The file is found here, not there: the sound program lives in
// another folder, where a bare name would be looked for in the wrong place. The process only
// needs the device type and the file name at an "Open", so it is given them just before one.
#include "platform/sound/SoundProcessPlayer.h"

#include "common/BuildSettings.h"
#include "common/Logging.h"
#include "common/OutsideFile.h"
#include "common/ProgramFiles.h"

#include <QFileInfo>

namespace {

// Ended unasked this many times in a row, without a play finished in between, the sound program
// is taken as broken on this machine.
constexpr int LostRunsLimit = 3;

// Six minutes of CD sound; a new-mail sound is a matter of seconds.
constexpr qint64 MostWaveBytes = 64 * 1024 * 1024;

} // namespace

SoundProcessPlayer::SoundProcessPlayer(QObject *parent) : MediaPlayer(parent)
{
    connect(&sound_, &SoundProcess::PlayCompleted, this, [this](int errorCode) {
        lostInARow_ = 0;
        emit PlayCompleted(errorCode);
    });
    connect(&sound_, &SoundProcess::StartFailed, this, &SoundProcessPlayer::OnStartFailed);
    connect(&sound_, &SoundProcess::Lost, this, &SoundProcessPlayer::OnLost);
    connect(&sound_, &SoundProcess::PlayingChanged, this, [this](bool playing) {
        if (playing) // the place is the process's again
            resumeAt_ = 0;
        emit PlayingChanged(playing);
    });
    connect(&sound_, &SoundProcess::PlaceKept, this, [this](qint64 ms) { resumeAt_ = ms; });
}

SoundProcessPlayer::~SoundProcessPlayer() = default;

QStringList SoundProcessPlayer::PlayerCandidates()
{
    return ProgramFileCandidates(QStringLiteral(QUENBY_SOUND_PLAYER_FILE));
}

QString SoundProcessPlayer::FindPlayer()
{
    for (const QString &file : PlayerCandidates()) {
        const QFileInfo info(file);
        if (info.isFile() && info.isExecutable())
            return file;
    }
    return {};
}

void SoundProcessPlayer::SetNotify(bool notify)
{
    notify_ = notify;
    SendFlag("notify", notify);
}

void SoundProcessPlayer::SetWait(bool wait)
{
    wait_ = wait;
    SendFlag("wait", wait);
}

void SoundProcessPlayer::SetShareable(bool shareable)
{
    shareable_ = shareable;
    SendFlag("shareable", shareable);
}

void SoundProcessPlayer::SendFlag(const QByteArray &verb, bool value)
{
    sound_.Send(verb, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void SoundProcessPlayer::Command(const QString &command)
{
    if (command == QLatin1String("Open")) {
        Open();
        if (sound_.Running())
            SendOpened();
        return;
    }
    if (command == QLatin1String("Close"))
        openedFile_.clear();
    if (command == QLatin1String("Close") || command == QLatin1String("Prev"))
        resumeAt_ = 0;
    if (!sound_.Running() && command == QLatin1String("Play") && !openedFile_.isEmpty()) {
        StartPlayer();
        if (resumeAt_ > 0)
            sound_.Send("from", QString::number(resumeAt_));
    }
    // Only what a running process would act on; the rest has nothing to act on here either.
    sound_.Send("command", command);
}

void SoundProcessPlayer::Open()
{
    openedFile_.clear();
    resumeAt_ = 0;
    const QFileInfo file(ResolveMediaFile(fileName_));
    // Only a regular file that can be read is played; anything else (a folder, a pipe, a device)
    // is skipped without a word, as a missing file is. So is a wave sound too large to be one: the
    // player takes a wave sound into memory whole (a clip it reads as it plays).
    const OutsideFile outside = LookAtOutsideFile(file.filePath());
    const bool tooLarge = outside.read() && deviceType_ != QLatin1String("AVIVideo") && outside.size > MostWaveBytes;
    if (!outside.read() || tooLarge) {
        qCDebug(lcPlatform).noquote() << "sound file" << fileName_ << "not played:"
                                      << (tooLarge         ? QStringLiteral("larger than %1").arg(SizeText(MostWaveBytes))
                                          : outside.found ? outside.why
                                                          : QStringLiteral("not found"));
        return;
    }
    qCDebug(lcPlatform) << "sound file" << fileName_ << "is" << file.absoluteFilePath();
    openedFile_ = file.absoluteFilePath();
    openedType_ = deviceType_;
    // Where the first play will play it, for the trace.
    if (lcPlatform().isDebugEnabled()) {
        const QString player = FindPlayer();
        if (player.isEmpty())
            qCDebug(lcPlatform) << "sound player not found";
        else
            qCDebug(lcPlatform) << "sound player is" << player;
    }
}

// The opened file as it was opened, or nothing opened.
void SoundProcessPlayer::SendOpened()
{
    if (openedFile_.isEmpty()) {
        sound_.Send("command", QStringLiteral("Close"));
        return;
    }
    sound_.Send("type", openedType_);
    sound_.Send("file", openedFile_);
    sound_.Send("command", QStringLiteral("Open"));
}

void SoundProcessPlayer::StartPlayer()
{
    if (playerUnusable_)
        return;
    const QString program = FindPlayer();
    if (program.isEmpty()) {
        // Without it nothing can be played; as with any file that cannot be played, the program
        // goes on without a word.
        qCDebug(lcPlatform) << "sound player not found";
        playerUnusable_ = true;
        return;
    }
    sound_.Start(program);
    SendFlag("notify", notify_);
    SendFlag("wait", wait_);
    SendFlag("shareable", shareable_);
    SendOpened();
}

void SoundProcessPlayer::OnStartFailed(const QString &error)
{
    qCDebug(lcPlatform) << "sound player cannot be started:" << error;
    playerUnusable_ = true;
}

// A process that crashed or was killed is replaced at the next play, which starts from the
// beginning.
void SoundProcessPlayer::OnLost()
{
    resumeAt_ = 0;
    if (++lostInARow_ >= LostRunsLimit) {
        qCDebug(lcPlatform) << "sound player ended unasked" << lostInARow_ << "times in a row: not started again";
        playerUnusable_ = true;
    }
}

// The player on Qt Multimedia. "Open" only remembers the file; nothing is loaded before the first
// play, since a notifier that runs all day should carry as little as it can. Short wave sounds go
// the light sound-effect way; clips, long sounds, sounds of unknown length and sounds that way
// cannot read go through QMediaPlayer. A file
// that is missing or cannot be played is simply not played, and so is every sound while the
// system has no sound output (no sound server): Qt Multimedia would take such a play as playing,
// for good.
#include "platform/sound/QtMediaPlayer.h"

#include "common/Logging.h"
#include "common/OutsideFile.h"
#include "common/ProgramFiles.h"
#include "platform/sound/SoundLines.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QPainter>
#include <QSoundEffect>
#include <QStyle>
#include <QToolButton>
#include <QVideoFrame>
#include <QTimer>
#include <QVideoSink>

#include <malloc.h>
#include <sndfile.h>
#include <utility>

namespace {

// A wave sound's length from its file's header, or 0 when the file does not say.
qint64 SoundFileLengthMs(const QString &path)
{
    SF_INFO info{};
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!file)
        return 0;
    sf_close(file);
    if (info.samplerate <= 0 || info.frames <= 0)
        return 0;
    return qint64(info.frames) * 1000 / info.samplerate;
}

// How long a play that is to go on from a place waits for the media framework to be able to seek.
constexpr int SeekableWithinMs = 2000;

} // namespace

// A clip plays in a small window of its own, which closes when the clip ends.
class VideoWindow final : public QWidget {
public:
    VideoWindow()
    {
        setWindowTitle(QStringLiteral("Quenby"));
        setAttribute(Qt::WA_OpaquePaintEvent);
        resize(320, 240);
        connect(&sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame &frame) {
            frame_ = frame.toImage();
            if (!sized_ && !frame_.isNull()) {
                resize(frame_.size().boundedTo(QSize(640, 480)));
                sized_ = true;
            }
            update();
        });
    }
    void Restart()
    {
        sized_ = false;
        frame_ = QImage();
    }

    QVideoSink sink;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        if (frame_.isNull())
            return;
        const QSize size = frame_.size().scaled(this->size(), Qt::KeepAspectRatio);
        p.drawImage(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size), frame_);
    }

private:
    QImage frame_;
    bool sized_ = false;
};

QtMediaPlayer::QtMediaPlayer(QObject *parent) : MediaPlayer(parent)
{
    seekableWait_.setSingleShot(true);
    connect(&seekableWait_, &QTimer::timeout, this, [this] {
        if (playWhenSeekable_ && player_)
            PlayFromStartAt();
    });
}

// What goes now tells nobody: those who listened may be gone before it.
QtMediaPlayer::~QtMediaPlayer()
{
    blockSignals(true);
    if (player_)
        player_->stop();
}

void QtMediaPlayer::Command(const QString &command)
{
    if (command == QLatin1String("Open"))
        Open();
    else if (command == QLatin1String("Close"))
        Close();
    else if (command == QLatin1String("Prev")) {
        startAt_ = 0;
        playWhenSeekable_ = false;
        StopEffect(); // a sound effect always starts from its beginning
        if (player_)
            player_->setPosition(0);
    } else if (command == QLatin1String("Play"))
        Play();
    else if (command == QLatin1String("Stop")) {
        playWhenSeekable_ = false;
        StopEffect();
        if (player_)
            player_->pause();
        if (video_)
            video_->hide();
    }
}

void QtMediaPlayer::Open()
{
    Close();
    const QFileInfo file(ResolveMediaFile(fileName_));
    // Only a regular file that can be read is played; anything else (a folder, a pipe, a device)
    // is skipped without a word, as a missing file is.
    if (const OutsideFile outside = LookAtOutsideFile(file.filePath()); !outside.read()) {
        qCDebug(lcPlatform).noquote() << "sound file" << fileName_ << "not played:"
                                      << (outside.found ? outside.why : QStringLiteral("not found"));
        return; // nothing is played until another file is opened
    }
    qCDebug(lcPlatform) << "sound file" << fileName_ << "is" << file.absoluteFilePath();
    opened_ = QUrl::fromLocalFile(file.absoluteFilePath());
    openedType_ = deviceType_;
    openedLengthMs_ = openedType_ == QLatin1String("WaveAudio") ? SoundFileLengthMs(file.absoluteFilePath()) : 0;
    // The sound-effect path tells nothing of how far a play has got; a wave sound whose file does
    // not say its length, or a long one, goes through the media framework, whose position shows
    // when it ends or stalls.
    effectFailed_ = openedLengthMs_ <= 0 || openedLengthMs_ > MostUnfollowedSoundMs;
}

void QtMediaPlayer::Close()
{
    opened_.clear();
    startAt_ = 0;
    playWhenReady_ = false;
    playWhenSeekable_ = false;
    StopEffect();
    if (player_) {
        player_->stop();
        player_->setSource(QUrl());
    }
    if (video_)
        video_->hide();
}

// Playing from the present place: a play under way goes on as it is (starting it again would
// have the sound-effect path drop and remake its stream, which then sometimes stays silent).
void QtMediaPlayer::Play()
{
    if (opened_.isEmpty() || IsPlaying())
        return;
    if (openedType_ != QLatin1String("AVIVideo") && QMediaDevices::defaultAudioOutput().isNull()) {
        qCDebug(lcPlatform) << "no sound output: the sound is not played";
        return;
    }
    if (openedType_ == QLatin1String("WaveAudio") && !effectFailed_) {
        startAt_ = 0;
        PlayEffect();
    } else {
        PlayMedia();
    }
}

void QtMediaPlayer::PlayEffect()
{
    if (!effect_) {
        effect_ = std::make_unique<QSoundEffect>();
        connect(effect_.get(), &QSoundEffect::statusChanged, this, &QtMediaPlayer::OnEffectStatus);
        connect(effect_.get(), &QSoundEffect::playingChanged, this, &QtMediaPlayer::OnEffectPlaying);
    }
    if (effect_->source() != opened_)
        effect_->setSource(opened_);
    switch (effect_->status()) {
    case QSoundEffect::Ready:
        effectStopped_ = false;
        effect_->play();
        break;
    case QSoundEffect::Error:
        effectFailed_ = true;
        PlayMedia();
        break;
    default:
        playWhenReady_ = true; // still reading the file
        break;
    }
}

void QtMediaPlayer::OnEffectStatus()
{
    const bool wanted = playWhenReady_;
    if (effect_->status() == QSoundEffect::Error) {
        effectFailed_ = true;
        playWhenReady_ = false;
        if (wanted)
            PlayMedia();
    } else if (effect_->status() == QSoundEffect::Ready && wanted) {
        playWhenReady_ = false;
        effectStopped_ = false;
        effect_->play();
    }
}

void QtMediaPlayer::OnEffectPlaying()
{
    UpdatePlaying();
    if (effect_->isPlaying() || effectStopped_)
        return;
    if (notify_)
        emit PlayCompleted(0);
}

void QtMediaPlayer::StopEffect()
{
    if (!effect_ || !effect_->isPlaying())
        return;
    effectStopped_ = true;
    effect_->stop();
}

void QtMediaPlayer::PlayMedia()
{
    LoadBackend();
    const bool clip = openedType_ == QLatin1String("AVIVideo");
    if (player_->source() != opened_) {
        if (clip) {
            if (!video_)
                video_ = std::make_unique<VideoWindow>();
            video_->Restart();
            player_->setVideoSink(&video_->sink);
        } else {
            player_->setVideoSink(nullptr);
        }
        player_->setSource(opened_);
    }
    if (clip && video_)
        video_->show();
    // A play stopped in the middle in an earlier process goes on from where it was stopped: the
    // framework takes a place only once it has read enough of the media to say it can seek, so the
    // play waits for that, for a moment at the most (then it plays from the start).
    if (startAt_ > 0 && !player_->isSeekable()) {
        playWhenSeekable_ = true;
        seekableWait_.start(SeekableWithinMs);
        return;
    }
    PlayFromStartAt();
}

void QtMediaPlayer::PlayFromStartAt()
{
    playWhenSeekable_ = false;
    seekableWait_.stop();
    if (const qint64 ms = std::exchange(startAt_, 0); ms > 0 && player_->position() == 0)
        player_->setPosition(ms);
    player_->play();
}

void QtMediaPlayer::LoadBackend()
{
    if (player_)
        return;
    player_ = std::make_unique<QMediaPlayer>();
    audio_ = std::make_unique<QAudioOutput>();
    player_->setAudioOutput(audio_.get());
    connect(player_.get(), &QMediaPlayer::mediaStatusChanged, this,
            [this](QMediaPlayer::MediaStatus status) { OnMediaStatus(int(status)); });
    connect(player_.get(), &QMediaPlayer::errorOccurred, this, &QtMediaPlayer::OnError);
    connect(player_.get(), &QMediaPlayer::playbackStateChanged, this, &QtMediaPlayer::UpdatePlaying);
    connect(player_.get(), &QMediaPlayer::seekableChanged, this, [this](bool seekable) {
        if (seekable && playWhenSeekable_)
            PlayFromStartAt();
    });
    connect(player_.get(), &QMediaPlayer::durationChanged, this, [this](qint64 ms) {
        if (ms > 0)
            emit LengthKnown(ms);
    });
}

void QtMediaPlayer::UpdatePlaying()
{
    const bool playing = IsPlaying();
    if (playing == playing_)
        return;
    playing_ = playing;
    emit PlayingChanged(playing);
}

void QtMediaPlayer::OnMediaStatus(int status)
{
    if (status == QMediaPlayer::InvalidMedia) {
        OnError();
        return;
    }
    if (status != QMediaPlayer::EndOfMedia)
        return;
    if (video_)
        video_->hide();
    if (notify_)
        emit PlayCompleted(0);
    // Between new mails the backend only holds memory: it goes, and the next play makes it afresh.
    QTimer::singleShot(0, this, [this] {
        if (player_ && player_->playbackState() != QMediaPlayer::PlayingState)
            DropBackend();
    });
}

void QtMediaPlayer::DropBackend()
{
    playWhenSeekable_ = false;
    if (player_) {
        player_->disconnect(this);
        player_->stop();
        player_->setVideoSink(nullptr);
    }
    player_.reset();
    audio_.reset();
    malloc_trim(0); // hand the freed pages back, a notifier runs all day
    UpdatePlaying();
}

// A file that cannot be played is not played; the program goes on without a word. A pipeline that
// has failed does not always play the next file, so the backend is dropped and made afresh.
void QtMediaPlayer::OnError()
{
    if (video_)
        video_->hide();
    playWhenSeekable_ = false;
    if (!player_)
        return;
    player_->disconnect(this);
    player_->stop();
    player_->setVideoSink(nullptr);
    player_.release()->deleteLater();
    audio_.release()->deleteLater();
    UpdatePlaying();
}

bool QtMediaPlayer::IsPlaying() const
{
    return (player_ && player_->playbackState() == QMediaPlayer::PlayingState) || (effect_ && effect_->isPlaying());
}

bool QtMediaPlayer::FollowsPosition() const
{
    return player_ && player_->playbackState() == QMediaPlayer::PlayingState;
}

bool QtMediaPlayer::Busy() const
{
    if (IsPlaying() || Reading() || playWhenReady_ || playWhenSeekable_)
        return true;
    return player_ && player_->playbackState() == QMediaPlayer::PausedState && player_->position() > 0;
}

bool QtMediaPlayer::KeepsPlaceOnly() const
{
    return Busy() && !IsPlaying() && !Reading() && !playWhenReady_ && !playWhenSeekable_;
}

bool QtMediaPlayer::Reading() const
{
    return effect_ && effect_->status() == QSoundEffect::Loading;
}

qint64 QtMediaPlayer::LengthMs() const
{
    if (player_ && player_->source() == opened_ && player_->duration() > 0)
        return player_->duration();
    return openedLengthMs_;
}

qint64 QtMediaPlayer::Position() const
{
    return player_ ? player_->position() : 0;
}

QWidget *QtMediaPlayer::VideoWindowWidget() const
{
    return video_.get();
}

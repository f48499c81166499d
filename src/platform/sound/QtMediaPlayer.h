// The media player on Qt Multimedia: wave sounds through the sound-effect path, clips through the
// media framework. The program itself reaches it through its sound process (sound/, started at a
// play by platform/sound/SoundProcessPlayer); tests use it directly.
#pragma once

#include "platform/MediaPlayer.h"

#include <QTimer>
#include <QUrl>

#include <memory>

class QAudioOutput;
class QMediaPlayer;
class QSoundEffect;
class QWidget;
class VideoWindow;

class QtMediaPlayer final : public MediaPlayer {
    Q_OBJECT

public:
    explicit QtMediaPlayer(QObject *parent = nullptr);
    ~QtMediaPlayer() override;

    void SetDeviceType(const QString &type) override { deviceType_ = type; }
    QString DeviceType() const override { return deviceType_; }
    void SetFileName(const QString &name) override { fileName_ = name; }
    QString FileName() const override { return fileName_; }
    void Command(const QString &command) override;
    void SetNotify(bool notify) override { notify_ = notify; }
    void SetWait(bool wait) override { wait_ = wait; }
    void SetShareable(bool shareable) override { shareable_ = shareable; }
    // The place, in milliseconds into the opened file, where the next play through the media
    // framework starts instead of the present place: a play stopped there in an earlier process.
    // "Open", "Close" and "Prev" forget it; a wave sound of the sound-effect path starts from its
    // beginning anyway.
    void StartNextPlayAt(qint64 ms) { startAt_ = qMax<qint64>(0, ms); }

    // For tests: whether the media backend has been loaded, and what it is doing.
    bool BackendLoaded() const { return player_ != nullptr; }
    bool EffectLoaded() const { return effect_ != nullptr; }
    bool IsPlaying() const;
    // The length of what plays, in milliseconds: a wave sound's from its file, a clip's from the
    // media framework once it has read it; 0 while unknown.
    qint64 LengthMs() const;
    // Whether it still has something in hand: a play under way or about to start, a sound being
    // read, or a play stopped in the middle (the next "Play" goes on from there).
    bool Busy() const;
    // Whether all it has in hand is a play stopped in the middle (and its place): nothing plays or
    // is being read.
    bool KeepsPlaceOnly() const;
    // Whether Qt Multimedia is still reading a sound in its thread.
    bool Reading() const;
    qint64 Position() const;
    // Whether what plays now plays through the media framework, whose Position() follows it (the
    // sound-effect path has none: what it plays, it plays from memory, for the length of its file).
    bool FollowsPosition() const;
    QWidget *VideoWindowWidget() const;

signals:
    // The media framework has found the length of the clip or sound it plays.
    void LengthKnown(qint64 ms);

private:
    void UpdatePlaying();
    void Open();
    void Close();
    void Play();
    void PlayEffect();
    void PlayMedia();
    void PlayFromStartAt();
    void OnEffectStatus();
    void OnEffectPlaying();
    void StopEffect();
    void LoadBackend();
    void DropBackend();
    void OnMediaStatus(int status);
    void OnError();

    QString deviceType_ = QStringLiteral("WaveAudio");
    QString fileName_;
    bool notify_ = false;
    bool wait_ = false;
    bool shareable_ = false;
    QUrl opened_; // what "Open" chose; the backend takes it at the first play
    QString openedType_;
    qint64 openedLengthMs_ = 0; // a wave sound's length, 0 when its file does not say
    bool playing_ = false;      // as last told by PlayingChanged
    qint64 startAt_ = 0;        // see StartNextPlayAt
    // The clip window outlives the backend that draws into it (members end in reverse order).
    std::unique_ptr<VideoWindow> video_;
    // A wave sound plays through the light sound-effect path (straight to the sound server); only
    // what it cannot read, and clips, go through the media framework, which is heavy: it is loaded
    // at the first such play and let go again when that play has ended.
    std::unique_ptr<QSoundEffect> effect_;
    bool effectFailed_ = false;  // the opened file is not one the sound-effect path can play
    bool playWhenReady_ = false; // Play came while the sound was still being read
    bool playWhenSeekable_ = false; // a Play from StartNextPlayAt waits until the framework can seek
    QTimer seekableWait_;           // for that, a moment at the most
    bool effectStopped_ = false; // the end of this play was ours, not the sound's
    std::unique_ptr<QAudioOutput> audio_;
    std::unique_ptr<QMediaPlayer> player_;
};

// The program's media player: it keeps the player's values and the file opened, and plays in a
// short-lived process of its own (quenby-sound, the player on Qt Multimedia), started at a play
// and gone again a few seconds after it. The program itself never loads Qt Multimedia or the
// sound server's libraries, which would otherwise stay in it for the rest of its run.
#pragma once

#include "platform/MediaPlayer.h"
#include "platform/sound/SoundProcess.h"

class SoundProcessPlayer final : public MediaPlayer {
    Q_OBJECT

public:
    explicit SoundProcessPlayer(QObject *parent = nullptr);
    ~SoundProcessPlayer() override;

    void SetDeviceType(const QString &type) override { deviceType_ = type; }
    QString DeviceType() const override { return deviceType_; }
    void SetFileName(const QString &name) override { fileName_ = name; }
    QString FileName() const override { return fileName_; }
    void Command(const QString &command) override;
    void SetNotify(bool notify) override;
    void SetWait(bool wait) override;
    void SetShareable(bool shareable) override;

    // For tests: whether the sound process runs, and its process id (0: none).
    bool PlayerRunning() const { return sound_.Running(); }
    qint64 PlayerProcessId() const { return sound_.ProcessId(); }
    // For tests: where the next Play goes on from when it starts a fresh process (0: the start).
    qint64 PlayerResumesAt() const { return resumeAt_; }
    // Where the sound program is looked for: the build tree's when the program runs from the build
    // tree, then the installed one.
    static QStringList PlayerCandidates();

private:
    void Open();
    void StartPlayer();
    void SendOpened();
    void SendFlag(const QByteArray &verb, bool value);
    void OnStartFailed(const QString &error);
    void OnLost();
    static QString FindPlayer();

    QString deviceType_ = QStringLiteral("WaveAudio");
    QString fileName_;
    bool notify_ = false, wait_ = false, shareable_ = false;
    // The file "Open" found, as an absolute name, with its device type: what a fresh process opens.
    QString openedFile_, openedType_;
    // Where the play of the opened file was stopped in the middle in a process that has since
    // ended: the next Play goes on from there in a fresh one. 0: from the start.
    qint64 resumeAt_ = 0;
    // A sound program that is not there or cannot be started, or that has ended unasked a few
    // times in a row without finishing a play, is not started again for the rest of the run.
    bool playerUnusable_ = false;
    int lostInARow_ = 0;
    SoundProcess sound_;
};

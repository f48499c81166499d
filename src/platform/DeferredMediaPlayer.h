// The program's media player: it keeps the player's values and the file opened, and loads the
// sound module (the player on Qt Multimedia, see SoundBackend.h) at the first play. A program that
// never plays never loads Qt Multimedia.
#pragma once

#include "platform/MediaPlayer.h"

#include <memory>

class SoundBackend;

class DeferredMediaPlayer final : public MediaPlayer {
    Q_OBJECT

public:
    explicit DeferredMediaPlayer(QObject *parent = nullptr);
    ~DeferredMediaPlayer() override;

    void SetDeviceType(const QString &type) override;
    QString DeviceType() const override { return deviceType_; }
    void SetFileName(const QString &name) override;
    QString FileName() const override { return fileName_; }
    void Command(const QString &command) override;
    void SetNotify(bool notify) override;
    void SetWait(bool wait) override;
    void SetShareable(bool shareable) override;

    // Whether the sound module has been loaded (for tests).
    bool ModuleLoaded() const { return backend_ != nullptr; }
    // Where the module is looked for: the build tree's when the program runs from the build tree,
    // then the installed one.
    static QStringList ModuleCandidates();

private:
    bool LoadModule();
    static void TraceModule();

    QString deviceType_ = QStringLiteral("WaveAudio");
    QString fileName_;
    bool notify_ = false, wait_ = false, shareable_ = false;
    // The file "Open" found, with its device type, until the module takes it at the first play.
    QString openedFile_, openedType_;
    bool moduleMissing_ = false;
    std::unique_ptr<SoundBackend> backend_;
};

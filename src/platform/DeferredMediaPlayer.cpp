// Until the first play the player's commands are answered here: "Open" finds the file as the
// player would (a file that is missing opens nothing), "Close" forgets it, "Prev" and "Stop" have
// nothing to act on. The first "Play" with a file open loads the module and hands it the values
// and the opened file, then plays; from then on every call goes straight to the module.
#include "platform/DeferredMediaPlayer.h"

#include "common/BuildSettings.h"
#include "common/Logging.h"
#include "platform/MediaFile.h"
#include "platform/SoundBackend.h"

#include <QFileInfo>
#include <QLibrary>

DeferredMediaPlayer::DeferredMediaPlayer(QObject *parent) : MediaPlayer(parent) {}

DeferredMediaPlayer::~DeferredMediaPlayer() = default;

QStringList DeferredMediaPlayer::ModuleCandidates()
{
    QStringList candidates;
    const QString buildDir = BuildTreeDir(QStringLiteral(QUENBY_BUILD_MODULE_DIR));
    if (!buildDir.isEmpty())
        candidates << buildDir + QStringLiteral("/" QUENBY_SOUND_MODULE_FILE);
    candidates << InstalledDir(QStringLiteral(QUENBY_MODULE_DIR_FROM_BINDIR)) + QStringLiteral("/" QUENBY_SOUND_MODULE_FILE);
    return candidates;
}

// Where the first play will load the player from, for the trace.
void DeferredMediaPlayer::TraceModule()
{
    for (const QString &file : ModuleCandidates()) {
        if (QFileInfo(file).isFile()) {
            qCDebug(lcPlatform) << "sound module is" << file;
            return;
        }
    }
    qCDebug(lcPlatform) << "sound module not found";
}

bool DeferredMediaPlayer::LoadModule()
{
    if (backend_)
        return true;
    if (moduleMissing_)
        return false;
    for (const QString &file : ModuleCandidates()) {
        if (!QFileInfo(file).isFile())
            continue;
        // Never unloaded: Qt Multimedia, once in, stays for the rest of the run.
        QLibrary library(file);
        const auto create = reinterpret_cast<CreateSoundBackendFunction>(library.resolve(QUENBY_SOUND_MODULE_ENTRY));
        if (!create) {
            qCDebug(lcPlatform) << "sound module" << file << "cannot be loaded:" << library.errorString();
            continue;
        }
        backend_.reset(create());
        backend_->playCompleted = [this](int errorCode) { emit PlayCompleted(errorCode); };
        backend_->SetNotify(notify_);
        backend_->SetWait(wait_);
        backend_->SetShareable(shareable_);
        // The file opened before, as it was opened; then the values of now.
        backend_->SetDeviceType(openedType_);
        backend_->SetFileName(openedFile_);
        backend_->Command(QStringLiteral("Open"));
        backend_->SetDeviceType(deviceType_);
        backend_->SetFileName(fileName_);
        return true;
    }
    // Without the module nothing can be played; as with any file that cannot be played, the
    // program goes on without a word.
    moduleMissing_ = true;
    return false;
}

void DeferredMediaPlayer::SetDeviceType(const QString &type)
{
    deviceType_ = type;
    if (backend_)
        backend_->SetDeviceType(type);
}

void DeferredMediaPlayer::SetFileName(const QString &name)
{
    fileName_ = name;
    if (backend_)
        backend_->SetFileName(name);
}

void DeferredMediaPlayer::SetNotify(bool notify)
{
    notify_ = notify;
    if (backend_)
        backend_->SetNotify(notify);
}

void DeferredMediaPlayer::SetWait(bool wait)
{
    wait_ = wait;
    if (backend_)
        backend_->SetWait(wait);
}

void DeferredMediaPlayer::SetShareable(bool shareable)
{
    shareable_ = shareable;
    if (backend_)
        backend_->SetShareable(shareable);
}

void DeferredMediaPlayer::Command(const QString &command)
{
    if (backend_) {
        backend_->Command(command);
        return;
    }
    if (command == QLatin1String("Open")) {
        openedFile_.clear();
        const QFileInfo file(ResolveMediaFile(fileName_));
        if (file.isFile() && file.isReadable()) {
            qCDebug(lcPlatform) << "sound file" << fileName_ << "is" << file.absoluteFilePath();
            openedFile_ = file.absoluteFilePath();
            openedType_ = deviceType_;
            if (lcPlatform().isDebugEnabled())
                TraceModule();
        } else {
            qCDebug(lcPlatform) << "sound file" << fileName_ << "not found or not readable";
        }
    } else if (command == QLatin1String("Close")) {
        openedFile_.clear();
    } else if (command == QLatin1String("Play")) {
        if (!openedFile_.isEmpty() && LoadModule())
            backend_->Command(command);
    }
}

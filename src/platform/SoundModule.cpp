// The sound module: the player on Qt Multimedia behind the plain boundary of SoundBackend.
#include "platform/QtMediaPlayer.h"
#include "platform/SoundBackend.h"

namespace {

class QtSoundBackend final : public SoundBackend {
public:
    QtSoundBackend()
    {
        // With player_ as the context object, the connection ends when that member is destroyed,
        // so the captured this cannot dangle.
        QObject::connect(&player_, &MediaPlayer::PlayCompleted, &player_, [this](int errorCode) {
            // Empty until the program assigns it; calling an empty std::function would throw.
            if (playCompleted)
                playCompleted(errorCode);
        });
    }
    void SetDeviceType(const QString &type) override { player_.SetDeviceType(type); }
    void SetFileName(const QString &name) override { player_.SetFileName(name); }
    void SetNotify(bool notify) override { player_.SetNotify(notify); }
    void SetWait(bool wait) override { player_.SetWait(wait); }
    void SetShareable(bool shareable) override { player_.SetShareable(shareable); }
    void Command(const QString &command) override { player_.Command(command); }

private:
    QtMediaPlayer player_;
};

} // namespace

// C linkage keeps the exported name unmangled, so it must stay identical to the text in
// QUENBY_SOUND_MODULE_ENTRY.
extern "C" Q_DECL_EXPORT SoundBackend *QuenbyCreateSoundBackend()
{
    // Nothing here keeps the pointer; the caller owns it.
    return new QtSoundBackend;
}

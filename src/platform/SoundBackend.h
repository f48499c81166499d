// The boundary of the sound module. The player on Qt Multimedia lives in a library of its own
// (quenby-multimedia.so), so that the program starts and runs without Qt Multimedia and the
// sound server's libraries until it first plays a sound: they are a fifth of what the program
// loads at its start. The module hands out one function, which makes a player; the boundary is
// plain C++ (no signals), so that nothing of Qt's object system is shared across it.
#pragma once

#include <QString>

#include <functional>

class SoundBackend {
public:
    virtual ~SoundBackend() = default;
    virtual void SetDeviceType(const QString &type) = 0;
    virtual void SetFileName(const QString &name) = 0;
    virtual void SetNotify(bool notify) = 0;
    virtual void SetWait(bool wait) = 0;
    virtual void SetShareable(bool shareable) = 0;
    virtual void Command(const QString &command) = 0;

    // Called, on the UI thread, when a play has reached the end of the media (with notify on).
    std::function<void(int errorCode)> playCompleted;
};

// The name of the module's one function, of this type.
#define QUENBY_SOUND_MODULE_ENTRY "QuenbyCreateSoundBackend"
using CreateSoundBackendFunction = SoundBackend *(*)();

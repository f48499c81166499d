// The media player that plays the new-mail sound or clip: the members and events the window relies on.
#pragma once

#include <QObject>
#include <QString>

class MediaPlayer : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // "WaveAudio" or "AVIVideo".
    virtual void SetDeviceType(const QString &type) = 0;
    virtual QString DeviceType() const = 0;
    // The file the next "Open" opens.
    virtual void SetFileName(const QString &name) = 0;
    virtual QString FileName() const = 0;
    // "Open", "Close", "Prev" (back to the start), "Play" (from the present place), "Stop".
    // A command that cannot be carried out does nothing; no command ever shows a message.
    virtual void Command(const QString &command) = 0;
    virtual void SetNotify(bool notify) = 0;
    virtual void SetWait(bool wait) = 0;
    virtual void SetShareable(bool shareable) = 0;

    // What the bar's Play button does: the PlayClick event, then the play itself unless cancelled.
    void PressPlay()
    {
        bool cancel = false;
        emit PlayClick(&cancel);
        if (!cancel)
            Command(QStringLiteral("Play"));
    }

signals:
    void PlayClick(bool *Cancel);
    // Playing has reached the end of the media.
    void PlayCompleted(int Errorcode);
    // The sound or clip is heard (seen) now, or no longer: for the player's buttons to show. A
    // player that cannot tell never raises it.
    void PlayingChanged(bool playing);
};

// A player double: records the members set and the commands given, in order (in a shared call log
// too, as "player ...", when given one), and plays nothing.
#pragma once

#include "platform/MediaPlayer.h"
#include "support/CallLog.h"

#include <QStringList>

class FakePlayer final : public MediaPlayer {
    Q_OBJECT

public:
    QStringList calls; // "DeviceType=...", "FileName=...", "Open", "Play", "Notify=true", ...
    CallLog *log = nullptr;
    QString deviceType = QStringLiteral("(none)");
    QString fileName;

    void SetDeviceType(const QString &type) override
    {
        Record(QStringLiteral("DeviceType=") + type);
        deviceType = type;
    }
    QString DeviceType() const override { return deviceType; }
    void SetFileName(const QString &name) override
    {
        Record(QStringLiteral("FileName=") + name);
        fileName = name;
    }
    QString FileName() const override { return fileName; }
    void Command(const QString &command) override { Record(command); }
    void SetNotify(bool n) override { Record(QStringLiteral("Notify=") + (n ? QStringLiteral("true") : QStringLiteral("false"))); }
    void SetWait(bool w) override { Record(QStringLiteral("Wait=") + (w ? QStringLiteral("true") : QStringLiteral("false"))); }
    void SetShareable(bool s) override { Record(QStringLiteral("Shareable=") + (s ? QStringLiteral("true") : QStringLiteral("false"))); }

    // The commands only, in order.
    QStringList Commands() const
    {
        QStringList c;
        for (const QString &call : calls)
            if (!call.contains(u'='))
                c << call;
        return c;
    }
    void Complete() { emit PlayCompleted(0); }
    // As a real player tells that the sound is heard, or no longer.
    void Sound(bool playing) { emit PlayingChanged(playing); }

private:
    void Record(const QString &call)
    {
        calls << call;
        LogCall(log, QStringLiteral("player ") + call);
    }
};

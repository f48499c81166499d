// A player double: records the members set and the commands given, in order, and plays nothing.
#pragma once

#include "platform/MediaPlayer.h"

#include <QStringList>

class FakePlayer final : public MediaPlayer {
    Q_OBJECT

public:
    QStringList calls; // "DeviceType=...", "FileName=...", "Open", "Play", "Notify=true", ...
    QString deviceType = QStringLiteral("(none)");
    QString fileName;

    void SetDeviceType(const QString &type) override
    {
        calls << QStringLiteral("DeviceType=") + type;
        deviceType = type;
    }
    QString DeviceType() const override { return deviceType; }
    void SetFileName(const QString &name) override
    {
        calls << QStringLiteral("FileName=") + name;
        fileName = name;
    }
    QString FileName() const override { return fileName; }
    void Command(const QString &command) override { calls << command; }
    void SetNotify(bool n) override { calls << QStringLiteral("Notify=") + (n ? QStringLiteral("true") : QStringLiteral("false")); }
    void SetWait(bool w) override { calls << QStringLiteral("Wait=") + (w ? QStringLiteral("true") : QStringLiteral("false")); }
    void SetShareable(bool s) override { calls << QStringLiteral("Shareable=") + (s ? QStringLiteral("true") : QStringLiteral("false")); }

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
};

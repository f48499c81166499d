// The platform parts of one run as doubles that write every call into one shared log, so a test
// sees the order of the calls across the parts: the cipher, an in-memory settings store, the tray,
// the player, the socket and the message boxes. Each wraps the single-part double of its kind.
#pragma once

#include "platform/SettingsStore.h"
#include "support/CallLog.h"
#include "support/FakePlayer.h"
#include "support/FakeTray.h"
#include "support/FakeWinsock.h"
#include "support/RecordingCipher.h"
#include "support/RecordingMessageBoxes.h"

#include <QMap>
#include <QStringList>

class LoggedCipher final : public DesCipher {
public:
    explicit LoggedCipher(CallLog &log) : log_(log) {}
    RecordingCipher inner;
    QString keyText;

    bool SetKeyText(const QString &text) override
    {
        log_ << QStringLiteral("cipher key");
        keyText = text;
        return inner.SetKeyText(text);
    }
    qint32 ByteCount() const override { return inner.ByteCount(); }
    void SetByteCount(qint32 count) override { inner.SetByteCount(count); }
    void Encipher(const QByteArray &plain) override
    {
        log_ << QStringLiteral("encipher");
        inner.Encipher(plain);
    }
    bool Decipher() override
    {
        log_ << QStringLiteral("decipher");
        return inner.Decipher();
    }
    qint16 Byte(qint32 index) const override { return inner.Byte(index); }
    void SetByte(qint32 index, qint16 value) override { inner.SetByte(index, value); }

private:
    CallLog &log_;
};

// The settings store in memory: sections matched without regard to letter case, as the real one;
// every read is logged as "read Section/Key", every write as "write Section/Key".
class MemorySettingsStore final : public SettingsStore {
public:
    explicit MemorySettingsStore(CallLog &log) : log_(log) {}
    // "Section/Key" with the section in small letters, and the text.
    QMap<QString, QString> values;

    void Put(const QString &section, const QString &key, const QString &text)
    {
        values.insert(Address(section, key), text);
    }
    QString Get(const QString &section, const QString &key) const { return values.value(Address(section, key)); }
    bool Has(const QString &section, const QString &key) const { return values.contains(Address(section, key)); }

    QString Read(const QString &application, const QString &section, const QString &key,
                 const QString &defaultText) const override
    {
        log_ << QStringLiteral("read ") + section + u'/' + key;
        if (application != QLatin1String("Quenby"))
            return defaultText;
        return values.value(Address(section, key), defaultText);
    }
    void Write(const QString &application, const QString &section, const QString &key, const QString &text) override
    {
        log_ << QStringLiteral("write ") + section + u'/' + key;
        if (application == QLatin1String("Quenby"))
            Put(section, key, text);
    }
    bool Sync(QString &problem) override
    {
        log_ << QStringLiteral("sync");
        problem.clear();
        return true;
    }

private:
    static QString Address(const QString &section, const QString &key) { return section.toLower() + u'/' + key; }
    CallLog &log_;
};

class LoggedTray final : public TrayIcon {
    Q_OBJECT

public:
    explicit LoggedTray(CallLog &log) : log_(log) {}
    FakeTray inner;

    void Set_intray(bool s) override { Log([&] { inner.Set_intray(s); }); }
    bool intray() const override { return inner.intray(); }
    void Set_trayicon(const QIcon &i) override { Log([&] { inner.Set_trayicon(i); }); }
    QIcon trayicon() const override { return inner.trayicon(); }
    void Set_traytip(const QString &t) override { Log([&] { inner.Set_traytip(t); }); }
    QString traytip() const override { return inner.traytip(); }
    bool Available() const override { return inner.Available(); }
    void ShowMessage(const QString &title, const QString &text, const QIcon &icon) override
    {
        Log([&] { inner.ShowMessage(title, text, icon); });
    }

private:
    // The inner double names the call; the log gets it with the part's name before it.
    template <typename Call> void Log(Call call)
    {
        call();
        log_ << QStringLiteral("tray ") + inner.calls.last();
    }
    CallLog &log_;
};

class LoggedPlayer final : public MediaPlayer {
    Q_OBJECT

public:
    explicit LoggedPlayer(CallLog &log) : log_(log) {}
    FakePlayer inner;

    void SetDeviceType(const QString &type) override { Log([&] { inner.SetDeviceType(type); }); }
    QString DeviceType() const override { return inner.DeviceType(); }
    void SetFileName(const QString &name) override { Log([&] { inner.SetFileName(name); }); }
    QString FileName() const override { return inner.FileName(); }
    void Command(const QString &command) override { Log([&] { inner.Command(command); }); }
    void SetNotify(bool n) override { Log([&] { inner.SetNotify(n); }); }
    void SetWait(bool w) override { Log([&] { inner.SetWait(w); }); }
    void SetShareable(bool s) override { Log([&] { inner.SetShareable(s); }); }

private:
    template <typename Call> void Log(Call call)
    {
        call();
        log_ << QStringLiteral("player ") + inner.calls.last();
    }
    CallLog &log_;
};

// The socket double, logged; its events are raised on `inner` and come out of this one.
class LoggedWinsock final : public Winsock {
    Q_OBJECT

public:
    explicit LoggedWinsock(CallLog &log) : log_(log)
    {
        connect(&inner, &Winsock::ConnectEvent, this, &Winsock::ConnectEvent);
        connect(&inner, &Winsock::DataArrival, this, &Winsock::DataArrival);
        connect(&inner, &Winsock::CloseEvent, this, &Winsock::CloseEvent);
        connect(&inner, &Winsock::ErrorEvent, this, &Winsock::ErrorEvent);
        connect(&inner, &Winsock::SendComplete, this, &Winsock::SendComplete);
        connect(&inner, &Winsock::TlsStarted, this, &Winsock::TlsStarted);
    }
    FakeWinsock inner;

    qint16 State() const override { return inner.State(); }
    QString RemoteHost() const override { return inner.RemoteHost(); }
    void SetRemoteHost(const QString &host) override
    {
        log_ << QStringLiteral("socket RemoteHost=") + host;
        inner.SetRemoteHost(host);
    }
    void Connect() override
    {
        log_ << QStringLiteral("socket Connect");
        inner.Connect();
    }
    void SendData(const QByteArray &data) override
    {
        log_ << QStringLiteral("socket send ") + QString::fromUtf8(data).trimmed();
        inner.SendData(data);
    }
    QByteArray GetData() override { return inner.GetData(); }
    void Close() override
    {
        log_ << QStringLiteral("socket Close");
        inner.Close();
    }
    void StartTls() override
    {
        log_ << QStringLiteral("socket StartTls");
        inner.StartTls();
    }

private:
    CallLog &log_;
};

class LoggedMessageBoxes final : public MessageBoxes {
public:
    explicit LoggedMessageBoxes(CallLog &log) : log_(log) {}
    RecordingMessageBoxes inner; // its whileOpen runs while a box is "open"

protected:
    void ShowBox(const QString &text, const QString &title, Icon icon) override
    {
        log_ << QStringLiteral("box ") + text;
        inner.Show(text, title, icon);
    }

private:
    CallLog &log_;
};

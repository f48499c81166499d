// A session bus of the test's own and, on it, a real Secret Service (gnome-keyring-daemon) whose
// login keyring is made and unlocked with a password of the test's own, its files in a folder of
// the test's own. Set up before the process first uses the session bus: the bus stays the
// process's from then on.
#pragma once

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

class PrivateKeyring {
public:
    static constexpr int kWaitMs = 15000;

    // withService false: the bus alone, with no keyring on it.
    explicit PrivateKeyring(bool withService = true)
    {
        if (!home_.isValid())
            { Fail(QStringLiteral("no temporary folder")); return; }
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert(QStringLiteral("HOME"), home_.path());
        env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), home_.path());
        env_.insert(QStringLiteral("XDG_DATA_HOME"), home_.filePath(QStringLiteral("data")));
        bus_.setProcessEnvironment(env_);
        bus_.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                   QStringLiteral("--print-address")});
        if (!bus_.waitForStarted(kWaitMs) || !QTest::qWaitFor([this] { return bus_.canReadLine(); }, kWaitMs))
            { Fail(QStringLiteral("dbus-daemon (package dbus-daemon) gives no address")); return; }
        address_ = QString::fromUtf8(bus_.readLine()).trimmed();
        env_.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
        if (!withService)
            return;
        daemon_.setProcessEnvironment(env_);
        daemon_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        daemon_.start(QStringLiteral("gnome-keyring-daemon"),
                      {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
        if (!daemon_.waitForStarted(kWaitMs))
            { Fail(QStringLiteral("gnome-keyring-daemon (package gnome-keyring) does not start")); return; }
        daemon_.write("keyring password of the test");
        daemon_.closeWriteChannel();
        QDBusConnection probe = QDBusConnection::connectToBus(address_, QStringLiteral("private-keyring-probe"));
        const bool up = QTest::qWaitFor(
            [&] { return probe.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value(); },
            kWaitMs);
        QDBusConnection::disconnectFromBus(QStringLiteral("private-keyring-probe"));
        if (!up)
            { Fail(QStringLiteral("the Secret Service never came up on the private bus")); return; }
    }
    ~PrivateKeyring()
    {
        for (QProcess *p : {&daemon_, &bus_}) {
            p->kill();
            p->waitForFinished();
        }
    }

    bool Ok() const { return problem_.isEmpty(); }
    QString Problem() const { return problem_; }
    QString Address() const { return address_; }
    // The environment of a program that is to use this bus and keyring.
    QProcessEnvironment Environment() const { return env_; }
    // Makes this process use the bus: before its first use of the session bus.
    void UseInThisProcess() const { qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8()); }

    // secret-tool (package libsecret-tools) on this keyring: its output, trimmed; empty on failure.
    QString SecretTool(const QStringList &args) const
    {
        QProcess tool;
        tool.setProcessEnvironment(env_);
        tool.start(QStringLiteral("secret-tool"), args);
        if (!tool.waitForFinished(kWaitMs))
            return {};
        return QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError()).trimmed();
    }

private:
    void Fail(const QString &why) { problem_ = why; }

    QTemporaryDir home_;
    QProcessEnvironment env_;
    QProcess bus_, daemon_;
    QString address_;
    QString problem_;
};

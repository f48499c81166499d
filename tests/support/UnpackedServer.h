// A mail server of Debian's whose package cannot be installed beside the testbed's (it conflicts
// with every other IMAP server's), run from the tree scripts/install-deps.sh unpacked it into.
// It runs in mount and PID namespaces of its own: the unpacked tree's usr/ lies over /usr, its
// etc/ (the package's own configuration) under /etc, the test's folder etc/ over /etc (changes
// land there), and /run is empty. The test writes the server's
// configuration into Etc() and its mailboxes into Path() before the start; ending the server
// (Stop, or the destructor) ends every process it started, and nothing outside the test's folder
// has changed.
#pragma once

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

class UnpackedServer {
public:
    static QString Root()
    {
        return qEnvironmentVariable("QUENBY_UNPACKED_SERVERS", QStringLiteral("/opt/quenby-test-servers"));
    }

    // Why the program (a path under /usr) cannot be run here; empty when it can.
    static QString Unavailable(const QString &program)
    {
        if (!QFile::exists(Root() + program))
            return program + QStringLiteral(" is not unpacked under ") + Root() +
                   QStringLiteral(" (scripts/install-deps.sh test)");
        if (::geteuid() != 0)
            return QStringLiteral("the unpacked servers run in mount namespaces of their own, which need root");
        if (QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("--mount"), QStringLiteral("true")}) != 0)
            return QStringLiteral("no mount namespace can be made here (unshare --mount)");
        return {};
    }

    // Loopback ports, all different, that were free a moment ago; empty where none could be had.
    static QList<quint16> FreePorts(int count)
    {
        std::vector<std::unique_ptr<QTcpServer>> probes;
        QList<quint16> ports;
        for (int i = 0; i < count; ++i) {
            probes.push_back(std::make_unique<QTcpServer>());
            if (!probes.back()->listen(QHostAddress::LocalHost, 0))
                return {};
            ports << probes.back()->serverPort();
        }
        return ports;
    }

    UnpackedServer() : dir_(QStringLiteral("/tmp/quenby-unpacked-XXXXXX"))
    {
        // The servers' own users (nobody) walk through it to their mailboxes.
        QFile::setPermissions(dir_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                               QFileDevice::ExeGroup | QFileDevice::ExeOther);
    }
    ~UnpackedServer() { Stop(); }
    UnpackedServer(const UnpackedServer &) = delete;
    UnpackedServer &operator=(const UnpackedServer &) = delete;

    bool IsValid() const { return dir_.isValid(); }
    QString Path() const { return dir_.path(); }
    // What the server sees as /etc.
    QString Etc() const { return dir_.path() + QStringLiteral("/etc"); }

    // The file (a path inside the test's folder) holds the text; folders are made as needed.
    bool Write(const QString &relative, const QByteArray &text) const
    {
        const QString path = dir_.path() + u'/' + relative;
        QFile f(path);
        return QDir().mkpath(QFileInfo(path).path()) && f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
    }

    // cert.pem and key.pem in the test's folder: self-signed, for 127.0.0.1 and localhost.
    bool MakeCertificate() const
    {
        QProcess openssl;
        openssl.setProcessChannelMode(QProcess::ForwardedOutputChannel); // its progress dots: not wanted
        openssl.setStandardErrorFile(QProcess::nullDevice());
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                       QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                       QStringLiteral("30"), QStringLiteral("-subj"), QStringLiteral("/CN=localhost"),
                       QStringLiteral("-addext"), QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1"),
                       QStringLiteral("-keyout"), CertificateKey(), QStringLiteral("-out"), Certificate()});
        return openssl.waitForFinished(30000) && openssl.exitStatus() == QProcess::NormalExit &&
               openssl.exitCode() == 0;
    }
    QString Certificate() const { return dir_.path() + QStringLiteral("/cert.pem"); }
    QString CertificateKey() const { return dir_.path() + QStringLiteral("/key.pem"); }

    // Runs the shell script in the namespaces; it ends by running the server in the foreground.
    void Start(const QString &script)
    {
        QVERIFY(QDir().mkpath(Etc()));
        QVERIFY(QDir().mkpath(dir_.path() + QStringLiteral("/.etc-work")));
        const QString mounts =
            QStringLiteral(
                "set -e\n"
                "mount -t overlay quenby-usr -o lowerdir='%1/usr':/usr /usr\n"
                "mount -t overlay quenby-etc -o lowerdir=/etc:'%1/etc',upperdir='%2/etc',workdir='%2/.etc-work' /etc\n"
                "mount -t tmpfs quenby-run /run\n")
                .arg(Root(), dir_.path());
        server_.setProcessChannelMode(QProcess::MergedChannels);
        server_.setWorkingDirectory(dir_.path());
        // Should the test program die first, the namespace dies with it.
        server_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        // The parent unshare ignores SIGTERM; killing it kills the namespace's first process, and
        // with it every other process of the namespace. That first process is a shell that stays
        // root: a server that takes on another user loses the signal its parent's death sends.
        server_.start(QStringLiteral("unshare"),
                      {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
                       QStringLiteral("--pid"), QStringLiteral("--fork"), QStringLiteral("--kill-child"),
                       QStringLiteral("--mount-proc"), QStringLiteral("sh"), QStringLiteral("-c"),
                       mounts + QStringLiteral("(\n") + script + QStringLiteral("\n) &\nwait\n")});
        QVERIFY(server_.waitForStarted());
    }

    // The server greets on the port within the time (an empty greeting: it takes connections
    // there, as a port where TLS comes first does), or the test fails with what it printed.
    void WaitForGreeting(quint16 port, const QByteArray &greeting = "* OK")
    {
        const bool greeted = QTest::qWaitFor(
            [&] {
                if (server_.state() == QProcess::NotRunning)
                    return true;
                QTcpSocket probe;
                probe.connectToHost(QHostAddress::LocalHost, port);
                if (!probe.waitForConnected(200))
                    return false;
                return greeting.isEmpty() || (probe.waitForReadyRead(2000) && probe.readAll().startsWith(greeting));
            },
            20000);
        QVERIFY2(greeted && server_.state() == QProcess::Running, qPrintable(Output()));
    }

    QString Output() { return QString::fromLocal8Bit(output_ += server_.readAll()); }

    void Stop()
    {
        if (server_.state() == QProcess::NotRunning)
            return;
        server_.kill();
        server_.waitForFinished(5000);
    }

private:
    QTemporaryDir dir_;
    QProcess server_;
    QByteArray output_;
};

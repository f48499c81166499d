// The encrypted connection against servers made for the purpose with the openssl tool: a
// certificate for another name than the one connected to, and servers that speak only one
// version of TLS. The library's own defaults are lowered for this whole test (OPENSSL_CONF: any
// protocol version, security level 0), so that what keeps an old protocol out is the program's
// own floor, not the system's configuration.
#include "common/ConfigPaths.h"
#include "platform/net/SystemWinsock.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

constexpr int kEventTimeoutMs = 15000;

bool Openssl(const QString &dir, const QStringList &args)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        qWarning("openssl %s: %s", qPrintable(args.join(u' ')), p.readAll().constData());
        return false;
    }
    return true;
}

bool WriteFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// A self-signed authority (authority.pem, authority.key) and, issued by it, a certificate for each
// subject: NAME.pem and NAME.key with the given subjectAltName.
bool MakeCertificates(const QString &dir, const QList<std::pair<QString, QString>> &subjects)
{
    const auto s = [](const char *text) { return QString::fromLatin1(text); };
    if (!Openssl(dir, {s("req"), s("-x509"), s("-newkey"), s("rsa:2048"), s("-nodes"), s("-days"), s("30"), s("-subj"),
                       s("/CN=Test authority"), s("-addext"), s("basicConstraints=critical,CA:TRUE"), s("-addext"),
                       s("keyUsage=critical,keyCertSign,cRLSign"), s("-keyout"), s("authority.key"), s("-out"),
                       s("authority.pem")}))
        return false;
    int serial = 2;
    for (const auto &[name, altNames] : subjects) {
        if (!WriteFile(dir + u'/' + name + s(".ext"),
                       "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\nsubjectAltName=" + altNames.toLatin1() + '\n') ||
            !Openssl(dir, {s("req"), s("-new"), s("-newkey"), s("rsa:2048"), s("-nodes"), s("-subj"), s("/CN=") + name,
                           s("-keyout"), name + s(".key"), s("-out"), name + s(".csr")}) ||
            !Openssl(dir, {s("x509"), s("-req"), s("-in"), name + s(".csr"), s("-CA"), s("authority.pem"), s("-CAkey"),
                           s("authority.key"), s("-set_serial"), QString::number(serial++), s("-days"), s("30"),
                           s("-extfile"), name + s(".ext"), s("-out"), name + s(".pem")}))
            return false;
    }
    return true;
}

quint16 FreePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// One openssl s_server on 127.0.0.1, for as long as it lives.
class TlsServer {
public:
    TlsServer(const QString &dir, const QString &certificate, const QStringList &options)
    {
        port_ = FreePort();
        process_.setWorkingDirectory(dir);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(QStringLiteral("openssl"),
                       QStringList{QStringLiteral("s_server"), QStringLiteral("-accept"),
                                   QStringLiteral("127.0.0.1:%1").arg(port_), QStringLiteral("-cert"),
                                   certificate + QStringLiteral(".pem"), QStringLiteral("-key"),
                                   certificate + QStringLiteral(".key")} +
                           options);
        ready_ = process_.waitForStarted() &&
                 QTest::qWaitFor([this] { return output_.append(process_.readAll()).contains("ACCEPT"); }, 10000);
    }
    ~TlsServer()
    {
        process_.kill();
        process_.waitForFinished();
    }
    bool Ready() const { return ready_; }
    QString Output() const { return QString::fromLocal8Bit(output_); }
    quint16 Port() const { return port_; }

private:
    QProcess process_;
    QByteArray output_;
    quint16 port_ = 0;
    bool ready_ = false;
};

struct Outcome {
    bool connected = false;
    qint16 errorNumber = 0;
    QString errorText;
};

// Connects as a check does, and waits for the connect event (the certificate verified) or an error.
Outcome Connect(const QString &remoteHost)
{
    SystemWinsock socket;
    Outcome o;
    QObject::connect(&socket, &Winsock::ConnectEvent, [&] { o.connected = true; });
    QObject::connect(&socket, &Winsock::ErrorEvent, [&](qint16 number, const QString &description) {
        o.errorNumber = number;
        o.errorText = description;
    });
    socket.SetRemoteHost(remoteHost);
    socket.Connect();
    [[maybe_unused]] const bool ended = QTest::qWaitFor([&] { return o.connected || o.errorNumber != 0; }, kEventTimeoutMs);
    socket.Close();
    return o;
}

} // namespace

class TestTlsPeers : public QObject {
    Q_OBJECT

    QTemporaryDir config_;
    QTemporaryDir certificates_;

private slots:
    void initTestCase()
    {
        QVERIFY(config_.isValid() && certificates_.isValid());
        // Set before the TLS engine is first used: the library reads its configuration once.
        const QString conf = certificates_.filePath(QStringLiteral("openssl.cnf"));
        QVERIFY(WriteFile(conf, "openssl_conf = default_conf\n[default_conf]\nssl_conf = ssl_sect\n"
                                "[ssl_sect]\nsystem_default = system_default_sect\n"
                                "[system_default_sect]\nMinProtocol = TLSv1\nCipherString = DEFAULT@SECLEVEL=0\n"));
        qputenv("OPENSSL_CONF", QFile::encodeName(conf));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_.path()));
        QVERIFY(QDir().mkpath(ConfigFolder()));
        QVERIFY(MakeCertificates(certificates_.path(), {{QStringLiteral("localhost"), QStringLiteral("DNS:localhost,IP:127.0.0.1")},
                                                        {QStringLiteral("elsewhere"), QStringLiteral("DNS:mail.elsewhere.invalid")}}));
        QVERIFY(QFile::copy(certificates_.filePath(QStringLiteral("authority.pem")), TrustedCertificatesPath()));
    }

    // Only a certificate for the name typed is taken; a name takes another road through the
    // check than an address does, and each is refused for a certificate of another.
    void certificateMustNameTheHost_data()
    {
        QTest::addColumn<QString>("certificate");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("number"); // 0: the connection is made
        QTest::newRow("the name it was issued for") << "localhost" << "localhost" << 0;
        QTest::newRow("the address it was issued for") << "localhost" << "127.0.0.1" << 0;
        QTest::newRow("a name it was not issued for") << "elsewhere" << "localhost" << int(SystemWinsock::ErrCertWrongHost);
        QTest::newRow("an address it was not issued for") << "elsewhere" << "127.0.0.1" << int(SystemWinsock::ErrCertWrongHost);
    }
    void certificateMustNameTheHost()
    {
        QFETCH(QString, certificate);
        QFETCH(QString, host);
        QFETCH(int, number);
        TlsServer server(certificates_.path(), certificate, {});
        QVERIFY2(server.Ready(), qPrintable(server.Output()));
        const Outcome o = Connect(QStringLiteral("pop3s://%1:%2").arg(host).arg(server.Port()));
        QVERIFY2(o.errorNumber == number, qPrintable(o.errorText));
        QCOMPARE(o.connected, number == 0);
    }

    // TLS 1.2 is the floor, not the ceiling: a server of TLS 1.3 alone is spoken to, and one of
    // 1.0 or 1.1 alone is not, though the library's configuration here would allow them.
    void protocolVersions_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("connects");
        QTest::newRow("TLS 1.3 only") << "-tls1_3" << true;
        QTest::newRow("TLS 1.2 only") << "-tls1_2" << true;
        QTest::newRow("TLS 1.1 only") << "-tls1_1" << false;
        QTest::newRow("TLS 1.0 only") << "-tls1" << false;
    }
    void protocolVersions()
    {
        QFETCH(QString, version);
        QFETCH(bool, connects);
        TlsServer server(certificates_.path(), QStringLiteral("localhost"),
                         {version, QStringLiteral("-cipher"), QStringLiteral("DEFAULT@SECLEVEL=0")});
        QVERIFY2(server.Ready(), qPrintable(server.Output()));
        const Outcome o = Connect(QStringLiteral("pop3s://127.0.0.1:%1").arg(server.Port()));
        QVERIFY2(o.connected == connects, qPrintable(o.errorText));
        if (!connects)
            QCOMPARE(o.errorNumber, qint16(SystemWinsock::ErrTls));
    }
};

QTEST_GUILESS_MAIN(TestTlsPeers)
#include "test_tls_peers.moc"

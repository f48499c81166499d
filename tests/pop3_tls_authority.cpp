// POP3 over TLS with a server whose certificate comes from a private authority, and that
// authority in the user's trusted-certificates file: the server sends its own certificate only,
// or its certificate with the authority's. A different authority in the file, or the right one
// for another host name, is still refused. The configuration folder is a temporary one.
#include "common/ConfigPaths.h"
#include "platform/net/SystemWinsock.h"
#include "support/Testbed.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Upper limit for one connection attempt in Check. The wait there ends as soon as a greeting line
// or an error comes in, so a normal run takes far less.
constexpr int kEventTimeoutMs = 15000;

// Runs the openssl command-line tool to its end with dir as the working directory, so bare file
// names in args are read and written there. The tool's output appears in a warning only on
// failure.
bool Openssl(const QString &dir, const QStringList &args)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    // openssl writes its diagnostics to standard error, and merging the channels lets the one
    // readAll() below pick them up.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), args);
    // waitForFinished() is also false when the program could not be started, so a machine without
    // openssl fails here.
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        qWarning("openssl %s: %s", qPrintable(args.join(u' ')), p.readAll().constData());
        return false;
    }
    return true;
}

// A self-signed authority, name.pem and name.key in dir.
bool MakeAuthority(const QString &dir, const QString &name)
{
    // With -nodes the key is not encrypted, so signing with it later asks for no passphrase.
    // CA:TRUE and keyCertSign mark the certificate as one that may issue others.
    return Openssl(dir, {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                         QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                         QStringLiteral("30"), QStringLiteral("-subj"), QStringLiteral("/CN=") + name,
                         QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                         QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign"),
                         QStringLiteral("-keyout"), name + QStringLiteral(".key"), QStringLiteral("-out"),
                         name + QStringLiteral(".pem")});
}

// The server's key.pem and cert.pem in dir, issued by the authority for localhost and 127.0.0.1;
// with the authority's certificate after the server's own when withAuthority.
bool MakeServerCertificate(const QString &dir, const QString &authorityDir, bool withAuthority)
{
    QFile extensions(dir + QStringLiteral("/server.ext"));
    if (!extensions.open(QIODevice::WriteOnly) ||
        extensions.write("basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n"
                         "subjectAltName=DNS:localhost,IP:127.0.0.1\n") < 0)
        return false;
    // Closing flushes the buffered text to disk before the separate openssl process reads the
    // file.
    extensions.close();
    const QString authority = authorityDir + QStringLiteral("/authority");
    if (!Openssl(dir, {QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-newkey"),
                       QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-subj"),
                       QStringLiteral("/CN=localhost"), QStringLiteral("-keyout"), QStringLiteral("key.pem"),
                       QStringLiteral("-out"), QStringLiteral("server.csr")}) ||
        !Openssl(dir, {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                       QStringLiteral("server.csr"), QStringLiteral("-CA"), authority + QStringLiteral(".pem"),
                       QStringLiteral("-CAkey"), authority + QStringLiteral(".key"), QStringLiteral("-set_serial"),
                       QStringLiteral("2"), QStringLiteral("-days"), QStringLiteral("30"), QStringLiteral("-extfile"),
                       QStringLiteral("server.ext"), QStringLiteral("-out"), QStringLiteral("cert.pem")}))
        return false;
    if (!withAuthority)
        return true;
    // TLS wants the server's own certificate first and its issuer after it, hence the append. An
    // empty authority file counts as failure, since write() then returns 0.
    QFile cert(dir + QStringLiteral("/cert.pem")), ca(authority + QStringLiteral(".pem"));
    return ca.open(QIODevice::ReadOnly) && cert.open(QIODevice::Append) && cert.write(ca.readAll()) > 0;
}

} // namespace

class Pop3TlsAuthority : public QObject {
    Q_OBJECT

    QTemporaryDir config_;
    QTemporaryDir authorities_; // authority.pem (the servers'), stranger.pem (none of theirs)
    // Both servers serve all the rows, and their certificates come from the same authority.
    std::unique_ptr<Testbed> leafOnly_, withAuthority_;

    // errorNumber stays 0 when no error was raised, which is also so after a time-out. Only
    // connected and greeting tell a time-out from success.
    struct Outcome {
        bool connected = false;
        qint16 errorNumber = 0;
        QString errorText;
        QByteArray greeting;
    };

    static Outcome Check(const QString &remoteHost)
    {
        SystemWinsock socket;
        Outcome o;
        QByteArray received;
        QObject::connect(&socket, &Winsock::ConnectEvent, [&] { o.connected = true; });
        QObject::connect(&socket, &Winsock::DataArrival, [&] { received += socket.GetData(); });
        QObject::connect(&socket, &Winsock::ErrorEvent, [&](qint16 number, const QString &description) {
            o.errorNumber = number;
            o.errorText = description;
        });
        socket.SetRemoteHost(remoteHost);
        socket.Connect();
        [[maybe_unused]] const bool ended =
            QTest::qWaitFor([&] { return received.contains("\r\n") || o.errorNumber != 0; }, kEventTimeoutMs);
        o.greeting = received;
        socket.Close();
        return o;
    }

    static void Trust(const QString &file)
    {
        // QFile::copy() does not overwrite an existing file, so the old one has to go first.
        QFile::remove(TrustedCertificatesPath());
        QVERIFY(QFile::copy(file, TrustedCertificatesPath()));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(config_.isValid() && authorities_.isValid());
        // Comes before the first use of ConfigFolder(), so that the tests work in the temporary
        // folder and leave the user's own certificates alone.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_.path()));
        QVERIFY(QDir().mkpath(ConfigFolder()));
        // The authority has to exist before the servers are set up, as its key signs their
        // certificates.
        QVERIFY(MakeAuthority(authorities_.path(), QStringLiteral("authority")));
        QVERIFY(MakeAuthority(authorities_.path(), QStringLiteral("stranger")));
        const QString caDir = authorities_.path();
        // caDir is captured by value, so the function does not depend on this method's local
        // variable.
        leafOnly_ = std::make_unique<Testbed>(QStringList{}, [caDir](const QString &dir) {
            return MakeServerCertificate(dir, caDir, false);
        });
        QVERIFY2(leafOnly_->Ok(), qPrintable(leafOnly_->Error()));
        withAuthority_ = std::make_unique<Testbed>(QStringList{}, [caDir](const QString &dir) {
            return MakeServerCertificate(dir, caDir, true);
        });
        QVERIFY2(withAuthority_->Ok(), qPrintable(withAuthority_->Error()));
    }
    void cleanupTestCase()
    {
        leafOnly_.reset();
        withAuthority_.reset();
    }
    // Runs after each row. Rows with nothing trusted never call Trust, so a file left by an
    // earlier row would spoil them.
    void cleanup() { QFile::remove(TrustedCertificatesPath()); }

    void authorityInTheFile_data()
    {
        QTest::addColumn<bool>("sendsAuthority");
        QTest::addColumn<QString>("trusted");  // the file put into the user's trusted certificates; "" none
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("number");        // 0: the connection is made
        QTest::newRow("server's certificate only, authority trusted") << false << "authority" << "127.0.0.1" << 0;
        QTest::newRow("with the authority's, authority trusted") << true << "authority" << "127.0.0.1" << 0;
        QTest::newRow("server's certificate only, another authority trusted")
            << false << "stranger" << "127.0.0.1" << int(SystemWinsock::ErrCertUntrusted);
        QTest::newRow("with the authority's, another authority trusted")
            << true << "stranger" << "127.0.0.1" << int(SystemWinsock::ErrCertUntrusted);
        QTest::newRow("server's certificate only, nothing trusted")
            << false << "" << "127.0.0.1" << int(SystemWinsock::ErrCertUntrusted);
        QTest::newRow("with the authority's, nothing trusted")
            << true << "" << "127.0.0.1" << int(SystemWinsock::ErrCertUntrusted);
        QTest::newRow("server's certificate only, authority trusted, another host")
            << false << "authority" << "[::1]" << int(SystemWinsock::ErrCertWrongHost);
        QTest::newRow("with the authority's, authority trusted, another host")
            << true << "authority" << "[::1]" << int(SystemWinsock::ErrCertWrongHost);
    }
    void authorityInTheFile()
    {
        QFETCH(bool, sendsAuthority);
        QFETCH(QString, trusted);
        QFETCH(QString, host);
        QFETCH(int, number);
        if (!trusted.isEmpty())
            Trust(authorities_.filePath(trusted + QStringLiteral(".pem")));
        const Testbed &tb = sendsAuthority ? *withAuthority_ : *leafOnly_;
        const Outcome o = Check(QStringLiteral("pop3s://%1:%2").arg(host).arg(tb.Pop3sPort()));
        QVERIFY2(o.errorNumber == number, qPrintable(o.errorText));
        QCOMPARE(o.connected, number == 0);
        QCOMPARE(o.greeting.startsWith("+OK"), number == 0);
    }

    // The system's authorities are looked up in its hashed folder (here a private one, through
    // SSL_CERT_DIR): the server's authority there is enough with nothing in the user's file, and
    // an unrelated one there is not. Last of the tests with the bundle's below, as the engine keeps
    // its context for the process; the user's file differs in every row, so that each makes the
    // TLS engine read the system's authorities anew.
    void authorityInTheSystemFolder_data()
    {
        QTest::addColumn<QString>("system"); // the authority in the system's folder
        QTest::addColumn<int>("number");
        QTest::newRow("the server's authority") << "authority" << 0;
        QTest::newRow("another authority") << "stranger" << int(SystemWinsock::ErrCertUntrusted);
    }
    void authorityInTheSystemFolder()
    {
        QFETCH(QString, system);
        QFETCH(int, number);
        QTemporaryDir folder;
        QVERIFY(QFile::copy(authorities_.filePath(system + QStringLiteral(".pem")), folder.filePath(QStringLiteral("ca.pem"))));
        QVERIFY(Openssl(folder.path(), {QStringLiteral("rehash"), QStringLiteral(".")}));
        qputenv("SSL_CERT_DIR", QFile::encodeName(folder.path()));
        QFile file(TrustedCertificatesPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("no certificate here, only the system's count: " + system.toUtf8() + '\n');
        file.close();
        const Outcome o = Check(QStringLiteral("pop3s://127.0.0.1:%1").arg(leafOnly_->Pop3sPort()));
        qunsetenv("SSL_CERT_DIR");
        QVERIFY2(o.errorNumber == number, qPrintable(o.errorText));
        QCOMPARE(o.greeting.startsWith("+OK"), number == 0);
    }

    // Where the system's hashed folder is missing or holds no hashed name, its bundle file
    // (SSL_CERT_FILE) holds the authorities; where the folder has some, the folder alone counts.
    void authorityInTheSystemBundle_data()
    {
        QTest::addColumn<QString>("folder"); // "missing", "empty", "unhashed" (a PEM file, no hashed
                                             // name) or the authority hashed into it
        QTest::addColumn<QString>("bundle"); // the authority in the bundle file
        QTest::addColumn<int>("number");
        QTest::newRow("folder missing, the server's authority in the file") << "missing" << "authority" << 0;
        QTest::newRow("folder empty, the server's authority in the file") << "empty" << "authority" << 0;
        QTest::newRow("folder without hashed names, the server's authority in the file")
            << "unhashed" << "authority" << 0;
        QTest::newRow("folder empty, another authority in the file")
            << "empty" << "stranger" << int(SystemWinsock::ErrCertUntrusted);
        QTest::newRow("another authority in the folder, the server's in the file")
            << "stranger" << "authority" << int(SystemWinsock::ErrCertUntrusted);
    }
    void authorityInTheSystemBundle()
    {
        QFETCH(QString, folder);
        QFETCH(QString, bundle);
        QFETCH(int, number);
        QTemporaryDir place;
        const QString dir = place.filePath(QStringLiteral("certs"));
        if (folder != QLatin1String("missing")) {
            QVERIFY(QDir().mkpath(dir));
            if (folder == QLatin1String("unhashed")) {
                QVERIFY(QFile::copy(authorities_.filePath(QStringLiteral("stranger.pem")), dir + QStringLiteral("/ca.pem")));
            } else if (folder != QLatin1String("empty")) {
                QVERIFY(QFile::copy(authorities_.filePath(folder + QStringLiteral(".pem")), dir + QStringLiteral("/ca.pem")));
                QVERIFY(Openssl(dir, {QStringLiteral("rehash"), QStringLiteral(".")}));
            }
        }
        const QString file = place.filePath(QStringLiteral("bundle.pem"));
        QVERIFY(QFile::copy(authorities_.filePath(bundle + QStringLiteral(".pem")), file));
        qputenv("SSL_CERT_DIR", QFile::encodeName(dir));
        qputenv("SSL_CERT_FILE", QFile::encodeName(file));
        QFile trusted(TrustedCertificatesPath());
        QVERIFY(trusted.open(QIODevice::WriteOnly));
        trusted.write(QByteArray("no certificate here, only the system's bundle: ") + QTest::currentDataTag() + '\n');
        trusted.close();
        const Outcome o = Check(QStringLiteral("pop3s://127.0.0.1:%1").arg(leafOnly_->Pop3sPort()));
        qunsetenv("SSL_CERT_DIR");
        qunsetenv("SSL_CERT_FILE");
        QVERIFY2(o.errorNumber == number, qPrintable(o.errorText));
        QCOMPARE(o.greeting.startsWith("+OK"), number == 0);
    }
};

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(Pop3TlsAuthority)
#include "pop3_tls_authority.moc"

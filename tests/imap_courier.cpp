// The IMAP check against Courier's IMAP server, run from its unpacked package on loopback ports of
// the test's own (ImapInteropChecks): the package's own settings (/etc/courier/imapd and
// imapd-ssl) with the ports, certificate and STARTTLS set here, the authentication daemon with a
// user database of the test's own, and the user's Maildir with messages delivered into it as a
// delivery agent does (written into tmp/, moved into new/).
#include "support/ImapInteropChecks.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

namespace {

const QString kImapd = QStringLiteral("/usr/bin/imapd");

QByteArray Crypted(const QByteArray &password)
{
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("passwd"), QStringLiteral("-6"), QString::fromUtf8(password)});
    openssl.waitForFinished(10000);
    return openssl.readAllStandardOutput().trimmed();
}

} // namespace

class ImapCourier : public ImapInteropChecks {
    Q_OBJECT

    int delivered_ = 0;

    // Each written into tmp/ and moved into new/, as a delivery agent does.
    void Deliver(int count) override
    {
        const QString maildir = server_.Path() + QStringLiteral("/home/alice/Maildir/");
        for (int i = 0; i < count; ++i) {
            const QString name = QStringLiteral("1700000000.M%1P1.quenby").arg(++delivered_);
            QVERIFY(server_.Write(QStringLiteral("home/alice/Maildir/tmp/") + name,
                                  "From: a@example.org\r\nSubject: " + QByteArray::number(delivered_) +
                                      "\r\n\r\nbody\r\n"));
            QVERIFY(QFile::rename(maildir + QStringLiteral("tmp/") + name, maildir + QStringLiteral("new/") + name));
        }
    }

private slots:
    void initTestCase()
    {
        if (const QString why = UnpackedServer::Unavailable(kImapd); !why.isEmpty())
            QSKIP(qPrintable(why));
        QVERIFY(server_.IsValid());
        QVERIFY(trusted_.Ready());
        QVERIFY(server_.MakeCertificate());
        PickPorts();
        const QString d = server_.Path();

        // The mailbox, delivered into and owned by nobody, as the user database says.
        for (const char *sub : {"tmp", "new", "cur"})
            QVERIFY(QDir().mkpath(d + QStringLiteral("/home/alice/Maildir/") + QLatin1String(sub)));
        Deliver(kMessages);
        QVERIFY(!QTest::currentTestFailed());
        const QByteArray hash = Crypted("s3cret");
        QVERIFY(hash.startsWith("$6$"));
        QVERIFY(server_.Write(QStringLiteral("etc/courier/userdb"),
                              "alice\tuid=65534|gid=65534|home=" + d.toUtf8() + "/home/alice|systempw=" + hash + "\n"));
        QVERIFY(QFile::setPermissions(server_.Etc() + QStringLiteral("/courier/userdb"),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QVERIFY(server_.Write(QStringLiteral("etc/courier/authdaemonrc"),
                              "authmodulelist=\"authuserdb\"\ndaemons=1\nauthdaemonvar=/run/courier/authdaemon\n"
                              "DEBUG_LOGIN=0\nDEFAULTOPTIONS=\"\"\nLOGGEROPTS=\"\"\n"));

        // As the package's start scripts do, in the foreground: its settings, then ours (STARTTLS
        // offered, IDLE looking at the Maildir every second, the certificate of the test).
        // The package's own user (its postinst would add it) exists inside the namespace only;
        // the login process takes it on before TLS, and so reads the certificate as it.
        server_.Start(
            QStringLiteral(
                "echo 'courier:x:65534:65534:Courier mail server:/nonexistent:/usr/sbin/nologin' >> /etc/passwd\n"
                "echo 'courier:x:65534:' >> /etc/group\n"
                "mkdir -p /run/courier/authdaemon\n"
                "chown -R nobody:nogroup home\n"
                "cat key.pem cert.pem > /etc/courier/imapd.pem\n"
                "chmod 0600 /etc/courier/imapd.pem\n"
                "chown courier:courier /etc/courier/imapd.pem\n"
                "makeuserdb\n"
                "/usr/lib/courier/courier-authlib/authdaemond &\n"
                "set -a\n"
                ". /etc/courier/imapd\n"
                ". /etc/courier/imapd-ssl\n"
                "IMAP_STARTTLS=YES\n"
                "IMAP_IDLE_TIMEOUT=1\n"
                "TLS_CERTFILE=/etc/courier/imapd.pem\n"
                "TLS_CACHEFILE=\n"
                "set +a\n"
                "couriertcpd -address=127.0.0.1 $TCPDOPTS %1 /usr/lib/courier/courier/imaplogin "
                "/usr/bin/imapd Maildir &\n"
                "IMAP_TLS_REQUIRED=1 couriertcpd -address=127.0.0.1 $TCPDOPTS %3 /usr/lib/courier/courier/imaplogin "
                "/usr/bin/imapd Maildir &\n"
                "IMAP_TLS=1 exec couriertcpd -address=127.0.0.1 $TCPDOPTS %2 $COURIERTLS -server -tcpd "
                "/usr/lib/courier/courier/imaplogin /usr/bin/imapd Maildir\n")
                .arg(imapPort_)
                .arg(imapsPort_)
                .arg(tlsOnlyPort_));
        WaitForPorts();
        trusted_.Trust(server_.Certificate());
    }
};

QTEST_MAIN(ImapCourier)
#include "imap_courier.moc"

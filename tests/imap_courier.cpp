// The IMAP check against Courier's IMAP server, run from its unpacked package (UnpackedServer) on
// loopback ports of the test's own: the package's own settings (/etc/courier/imapd and
// imapd-ssl) with the ports, certificate and STARTTLS set here, the authentication daemon with a
// user database of the test's own, and the user's Maildir with messages delivered into it as a
// delivery agent does (written into tmp/, moved into new/). A good check in each form of the
// server text, and a wrong password.
#include "support/MailRig.h"
#include "support/TrustedCertificateFile.h"
#include "support/UnpackedServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

namespace {

constexpr int kWaitMs = 20000; // covers the server's pause after a failed login
const QString kImapd = QStringLiteral("/usr/bin/imapd");
constexpr int kMessages = 3;

QByteArray Crypted(const QByteArray &password)
{
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("passwd"), QStringLiteral("-6"), QString::fromUtf8(password)});
    openssl.waitForFinished(10000);
    return openssl.readAllStandardOutput().trimmed();
}

} // namespace

class ImapCourier : public QObject {
    Q_OBJECT

    UnpackedServer server_;
    TrustedCertificateFile trusted_;
    quint16 imapPort_ = 0;
    quint16 imapsPort_ = 0;

    QString Server(const QString &scheme) const
    {
        return QStringLiteral("%1://127.0.0.1:%2")
            .arg(scheme)
            .arg(scheme == QLatin1String("imaps") ? imapsPort_ : imapPort_);
    }

private slots:
    void initTestCase()
    {
        if (const QString why = UnpackedServer::Unavailable(kImapd); !why.isEmpty())
            QSKIP(qPrintable(why));
        QVERIFY(server_.IsValid());
        QVERIFY(trusted_.Ready());
        QVERIFY(server_.MakeCertificate());
        imapPort_ = UnpackedServer::FreePort();
        imapsPort_ = UnpackedServer::FreePort();
        QVERIFY(imapPort_ != 0 && imapsPort_ != 0 && imapPort_ != imapsPort_);
        const QString d = server_.Path();

        // The mailbox, delivered into and owned by nobody, as the user database says.
        for (const char *sub : {"tmp", "new", "cur"})
            QVERIFY(QDir().mkpath(d + QStringLiteral("/home/alice/Maildir/") + QLatin1String(sub)));
        for (int i = 1; i <= kMessages; ++i) {
            const QString name = QStringLiteral("1700000000.M%1P1.quenby").arg(i);
            QVERIFY(server_.Write(QStringLiteral("home/alice/Maildir/tmp/") + name,
                                  "From: a@example.org\r\nSubject: " + QByteArray::number(i) + "\r\n\r\nbody\r\n"));
            QVERIFY(QFile::rename(d + QStringLiteral("/home/alice/Maildir/tmp/") + name,
                                  d + QStringLiteral("/home/alice/Maildir/new/") + name));
        }
        const QByteArray hash = Crypted("s3cret");
        QVERIFY(hash.startsWith("$6$"));
        QVERIFY(server_.Write(QStringLiteral("etc/courier/userdb"),
                              "alice\tuid=65534|gid=65534|home=" + d.toUtf8() + "/home/alice|systempw=" + hash + "\n"));
        QVERIFY(QFile::setPermissions(server_.Etc() + QStringLiteral("/courier/userdb"),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QVERIFY(server_.Write(QStringLiteral("etc/courier/authdaemonrc"),
                              "authmodulelist=\"authuserdb\"\ndaemons=1\nauthdaemonvar=/run/courier/authdaemon\n"
                              "DEBUG_LOGIN=0\nDEFAULTOPTIONS=\"\"\nLOGGEROPTS=\"\"\n"));

        // As the package's start scripts do, in the foreground: its settings, then ours.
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
                "TLS_CERTFILE=/etc/courier/imapd.pem\n"
                "TLS_CACHEFILE=\n"
                "set +a\n"
                "couriertcpd -address=127.0.0.1 $TCPDOPTS %1 /usr/lib/courier/courier/imaplogin "
                "/usr/bin/imapd Maildir &\n"
                "IMAP_TLS=1 exec couriertcpd -address=127.0.0.1 $TCPDOPTS %2 $COURIERTLS -server -tcpd "
                "/usr/lib/courier/courier/imaplogin /usr/bin/imapd Maildir\n")
                .arg(imapPort_)
                .arg(imapsPort_));
        server_.WaitForGreeting(imapPort_);
        trusted_.Trust(server_.Certificate());
    }
    void cleanupTestCase() { server_.Stop(); }

    // Over TLS the server's own certificate is trusted through the user's file, so a row that
    // reached the login over TLS has had its certificate checked.
    void goodCheck_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::newRow("imap://") << "imap";
        QTest::newRow("imaps://") << "imaps";
        QTest::newRow("imap+starttls://") << "imap+starttls";
    }
    void goodCheck()
    {
        QFETCH(QString, scheme);
        MailRig rig(Server(scheme), QStringLiteral("alice"), QStringLiteral("s3cret"));
        rig.check.SetPushAllowed(false);
        rig.StartCheck();
        QTRY_VERIFY_WITH_TIMEOUT(rig.check.Idle(), kWaitMs);
        QVERIFY2(rig.boxes.boxes.isEmpty(), qPrintable(rig.log.join(u'|')));
        QCOMPARE(rig.status, QStringLiteral(" 3 New Message(s),  3 Total."));
        QCOMPARE(rig.results, (QList<MailRig::Counted>{{kMessages, 0}}));
        for (const QString &entry : rig.log)
            QVERIFY2(!entry.contains(QLatin1String("s3cret")), qPrintable(entry));
    }

    void wrongPassword()
    {
        MailRig rig(Server(QStringLiteral("imap")), QStringLiteral("alice"), QStringLiteral("guessed-9"));
        rig.check.SetLastCount(kMessages);
        rig.StartCheck();
        QTRY_VERIFY_WITH_TIMEOUT(rig.check.Idle(), kWaitMs);
        QCOMPARE(rig.boxes.Texts(), QStringList{QStringLiteral("Bad Password for alice")});
        QCOMPARE(rig.status, QStringLiteral("Bad Password for alice"));
        QCOMPARE(rig.check.LastCount(), kMessages);
        QVERIFY(rig.results.isEmpty());
        for (const QString &entry : rig.log)
            QVERIFY2(!entry.contains(QLatin1String("guessed-9")), qPrintable(entry));
    }
};

QTEST_MAIN(ImapCourier)
#include "imap_courier.moc"

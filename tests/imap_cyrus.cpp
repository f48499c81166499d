// The IMAP check against Cyrus's IMAP server, run from its unpacked package (UnpackedServer) on
// loopback ports of the test's own: its master process serving imap (STARTTLS offered) and imaps,
// a configuration, a password database and a mail spool of the test's own. The user's mailbox is
// made by the server's admin and filled by the user over IMAP before the checks. A good check in
// each form of the server text, and a wrong password.
#include "support/MailRig.h"
#include "support/TrustedCertificateFile.h"
#include "support/UnpackedServer.h"

#include <QTcpSocket>
#include <QTest>

namespace {

constexpr int kWaitMs = 20000; // covers the server's pause after a failed login
const QString kMaster = QStringLiteral("/usr/lib/cyrus/bin/master");
constexpr int kMessages = 3;

// Sends each command in turn, each on a tag of its own, and reads up to its tagged reply; true
// when every one was answered OK. The transcript goes into the test's output where one was not.
bool Converse(quint16 port, const QList<QByteArray> &commands)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    if (!s.waitForConnected(5000))
        return false;
    QByteArray transcript;
    auto readLine = [&]() -> QByteArray {
        while (!s.canReadLine())
            if (!s.waitForReadyRead(10000))
                return {};
        const QByteArray line = s.readLine();
        transcript += line;
        return line;
    };
    if (!readLine().startsWith("* OK"))
        return false;
    for (int i = 0; i < commands.size(); ++i) {
        const QByteArray tag = 'c' + QByteArray::number(i);
        s.write(tag + ' ' + commands[i] + "\r\n");
        QByteArray line;
        do
            line = readLine();
        while (!line.isEmpty() && !line.startsWith(tag + ' '));
        if (!line.startsWith(tag + " OK")) {
            qWarning("%s", transcript.constData());
            return false;
        }
    }
    return true;
}

} // namespace

class ImapCyrus : public QObject {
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
        if (const QString why = UnpackedServer::Unavailable(kMaster); !why.isEmpty())
            QSKIP(qPrintable(why));
        QVERIFY(server_.IsValid());
        QVERIFY(trusted_.Ready());
        QVERIFY(server_.MakeCertificate());
        imapPort_ = UnpackedServer::FreePort();
        imapsPort_ = UnpackedServer::FreePort();
        QVERIFY(imapPort_ != 0 && imapsPort_ != 0 && imapPort_ != imapsPort_);
        const QString d = server_.Path();
        // The server's processes run as nobody; the admin account only makes the user's mailbox.
        QVERIFY(server_.Write(QStringLiteral("etc/imapd.conf"), QStringLiteral("configdirectory: %1/lib\n"
                                                                               "partition-default: %1/spool\n"
                                                                               "cyrus_user: nobody\n"
                                                                               "cyrus_group: nogroup\n"
                                                                               "servername: localhost\n"
                                                                               "admins: admin\n"
                                                                               "unixhierarchysep: no\n"
                                                                               "allowplaintext: yes\n"
                                                                               "sasl_pwcheck_method: auxprop\n"
                                                                               "sasl_auxprop_plugin: sasldb\n"
                                                                               "sasl_sasldb_path: %1/lib/sasldb2\n"
                                                                               "sasl_mech_list: PLAIN LOGIN\n"
                                                                               "tls_server_cert: %1/cert.pem\n"
                                                                               "tls_server_key: %1/key.pem\n"
                                                                               "syslog_prefix: quenby-cyrus\n")
                                                                    .arg(d)
                                                                    .toUtf8()));
        QVERIFY(server_.Write(QStringLiteral("etc/cyrus.conf"),
                              QStringLiteral("SERVICES {\n"
                                             "  imap cmd=\"imapd\" listen=\"127.0.0.1:%1\" prefork=0\n"
                                             "  imaps cmd=\"imapd -s\" listen=\"127.0.0.1:%2\" prefork=0\n"
                                             "}\n")
                                  .arg(imapPort_)
                                  .arg(imapsPort_)
                                  .toUtf8()));
        server_.Start(QStringLiteral("mkdir -p lib spool\n"
                                     "echo admin-pw | saslpasswd2 -p -c -u localhost -f lib/sasldb2 admin\n"
                                     "echo s3cret | saslpasswd2 -p -c -u localhost -f lib/sasldb2 alice\n"
                                     "chown -R nobody:nogroup lib spool cert.pem key.pem\n"
                                     "exec /usr/lib/cyrus/bin/master -D\n"));
        server_.WaitForGreeting(imapPort_);
        QVERIFY(Converse(imapPort_, {"LOGIN admin admin-pw", "CREATE user.alice", "LOGOUT"}));
        QList<QByteArray> delivery{"LOGIN alice s3cret"};
        for (int i = 1; i <= kMessages; ++i) {
            const QByteArray message = "From: a@example.org\r\nSubject: " + QByteArray::number(i) + "\r\n\r\nbody\r\n";
            delivery << "APPEND INBOX {" + QByteArray::number(message.size()) + "+}\r\n" + message;
        }
        delivery << "LOGOUT";
        QVERIFY(Converse(imapPort_, delivery));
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

QTEST_MAIN(ImapCyrus)
#include "imap_cyrus.moc"

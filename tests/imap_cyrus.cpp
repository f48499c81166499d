// The IMAP check against Cyrus's IMAP server, run from its unpacked package on loopback ports of
// the test's own (ImapInteropChecks): its master process serving plain IMAP, IMAP over TLS, and a
// plain service that takes no password before STARTTLS, with a configuration, a password database
// and a mail spool of the test's own. The user's mailbox is made by the server's admin and filled
// by the user over IMAP before the checks.
#include "support/ImapInteropChecks.h"

#include <QTcpSocket>
#include <QTest>

namespace {

const QString kMaster = QStringLiteral("/usr/lib/cyrus/bin/master");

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

class ImapCyrus : public ImapInteropChecks {
    Q_OBJECT

    // The user appends them, one literal each.
    void Deliver(int count) override
    {
        QList<QByteArray> delivery{"LOGIN alice s3cret"};
        for (int i = 1; i <= count; ++i) {
            const QByteArray message = "From: a@example.org\r\nSubject: " + QByteArray::number(i) + "\r\n\r\nbody\r\n";
            delivery << "APPEND INBOX {" + QByteArray::number(message.size()) + "+}\r\n" + message;
        }
        delivery << "LOGOUT";
        QVERIFY(Converse(imapPort_, delivery));
    }

private slots:
    void initTestCase()
    {
        if (const QString why = UnpackedServer::Unavailable(kMaster); !why.isEmpty())
            QSKIP(qPrintable(why));
        QVERIFY(server_.IsValid());
        QVERIFY(trusted_.Ready());
        QVERIFY(server_.MakeCertificate());
        PickPorts();
        const QString d = server_.Path();
        // The server's processes run as nobody; the admin account only makes the user's mailbox.
        // An option named after a service holds for that service alone; without the IDLE daemon,
        // IDLE looks at the mailbox every imapidlepoll seconds.
        const QString config = QStringLiteral("configdirectory: %1/lib\n"
                                              "partition-default: %1/spool\n"
                                              "cyrus_user: nobody\n"
                                              "cyrus_group: nogroup\n"
                                              "servername: localhost\n"
                                              "admins: admin\n"
                                              "unixhierarchysep: no\n"
                                              "allowplaintext: yes\n"
                                              "imaptls_allowplaintext: no\n"
                                              "sasl_pwcheck_method: auxprop\n"
                                              "sasl_auxprop_plugin: sasldb\n"
                                              "sasl_sasldb_path: %1/lib/sasldb2\n"
                                              "sasl_mech_list: PLAIN LOGIN\n"
                                              "tls_server_cert: %1/cert.pem\n"
                                              "tls_server_key: %1/key.pem\n"
                                              "imapidlepoll: 1\n"
                                              "syslog_prefix: quenby-cyrus\n")
                                   .arg(server_.Path());
        QVERIFY(server_.Write(QStringLiteral("etc/imapd.conf"), config.toUtf8()));
        QVERIFY(server_.Write(QStringLiteral("etc/cyrus.conf"),
                              QStringLiteral("SERVICES {\n"
                                             "  imap cmd=\"imapd\" listen=\"127.0.0.1:%1\" prefork=0\n"
                                             "  imaps cmd=\"imapd -s\" listen=\"127.0.0.1:%2\" prefork=0\n"
                                             "  imaptls cmd=\"imapd\" listen=\"127.0.0.1:%3\" prefork=0\n"
                                             "}\n")
                                  .arg(imapPort_)
                                  .arg(imapsPort_)
                                  .arg(tlsOnlyPort_)
                                  .toUtf8()));
        server_.Start(QStringLiteral("mkdir -p lib spool\n"
                                     "echo admin-pw | saslpasswd2 -p -c -u localhost -f lib/sasldb2 admin\n"
                                     "echo s3cret | saslpasswd2 -p -c -u localhost -f lib/sasldb2 alice\n"
                                     "chown -R nobody:nogroup lib spool cert.pem key.pem\n"
                                     "exec /usr/lib/cyrus/bin/master -D\n"));
        WaitForPorts();
        QVERIFY(Converse(imapPort_, {"LOGIN admin admin-pw", "CREATE user.alice", "LOGOUT"}));
        Deliver(kMessages);
        QVERIFY(!QTest::currentTestFailed());
        trusted_.Trust(server_.Certificate());
    }
};

QTEST_MAIN(ImapCyrus)
#include "imap_cyrus.moc"

// The IMAP check against another IMAP server of Debian's than the testbed's Dovecot: GNU
// Mailutils' imap4d, on loopback with a mailbox and a password file of the test's own (a virtual
// domain, so that no account of the system is touched). A good check and a wrong password.
#include "support/MailRig.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {

constexpr int kWaitMs = 20000;
const QString kImap4d = QStringLiteral("/usr/sbin/imap4d");

bool Write(const QString &path, const QByteArray &text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

QByteArray Crypted(const QByteArray &password)
{
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), {QStringLiteral("passwd"), QStringLiteral("-6"), QString::fromUtf8(password)});
    openssl.waitForFinished(10000);
    return openssl.readAllStandardOutput().trimmed();
}

} // namespace

class ImapInterop : public QObject {
    Q_OBJECT

    QTemporaryDir dir_{QStringLiteral("/tmp/quenby-imap4d-XXXXXX")};
    QProcess server_;
    quint16 port_ = 0;

    QString Server() const { return QStringLiteral("imap://127.0.0.1:%1").arg(port_); }

private slots:
    void initTestCase()
    {
        if (!QFile::exists(kImap4d))
            QSKIP("GNU Mailutils' imap4d is not installed (apt-get install mailutils-imap4d)");
        if (::geteuid() != 0)
            QSKIP("imap4d's virtual domains need root to take on the mailbox owner");
        QVERIFY(dir_.isValid());
        const QString d = dir_.path();
        QFile::setPermissions(d, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                     QFileDevice::ExeGroup | QFileDevice::ExeOther | QFileDevice::ReadOther);
        // A virtual user's INBOX is the mailbox file in its home folder.
        QVERIFY(QDir().mkpath(d + QStringLiteral("/home/alice")));
        QByteArray mbox;
        for (int i = 1; i <= 3; ++i)
            mbox += "From a@example.org Mon Jan  1 00:00:00 2024\nSubject: " + QByteArray::number(i) + "\n\nbody\n\n";
        QVERIFY(Write(d + QStringLiteral("/home/alice/INBOX"), mbox));
        // The mailbox belongs to nobody, as the password file says.
        QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("nobody"), d + QStringLiteral("/home")});
        QVERIFY(QDir().mkpath(d + QStringLiteral("/domains")));
        const QByteArray hash = Crypted("s3cret");
        QVERIFY(hash.startsWith("$6$"));
        QVERIFY(Write(d + QStringLiteral("/domains/example.org"),
                      "alice:" + hash + ":65534:65534::" + d.toUtf8() + "/home/alice:/bin/false\n"));
        {
            QTcpServer probe; // a port free a moment ago
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            port_ = probe.serverPort();
        }
        QVERIFY(Write(d + QStringLiteral("/imap4d.conf"),
                      QStringLiteral("auth { authentication generic; authorization virtdomain; };\n"
                                     "virtdomain { passwd-dir %1/domains; };\n"
                                     "mode daemon;\nforeground yes;\n"
                                     "server 127.0.0.1:%2 { };\n")
                          .arg(d)
                          .arg(port_)
                          .toUtf8()));
        server_.setProcessChannelMode(QProcess::MergedChannels);
        server_.start(kImap4d, {QStringLiteral("--config-file=") + d + QStringLiteral("/imap4d.conf"),
                                QStringLiteral("--no-site-config")});
        QVERIFY(server_.waitForStarted());
        QVERIFY(QTest::qWaitFor(
            [&] {
                QTcpSocket probe;
                probe.connectToHost(QHostAddress::LocalHost, port_);
                return probe.waitForConnected(200) && probe.waitForReadyRead(1000) && probe.readAll().startsWith("* OK");
            },
            10000));
    }
    void cleanupTestCase()
    {
        server_.terminate();
        server_.waitForFinished(5000);
    }

    // Its greeting names no capabilities: the check asks for them, logs in, counts, logs out.
    void goodCheck()
    {
        MailRig rig(Server(), QStringLiteral("alice@example.org"), QStringLiteral("s3cret"));
        rig.check.SetPushAllowed(false);
        rig.StartCheck();
        QTRY_VERIFY_WITH_TIMEOUT(rig.check.Idle(), kWaitMs);
        QVERIFY2(rig.boxes.boxes.isEmpty(), qPrintable(rig.log.join(u'|')));
        QCOMPARE(rig.status, QStringLiteral(" 3 New Message(s),  3 Total."));
        QVERIFY(rig.log.contains(QStringLiteral("status CAPABILITY\r\n")));
    }

    void wrongPassword()
    {
        MailRig rig(Server(), QStringLiteral("alice@example.org"), QStringLiteral("wrong"));
        rig.StartCheck();
        QTRY_VERIFY_WITH_TIMEOUT(rig.check.Idle(), kWaitMs);
        QCOMPARE(rig.boxes.Texts(), QStringList{QStringLiteral("Bad Password for alice@example.org")});
        QVERIFY(rig.results.isEmpty());
    }
};

QTEST_MAIN(ImapInterop)
#include "imap_interop.moc"

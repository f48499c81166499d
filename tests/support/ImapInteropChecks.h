// What each interop test checks against its IMAP server (run unpacked, UnpackedServer): a good
// check in each form of the server text, no password sent in plain where the server announces
// LOGINDISABLED, a wrong password, and push telling a message delivered. A test of one server
// derives from this, and in its initTestCase picks the ports (PickPorts), starts the server with
// the user alice, password s3cret and kMessages messages in her INBOX (Deliver), and trusts the
// server's certificate.
//
// The three ports: plain IMAP that takes a password in plain (imapPort), IMAP over TLS
// (imapsPort), and plain IMAP that takes no password before STARTTLS (tlsOnlyPort). The
// imap+starttls:// check goes to the last, so that a check that skipped STARTTLS could not log in.
#pragma once

#include "support/MailRig.h"
#include "support/TrustedCertificateFile.h"
#include "support/UnpackedServer.h"

#include <QObject>
#include <QTest>

class ImapInteropChecks : public QObject {
    Q_OBJECT

protected:
    static constexpr int kMessages = 3;
    static constexpr int kWaitMs = 20000; // covers a server's pause after a failed login

    UnpackedServer server_;
    TrustedCertificateFile trusted_;
    quint16 imapPort_ = 0;
    quint16 imapsPort_ = 0;
    quint16 tlsOnlyPort_ = 0;

    void PickPorts()
    {
        const QList<quint16> ports = UnpackedServer::FreePorts(3);
        QCOMPARE(ports.size(), 3);
        imapPort_ = ports[0];
        imapsPort_ = ports[1];
        tlsOnlyPort_ = ports[2];
    }

    // Each plain port greets, the TLS port takes connections.
    void WaitForPorts()
    {
        server_.WaitForGreeting(imapPort_);
        server_.WaitForGreeting(tlsOnlyPort_);
        server_.WaitForGreeting(imapsPort_, {});
    }

    static QString Server(const char *scheme, quint16 port)
    {
        return QStringLiteral("%1://127.0.0.1:%2").arg(QLatin1String(scheme)).arg(port);
    }

    // Count more messages into alice's INBOX, as mail arriving does.
    virtual void Deliver(int count) = 0;

private slots:
    void cleanupTestCase() { server_.Stop(); }

    // Over TLS the server's own certificate is trusted through the user's file: a row that got to
    // the count over TLS has had its certificate checked.
    void goodCheck_data()
    {
        QTest::addColumn<QString>("server");
        QTest::newRow("imap://") << Server("imap", imapPort_);
        QTest::newRow("imaps://") << Server("imaps", imapsPort_);
        QTest::newRow("imap+starttls://") << Server("imap+starttls", tlsOnlyPort_);
    }
    void goodCheck()
    {
        QFETCH(QString, server);
        MailRig rig(server, QStringLiteral("alice"), QStringLiteral("s3cret"));
        rig.check.SetPushAllowed(false);
        rig.StartCheck();
        QTRY_VERIFY_WITH_TIMEOUT(rig.check.Idle(), kWaitMs);
        QVERIFY2(rig.boxes.boxes.isEmpty(), qPrintable(rig.log.join(u'|')));
        QCOMPARE(rig.status, QStringLiteral(" 3 New Message(s),  3 Total."));
        QCOMPARE(rig.results, (QList<MailRig::Counted>{{kMessages, 0}}));
        for (const QString &entry : rig.log)
            QVERIFY2(!entry.contains(QLatin1String("s3cret")), qPrintable(entry));
    }

    // The server announces LOGINDISABLED: one box that says what to write instead, and neither the
    // login nor the password goes out.
    void loginDisabledInPlain()
    {
        MailRig rig(Server("imap", tlsOnlyPort_), QStringLiteral("alice"), QStringLiteral("s3cret"));
        rig.StartCheck();
        QTRY_VERIFY_WITH_TIMEOUT(rig.check.Idle(), kWaitMs);
        QCOMPARE(rig.boxes.boxes.size(), 1);
        QVERIFY2(rig.boxes.Texts().first().contains(QLatin1String("imap+starttls://")),
                 qPrintable(rig.boxes.Texts().first()));
        QVERIFY(rig.results.isEmpty());
        for (const QString &entry : rig.log) {
            QVERIFY2(!entry.startsWith(QLatin1String("status LOGIN")), qPrintable(entry));
            QVERIFY2(!entry.startsWith(QLatin1String("status AUTHENTICATE")), qPrintable(entry));
            QVERIFY2(!entry.contains(QLatin1String("s3cret")), qPrintable(entry));
        }
    }

    void wrongPassword()
    {
        MailRig rig(Server("imap", imapPort_), QStringLiteral("alice"), QStringLiteral("guessed-9"));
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

    // After a good check the push connection waits in IDLE; a message delivered is told as a
    // check result while it waits (the server's own way of telling it during IDLE). Last: it
    // changes the count.
    void pushTellsDeliveredMail()
    {
        MailRig rig(Server("imap", imapPort_), QStringLiteral("alice"), QStringLiteral("s3cret"));
        rig.check.Push().SetFirstWait(200);
        rig.StartCheck();
        QTRY_VERIFY_WITH_TIMEOUT(rig.results.size() == 1, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(rig.check.Push().Up(), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(rig.reply, QStringLiteral("Waiting for new mail"), kWaitMs);
        Deliver(1);
        QTRY_COMPARE_WITH_TIMEOUT(rig.results.size(), 2, kWaitMs);
        QCOMPARE(rig.results.last(), (MailRig::Counted{kMessages + 1, kMessages}));
        QCOMPARE(rig.status, QStringLiteral(" 1 New Message(s),  4 Total."));
        QVERIFY2(rig.boxes.boxes.isEmpty(), qPrintable(rig.log.join(u'|')));
    }
};

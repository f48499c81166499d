// Nothing said in plain after the server's agreement to STLS reaches the dialogue, wherever the
// framer's bound cuts the arrival: the agreement's line end falls right at the 64 KiB cut and
// more follows in the same arrival, a piece of a line or a whole one. Arrivals are handed over
// exactly as cut here, which a real socket cannot be made to do on cue.
#include "common/ReplyFramer.h"
#include "support/FakeWinsock.h"
#include "support/SessionRig.h"

#include <QTest>

namespace {

const QString kMoreInPlain = QStringLiteral(
    "The server sent more than its agreement to STLS before the connection was secured, so Quenby ended "
    "the connection without logging in.");

// "+OK " and padding up to a line end that is the bound's last byte.
QByteArray AgreementFillingTheBound()
{
    QByteArray line = "+OK ";
    line += QByteArray(ReplyFramer::kLimit - line.size() - 2, 'x');
    return line + "\r\n";
}

} // namespace

class TestStartTlsPlainGuard : public QObject {
    Q_OBJECT

private slots:
    void moreAfterTheAgreementAtTheCut_data()
    {
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("a piece of a line") << QByteArray("+OK inj");
        QTest::newRow("a whole line") << QByteArray("+OK injected\r\n");
        QTest::newRow("several lines") << QByteArray("+OK a\r\n+OK b\r\n");
    }
    void moreAfterTheAgreementAtTheCut()
    {
        QFETCH(QByteArray, after);
        FakeWinsock socket;
        SessionRig rig(socket);
        rig.Fill(QStringLiteral("pop3+starttls://mail.example.org"), QStringLiteral("alice"), QStringLiteral("secret"));
        rig.StartCheck();
        socket.RaiseConnect();
        socket.Arrive("+OK ready\r\n");
        QCOMPARE(socket.sent.join(), QByteArray("STLS\r\n"));
        const QByteArray agreement = AgreementFillingTheBound();
        QCOMPARE(agreement.size(), ReplyFramer::kLimit);
        socket.Arrive(agreement + after);
        QCOMPARE(rig.boxes.Texts(), QStringList{kMoreInPlain});
        QCOMPARE(socket.startTlsCalls, 0);
        QCOMPARE(socket.sent.join(), QByteArray("STLS\r\n"));
        QCOMPARE(rig.State(), QStringLiteral("disconnect"));
    }

    // The agreement alone, filling the bound to its last byte, is an agreement.
    void agreementFillingTheBoundAlone()
    {
        FakeWinsock socket;
        SessionRig rig(socket);
        rig.Fill(QStringLiteral("pop3+starttls://mail.example.org"), QStringLiteral("alice"), QStringLiteral("secret"));
        rig.StartCheck();
        socket.RaiseConnect();
        socket.Arrive("+OK ready\r\n");
        socket.Arrive(AgreementFillingTheBound());
        QVERIFY(rig.boxes.boxes.isEmpty());
        QCOMPARE(socket.startTlsCalls, 1);
    }
};

QTEST_GUILESS_MAIN(TestStartTlsPlainGuard)
#include "test_starttls_plain_guard.moc"

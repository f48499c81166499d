// Servers that reset the connection at each moment of the TLS handshake, for POP3 and IMAP over
// TLS and through STLS and STARTTLS, against the real socket component and the check behind it.
// A reset is the server's close, never a failure of TLS: whenever it comes, the check ends as for
// a close before the count (the status line names the host) and no box opens, every time.
//
// The server runs on a thread of its own, so that the reset races the client as a real server's
// does. Its first flight is that of a real TLS server (OpenSSL's, with a certificate made here),
// cut short: a certificate is never reached, so none needs to be trusted.
#include "common/ConfigPaths.h"
#include "support/MailRig.h"

#include <QDeadlineTimer>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <atomic>
#include <memory>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// Where in the connection the server resets it.
enum class Moment {
    Accepted,         // as soon as the connection is accepted ("pop3s://", "imaps://")
    Agreed,           // right after the server's agreement to STLS or STARTTLS
    ClientHelloRead,  // once the client's first flight (its ClientHello) is read
    InServerHello,    // after a piece of the server's first flight, within its ServerHello
    AfterFirstFlight, // after the whole first flight, whose certificate is not trusted
};

// The server's TLS: a context with a certificate of its own, made once.
struct ServerTls {
    SSL_CTX *context = nullptr;

    ServerTls()
    {
        EVP_PKEY *key = EVP_EC_gen("P-256");
        X509 *certificate = X509_new();
        if (!key || !certificate)
            return;
        X509_set_version(certificate, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
        X509_gmtime_adj(X509_getm_notBefore(certificate), 0);
        X509_gmtime_adj(X509_getm_notAfter(certificate), 86400);
        X509_set_pubkey(certificate, key);
        X509_NAME *name = X509_get_subject_name(certificate);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("localhost"), -1,
                                   -1, 0);
        X509_set_issuer_name(certificate, name);
        context = SSL_CTX_new(TLS_server_method());
        if (!context || X509_sign(certificate, key, EVP_sha256()) == 0 ||
            SSL_CTX_use_certificate(context, certificate) != 1 || SSL_CTX_use_PrivateKey(context, key) != 1) {
            SSL_CTX_free(context);
            context = nullptr;
        }
        X509_free(certificate);
        EVP_PKEY_free(key);
    }
    ~ServerTls() { SSL_CTX_free(context); }

    // The server's first flight in answer to the client's ClientHello.
    QByteArray FirstFlight(const QByteArray &clientHello) const
    {
        SSL *ssl = SSL_new(context);
        BIO *in = BIO_new(BIO_s_mem());
        BIO *out = BIO_new(BIO_s_mem());
        SSL_set_bio(ssl, in, out);
        SSL_set_accept_state(ssl);
        BIO_write(in, clientHello.constData(), int(clientHello.size()));
        SSL_do_handshake(ssl); // wants the client's next flight, which never comes
        QByteArray flight(qsizetype(BIO_ctrl_pending(out)), '\0');
        flight.resize(qMax(0, BIO_read(out, flight.data(), int(flight.size()))));
        SSL_free(ssl);
        return flight;
    }
};

bool ReadExactly(int fd, char *into, size_t size)
{
    for (size_t got = 0; got < size;) {
        const ssize_t n = ::recv(fd, into + got, size - got, 0);
        if (n <= 0)
            return false;
        got += size_t(n);
    }
    return true;
}

QByteArray ReadLine(int fd)
{
    QByteArray line;
    char c = 0;
    while (line.size() < 1000 && ReadExactly(fd, &c, 1)) {
        line += c;
        if (c == '\n')
            break;
    }
    return line;
}

// One TLS record: its header, then as many bytes as the header says.
QByteArray ReadRecord(int fd)
{
    QByteArray record(5, '\0');
    if (!ReadExactly(fd, record.data(), 5))
        return {};
    const size_t length = (size_t(quint8(record[3])) << 8) | quint8(record[4]);
    record.resize(qsizetype(5 + length));
    return ReadExactly(fd, record.data() + 5, length) ? record : QByteArray();
}

void Send(int fd, const QByteArray &bytes)
{
    ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL);
}

// A server on 127.0.0.1 that resets each of a number of connections at one moment. Where the cut
// falls within the ServerHello turns from one connection to the next: after its first byte,
// after its record's header, halfway through it, and after the whole of it (the rest of the
// flight held back).
class ResettingServer {
public:
    ResettingServer(const ServerTls &tls, bool imap, bool startTls, Moment moment, int connections)
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            ::listen(listener_, 8) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this, &tls, imap, startTls, moment, connections] {
            for (int i = 0; i < connections; ++i) {
                const int peer = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (peer < 0)
                    return;                 // the test has ended early
                const timeval limit{10, 0}; // a client that stops talking fails the row, not the run
                ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
                Play(tls, peer, imap, startTls, moment, i);
                const linger now{1, 0}; // a close with nothing lingering sends RST
                ::setsockopt(peer, SOL_SOCKET, SO_LINGER, &now, sizeof now);
                ::close(peer);
                ++reset_;
            }
        });
    }
    ~ResettingServer()
    {
        if (thread_.joinable()) {
            ::shutdown(listener_, SHUT_RDWR); // wakes an accept that waits still
            thread_.join();
        }
        ::close(listener_);
    }
    quint16 Port() const { return port_; }
    int Reset() const { return reset_; }
    QString Problem() const { return problem_; }

private:
    void Play(const ServerTls &tls, int peer, bool imap, bool startTls, Moment moment, int connection)
    {
        if (startTls) {
            Send(peer, imap ? "* OK [CAPABILITY IMAP4rev1 STARTTLS] ready\r\n" : "+OK ready\r\n");
            const QByteArray request = ReadLine(peer);
            if (request != (imap ? "a1 STARTTLS\r\n" : "STLS\r\n")) {
                problem_ = QStringLiteral("asked for TLS with ") + QString::fromLatin1(request.toPercentEncoding());
                return;
            }
            Send(peer, imap ? "a1 OK begin TLS\r\n" : "+OK Begin TLS negotiation now.\r\n");
        }
        if (moment == Moment::Accepted || moment == Moment::Agreed)
            return;
        const QByteArray clientHello = ReadRecord(peer);
        if (clientHello.isEmpty() || clientHello[0] != 0x16) {
            problem_ = QStringLiteral("no ClientHello");
            return;
        }
        if (moment == Moment::ClientHelloRead)
            return;
        const QByteArray flight = tls.FirstFlight(clientHello);
        if (flight.size() < 5 || flight[0] != 0x16) {
            problem_ = QStringLiteral("no ServerHello");
            return;
        }
        if (moment == Moment::AfterFirstFlight) {
            Send(peer, flight);
            return;
        }
        const qsizetype serverHello = 5 + ((qsizetype(quint8(flight[3])) << 8) | quint8(flight[4]));
        const qsizetype cuts[] = {1, 5, serverHello / 2, serverHello};
        Send(peer, flight.first(qMin(flight.size(), cuts[connection % 4])));
    }

    int listener_ = -1;
    quint16 port_ = 0;
    std::thread thread_;
    std::atomic<int> reset_{0};
    QString problem_; // written by the server's thread before the test reads it after a join
};

// Runs the event loop until the check has ended, each event taken as it comes (a polling wait
// would add its step to every one of the checks). A check's countdown wakes the loop every second.
bool RunUntilIdle(const MailCheck &check)
{
    const QDeadlineTimer deadline(20000);
    while (!check.Idle()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

} // namespace

class TestHandshakeResets : public QObject {
    Q_OBJECT

    QTemporaryDir config_; // no trusted certificates of the user's are read
    std::unique_ptr<ServerTls> tls_;

private slots:
    void initTestCase()
    {
        QVERIFY(config_.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_.path()));
        tls_ = std::make_unique<ServerTls>();
        QVERIFY(tls_->context);
    }

    void resetAtEachMoment_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<int>("moment");
        QTest::addColumn<bool>("refused"); // TLS itself refused the server: its box, every time
        const struct {
            const char *name;
            Moment moment;
            bool refused;
        } moments[] = {
            {"right after accept", Moment::Accepted, false},
            {"after the agreement", Moment::Agreed, false},
            {"after the ClientHello", Moment::ClientHelloRead, false},
            {"within the ServerHello", Moment::InServerHello, false},
            {"after an untrusted certificate", Moment::AfterFirstFlight, true},
        };
        for (const char *scheme : {"pop3s", "pop3+starttls", "imaps", "imap+starttls"}) {
            const bool startTls = QByteArray(scheme).endsWith("starttls");
            for (const auto &m : moments) {
                // A reset right after accept is before STLS or STARTTLS: the plain connection's.
                if ((m.moment == Moment::Accepted && startTls) || (m.moment == Moment::Agreed && !startTls))
                    continue;
                QTest::addRow("%s, %s", scheme, m.name) << QString::fromLatin1(scheme) << int(m.moment) << m.refused;
            }
        }
    }
    void resetAtEachMoment()
    {
        QFETCH(QString, scheme);
        QFETCH(int, moment);
        constexpr int checks = 200;
        QFETCH(bool, refused);
        const bool imap = scheme.startsWith(QLatin1String("imap"));
        ResettingServer server(*tls_, imap, scheme.endsWith(QLatin1String("starttls")), Moment(moment), checks);
        QVERIFY(server.Port() != 0);
        const QString host = scheme + QStringLiteral("://127.0.0.1:") + QString::number(server.Port());
        const QString ended = QStringLiteral("Connection to \"%1\" ended before the count was read.").arg(host);

        MailRig rig(host, QStringLiteral("bob"), QStringLiteral("secret"));
        rig.keepLog = false;
        QMap<QString, int> outcomes; // each distinct outcome, with how many checks had it
        for (int i = 0; i < checks; ++i) {
            rig.status.clear();
            rig.boxes.boxes.clear();
            rig.StartCheck();
            QVERIFY(RunUntilIdle(rig.check));
            ++outcomes[rig.boxes.Texts().join(u'|') + QStringLiteral(" / ") + rig.status];
        }
        QTRY_COMPARE_WITH_TIMEOUT(server.Reset(), checks, 10000);
        QVERIFY2(server.Problem().isEmpty(), qPrintable(server.Problem()));
        if (refused) {
            // One box that says what TLS found, whether the reset came before it was read or not.
            QCOMPARE(outcomes.size(), 1);
            QCOMPARE(outcomes.first(), checks);
            QVERIFY2(outcomes.firstKey().contains(QLatin1String("self-signed")) && !outcomes.firstKey().contains(u'|'),
                     qPrintable(outcomes.firstKey()));
            return;
        }
        QCOMPARE(outcomes, (QMap<QString, int>{{QStringLiteral(" / ") + ended, checks}}));
    }
};

QTEST_MAIN(TestHandshakeResets)
#include "test_handshake_resets.moc"

// libFuzzer target: a "pop3+starttls://" check through the real socket component against a
// server on loopback whose every byte the fuzzer chooses, and how they are cut into arrivals:
//   S n bytes...  the server sends the n bytes that follow
//   L b n         the server sends n KiB of the byte b (lines around the framer's 64 KiB cut)
//   W             the server waits until the program has taken in all that was sent (an
//                 arrival ends here; without W, what is sent next may join the same arrival)
//   Z             the server closes          R  the server resets
// Any other byte is skipped; after the last step the server closes. The server never speaks
// TLS, so the check can never get past the handshake. Whatever comes, and however it is cut:
// - the program sends nothing in plain but STLS and QUIT (its user name and password never);
// - when it starts TLS, what it has taken since sending STLS ends with the agreement, one line
//   (before it only the dropped rest of a line cut at the framer's limit);
// - nothing received after that reaches the program (no arrival with data from then on);
// - at most one box, and after the server's end the check ends.
#include "fuzz/FuzzCheck.h"
#include "platform/net/SystemWinsock.h"
#include "session/CheckSession.h"
#include "common/ReplyFramer.h"
#include "support/FixedClock.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The socket component as the check sees it, with what passes through it written down.
class WatchedSocket final : public Winsock {
public:
    WatchedSocket()
    {
        connect(&real, &Winsock::ConnectEvent, this, &Winsock::ConnectEvent);
        connect(&real, &Winsock::DataArrival, this, &Winsock::DataArrival);
        connect(&real, &Winsock::CloseEvent, this, &Winsock::CloseEvent);
        connect(&real, &Winsock::ErrorEvent, this, &Winsock::ErrorEvent);
        connect(&real, &Winsock::SendComplete, this, &Winsock::SendComplete);
        connect(&real, &Winsock::TlsStarted, this, &Winsock::TlsStarted);
    }
    qint16 State() const override { return real.State(); }
    QString RemoteHost() const override { return real.RemoteHost(); }
    void SetRemoteHost(const QString &host) override { real.SetRemoteHost(host); }
    void Connect() override { real.Connect(); }
    void SendData(const QByteArray &data) override
    {
        if (data.compare("STLS\r\n", Qt::CaseInsensitive) == 0)
            takenAtStls = taken.size();
        real.SendData(data);
    }
    QByteArray GetData() override
    {
        const QByteArray data = real.GetData();
        if (tlsAsked)
            FUZZ_CHECK(data.isEmpty()); // nothing in plain after the agreement
        taken += data;
        return data;
    }
    void Close() override { real.Close(); }
    void StartTls() override
    {
        // Since STLS, the agreement and nothing after it: one line, "+OK" at its start. Only the
        // rest of a line cut at the framer's limit before STLS (read and dropped) may come first.
        FUZZ_CHECK(takenAtStls >= 0);
        const QByteArray since = taken.mid(takenAtStls);
        FUZZ_CHECK(since.endsWith('\n'));
        const qsizetype lineEnds = since.count('\n');
        FUZZ_CHECK(lineEnds <= 2);
        const QByteArray agreement = lineEnds == 1 ? since : since.mid(since.indexOf('\n') + 1);
        FUZZ_CHECK(agreement.startsWith("+OK"));
        if (lineEnds == 2) // that line was under way when STLS went out, and was long
            FUZZ_CHECK(takenAtStls > 0 && taken[takenAtStls - 1] != '\n' && takenAtStls + since.indexOf('\n') > ReplyFramer::kLimit);
        tlsAsked = true;
        real.StartTls();
    }

    SystemWinsock real;
    QByteArray taken;
    qsizetype takenAtStls = -1;
    bool tlsAsked = false;
};

int g_listener = -1;
quint16 g_port = 0;

// Lets the program run until it has nothing more to do for a moment: its events delivered, what
// was sent to it taken in.
void Pump(const WatchedSocket &socket, int quietTurns = 2)
{
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    int quiet = 0;
    for (int turn = 0; turn < 2000 && quiet < quietTurns; ++turn) {
        QCoreApplication::sendPostedEvents();
        if (dispatcher->processEvents(QEventLoop::AllEvents)) {
            quiet = 0;
            continue;
        }
        const int fd = int(socket.real.SocketDescriptor());
        pollfd wait{fd, POLLIN, 0};
        if (fd >= 0 && ::poll(&wait, 1, 1) > 0) {
            quiet = 0;
            continue;
        }
        ++quiet;
    }
}

void SendAll(int peer, const char *data, size_t size, const WatchedSocket &socket)
{
    while (size > 0) {
        const ssize_t n = ::send(peer, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            data += n;
            size -= size_t(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            Pump(socket, 1); // the program takes some in
        } else {
            return; // the program has closed
        }
    }
}

// What the program sent: plain lines up to its first TLS record, the record's bytes after.
void CheckSent(const QByteArray &sent)
{
    FUZZ_CHECK(!sent.contains("bob") && !sent.contains("secret"));
    const qsizetype tls = sent.indexOf('\x16');
    const QByteArray plain = tls < 0 ? sent : sent.left(tls);
    for (const QByteArray &line : plain.split('\n')) {
        if (line.isEmpty())
            continue;
        const QByteArray l = line.toUpper();
        FUZZ_CHECK(l == "STLS\r" || l == "QUIT\r" || QByteArray("STLS\r").startsWith(l) || QByteArray("QUIT\r").startsWith(l));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QTemporaryDir config; // the user's trusted certificates: none
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    new QCoreApplication(*argc, *argv);
    g_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(g_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) < 0 || ::listen(g_listener, 4) < 0
        || ::getsockname(g_listener, reinterpret_cast<sockaddr *>(&address), &length) < 0)
        std::abort();
    g_port = ntohs(address.sin_port);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FixedClock clock;
    auto *socket = new WatchedSocket;
    auto *check = new CheckSession(*socket, clock);
    int boxes = 0;
    QObject::connect(check, &CheckSession::ShowBox, [&] { ++boxes; });
    check->StartCheck({QStringLiteral("pop3+starttls://127.0.0.1:%1").arg(g_port), QStringLiteral("bob"),
                       QStringLiteral("secret")});

    // The server's side of the connection.
    int peer = -1;
    for (int turn = 0; turn < 1000 && peer < 0; ++turn) {
        Pump(*socket, 1);
        pollfd wait{g_listener, POLLIN, 0};
        if (::poll(&wait, 1, 5) > 0)
            peer = ::accept4(g_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    }
    FUZZ_CHECK(peer >= 0);
    QByteArray sent; // by the program
    const auto takeSent = [&] {
        char chunk[4096];
        ssize_t n;
        while ((n = ::recv(peer, chunk, sizeof chunk, MSG_DONTWAIT)) > 0)
            sent.append(chunk, n);
    };

    bool reset = false;
    const uint8_t *at = data, *end = data + size;
    while (at < end && !reset) {
        const uint8_t op = *at++;
        if (op == 'S' && at < end) {
            const size_t wanted = *at++;
            const size_t n = std::min(wanted, size_t(end - at));
            SendAll(peer, reinterpret_cast<const char *>(at), n, *socket);
            at += n;
        } else if (op == 'L' && end - at >= 2) {
            const QByteArray run(qsizetype(at[1] % 80) * 1024, char(at[0]));
            at += 2;
            SendAll(peer, run.constData(), size_t(run.size()), *socket);
        } else if (op == 'W') {
            Pump(*socket);
        } else if (op == 'Z') {
            break;
        } else if (op == 'R') {
            const linger now{1, 0};
            ::setsockopt(peer, SOL_SOCKET, SO_LINGER, &now, sizeof now);
            reset = true;
        }
        takeSent();
    }
    Pump(*socket);
    takeSent();
    ::close(peer); // a close, or with the linger set a reset
    // After the server's end the check ends: a box, or a status line.
    for (int turn = 0; turn < 50 && check->SessionState() != CheckState::Disconnect; ++turn)
        Pump(*socket);
    FUZZ_CHECK(check->SessionState() == CheckState::Disconnect);
    FUZZ_CHECK(boxes <= 1);
    CheckSent(sent);

    delete check;
    delete socket;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}

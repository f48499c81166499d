#include "platform/net/TcpConnection.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// A connection attempt to one address is given up after this long, and the next one tried.
constexpr int kAttemptLimitMs = 30000;
// At most this much is read in one turn of the event loop, so that a server that floods the
// connection cannot keep the window from its own events; the rest waits for the next turn.
constexpr qsizetype kReadPerTurn = 1 << 20;

QString Text(const char *text)
{
    return QCoreApplication::translate("TcpConnection", text);
}

TcpConnection::Failure FailureOf(int error)
{
    switch (error) {
    case ECONNREFUSED:
        return TcpConnection::Failure::Refused;
    case ETIMEDOUT:
        return TcpConnection::Failure::TimedOut;
    case ENETUNREACH:
    case EHOSTUNREACH:
        return TcpConnection::Failure::Unreachable;
    default:
        return TcpConnection::Failure::Other;
    }
}

QString ErrorText(int error)
{
    switch (error) {
    case ECONNREFUSED:
        return Text("Connection refused");
    case ETIMEDOUT:
        return Text("Connection timed out");
    case ENETUNREACH:
        return Text("Network unreachable");
    case EHOSTUNREACH:
        return Text("Host unreachable");
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

// The lookup's addresses in the order the system gives them (its preference, RFC 6724), each
// once. Address families the machine has no address of are left out (AI_ADDRCONFIG).
int LookUp(const QByteArray &name, quint16 port, std::vector<sockaddr_storage> &found, int flags)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = flags | AI_NUMERICSERV;
    addrinfo *list = nullptr;
    const QByteArray service = QByteArray::number(port);
    int error = getaddrinfo(name.constData(), service.constData(), &hints, &list);
    if (error == EAI_BADFLAGS && (flags & AI_ADDRCONFIG))
        return LookUp(name, port, found, flags & ~AI_ADDRCONFIG);
    if (error == EAI_SYSTEM)
        error = -errno; // kept apart from the resolver's codes
    for (const addrinfo *a = list; a; a = a->ai_next) {
        if ((a->ai_family != AF_INET && a->ai_family != AF_INET6) || a->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        sockaddr_storage address{};
        std::memcpy(&address, a->ai_addr, a->ai_addrlen);
        const bool seen = std::any_of(found.begin(), found.end(), [&](const sockaddr_storage &s) {
            return std::memcmp(&s, &address, sizeof address) == 0;
        });
        if (!seen)
            found.push_back(address);
    }
    if (list)
        freeaddrinfo(list);
    return error;
}

QString LookupErrorText(int error)
{
    if (error < 0)
        return QString::fromLocal8Bit(std::strerror(-error));
    if (error == 0 || error == EAI_NONAME || error == EAI_FAIL || error == EAI_NODATA)
        return Text("Host not found");
    return QString::fromLocal8Bit(gai_strerror(error));
}

socklen_t LengthOf(const sockaddr_storage &address)
{
    return address.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

} // namespace

// The lookup thread hands its result to the connection through this: the connection lets go of
// it (under the lock) when it ends first, so a late result finds nobody and is dropped.
struct TcpConnection::LookupMailbox {
    std::mutex lock;
    TcpConnection *receiver = nullptr;
};

template <typename F>
void TcpConnection::Post(F &&signal)
{
    QMetaObject::invokeMethod(
        this,
        [this, epoch = epoch_, signal = std::forward<F>(signal)] {
            if (epoch == epoch_)
                signal();
        },
        Qt::QueuedConnection);
}

TcpConnection::TcpConnection(QObject *parent) : QObject(parent)
{
    attemptLimit_ = new QTimer(this);
    attemptLimit_->setSingleShot(true);
    attemptLimit_->setInterval(kAttemptLimitMs);
    connect(attemptLimit_, &QTimer::timeout, this, &TcpConnection::OnAttemptTimedOut);
}

TcpConnection::~TcpConnection()
{
    Abort();
}

void TcpConnection::ConnectTo(const QString &host, quint16 port)
{
    Abort();
    port_ = port;
    shuttingDown_ = false;
    incoming_.clear();
    outgoing_.clear();
    // An address literal needs no lookup; its connection is started right here.
    std::vector<sockaddr_storage> literal;
    if (LookUp(host.toUtf8(), port, literal, AI_NUMERICHOST) == 0 && !literal.empty()) {
        addresses_ = std::move(literal);
        stage_ = Stage::Connecting;
        ConnectToNextAddress();
        return;
    }
    // A name is looked up in its ASCII form (an international name's punycode).
    const QByteArray name = QUrl::toAce(host);
    if (name.isEmpty()) {
        stage_ = Stage::LookingUp;
        Fail(Failure::HostNotFound, Text("Host not found"));
        return;
    }
    StartLookup(name, port);
}

void TcpConnection::StartLookup(const QByteArray &name, quint16 port)
{
    stage_ = Stage::LookingUp;
    lookup_ = std::make_shared<LookupMailbox>();
    lookup_->receiver = this;
    const quint64 id = ++lookupCount_;
    try {
        std::thread(LookUpAndPost, lookup_, name, port, id).detach();
    } catch (const std::system_error &e) { // no thread to be had (the process's limit reached)
        lookup_.reset();
        Fail(Failure::Other, QString::fromLocal8Bit(e.what()));
    }
}

void TcpConnection::LookUpAndPost(std::shared_ptr<LookupMailbox> mailbox, QByteArray name, quint16 port, quint64 id)
{
    std::vector<sockaddr_storage> found;
    const int error = LookUp(name, port, found, AI_ADDRCONFIG);
    const std::lock_guard hold(mailbox->lock);
    if (TcpConnection *receiver = mailbox->receiver) {
        // Posted while the receiver cannot go away (it takes the lock to let go); an event still
        // queued when it does go away is dropped with it.
        QMetaObject::invokeMethod(
            receiver,
            [receiver, id, error, found = std::move(found)]() mutable {
                receiver->OnLookedUp(id, error, std::move(found));
            },
            Qt::QueuedConnection);
    }
}

void TcpConnection::OnLookedUp(quint64 lookup, int error, std::vector<sockaddr_storage> addresses)
{
    if (lookup != lookupCount_ || stage_ != Stage::LookingUp)
        return;
    lookup_.reset();
    if (addresses.empty()) {
        Fail(Failure::HostNotFound, LookupErrorText(error));
        return;
    }
    addresses_ = std::move(addresses);
    stage_ = Stage::Connecting;
    emit Connecting();
    if (stage_ == Stage::Connecting)
        ConnectToNextAddress();
}

// The connection attempts run one after another; the last one's failure is the one reported.
void TcpConnection::ConnectToNextAddress()
{
    while (!addresses_.empty()) {
        const sockaddr_storage address = addresses_.front();
        addresses_.erase(addresses_.begin());
        fd_ = ::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
        if (fd_ < 0) {
            lastConnectError_ = errno;
            continue;
        }
        int result;
        do
            result = ::connect(fd_, reinterpret_cast<const sockaddr *>(&address), LengthOf(address));
        while (result < 0 && errno == EINTR);
        if (result == 0 || errno == EINPROGRESS) {
            // Made or on its way: the descriptor turns writable when the attempt is done.
            writeNotifier_ = new QSocketNotifier(fd_, QSocketNotifier::Write, this);
            connect(writeNotifier_, &QSocketNotifier::activated, this, &TcpConnection::OnWritable);
            attemptLimit_->start();
            return;
        }
        lastConnectError_ = errno;
        CloseDescriptor();
    }
    Fail(FailureOf(lastConnectError_), ErrorText(lastConnectError_));
}

void TcpConnection::OnConnectAttemptDone()
{
    attemptLimit_->stop();
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size) < 0)
        error = errno;
    if (error != 0) {
        lastConnectError_ = error;
        CloseDescriptor();
        ConnectToNextAddress();
        return;
    }
    addresses_.clear();
    writeNotifier_->setEnabled(false);
    readNotifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(readNotifier_, &QSocketNotifier::activated, this, &TcpConnection::OnReadable);
    stage_ = Stage::Connected;
    emit Connected();
}

void TcpConnection::OnAttemptTimedOut()
{
    if (stage_ != Stage::Connecting)
        return;
    lastConnectError_ = ETIMEDOUT;
    CloseDescriptor();
    ConnectToNextAddress();
}

void TcpConnection::Write(const QByteArray &data)
{
    if (stage_ != Stage::Connected || shuttingDown_ || data.isEmpty())
        return;
    outgoing_ += data;
    WriteOut();
}

bool TcpConnection::WriteOut()
{
    qsizetype written = 0;
    while (written < outgoing_.size()) {
        const ssize_t n = ::send(fd_, outgoing_.constData() + written, size_t(outgoing_.size() - written), MSG_NOSIGNAL);
        if (n > 0) {
            written += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        // The peer is gone (EPIPE, ECONNRESET): for the program that is the peer's close.
        outgoing_.clear();
        PeerEnded();
        return false;
    }
    outgoing_.remove(0, written);
    writeNotifier_->setEnabled(!outgoing_.isEmpty());
    if (written > 0) {
        Post([this] { emit BytesWritten(); });
    }
    if (outgoing_.isEmpty() && shuttingDown_)
        PeerEnded();
    return true;
}

void TcpConnection::OnWritable()
{
    if (stage_ == Stage::Connecting) {
        OnConnectAttemptDone();
        return;
    }
    if (stage_ == Stage::Connected)
        WriteOut();
}

void TcpConnection::OnReadable()
{
    if (stage_ != Stage::Connected)
        return;
    bool ended = false;
    int error = 0;
    qsizetype taken = 0;
    char chunk[65536];
    while (taken < kReadPerTurn) {
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n > 0) {
            incoming_.append(chunk, n);
            taken += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (n < 0 && errno != ECONNRESET)
            error = errno;
        ended = true; // the end of the stream or a reset (both the peer's close), or a failure
        break;
    }
    // What came before the end is handed out first.
    if (taken > 0) {
        emit ReadyRead();
        if (stage_ != Stage::Connected)
            return; // the handler ended the connection
    }
    if (error != 0)
        Fail(FailureOf(error), ErrorText(error));
    else if (ended)
        PeerEnded();
}

qint64 TcpConnection::BytesAvailable() const
{
    int waiting = 0;
    if (fd_ < 0 || ::ioctl(fd_, FIONREAD, &waiting) < 0)
        waiting = 0;
    return qint64(incoming_.size()) + waiting;
}

QByteArray TcpConnection::ReadAll()
{
    return std::exchange(incoming_, {});
}

void TcpConnection::SetLowDelay()
{
    const int on = 1;
    if (fd_ >= 0)
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

void TcpConnection::Shutdown()
{
    if (stage_ != Stage::Connected || shuttingDown_)
        return;
    shuttingDown_ = true;
    if (outgoing_.isEmpty())
        PeerEnded();
}

// The connection ends for good: the descriptor is closed (after what was written, which the
// system still sends) and Disconnected follows.
void TcpConnection::PeerEnded()
{
    CloseDescriptor();
    stage_ = Stage::Closed;
    Post([this] { emit Disconnected(); });
}

void TcpConnection::Fail(Failure failure, const QString &text)
{
    CloseDescriptor();
    addresses_.clear();
    stage_ = Stage::Closed;
    Post([this, failure, text] { emit Failed(failure, text); });
}

void TcpConnection::Abort()
{
    ++epoch_; // whatever is still queued for this connection is dropped
    if (lookup_) {
        const std::lock_guard hold(lookup_->lock);
        lookup_->receiver = nullptr;
    }
    lookup_.reset();
    attemptLimit_->stop();
    addresses_.clear();
    CloseDescriptor();
    outgoing_.clear();
    if (stage_ != Stage::Idle)
        stage_ = Stage::Closed;
}

void TcpConnection::CloseDescriptor()
{
    // A notifier may be the sender of the signal being handled: it goes at the next turn, and
    // watches nothing from now on.
    for (QSocketNotifier **notifier : {&readNotifier_, &writeNotifier_}) {
        if (*notifier) {
            (*notifier)->setEnabled(false);
            (*notifier)->deleteLater();
            *notifier = nullptr;
        }
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

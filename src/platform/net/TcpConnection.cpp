#include "platform/net/TcpConnection.h"

#include "common/Logging.h"
#include "common/Translation.h"

#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <system_error>
#include <utility>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// At most this much is read in one turn of the event loop, so that a server that floods the
// connection cannot keep the window from its own events; the rest waits for the next turn.
constexpr qsizetype kReadPerTurn = 1 << 20;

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
        return Tr("Connection refused");
    case ETIMEDOUT:
        return Tr("Connection timed out");
    case ENETUNREACH:
        return Tr("Network unreachable");
    case EHOSTUNREACH:
        return Tr("Host unreachable");
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

// When every address failed, the failure that tells the user most is reported: a refusal (a host
// answered: nothing listens on the port) before a timeout, before an unreachable network, before
// anything else; of equal ones, the first address's. Neither the first address's failure nor the
// last one's would do: a broken IPv6 route tried first would hide that the IPv4 address refused,
// and the other way round when IPv4 comes first.
int Weight(int error)
{
    switch (error) {
    case 0:
        return 0;
    case ECONNREFUSED:
        return 4;
    case ETIMEDOUT:
        return 3;
    case ENETUNREACH:
    case EHOSTUNREACH:
        return 2;
    default:
        return 1;
    }
}

socklen_t LengthOf(const sockaddr_storage &address)
{
    return address.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

QString AddressText(const sockaddr_storage &address)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET6) {
        const auto &a = reinterpret_cast<const sockaddr_in6 &>(address);
        inet_ntop(AF_INET6, &a.sin6_addr, text, sizeof text);
        return u'[' + QString::fromLatin1(text) + QStringLiteral("]:") + QString::number(ntohs(a.sin6_port));
    }
    const auto &a = reinterpret_cast<const sockaddr_in &>(address);
    inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    return QString::fromLatin1(text) + u':' + QString::number(ntohs(a.sin_port));
}

} // namespace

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
    nextAttempt_ = new QTimer(this);
    nextAttempt_->setSingleShot(true);
    nextAttempt_->setTimerType(Qt::PreciseTimer); // a coarse timer may fire 5 % early
    nextAttempt_->setInterval(kAttemptStepMs);
    connect(nextAttempt_, &QTimer::timeout, this, &TcpConnection::StartNextAttempt);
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
    reportedError_ = 0;
    // An address literal needs no lookup; its connection is started right here.
    LookupResult literal = LookUpName(host.toUtf8(), port, AI_NUMERICHOST);
    if (literal.resolverError == 0 && !literal.addresses.empty()) {
        stage_ = Stage::Connecting;
        StartAttempts(std::move(literal.addresses));
        return;
    }
    // A name is looked up in its ASCII form (an international name's punycode).
    const QByteArray name = QUrl::toAce(host);
    if (name.isEmpty()) {
        stage_ = Stage::LookingUp;
        Fail(Failure::HostNotFound, Tr("Host not found"));
        return;
    }
    StartLookup(name, port);
}

void TcpConnection::StartLookup(const QByteArray &name, quint16 port)
{
    stage_ = Stage::LookingUp;
    const quint64 id = ++lookupCount_;
    try {
        // Runs on the lookup thread; Abort cancels the request, and waits for this to have run
        // when it is running, so that the connection is there for the post.
        lookup_ = NameLookup::Start(name, port, [this, id](LookupResult result) {
            QMetaObject::invokeMethod(
                this, [this, id, result = std::move(result)] { OnLookedUp(id, result); }, Qt::QueuedConnection);
        });
    } catch (const std::system_error &e) { // no thread to be had (the process's limit reached)
        Fail(Failure::Other, QString::fromLocal8Bit(e.what()));
    }
}

void TcpConnection::OnLookedUp(quint64 lookup, const LookupResult &result)
{
    if (lookup != lookupCount_ || stage_ != Stage::LookingUp)
        return;
    lookup_ = {};
    if (result.addresses.empty()) {
        qCDebug(lcPlatform).noquote() << "lookup failed:" << result.ErrorText();
        Fail(Failure::HostNotFound, result.ErrorText());
        return;
    }
    stage_ = Stage::Connecting;
    emit Connecting();
    if (stage_ == Stage::Connecting)
        StartAttempts(result.addresses);
}

std::vector<sockaddr_storage> TcpConnection::AttemptOrder(std::vector<sockaddr_storage> addresses)
{
    if (addresses.empty())
        return addresses;
    const sa_family_t first = addresses.front().ss_family;
    std::vector<sockaddr_storage> mine, other, order;
    for (const sockaddr_storage &a : addresses)
        (a.ss_family == first ? mine : other).push_back(a);
    for (size_t i = 0; i < std::max(mine.size(), other.size()); ++i) {
        if (i < mine.size())
            order.push_back(mine[i]);
        if (i < other.size())
            order.push_back(other[i]);
    }
    return order;
}

void TcpConnection::StartAttempts(std::vector<sockaddr_storage> addresses)
{
    addresses_ = AttemptOrder(std::move(addresses));
    StartNextAttempt();
}

// Starts the next address's attempt; one that fails at once is followed by the next at once.
// When none is left and none runs, the connection has failed.
void TcpConnection::StartNextAttempt()
{
    if (stage_ != Stage::Connecting)
        return;
    while (!addresses_.empty()) {
        const sockaddr_storage address = addresses_.front();
        addresses_.erase(addresses_.begin());
        const int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
        if (fd < 0) {
            AttemptFailed(errno);
            continue;
        }
        int result;
        do
            result = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), LengthOf(address));
        while (result < 0 && errno == EINTR);
        if (result < 0 && errno != EINPROGRESS) {
            AttemptFailed(errno);
            ::close(fd);
            continue;
        }
        // Made or on its way: the descriptor turns writable when the attempt has its answer.
        auto *notifier = new QSocketNotifier(fd, QSocketNotifier::Write, this);
        connect(notifier, &QSocketNotifier::activated, this, [this, fd] { OnAttemptAnswered(fd); });
        attempts_.push_back({fd, notifier});
        const QString text = AddressText(address);
        qCDebug(lcPlatform).noquote() << "connecting to" << text;
        Post([this, text] { emit AttemptStarted(text); });
        if (!addresses_.empty())
            nextAttempt_->start();
        return;
    }
    if (attempts_.empty())
        Fail(FailureOf(reportedError_), ErrorText(reportedError_));
}

void TcpConnection::AttemptFailed(int error)
{
    if (Weight(error) > Weight(reportedError_))
        reportedError_ = error;
}

void TcpConnection::OnAttemptAnswered(int fd)
{
    // An attempt closed in this same turn (another one won) may still be reported once.
    const bool running = std::any_of(attempts_.begin(), attempts_.end(), [fd](const Attempt &a) { return a.fd == fd; });
    if (stage_ != Stage::Connecting || !running)
        return;
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) < 0)
        error = errno;
    if (error == 0) {
        Won(fd);
        return;
    }
    if (error == ECONNRESET || error == EPIPE) {
        // The connection was made, and reset before its answer was taken here: a refused one
        // answers ECONNREFUSED. It is the connection, ended at once by its peer, as a reset a
        // moment later would end it.
        Won(fd);
        if (stage_ == Stage::Connected)
            PeerEnded();
        return;
    }
    qCDebug(lcPlatform).noquote() << "attempt failed:" << ErrorText(error);
    AttemptFailed(error);
    CloseAttempt(fd);
    // A failure starts the next attempt at once, without waiting for the step.
    nextAttempt_->stop();
    StartNextAttempt();
}

void TcpConnection::CloseAttempt(int fd)
{
    const auto it = std::find_if(attempts_.begin(), attempts_.end(), [fd](const Attempt &a) { return a.fd == fd; });
    if (it == attempts_.end())
        return;
    // The notifier may be the sender of the signal being handled: it goes at the next turn.
    it->notifier->setEnabled(false);
    it->notifier->deleteLater();
    ::close(it->fd);
    attempts_.erase(it);
}

void TcpConnection::CloseAttempts()
{
    nextAttempt_->stop();
    while (!attempts_.empty())
        CloseAttempt(attempts_.front().fd);
}

// The first connection made is the connection; every other attempt is closed, none started.
void TcpConnection::Won(int fd)
{
    const auto it = std::find_if(attempts_.begin(), attempts_.end(), [fd](const Attempt &a) { return a.fd == fd; });
    it->notifier->setEnabled(false);
    it->notifier->deleteLater();
    attempts_.erase(it);
    CloseAttempts();
    addresses_.clear();
    fd_ = fd;
    writeNotifier_ = new QSocketNotifier(fd_, QSocketNotifier::Write, this);
    writeNotifier_->setEnabled(false);
    connect(writeNotifier_, &QSocketNotifier::activated, this, &TcpConnection::OnWritable);
    readNotifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(readNotifier_, &QSocketNotifier::activated, this, &TcpConnection::OnReadable);
    stage_ = Stage::Connected;
    emit Connected();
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
        if (n < 0 && errno != ECONNRESET && errno != EPIPE)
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
    CloseAttempts();
    CloseDescriptor();
    addresses_.clear();
    stage_ = Stage::Closed;
    Post([this, failure, text] { emit Failed(failure, text); });
}

void TcpConnection::Abort()
{
    ++epoch_; // whatever is still queued for this connection is dropped
    lookup_.Cancel();
    addresses_.clear();
    CloseAttempts();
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

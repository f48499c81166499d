// The single instance: a lock file and a local socket in the user's private runtime folder.
//
// The lock decides who runs: the running Quenby holds an exclusive flock on Quenby.lock for its
// whole life, and the kernel lets go of it when the process ends, however it ends. A start that
// gets the lock is alone: any socket still in the folder is a leftover of a run that crashed, and
// it is taken over. A start that does not get it connects to the running one's socket, which asks
// that one to come to the front, and ends; two starts at once can never both run.
//
// A socket's path holds at most 107 bytes. When the folder's path is too long for that, the socket
// gets a name in Linux's abstract namespace instead (made of the user id and the folder), which
// needs no path; both ends then check that the other belongs to the same user, since such names
// are not protected by the folder's mode.
//
// The connection itself is the request to come to the front; a start that wants the Options window
// writes "options" and a line end, and every start then shuts its sending side, so the running one
// reads the request or the end at once. It takes each connection from a non-blocking listening
// socket, reads at most one short request without waiting, and hangs up; a start that has said
// nothing yet (an earlier Quenby never does) is answered as a plain start when it speaks, hangs up
// or after a moment, and only a few may wait so, so a start that says nothing, or too much, can
// never hold it up.
//
// "status" and a line end asks for what the checks found ("quenby --status"): the answer is sent
// back without waiting, in one piece that fits the socket's buffer, and the connection is hung up
// on at once, whether the start reads it or not. The start waits a bounded moment for it.
#include "app/SingleInstance.h"

#include "common/Logging.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

// Connecting to a local socket is answered at once by the kernel; this only bounds a stuck peer.
constexpr auto kConnectWait = std::chrono::milliseconds(2000);
// A start that finds the lock taken waits this long for the holder to answer on its socket: the
// holder listens a moment after it took the lock.
constexpr auto kWaitForHolder = std::chrono::seconds(5);
constexpr auto kRetryEvery = std::chrono::milliseconds(20);
// Starts that may wait to be taken while the running instance is busy, as many as before.
constexpr int kBacklog = 50;
// How long a start that has said nothing yet may wait for its answer, and how many may wait.
constexpr int kRequestWaitMs = 500;
constexpr std::size_t kMostPending = 8;
constexpr char kOptionsRequest[] = "options\n";
constexpr char kStatusRequest[] = "status\n";
static_assert(sizeof kStatusRequest <= sizeof kOptionsRequest, "a request is read into a buffer of this size");
// How long --status waits for the running one's answer: it answers at once, unless it is stuck.
constexpr auto kStatusWait = std::chrono::milliseconds(2000);

QString SystemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Closes its descriptor when it goes out of scope, so that no early return leaks one.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_); // never retried on EINTR: Linux has let go of the descriptor already
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// The socket's address. An abstract name is a zero byte and the name, and the address is exactly
// that long: the kernel compares the length as well as the bytes. Qt's local sockets spell it the
// same way, so an earlier Quenby built on them is reached, and reaches this one.
struct SocketAddress {
    sockaddr_un un{};
    socklen_t size = 0; // 0: the name does not fit

    SocketAddress(const QString &name, bool abstract)
    {
        const QByteArray bytes = QFile::encodeName(name);
        const std::size_t start = abstract ? 1 : 0; // a path ends with a zero byte, a name starts with one
        if (start + std::size_t(bytes.size()) + 1 > sizeof un.sun_path)
            return;
        un.sun_family = AF_UNIX;
        std::memcpy(un.sun_path + start, bytes.constData(), std::size_t(bytes.size()));
        size = socklen_t(offsetof(sockaddr_un, sun_path) + start + std::size_t(bytes.size()) + (abstract ? 0 : 1));
    }
    const sockaddr *get() const { return reinterpret_cast<const sockaddr *>(&un); }
};

// Only a socket may be removed as a leftover: never a file or a link that happens to have the name.
bool IsSocketFile(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// True when the other end of a local socket runs as this user.
bool PeerIsThisUser(int fd)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
}

// Connects a blocking socket. The kernel answers a local connect at once (made or refused) unless
// the listener's queue is full; then it waits for room, bounded by the send timeout. poll() cannot
// do that wait: a socket not yet connected polls as hung up at once, so polling would only spin.
bool ConnectWithin(int fd, const SocketAddress &address, std::chrono::milliseconds wait)
{
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + wait;
    for (;;) {
        const auto left = duration_cast<microseconds>(deadline - steady_clock::now());
        if (left <= microseconds::zero()) // also keeps the timeout from being 0, which waits for ever
            return false;
        const timeval timeout{time_t(left.count() / 1000000), suseconds_t(left.count() % 1000000)};
        if (::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) != 0)
            return false;
        if (::connect(fd, address.get(), address.size) == 0 || errno == EISCONN)
            return true;
        if (errno != EINTR) // a signal ends a connect with a timeout even under SA_RESTART
            return false;
    }
}

} // namespace

SingleInstance::SingleInstance(QObject *parent) : SingleInstance(RuntimeFolder(), parent) {}

SingleInstance::SingleInstance(const QString &folder, QObject *parent) : QObject(parent), folder_(folder)
{
    const QString path = folder_ + QStringLiteral("/Quenby.instance");
    if (QFile::encodeName(path).size() < qsizetype(sizeof(sockaddr_un::sun_path))) {
        serverName_ = path;
    } else {
        abstract_ = true;
        const QByteArray digest =
            QCryptographicHash::hash(QFile::encodeName(folder_), QCryptographicHash::Sha256).toHex().left(16);
        serverName_ = QStringLiteral("Quenby.instance.%1.%2").arg(::getuid()).arg(QLatin1String(digest));
    }
}

SingleInstance::~SingleInstance()
{
    for (auto &[fd, start] : pending_) {
        delete start.notifier;
        delete start.limit;
        ::close(fd);
    }
    pending_.clear();
    // The socket goes first: once the lock is free, the next start may put its own in the folder.
    StopListening();
    if (lockFd_ >= 0)
        ::close(lockFd_); // the lock goes with it
}

QString SingleInstance::RuntimeFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

QString SingleInstance::LockPath() const
{
    return folder_ + QStringLiteral("/Quenby.lock");
}

void SingleInstance::CannotGuard(const QString &why)
{
    problem_ = QStringLiteral("Quenby cannot make sure that it runs only once: %1. Started again, it would run "
                              "beside this one.")
                   .arg(why);
}

SingleInstance::Start SingleInstance::Claim(Request request)
{
    if (folder_.isEmpty()) {
        CannotGuard(QStringLiteral("there is no private runtime folder (XDG_RUNTIME_DIR)"));
        return Start::Alone;
    }
    const QByteArray lockPath = QFile::encodeName(LockPath());
    lockFd_ = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lockFd_ < 0) {
        const int lockError = errno;
        CannotGuard(QStringLiteral("the lock file %1 cannot be made in the folder %2 (%3)")
                        .arg(LockPath(), folder_, SystemError(lockError)));
        if (AskRunningInstance(request)) {
            problem_ = QStringLiteral("Quenby cannot make sure that it runs only once: the lock file %1 cannot be made "
                                      "in the folder %2 (%3). Another Quenby runs and is brought to the front; this "
                                      "start ends.")
                           .arg(LockPath(), folder_, SystemError(lockError));
            return Start::AnotherRuns;
        }
        QString why;
        Listen(why);
        return Start::Alone;
    }

    const auto deadline = std::chrono::steady_clock::now() + kWaitForHolder;
    for (;;) {
        if (::flock(lockFd_, LOCK_EX | LOCK_NB) == 0)
            return TakeOver();
        if (errno != EWOULDBLOCK && errno != EINTR) {
            CannotGuard(QStringLiteral("the lock file %1 in the folder %2 cannot be locked (%3)")
                            .arg(LockPath(), folder_, SystemError(errno)));
            QString why;
            Listen(why);
            return Start::Alone;
        }
        // Another Quenby holds the lock; it listens at once, or is ending and lets go soon.
        if (AskRunningInstance(request))
            return Start::AnotherRuns;
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(kRetryEvery);
    }
    problem_ = QStringLiteral("Another Quenby runs (it holds %1), but it does not answer on %2, so it cannot be "
                              "brought to the front. This start ends.")
                   .arg(LockPath(), serverName_);
    return Start::AnotherRuns;
}

// This run holds the lock: whatever socket is left in the folder belongs to a run that ended.
SingleInstance::Start SingleInstance::TakeOver()
{
    if (!abstract_ && IsSocketFile(serverName_))
        ::unlink(QFile::encodeName(serverName_).constData());
    QString why;
    if (!Listen(why))
        problem_ = QStringLiteral("Quenby runs, but starting it again cannot bring it to the front: it cannot listen "
                                  "on %1 (%2).")
                       .arg(serverName_, why);
    return Start::Alone;
}

bool SingleInstance::Listening() const
{
    return listenFd_ >= 0;
}

bool SingleInstance::AskRunningInstance(Request request) const
{
    // The connection itself asks to come to the front; the Options window is asked for in words.
    // Shutting the sending side tells the running one at once that nothing more comes.
    const SocketAddress address(serverName_, abstract_);
    const Descriptor probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (address.size == 0 || probe.get() < 0 || !ConnectWithin(probe.get(), address, kConnectWait) ||
        !PeerIsThisUser(probe.get()))
        return false;
    if (request == Request::Options)
        ::send(probe.get(), kOptionsRequest, sizeof kOptionsRequest - 1, MSG_NOSIGNAL);
    ::shutdown(probe.get(), SHUT_WR);
    return true;
}

std::optional<QByteArray> SingleInstance::AskStatus() const
{
    const SocketAddress address(serverName_, abstract_);
    const Descriptor probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (address.size == 0 || probe.get() < 0 || !ConnectWithin(probe.get(), address, kConnectWait) ||
        !PeerIsThisUser(probe.get()))
        return std::nullopt;
    ::send(probe.get(), kStatusRequest, sizeof kStatusRequest - 1, MSG_NOSIGNAL);
    ::shutdown(probe.get(), SHUT_WR);
    // The answer, up to the running one's hang-up, within the wait and the size it may have.
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + kStatusWait;
    QByteArray answer;
    char buffer[4096];
    for (;;) {
        const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
        if (left <= 0)
            return QByteArray(); // stuck: as if it had said nothing
        pollfd wait{probe.get(), POLLIN, 0};
        const int ready = ::poll(&wait, 1, int(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return QByteArray();
        const ssize_t got = ::recv(probe.get(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (got <= 0)
            return answer;
        answer.append(buffer, qsizetype(got));
        if (answer.size() > kMostStatusAnswer)
            return QByteArray();
    }
}

bool SingleInstance::Listen(QString &why)
{
    const SocketAddress address(serverName_, abstract_);
    if (address.size == 0) {
        why = SystemError(ENAMETOOLONG);
        return false;
    }
    // Non-blocking, so that taking the waiting starts ends when none is left.
    Descriptor listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (listener.get() < 0 || ::bind(listener.get(), address.get(), address.size) != 0) {
        why = SystemError(errno); // a file in the way is left alone (EADDRINUSE)
        return false;
    }
    const QByteArray path = QFile::encodeName(serverName_);
    if (::listen(listener.get(), kBacklog) != 0) {
        why = SystemError(errno);
        if (!abstract_)
            ::unlink(path.constData()); // made by this bind: nobody else's
        return false;
    }
    // The runtime folder is the user's alone already; the socket itself is kept so as well.
    if (!abstract_)
        ::chmod(path.constData(), S_IRUSR | S_IWUSR);
    listenFd_ = listener.release();
    listenNotifier_ = new QSocketNotifier(listenFd_, QSocketNotifier::Read, this);
    connect(listenNotifier_, &QSocketNotifier::activated, this, &SingleInstance::AcceptStarts);
    return true;
}

void SingleInstance::AcceptStarts()
{
    for (;;) {
        const int connection = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                // Running out of descriptors, say: the socket would stay readable and wake this
                // for ever, so later starts find nobody listening and say so instead.
                qCWarning(lcUi) << "later starts can no longer reach this one:" << SystemError(errno);
                StopListening();
            }
            return;
        }
        if (!PeerIsThisUser(connection)) {
            ::close(connection);
            continue;
        }
        TakeStart(connection);
    }
}

// Reads what the start asks without waiting: its request, or its end, is there as a rule.
void SingleInstance::TakeStart(int connection)
{
    char request[sizeof kOptionsRequest] = {};
    const ssize_t got = ::recv(connection, request, sizeof request - 1, MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && pending_.size() < kMostPending) {
        PendingStart &start = pending_[connection];
        start.notifier = new QSocketNotifier(connection, QSocketNotifier::Read, this);
        connect(start.notifier, &QSocketNotifier::activated, this, [this, connection] { AnswerPending(connection); });
        auto *limit = new QTimer(this);
        limit->setSingleShot(true);
        connect(limit, &QTimer::timeout, this, [this, connection] {
            // Said nothing in time: a plain start.
            delete pending_[connection].notifier;
            pending_[connection].limit->deleteLater();
            pending_.erase(connection);
            Answer(connection, Asked::Front);
        });
        limit->start(kRequestWaitMs);
        start.limit = limit;
        return;
    }
    Answer(connection, ReadRequest(request, got));
}

SingleInstance::Asked SingleInstance::ReadRequest(const char *request, qint64 got)
{
    if (got > 0 && std::strcmp(request, kOptionsRequest) == 0)
        return Asked::Options;
    if (got > 0 && std::strcmp(request, kStatusRequest) == 0)
        return Asked::Status;
    return Asked::Front;
}

void SingleInstance::AnswerPending(int connection)
{
    const auto found = pending_.find(connection);
    if (found == pending_.end())
        return;
    char request[sizeof kOptionsRequest] = {};
    const ssize_t got = ::recv(connection, request, sizeof request - 1, MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return;
    found->second.notifier->setEnabled(false); // it goes once its own signal is over
    found->second.notifier->deleteLater();
    delete found->second.limit;
    pending_.erase(found);
    Answer(connection, ReadRequest(request, got));
}

void SingleInstance::Answer(int connection, Asked asked)
{
    if (asked == Asked::Status) {
        // Sent without waiting: the answer fits the socket's buffer, and a start that never reads
        // it is hung up on all the same. Nothing comes to the front.
        const QByteArray answer = statusAnswer_ ? statusAnswer_() : QByteArray();
        if (!answer.isEmpty() && answer.size() <= kMostStatusAnswer) {
            const int room = kMostStatusAnswer + 1024;
            ::setsockopt(connection, SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
            ::send(connection, answer.constData(), std::size_t(answer.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
        }
        ::close(connection);
        return;
    }
    ::close(connection); // hung up: the start waits for nothing more
    if (asked == Asked::Options)
        emit ShowOptions();
    else
        emit BringToFront();
}

void SingleInstance::StopListening()
{
    if (listenFd_ < 0)
        return;
    delete listenNotifier_; // before the close: a notifier must never watch a closed descriptor
    listenNotifier_ = nullptr;
    ::close(std::exchange(listenFd_, -1));
    // An ended run leaves no socket behind; only a crashed one does, for the next run to take over.
    if (!abstract_ && IsSocketFile(serverName_))
        ::unlink(QFile::encodeName(serverName_).constData());
}

void BringWindowToFront(QWidget *window)
{
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

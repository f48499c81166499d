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
#include "ui/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QWidget>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

// Connecting to a local socket is answered at once by the kernel; this only bounds a stuck peer.
constexpr int kConnectWaitMs = 2000;
// A start that finds the lock taken waits this long for the holder to answer on its socket: the
// holder listens a moment after it took the lock.
constexpr auto kWaitForHolder = std::chrono::seconds(5);
constexpr auto kRetryEvery = std::chrono::milliseconds(20);

QString SystemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Only a socket may be removed as a leftover: never a file or a link that happens to have the name.
bool IsSocketFile(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// True when the other end of a local socket runs as this user.
bool PeerIsThisUser(qintptr fd)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(int(fd), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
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
    delete server_;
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

SingleInstance::Start SingleInstance::Claim()
{
    if (folder_.isEmpty()) {
        CannotGuard(QStringLiteral("there is no private runtime folder (XDG_RUNTIME_DIR)"));
        return Start::Alone;
    }
    const QByteArray lockPath = QFile::encodeName(LockPath());
    lockFd_ = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lockFd_ < 0) {
        CannotGuard(QStringLiteral("the lock file %1 cannot be made in the folder %2 (%3)")
                        .arg(LockPath(), folder_, SystemError(errno)));
        if (AskRunningInstance())
            return Start::AnotherRuns;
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
        if (AskRunningInstance())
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
    return server_ && server_->isListening();
}

bool SingleInstance::AskRunningInstance() const
{
    // The connection itself is the request: the running instance answers every one by coming
    // to the front, and nothing needs to be read or written.
    QLocalSocket probe;
    if (abstract_)
        probe.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    probe.connectToServer(serverName_);
    if (!probe.waitForConnected(kConnectWaitMs))
        return false;
    const bool ours = PeerIsThisUser(probe.socketDescriptor());
    probe.disconnectFromServer();
    return ours;
}

bool SingleInstance::Listen(QString &why)
{
    auto *server = new QLocalServer(this);
    if (abstract_)
        server->setSocketOptions(QLocalServer::AbstractNamespaceOption);
    if (!server->listen(serverName_)) {
        why = server->errorString();
        delete server;
        return false;
    }
    // The runtime folder is the user's alone already; the socket itself is kept so as well.
    if (!abstract_)
        QFile::setPermissions(server->fullServerName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    server_ = server;
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::AcceptStart);
    return true;
}

void SingleInstance::AcceptStart()
{
    while (QLocalSocket *connection = server_->nextPendingConnection()) {
        const bool ours = PeerIsThisUser(connection->socketDescriptor());
        connection->disconnectFromServer();
        connection->deleteLater();
        if (ours)
            emit BringToFront();
    }
}

void BringWindowToFront(QWidget *window)
{
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

// The single instance: a local socket that the running Quenby listens on. A start that can connect
// to it has told the running one to come to the front; a socket nobody answers on is a leftover of
// a run that crashed, and is taken over.
#include "ui/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QWidget>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Connecting to a local socket is answered at once by the kernel; this only bounds a stuck peer.
constexpr int kConnectWaitMs = 2000;

QString SocketPath(const QString &serverName)
{
    return QDir::isAbsolutePath(serverName) ? serverName : QDir::tempPath() + QLatin1Char('/') + serverName;
}

// Only a socket may be removed as a leftover: never a file or a link that happens to have the name.
bool IsSocketFile(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISSOCK(st.st_mode);
}

} // namespace

SingleInstance::SingleInstance(QObject *parent) : SingleInstance(DefaultServerName(), parent) {}

SingleInstance::SingleInstance(const QString &serverName, QObject *parent) : QObject(parent), serverName_(serverName)
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::DefaultServerName()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty())
        return runtime + QStringLiteral("/Quenby.instance");
    // No private runtime folder: a name of the user's own in the temporary folder.
    return QStringLiteral("Quenby-%1.instance").arg(::getuid());
}

SingleInstance::Start SingleInstance::Claim()
{
    if (AskRunningInstance())
        return Start::AnotherRuns;
    if (Listen())
        return Start::Alone;
    // The name is taken. Another start may have begun listening just now; ask once more before
    // treating the socket as a leftover.
    if (AskRunningInstance())
        return Start::AnotherRuns;
    if (IsSocketFile(SocketPath(serverName_)) && QLocalServer::removeServer(serverName_))
        Listen();
    // Without the socket the program still runs, only unguarded against a second start.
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
    probe.connectToServer(serverName_);
    if (!probe.waitForConnected(kConnectWaitMs))
        return false;
    probe.disconnectFromServer();
    return true;
}

bool SingleInstance::Listen()
{
    auto *server = new QLocalServer(this);
    if (!server->listen(serverName_)) {
        delete server;
        return false;
    }
    // The runtime folder is the user's alone already; the socket itself is kept so as well.
    QFile::setPermissions(server->fullServerName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    server_ = server;
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::AcceptStart);
    return true;
}

void SingleInstance::AcceptStart()
{
    while (QLocalSocket *connection = server_->nextPendingConnection()) {
        connection->disconnectFromServer();
        connection->deleteLater();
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

// QTcpSocket emits some signals synchronously (an error inside connectToHost, for one), so every
// event here is queued and tagged with the connection it belongs to.
#include "QtWinsock.h"

#include "RemoteAddress.h"

#include <QTcpSocket>
#include <QTimer>

#include <limits>
#include <utility>

namespace {
// A closed connection is given this long to flush what was sent before it is cut.
constexpr int kLingerMs = 5000;
} // namespace

QtWinsock::QtWinsock(QObject *parent) : Winsock(parent) {}

// The old socket is handed off rather than destroyed with this object, so bytes already written
// can still go out. Events still queued are dropped with their context object.
QtWinsock::~QtWinsock()
{
    DetachSocket();
}

QString QtWinsock::ErrorDescription(ErrorNumber number)
{
    switch (number) {
    case ErrRefused:
        return tr("The server refused the connection: nothing answers on that port.");
    case ErrHostNotFound:
        return tr("The server name could not be found.");
    case ErrTimedOut:
        return tr("The connection timed out.");
    case ErrNetworkUnreachable:
        return tr("The server cannot be reached from this network.");
    case ErrReset:
        return tr("The server broke the connection off.");
    case ErrBadAddress:
        return tr("The server text is not a host name with an optional port.");
    case ErrNetwork:
        return tr("The network reported an error.");
    case ErrTls:
        return tr("The encrypted connection could not be set up.");
    case ErrCertificate:
        return tr("The server's certificate is not trusted.");
    }
    return tr("Unknown error.");
}

// Posts the event to a later turn of the event loop together with the current generation.
// Something raised in generation 3 does nothing if Connect or Close has moved the counter to 4
// before it runs.
template <typename F>
void QtWinsock::Raise(F &&event)
{
    const quint64 generation = generation_;
    QTimer::singleShot(0, this, [this, generation, event = std::forward<F>(event)]() {
        if (generation == generation_)
            event();
    });
}

void QtWinsock::Connect()
{
    DetachSocket();
    // Bumped before the address is parsed, so even the error for a bad address carries the new
    // connection's number and is not dropped as stale.
    ++generation_;
    received_.clear();

    const RemoteAddress address = RemoteAddress::Parse(remoteHost_);
    if (!address.valid) {
        state_ = Failed;
        RaiseError(ErrBadAddress, address.problem);
        return;
    }
    if (address.tls) {
        state_ = Failed;
        RaiseError(ErrTls, tr("this build has no support for encrypted connections"));
        return;
    }

    socket_ = new QTcpSocket(this);
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(socket_, &QAbstractSocket::stateChanged, this, &QtWinsock::OnStateChanged);
    connect(socket_, &QAbstractSocket::connected, this, &QtWinsock::OnConnected);
    connect(socket_, &QIODevice::readyRead, this, &QtWinsock::OnReadyRead);
    connect(socket_, &QIODevice::bytesWritten, this, &QtWinsock::OnBytesWritten);
    connect(socket_, &QAbstractSocket::disconnected, this, &QtWinsock::OnDisconnected);
    connect(socket_, &QAbstractSocket::errorOccurred, this, &QtWinsock::OnError);
    // Must be set before connectToHost: a failure reported inside that call sets Failed, which an
    // assignment afterwards would overwrite.
    state_ = ResolvingHost;
    socket_->connectToHost(address.host, address.port);
}

void QtWinsock::SendData(const QByteArray &data)
{
    // Data given in any other state is dropped without an event; nothing is kept for a later
    // connection.
    if (!socket_ || state_ != Connected)
        return;
    socket_->write(data);
}

QByteArray QtWinsock::GetData()
{
    // Takes everything collected so far. If 100 and then 50 bytes arrive before either event runs,
    // the events report 100 and 150, a read at the first returns all 150, and one at the second
    // returns nothing.
    return std::exchange(received_, {});
}

void QtWinsock::Close()
{
    // Events already queued, a CloseEvent among them, die with the old generation, so closing from
    // this side announces nothing.
    ++generation_;
    DetachSocket();
    received_.clear();
    state_ = Closed;
}

void QtWinsock::DetachSocket()
{
    if (!socket_)
        return;
    QTcpSocket *old = socket_;
    socket_ = nullptr;
    // Stops further signals from the old socket, so its late data or errors cannot change the
    // state of the next connection. Events already queued are stopped by the generation instead.
    old->disconnect(this);
    // What was written (a last "quit") still goes out; the socket then ends on its own.
    old->flush();
    if (old->state() == QAbstractSocket::UnconnectedState) {
        old->deleteLater();
        return;
    }
    // Without a parent the socket outlives this object while it lingers. It then deletes itself on
    // disconnecting, or is aborted when the linger time runs out.
    old->setParent(nullptr);
    connect(old, &QAbstractSocket::disconnected, old, &QObject::deleteLater);
    QTimer::singleShot(kLingerMs, old, [old] {
        old->abort();
        old->deleteLater();
    });
    // Comes last because the disconnect may complete inside this call, and the deletion must be
    // connected by then.
    old->disconnectFromHost();
}

void QtWinsock::OnStateChanged(QAbstractSocket::SocketState s)
{
    switch (s) {
    case QAbstractSocket::HostLookupState:
        state_ = ResolvingHost;
        break;
    case QAbstractSocket::ConnectingState:
        state_ = Connecting;
        break;
    default:
        break; // connected, closing and failed are set by their own handlers
    }
}

void QtWinsock::OnConnected()
{
    state_ = Connected;
    Raise([this] { emit ConnectEvent(); });
}

void QtWinsock::OnReadyRead()
{
    received_ += socket_->readAll();
    const qint32 waiting = qint32(qMin<qsizetype>(received_.size(), std::numeric_limits<qint32>::max()));
    Raise([this, waiting] { emit DataArrival(waiting); });
}

void QtWinsock::OnBytesWritten()
{
    // One large write can be reported in several pieces; only the one that empties the socket's
    // buffer raises the event.
    if (socket_ && socket_->bytesToWrite() == 0)
        Raise([this] { emit SendComplete(); });
}

void QtWinsock::OnDisconnected()
{
    if (state_ == Failed)
        return; // the error event has said it already
    // Bytes already received are kept, so GetData can still fetch the server's last words after
    // the close.
    state_ = Closing;
    Raise([this] { emit CloseEvent(); });
}

void QtWinsock::OnError(QAbstractSocket::SocketError error)
{
    // The state must stay untouched here: with Failed set, OnDisconnected would return early and
    // no CloseEvent would follow.
    if (error == QAbstractSocket::RemoteHostClosedError)
        return; // an ordinary close by the server: OnDisconnected reports it
    ErrorNumber number = ErrNetwork;
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        number = ErrRefused;
        break;
    case QAbstractSocket::HostNotFoundError:
        number = ErrHostNotFound;
        break;
    case QAbstractSocket::SocketTimeoutError:
        number = ErrTimedOut;
        break;
    case QAbstractSocket::NetworkError:
        // Qt uses one code for both cases, so the state decides, and it has to be read before it
        // becomes Failed below.
        number = state_ == Connected ? ErrReset : ErrNetworkUnreachable;
        break;
    default:
        break;
    }
    state_ = Failed;
    RaiseError(number, socket_ ? socket_->errorString() : QString());
}

void QtWinsock::RaiseError(ErrorNumber number, const QString &detail)
{
    QString description = ErrorDescription(number);
    if (!detail.isEmpty())
        description += QStringLiteral(" (") + detail + u')';
    Raise([this, number, description] { emit ErrorEvent(number, description); });
}

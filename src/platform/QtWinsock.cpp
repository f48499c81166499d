// Qt's sockets emit some signals synchronously (an error inside connectToHost, for one), so every
// event here is queued and tagged with the connection it belongs to. A "pop3s://" server text
// makes the connection speak TLS from its first byte; the connect event then waits until the
// server's certificate has been verified, and until then State stays Connecting and nothing the
// program sends can leave. A "pop3+starttls://" connection starts in plain on a QSslSocket and
// turns to TLS at StartTls, after which it is held in the same way until TlsStarted. Before
// StartTls it carries nothing but the STLS command and a quit.
//
// STARTTLS has a known weakness: whoever sits between us and the server can append plain bytes
// to the server's agreement, which a client that keeps its buffer would read after the handshake
// as if they had come encrypted. So whatever waits unread at StartTls ends the connection, and
// bytes that come later go into the TLS layer, which cannot take them for data.
//
// Only a TLS connection makes a QSslSocket: constructing one (or asking supportsSsl) loads Qt's
// TLS plugin and OpenSSL, some megabytes that would otherwise stay for the rest of the run. A
// plain connection is a QTcpSocket and touches none of it. A "pop3s://" connection, too, is made
// on a QTcpSocket first and handed to TLS once made, so that loading the TLS library overlaps the
// server's start of the connection.
#include "platform/QtWinsock.h"

#include "common/ConfigPaths.h"
#include "platform/RemoteAddress.h"
#include "platform/TrustStore.h"

#include <QCoreApplication>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QStringList>
#include <QTcpSocket>
#include <QTimer>

#include <fcntl.h>
#include <limits>
#include <unistd.h>
#include <utility>

namespace {

// A connection the program closes is given this long to send what was written before (the
// "quit" of a cancel) and to end the TLS session politely; then it is cut.
constexpr int kLingerMs = 5000;

// The network layer's own words for failures it reports under one error code.
QString NativeText(const char *text)
{
    return QCoreApplication::translate("QNativeSocketEngine", text);
}

// What a "pop3+starttls://" connection may send before TLS: the request for it, and the quit of
// a refused request or a cancel.
bool MaySendInPlain(const QByteArray &data)
{
    return data.compare("STLS\r\n", Qt::CaseInsensitive) == 0 || data.compare("QUIT\r\n", Qt::CaseInsensitive) == 0;
}

bool IsUntrusted(QSslError::SslError e)
{
    switch (e) {
    case QSslError::SelfSignedCertificate:
    case QSslError::SelfSignedCertificateInChain:
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToGetIssuerCertificate:
    case QSslError::UnableToVerifyFirstCertificate:
    case QSslError::CertificateUntrusted:
    case QSslError::InvalidCaCertificate:
        return true;
    default:
        return false;
    }
}

bool IsOutOfDate(QSslError::SslError e)
{
    return e == QSslError::CertificateExpired || e == QSslError::CertificateNotYetValid;
}

// The host names and addresses a certificate is issued for, as a list for a message.
QString NamesOf(const QSslCertificate &certificate)
{
    QStringList names;
    const auto alternatives = certificate.subjectAlternativeNames();
    for (auto it = alternatives.cbegin(); it != alternatives.cend(); ++it)
        if (it.key() == QSsl::DnsEntry || it.key() == QSsl::IpAddressEntry)
            names << it.value();
    if (names.isEmpty())
        names = certificate.subjectInfo(QSslCertificate::CommonName);
    return names.join(QStringLiteral(", "));
}

} // namespace

QtWinsock::QtWinsock(QObject *parent) : Winsock(parent) {}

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
        return tr("The connection to the server broke off.");
    case ErrBadAddress:
        return tr("The server text is not a server name with an optional port, such as "
                  "mail.example.org, mail.example.org:110, pop3s://mail.example.org or "
                  "pop3+starttls://mail.example.org.");
    case ErrNetwork:
        return tr("The network reported an error.");
    case ErrTls:
        return tr("The encrypted connection could not be set up. Check that the port is one for "
                  "POP3 over TLS (usually 995), not one for plain POP3.");
    case ErrCertificate:
        return tr("The server's certificate cannot be accepted.");
    case ErrCertUntrusted:
        return tr("The server's certificate is self-signed or signed by an authority this computer "
                  "does not trust. If you know it is your server's own certificate, you can trust "
                  "exactly it by putting it (PEM) into %1.")
            .arg(TrustedCertificatesPath());
    case ErrCertWrongHost:
        return tr("The server's certificate is issued for another host name.");
    case ErrCertExpired:
        return tr("The server's certificate has expired or is not valid yet.");
    }
    return tr("Unknown error.");
}

template <typename F>
void QtWinsock::Raise(F &&event)
{
    const quint64 generation = generation_;
    QMetaObject::invokeMethod(
        this,
        [this, generation, event = std::forward<F>(event)]() {
            if (generation == generation_)
                event();
        },
        Qt::QueuedConnection);
}

void QtWinsock::Connect()
{
    DetachSocket();
    ++generation_;
    received_.clear();
    dataEventQueued_ = false;
    sslErrors_.clear();
    trustProblem_.clear();
    userTrust_ = {};
    settledByUser_.clear();

    const RemoteAddress address = RemoteAddress::Parse(remoteHost_);
    if (!address.valid) {
        state_ = Failed;
        RaiseError(ErrBadAddress, address.problem);
        return;
    }
    tls_ = address.tls;
    startTls_ = address.startTls;
    host_ = address.host;
    // A "pop3+starttls://" connection is a QSslSocket from the start, plain until StartTls.
    if (startTls_ && !QSslSocket::supportsSsl()) {
        state_ = Failed;
        RaiseError(ErrTls, tr("no TLS library is available"));
        return;
    }
    // Every other connection starts as a plain one; a "pop3s://" one is taken over by TLS once it
    // is made (OnTcpConnected).
    socket_ = startTls_ ? new QSslSocket(this) : new QTcpSocket(this);
    WatchSocket();
    if (startTls_) {
        auto *ssl = static_cast<QSslSocket *>(socket_.data());
        connect(ssl, &QSslSocket::encrypted, this, &QtWinsock::OnEncrypted);
        connect(ssl, &QSslSocket::sslErrors, this, &QtWinsock::OnSslErrors);
    }
    state_ = ResolvingHost;
    socket_->connectToHost(address.host, address.port);
}

void QtWinsock::WatchSocket()
{
    connect(socket_, &QAbstractSocket::stateChanged, this, &QtWinsock::OnStateChanged);
    connect(socket_, &QAbstractSocket::connected, this, &QtWinsock::OnTcpConnected);
    connect(socket_, &QIODevice::readyRead, this, &QtWinsock::OnReadyRead);
    connect(socket_, &QIODevice::bytesWritten, this, &QtWinsock::OnBytesWritten);
    connect(socket_, &QAbstractSocket::disconnected, this, &QtWinsock::OnDisconnected);
    connect(socket_, &QAbstractSocket::errorOccurred, this, &QtWinsock::OnError);
}

// The TLS library, Qt's TLS plugin and their set-up take longer than a connection over the local
// network: they are loaded here, once the server has the connection and is busy starting its
// side of it, rather than before the connection is asked for. The plain socket hands its
// connection to an encrypting one, which then speaks TLS from the first byte.
void QtWinsock::StartEncryption()
{
    QTcpSocket *plain = socket_;
    if (!QSslSocket::supportsSsl()) {
        state_ = Failed;
        plain->disconnect(this);
        plain->abort();
        plain->deleteLater();
        socket_ = nullptr;
        RaiseError(ErrTls, tr("no TLS library is available"));
        return;
    }
    const int descriptor = ::fcntl(int(plain->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
    plain->disconnect(this);
    plain->abort(); // closes its own descriptor only: the connection lives on in the copy
    plain->deleteLater();
    auto *ssl = new QSslSocket(this);
    socket_ = ssl;
    if (descriptor < 0 || !ssl->setSocketDescriptor(descriptor, QAbstractSocket::ConnectedState)) {
        if (descriptor >= 0)
            ::close(descriptor);
        state_ = Failed;
        RaiseError(ErrNetwork, tr("the connection could not be handed to TLS"));
        return;
    }
    WatchSocket();
    connect(ssl, &QSslSocket::encrypted, this, &QtWinsock::OnEncrypted);
    connect(ssl, &QSslSocket::sslErrors, this, &QtWinsock::OnSslErrors);
    ssl->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    ConfigureTls(*ssl);
    ssl->startClientEncryption();
}

// The same trust and the same check of the host name for both kinds of TLS. The user's file is
// read here, just before the handshake, so that a certificate added meanwhile counts.
void QtWinsock::ConfigureTls(QSslSocket &ssl)
{
    userTrust_ = LoadTrustedCertificates(TrustedCertificatesPath());
    trustProblem_ = userTrust_.problem;
    // The system's authorities as Qt looks them up, on demand; the user's certificates settle
    // exactly the faults they answer for.
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    ssl.setSslConfiguration(config);
    settledByUser_ = SettledByUserTrust(userTrust_);
    if (!settledByUser_.isEmpty())
        ssl.ignoreSslErrors(settledByUser_);
    // The host as typed is both the name sent to the server and the name the certificate must carry.
    ssl.setPeerVerifyName(host_);
}

void QtWinsock::StartTls()
{
    auto *ssl = qobject_cast<QSslSocket *>(socket_.data());
    if (!startTls_ || tls_ || !ssl || state_ != Connected)
        return;
    tls_ = true;
    if (!received_.isEmpty() || ssl->bytesAvailable() > 0) {
        // More than the agreement came in plain: no honest server sends it, so the connection
        // ends here, before any handshake, and none of it is handed out.
        received_.clear();
        state_ = Failed;
        DetachSocket();
        RaiseError(ErrTls, tr("the server sent more in plain after agreeing to STLS"));
        return;
    }
    state_ = Connecting;
    ConfigureTls(*ssl);
    ssl->startClientEncryption();
}

void QtWinsock::SendData(const QByteArray &data)
{
    if (!socket_ || state_ != Connected)
        return;
    if (startTls_ && !tls_ && !MaySendInPlain(data)) {
        // The user asked for TLS: a user name or a password must never go out before it is up.
        state_ = Failed;
        DetachSocket();
        RaiseError(ErrTls, tr("nothing but STLS and QUIT may be sent before TLS is started"));
        return;
    }
    socket_->write(data);
    // Out now, not at the event loop's next turn: the window may repaint first, while the server
    // waits for the command.
    socket_->flush();
}

QByteArray QtWinsock::GetData()
{
    return std::exchange(received_, {});
}

void QtWinsock::Close()
{
    ++generation_;
    DetachSocket();
    received_.clear();
    dataEventQueued_ = false;
    sslErrors_.clear();
    state_ = Closed;
}

qintptr QtWinsock::SocketDescriptor() const
{
    return socket_ ? socket_->socketDescriptor() : -1;
}

void QtWinsock::DetachSocket()
{
    if (!socket_)
        return;
    QTcpSocket *old = socket_;
    socket_ = nullptr;
    old->disconnect(this);
    const bool made = state_ == Connected && old->state() == QAbstractSocket::ConnectedState;
    if (!made) {
        // Still connecting, or in the TLS handshake: nothing of ours can be waiting to go out,
        // and a half-made connection must not go on to completion.
        old->abort();
        old->deleteLater();
        return;
    }
    // What was written (a last "quit") still goes out; the socket then ends on its own.
    connect(old, &QAbstractSocket::disconnected, old, &QObject::deleteLater);
    // The limit goes with the socket: a socket that ends in time leaves no timer behind to wake
    // the program later.
    auto *limit = new QTimer(old);
    limit->setSingleShot(true);
    connect(limit, &QTimer::timeout, old, [old] {
        old->abort();
        old->deleteLater();
    });
    limit->start(kLingerMs);
    old->flush();
    old->disconnectFromHost();
}

void QtWinsock::OnStateChanged(QAbstractSocket::SocketState s)
{
    if (state_ == Failed)
        return;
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

void QtWinsock::OnTcpConnected()
{
    // The dialogue is lock-step: a short command must not wait for more to send.
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    if (tls_) {
        state_ = Connecting; // the handshake is to run; OnEncrypted makes the connection
        StartEncryption();
        return;
    }
    MadeConnection();
}

void QtWinsock::OnEncrypted()
{
    if (!startTls_) {
        MadeConnection();
        return;
    }
    state_ = Connected;
    Raise([this] { emit TlsStarted(); });
}

void QtWinsock::MadeConnection()
{
    state_ = Connected;
    Raise([this] { emit ConnectEvent(); });
}

void QtWinsock::OnSslErrors(const QList<QSslError> &errors)
{
    QList<QSslError> faults = errors;
    faults.removeIf([this](const QSslError &e) { return settledByUser_.contains(e); });
    // A server whose chain ends below one of the user's authorities, not sent along: the chain is
    // checked once more with that authority on top.
    auto *ssl = qobject_cast<QSslSocket *>(socket_.data());
    if (ssl && OnlyIssuerMissing(faults) && LeadsToUserAuthority(ssl->peerCertificateChain(), host_, userTrust_)) {
        ssl->ignoreSslErrors(errors); // exactly these; with a list given, Qt lets nothing else pass
        return;
    }
    // Otherwise never ignored: the handshake fails after this, and OnError reports what was found.
    sslErrors_ += faults;
}

bool QtWinsock::TakeReceived()
{
    const QByteArray more = socket_ ? socket_->readAll() : QByteArray();
    received_ += more;
    return !more.isEmpty();
}

void QtWinsock::OnReadyRead()
{
    if (TakeReceived())
        RaiseDataArrival();
}

// Raised for new data only. One event stands for all arrivals until it is delivered; it is
// dropped when a GetData meanwhile took everything, so that the program never gets an arrival
// with nothing to take.
void QtWinsock::RaiseDataArrival()
{
    if (dataEventQueued_ || received_.isEmpty())
        return;
    dataEventQueued_ = true;
    Raise([this] {
        dataEventQueued_ = false;
        if (received_.isEmpty())
            return;
        emit DataArrival(qint32(qMin<qsizetype>(received_.size(), std::numeric_limits<qint32>::max())));
    });
}

void QtWinsock::OnBytesWritten()
{
    if (socket_ && socket_->bytesToWrite() == 0)
        Raise([this] { emit SendComplete(); });
}

void QtWinsock::OnDisconnected()
{
    if (state_ == Failed)
        return; // the error event has said it already
    if (TakeReceived())
        RaiseDataArrival();
    state_ = Closing;
    Raise([this] { emit CloseEvent(); });
}

void QtWinsock::OnError(QAbstractSocket::SocketError error)
{
    if (state_ == Failed)
        return; // the first error is the one that counts
    if (error == QAbstractSocket::RemoteHostClosedError && state_ == Connected)
        return; // an ordinary close by the server: OnDisconnected reports it
    const QString detail = socket_ ? socket_->errorString() : QString();
    state_ = Failed;
    if (error == QAbstractSocket::SslHandshakeFailedError && !sslErrors_.isEmpty()) {
        RaiseCertificateError();
        return;
    }
    switch (error) {
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        RaiseError(ErrTls, detail);
        return;
    case QAbstractSocket::RemoteHostClosedError:
        // Closed before the connection was made: only a TLS handshake can be cut off like that.
        RaiseError(tls_ ? ErrTls : ErrReset, tr("the server closed the connection"));
        return;
    default:
        RaiseError(NetworkErrorNumber(error), detail);
        return;
    }
}

QtWinsock::ErrorNumber QtWinsock::NetworkErrorNumber(QAbstractSocket::SocketError error) const
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return ErrRefused;
    case QAbstractSocket::HostNotFoundError:
        return ErrHostNotFound;
    case QAbstractSocket::SocketTimeoutError:
        return ErrTimedOut;
    case QAbstractSocket::NetworkError: {
        // One code covers several causes; the layer's own text tells them apart.
        const QString text = socket_ ? socket_->errorString() : QString();
        if (text == NativeText("Network unreachable") || text == NativeText("Host unreachable"))
            return ErrNetworkUnreachable;
        if (text == NativeText("Connection timed out"))
            return ErrTimedOut;
        return state_ == Connected ? ErrReset : ErrNetwork;
    }
    default:
        return ErrNetwork;
    }
}

void QtWinsock::RaiseCertificateError()
{
    bool untrusted = false, wrongHost = false, outOfDate = false;
    QStringList found;
    QSslCertificate issuedFor;
    for (const QSslError &e : std::as_const(sslErrors_)) {
        untrusted |= IsUntrusted(e.error());
        outOfDate |= IsOutOfDate(e.error());
        if (e.error() == QSslError::HostNameMismatch) {
            wrongHost = true;
            issuedFor = e.certificate();
        }
        if (!found.contains(e.errorString()))
            found << e.errorString();
    }
    // A fault that trusting the certificate would not cure gives the number first; the
    // description names every fault found.
    const ErrorNumber number = outOfDate   ? ErrCertExpired
                               : wrongHost ? ErrCertWrongHost
                               : untrusted ? ErrCertUntrusted
                                           : ErrCertificate;
    QString description = Description(number);
    if (wrongHost && !issuedFor.isNull())
        description += u' ' + tr("It is issued for %1.").arg(NamesOf(issuedFor));
    if (!trustProblem_.isEmpty())
        description += u' ' + tr("Only the system's certificates were used: %1.").arg(trustProblem_);
    description += QStringLiteral(" (") + found.join(QStringLiteral("; ")) + u')';
    Raise([this, number, description] { emit ErrorEvent(number, description); });
}

// The words for a failed handshake differ for STLS: its port is the plain one, rightly.
QString QtWinsock::Description(ErrorNumber number) const
{
    if (number == ErrTls && startTls_)
        return tr("The server agreed to STLS, but the encrypted connection could not be set up.");
    return ErrorDescription(number);
}

void QtWinsock::RaiseError(ErrorNumber number, const QString &detail)
{
    QString description = Description(number);
    if (!detail.isEmpty())
        description += QStringLiteral(" (") + detail + u')';
    Raise([this, number, description] { emit ErrorEvent(number, description); });
}

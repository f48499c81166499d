// Every event here is queued and tagged with the connection it belongs to, so that none comes
// from inside a call of the program's and none of a connection that was closed or replaced. A
// "pop3s://" server text makes the connection speak TLS from its first byte; the connect event
// then waits until the server's certificate has been verified, and until then State stays
// Connecting and nothing the program sends can leave. A "pop3+starttls://" connection starts in
// plain and turns to TLS at StartTls, after which it is held in the same way until TlsStarted.
// Before StartTls it carries nothing but the STLS command and a quit; an "imap+starttls://" one
// nothing but CAPABILITY, STARTTLS and LOGOUT.
//
// STARTTLS has a known weakness: whoever sits between us and the server can append plain bytes
// to the server's agreement, which a client that keeps its buffer would read after the handshake
// as if they had come encrypted. So whatever waits unread at StartTls ends the connection, and
// bytes that come later go into the TLS session, which cannot take them for data.
//
// The one TCP connection carries every byte; TLS is a session of the TLS engine that
// the bytes pass through. For "pop3s://" the session and its first flight are made while the
// network makes the connection, for "pop3+starttls://" at StartTls. The engine's module (and
// OpenSSL with it) is loaded by the first encrypted connection only: a plain connection touches
// none of it.
#include "platform/net/SystemWinsock.h"

#include "common/ConfigPaths.h"
#include "common/RemoteAddress.h"
#include "platform/tls/TrustStore.h"

#include <QStringList>
#include <QTimer>

#include <limits>
#include <utility>

namespace {

// A connection the program closes is given this long to send what was written before (the
// "quit" of a cancel) and to end the TLS session politely; then it is cut.
constexpr int kLingerMs = 5000;

// What a "pop3+starttls://" connection may send before TLS: the request for it, and the quit of
// a refused request or a cancel.
bool MaySendInPlainPop3(const QByteArray &data)
{
    return data.compare("STLS\r\n", Qt::CaseInsensitive) == 0 || data.compare("QUIT\r\n", Qt::CaseInsensitive) == 0;
}

// The same for "imap+starttls://": one tagged command of CAPABILITY, STARTTLS or LOGOUT, the tag
// an atom of letters and digits, nothing else on the line.
bool MaySendInPlainImap(const QByteArray &data)
{
    if (!data.endsWith("\r\n"))
        return false;
    const QByteArrayView line = QByteArrayView(data).chopped(2);
    const qsizetype blank = line.indexOf(' ');
    if (blank <= 0)
        return false;
    for (const char c : line.first(blank))
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    const QByteArray word = line.sliced(blank + 1).toByteArray().toUpper();
    return word == "CAPABILITY" || word == "STARTTLS" || word == "LOGOUT";
}

} // namespace

SystemWinsock::SystemWinsock(QObject *parent) : Winsock(parent) {}

SystemWinsock::~SystemWinsock()
{
    DetachSocket();
}

QString SystemWinsock::ErrorDescription(ErrorNumber number)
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
                  "mail.example.org, mail.example.org:110, pop3s://mail.example.org, "
                  "pop3+starttls://mail.example.org, imap://mail.example.org, imaps://mail.example.org or "
                  "imap+starttls://mail.example.org.");
    case ErrNetwork:
        return tr("The network reported an error.");
    case ErrTls:
        return tr("The encrypted connection could not be set up. Check that the port is one for "
                  "POP3 over TLS (usually 995), not one for plain POP3.");
    case ErrTlsBroken:
        return tr("The encrypted connection failed in the middle of the session: the server's TLS could not "
                  "be followed any further.");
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
void SystemWinsock::Raise(F &&event)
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

void SystemWinsock::Connect()
{
    DetachSocket();
    ++generation_;
    received_.clear();
    dataEventQueued_ = false;
    sendPending_ = false;
    trustProblem_.clear();

    const RemoteAddress address = RemoteAddress::Parse(remoteHost_);
    if (!address.valid) {
        state_ = Failed;
        RaiseError(ErrBadAddress, address.problem);
        return;
    }
    tls_ = address.tls;
    startTls_ = address.startTls;
    imap_ = address.protocol == RemoteAddress::Protocol::Imap;
    host_ = address.host;
    // Every connection starts as a plain one; a "pop3s://" one turns to TLS once it is made
    // (OnTcpConnected), a "pop3+starttls://" one at StartTls.
    socket_ = new TcpConnection(this);
    WatchSocket();
    socket_->ConnectTo(address.host, address.port);
    state_ = socket_->CurrentStage() == TcpConnection::Stage::LookingUp ? ResolvingHost : Connecting;
    // The TLS session and its first flight (the key share the larger part of it) are made while
    // the network makes the connection; the flight waits in the session until then.
    if (tls_ && socket_ && state_ != Failed)
        MakeSession();
}

void SystemWinsock::WatchSocket()
{
    connect(socket_, &TcpConnection::Connecting, this, &SystemWinsock::OnHostFound);
    connect(socket_, &TcpConnection::Connected, this, &SystemWinsock::OnTcpConnected);
    connect(socket_, &TcpConnection::ReadyRead, this, &SystemWinsock::OnReadyRead);
    connect(socket_, &TcpConnection::BytesWritten, this, &SystemWinsock::OnBytesWritten);
    connect(socket_, &TcpConnection::Disconnected, this, &SystemWinsock::OnDisconnected);
    connect(socket_, &TcpConnection::Failed, this, &SystemWinsock::OnFailed);
}

// The same trust and the same check of the host name for both kinds of TLS. The user's file is
// read here, at the connection's start, so that a certificate added meanwhile counts.
bool SystemWinsock::MakeSession()
{
    QString problem;
    TlsEngine *engine = SharedTlsEngine(&problem);
    if (!engine) {
        FailConnection(ErrTls, problem);
        return false;
    }
    const TrustedCertificates trusted = LoadTrustedCertificates(TrustedCertificatesPath());
    trustProblem_ = trusted.problem;
    int trustedCount = 0;
    session_ = engine->StartClient(host_, trusted.pem, &trustedCount);
    if (!trusted.pem.isEmpty() && trustedCount == 0)
        trustProblem_ = NoCertificateProblem(TrustedCertificatesPath());
    return true;
}

bool SystemWinsock::StartSession()
{
    return (session_ || MakeSession()) && AfterTlsStep();
}

// What the session made goes out at once; a change of its stage is followed here.
bool SystemWinsock::AfterTlsStep()
{
    const QByteArray out = session_->TakeOutgoing();
    if (!out.isEmpty())
        socket_->Write(out);
    switch (session_->CurrentStage()) {
    case TlsSession::Stage::Handshake:
    case TlsSession::Stage::Ended: // OnReadyRead reports it, after the data that came before it
        return true;
    case TlsSession::Stage::Established:
        if (state_ == Connecting)
            OnEncrypted();
        return true;
    case TlsSession::Stage::Failed:
        break;
    }
    const QList<CertificateFault> faults = session_->Faults();
    const QString failure = session_->FailureText();
    const bool handshake = state_ != Connected;
    state_ = Failed;
    DetachSocket();
    if (!faults.isEmpty())
        RaiseCertificateError(faults);
    else if (handshake)
        RaiseError(ErrTls, tr("the TLS handshake failed: %1").arg(failure));
    else
        RaiseError(ErrTlsBroken, failure);
    return false;
}

void SystemWinsock::FailConnection(ErrorNumber number, const QString &detail)
{
    state_ = Failed;
    DetachSocket();
    RaiseError(number, detail);
}

void SystemWinsock::StartTls()
{
    if (!startTls_ || tls_ || !socket_ || state_ != Connected)
        return;
    tls_ = true;
    if (!received_.isEmpty() || socket_->BytesAvailable() > 0) {
        // More than the agreement came in plain: no honest server sends it, so the connection
        // ends here, before any handshake, and none of it is handed out.
        received_.clear();
        FailConnection(ErrTls, imap_ ? tr("the server sent more in plain after agreeing to STARTTLS")
                                     : tr("the server sent more in plain after agreeing to STLS"));
        return;
    }
    state_ = Connecting;
    StartSession();
}

void SystemWinsock::SendData(const QByteArray &data)
{
    if (!socket_ || state_ != Connected)
        return;
    if (startTls_ && !tls_ && !(imap_ ? MaySendInPlainImap(data) : MaySendInPlainPop3(data))) {
        // The user asked for TLS: a user name or a password must never go out before it is up.
        FailConnection(ErrTls, imap_ ? tr("nothing but CAPABILITY, STARTTLS and LOGOUT may be sent before TLS is started")
                                     : tr("nothing but STLS and QUIT may be sent before TLS is started"));
        return;
    }
    sendPending_ = true;
    if (session_) {
        session_->Send(data);
        AfterTlsStep();
        return;
    }
    // Out now, not at the event loop's next turn: the window may repaint first, while the server
    // waits for the command.
    socket_->Write(data);
}

QByteArray SystemWinsock::GetData()
{
    return std::exchange(received_, {});
}

void SystemWinsock::Close()
{
    ++generation_;
    DetachSocket();
    received_.clear();
    dataEventQueued_ = false;
    sendPending_ = false;
    state_ = Closed;
}

qintptr SystemWinsock::SocketDescriptor() const
{
    return socket_ ? socket_->Descriptor() : -1;
}

void SystemWinsock::DetachSocket()
{
    if (!socket_)
        return;
    TcpConnection *old = socket_;
    socket_ = nullptr;
    const std::unique_ptr<TlsSession> session = std::move(session_);
    old->disconnect(this);
    const bool made = state_ == Connected && old->CurrentStage() == TcpConnection::Stage::Connected;
    if (!made) {
        // Still connecting, or in the TLS handshake: nothing of ours can be waiting to go out,
        // and a half-made connection must not go on to completion.
        old->Abort();
        old->deleteLater();
        return;
    }
    // What was written (a last "quit") still goes out; the socket then ends on its own.
    connect(old, &TcpConnection::Disconnected, old, &QObject::deleteLater);
    // The limit goes with the socket: a socket that ends in time leaves no timer behind to wake
    // the program later.
    auto *limit = new QTimer(old);
    limit->setSingleShot(true);
    connect(limit, &QTimer::timeout, old, [old] {
        old->Abort();
        old->deleteLater();
    });
    limit->start(kLingerMs);
    if (session) {
        // TLS is ended as politely as the connection.
        session->End();
        old->Write(session->TakeOutgoing());
    }
    old->Shutdown();
}

void SystemWinsock::OnHostFound()
{
    if (state_ == ResolvingHost)
        state_ = Connecting;
}

void SystemWinsock::OnTcpConnected()
{
    // The dialogue is lock-step: a short command must not wait for more to send.
    socket_->SetLowDelay();
    if (tls_) {
        state_ = Connecting; // the handshake is to run; OnEncrypted makes the connection
        StartSession();
        return;
    }
    MadeConnection();
}

void SystemWinsock::OnEncrypted()
{
    if (!startTls_) {
        MadeConnection();
        return;
    }
    state_ = Connected;
    Raise([this] { emit TlsStarted(); });
}

void SystemWinsock::MadeConnection()
{
    state_ = Connected;
    Raise([this] { emit ConnectEvent(); });
}

// What came goes through TLS when it is on; false when no new data came (or TLS failed on it).
bool SystemWinsock::TakeReceived()
{
    QByteArray more = socket_ ? socket_->ReadAll() : QByteArray();
    if (session_ && !more.isEmpty()) {
        session_->Receive(more);
        if (!AfterTlsStep())
            return false;
        more = session_->TakePlain();
    }
    received_ += more;
    return !more.isEmpty();
}

void SystemWinsock::OnReadyRead()
{
    if (TakeReceived())
        RaiseDataArrival();
    if (session_ && session_->CurrentStage() == TlsSession::Stage::Ended && state_ == Connected) {
        // The server ended TLS: for the dialogue that is the server's close.
        state_ = Closing;
        Raise([this] { emit CloseEvent(); });
    }
}

// Raised for new data only. One event stands for all arrivals until it is delivered; it is
// dropped when a GetData meanwhile took everything, so that the program never gets an arrival
// with nothing to take.
void SystemWinsock::RaiseDataArrival()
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

void SystemWinsock::OnBytesWritten()
{
    // Only the program's own data completes: the handshake's and TLS's own records do not.
    if (sendPending_ && socket_ && socket_->BytesToWrite() == 0) {
        sendPending_ = false;
        Raise([this] { emit SendComplete(); });
    }
}

void SystemWinsock::OnDisconnected()
{
    if (state_ == Failed || state_ == Closing)
        return; // the error event, or the end of TLS, has said it already
    if (TakeReceived())
        RaiseDataArrival();
    if (state_ == Failed)
        return; // the last bytes broke TLS: the error event says so
    if (state_ != Connected && !tls_) {
        FailConnection(ErrReset, tr("the server closed the connection"));
        return;
    }
    // Connected, or in the TLS handshake (nothing else can be cut off before the connection is
    // made). The bytes that came before the end went through the session just above, and
    // whatever TLS found wrong in them (an alert, a damaged record, a certificate refused) has
    // failed it there and raised its error. A handshake still waiting for more was cut off by the
    // server's close or reset, not refused by TLS: for the dialogue that is the server's close,
    // as the end of a plain connection is, whatever moment of the handshake it hit.
    state_ = Closing;
    Raise([this] { emit CloseEvent(); });
}

void SystemWinsock::OnFailed(TcpConnection::Failure failure, const QString &text)
{
    if (state_ == Failed)
        return; // the first error is the one that counts
    FailConnection(NetworkErrorNumber(failure), text);
}

SystemWinsock::ErrorNumber SystemWinsock::NetworkErrorNumber(TcpConnection::Failure failure) const
{
    switch (failure) {
    case TcpConnection::Failure::HostNotFound:
        return ErrHostNotFound;
    case TcpConnection::Failure::Refused:
        return ErrRefused;
    case TcpConnection::Failure::TimedOut:
        return ErrTimedOut;
    case TcpConnection::Failure::Unreachable:
        return ErrNetworkUnreachable;
    case TcpConnection::Failure::Other:
        break;
    }
    return state_ == Connected ? ErrReset : ErrNetwork;
}

void SystemWinsock::RaiseCertificateError(const QList<CertificateFault> &faults)
{
    bool untrusted = false, wrongHost = false, outOfDate = false;
    QStringList found, issuedFor;
    for (const CertificateFault &f : faults) {
        untrusted |= f.kind == CertificateFault::Untrusted;
        outOfDate |= f.kind == CertificateFault::OutOfDate;
        if (f.kind == CertificateFault::WrongHost) {
            wrongHost = true;
            issuedFor = f.issuedFor;
        }
        if (!found.contains(f.text))
            found << f.text;
    }
    // A fault that trusting the certificate would not cure gives the number first; the
    // description names every fault found.
    const ErrorNumber number = outOfDate   ? ErrCertExpired
                               : wrongHost ? ErrCertWrongHost
                               : untrusted ? ErrCertUntrusted
                                           : ErrCertificate;
    QString description = Description(number);
    if (wrongHost && !issuedFor.isEmpty())
        description += u' ' + tr("It is issued for %1.").arg(issuedFor.join(QStringLiteral(", ")));
    if (!trustProblem_.isEmpty())
        description += u' ' + tr("Only the system's certificates were used: %1.").arg(trustProblem_);
    description += QStringLiteral(" (") + found.join(QStringLiteral("; ")) + u')';
    Raise([this, number, description] { emit ErrorEvent(number, description); });
}

// The words for a failed handshake differ for STLS and STARTTLS (their port is the plain one,
// rightly) and for IMAP over TLS (its port is another).
QString SystemWinsock::Description(ErrorNumber number) const
{
    if (number == ErrTls && startTls_)
        return imap_ ? tr("The server agreed to STARTTLS, but the encrypted connection could not be set up.")
                     : tr("The server agreed to STLS, but the encrypted connection could not be set up.");
    if (number == ErrTls && imap_)
        return tr("The encrypted connection could not be set up. Check that the port is one for "
                  "IMAP over TLS (usually 993), not one for plain IMAP.");
    return ErrorDescription(number);
}

void SystemWinsock::RaiseError(ErrorNumber number, const QString &detail)
{
    QString description = Description(number);
    if (!detail.isEmpty())
        description += QStringLiteral(" (") + detail + u')';
    Raise([this, number, description] { emit ErrorEvent(number, description); });
}

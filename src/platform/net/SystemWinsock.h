// The socket component: POP3 or IMAP on a TCP connection of the system's sockets (TcpConnection), with
// a TLS session of the TLS engine on it for a "pop3s://" server text (from the first byte) and
// for "pop3+starttls://" (from StartTls). The TLS module is loaded only by a first such connection, so a program that
// never asks for TLS never holds it.
#pragma once

#include "platform/net/TcpConnection.h"
#include "platform/tls/TlsEngine.h"
#include "platform/Winsock.h"

#include <QList>
#include <QPointer>

#include <memory>

class SystemWinsock final : public Winsock {
    Q_OBJECT

public:
    // The error numbers ErrorEvent carries. They are the program's own; each has a description
    // (ErrorDescription) that names what went wrong in words a user can act on. The event's
    // description adds, in brackets, what the network layer itself reported.
    enum ErrorNumber : qint16 {
        ErrRefused = 1,            // nothing listens on that port, or a firewall refused
        ErrHostNotFound = 2,       // the name could not be resolved
        ErrTimedOut = 3,           // the network gave up waiting for the server
        ErrNetworkUnreachable = 4, // no route to the host or its network
        ErrReset = 5,              // the connection broke off (reset by the server or the network)
        ErrBadAddress = 6,         // the server text names no host and port
        ErrNetwork = 7,            // any other failure of the network layer
        ErrTls = 8,                // the encrypted connection could not be set up (for one, a plain port)
        ErrCertificate = 9,        // the server's certificate is unusable for another reason
        ErrCertUntrusted = 10,     // self-signed, or signed by no authority this computer trusts
        ErrCertWrongHost = 11,     // issued for other host names than the one connected to
        ErrCertExpired = 12,       // expired, or not valid yet
        ErrTlsBroken = 13,         // the encrypted session, once set up, failed (a refused renegotiation)
    };

    explicit SystemWinsock(QObject *parent = nullptr);
    ~SystemWinsock() override;

    qint16 State() const override { return state_; }
    QString RemoteHost() const override { return remoteHost_; }
    void SetRemoteHost(const QString &host) override { remoteHost_ = host; }
    void Connect() override;
    void SendData(const QByteArray &data) override;
    QByteArray GetData() override;
    void Close() override;
    void StartTls() override;

    // The descriptor of the current connection, -1 when there is none (lets a test look at the
    // socket's options).
    qintptr SocketDescriptor() const;

    static QString ErrorDescription(ErrorNumber number);

private:
    void OnHostFound();
    void OnTcpConnected();
    void OnEncrypted();
    void OnReadyRead();
    void OnBytesWritten();
    void OnDisconnected();
    void OnFailed(TcpConnection::Failure failure, const QString &text);
    void MadeConnection();
    bool TakeReceived(); // true when new data came
    void RaiseDataArrival();
    void RaiseError(ErrorNumber number, const QString &detail = {});
    void RaiseCertificateError(const QList<CertificateFault> &faults);
    QString Description(ErrorNumber number) const;
    bool MakeSession();       // false when TLS is not to be had (the error raised)
    bool StartSession();      // sends the session's first flight; false when TLS failed
    bool AfterTlsStep();      // sends what TLS made, follows its stage; false once it failed
    void FailConnection(ErrorNumber number, const QString &detail);
    ErrorNumber NetworkErrorNumber(TcpConnection::Failure failure) const;
    // Delivers an event through the event loop, and only while the connection it belongs to lives.
    template <typename F>
    void Raise(F &&event);
    void DetachSocket();
    void WatchSocket();

    QString remoteHost_;
    qint16 state_ = Closed;
    QByteArray received_;
    bool dataEventQueued_ = false;
    bool sendPending_ = false;    // the program's data is on its way: its SendComplete is due
    QPointer<TcpConnection> socket_; // carries every byte of the connection, TLS or not
    std::unique_ptr<TlsSession> session_; // from the start of TLS on
    QString host_;                // the host as typed: the name the certificate must carry
    bool tls_ = false;            // the connection speaks TLS, or its handshake runs
    bool startTls_ = false;       // "pop3+starttls://", "imap+starttls://": plain until StartTls
    bool imap_ = false;           // an IMAP server text: its own commands may go out before TLS
    QString trustProblem_;        // why the user's trusted certificates were not used
    quint64 generation_ = 0;      // bumped by every Connect and Close; stale events are dropped
};

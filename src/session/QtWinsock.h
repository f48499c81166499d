// The socket component on QTcpSocket.
#pragma once

#include "Winsock.h"

#include <QAbstractSocket>
#include <QPointer>

class QTcpSocket;

class QtWinsock final : public Winsock {
    Q_OBJECT

public:
    // The error numbers ErrorEvent carries. They are the program's own; each has a description
    // (ErrorDescription) that names what went wrong in words a user can act on.
    enum ErrorNumber : qint16 {
        ErrRefused = 1,           // nothing listens on that port, or a firewall refused
        ErrHostNotFound = 2,      // the name could not be resolved
        ErrTimedOut = 3,          // the network gave up waiting
        ErrNetworkUnreachable = 4,// no route to the host
        ErrReset = 5,             // the server broke the connection off
        ErrBadAddress = 6,        // the server text names no host and port
        ErrNetwork = 7,           // any other failure of the network layer
        ErrTls = 8,               // the encrypted connection could not be set up
        ErrCertificate = 9,       // the server's certificate is not trusted for that host
    };

    explicit QtWinsock(QObject *parent = nullptr);
    ~QtWinsock() override;

    qint16 State() const override { return state_; }
    QString RemoteHost() const override { return remoteHost_; }
    void SetRemoteHost(const QString &host) override { remoteHost_ = host; }
    void Connect() override;
    void SendData(const QByteArray &data) override;
    QByteArray GetData() override;
    void Close() override;

    static QString ErrorDescription(ErrorNumber number);

private:
    void OnStateChanged(QAbstractSocket::SocketState s);
    void OnConnected();
    void OnReadyRead();
    void OnBytesWritten();
    void OnDisconnected();
    void OnError(QAbstractSocket::SocketError error);
    void RaiseError(ErrorNumber number, const QString &detail = {});
    // Delivers an event through the event loop, and only while the connection it belongs to lives.
    template <typename F>
    void Raise(F &&event);
    void DetachSocket();

    QString remoteHost_;
    qint16 state_ = Closed;
    QByteArray received_;
    QPointer<QTcpSocket> socket_;
    quint64 generation_ = 0; // bumped by every Connect and Close; stale events are dropped
};

// A man in the middle on loopback, in front of a real server: passes everything on, records what
// the client sent, on request holds the server's bytes back (a handshake that stalls), and puts
// bytes of its own before the client (a record that breaks TLS). The connections of successive
// checks are relayed one after another.
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

class LoopbackRelay : public QObject {
public:
    explicit LoopbackRelay(quint16 target) : target_(target)
    {
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] { Accept(); });
    }
    quint16 Port() const { return server_.serverPort(); }
    bool ClientGone() const { return accepted_ && (!client_ || client_->state() == QAbstractSocket::UnconnectedState); }

    void ToClient(const QByteArray &bytes)
    {
        if (client_)
            client_->write(bytes);
    }

    QByteArray fromClient;       // everything the client sent, in order
    QByteArrayList clientReads;  // the same, one entry per read (on loopback, per write)
    bool holdFromServer = false; // from now on, what the server sends stays here:
    QByteArray held;

private:
    // One connection at a time: the next one is relayed once the one before has ended.
    void Accept()
    {
        if (accepted_ && !ClientGone())
            return;
        if (accepted_) {
            upstream_.disconnect(this);
            upstream_.abort();
        }
        accepted_ = true;
        client_ = server_.nextPendingConnection();
        connect(client_, &QIODevice::readyRead, this, [this] {
            const QByteArray data = client_->readAll();
            fromClient += data;
            clientReads << data;
            upstream_.write(data);
        });
        connect(&upstream_, &QIODevice::readyRead, this, [this] {
            const QByteArray data = upstream_.readAll();
            if (holdFromServer)
                held += data;
            else if (client_)
                client_->write(data);
        });
        connect(client_, &QAbstractSocket::disconnected, this, [this] { upstream_.disconnectFromHost(); });
        connect(&upstream_, &QAbstractSocket::disconnected, this, [this] {
            if (client_)
                client_->disconnectFromHost();
        });
        upstream_.connectToHost(QHostAddress::LocalHost, target_);
    }

    quint16 target_;
    QTcpServer server_;
    QPointer<QTcpSocket> client_;
    QTcpSocket upstream_;
    bool accepted_ = false;
};

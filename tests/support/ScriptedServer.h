// A POP3 server double on loopback that plays a script of the conversation it expects:
//   "S: text"  the server sends text and CR LF
//   "S| bytes" the server sends the bytes exactly as given (a piece of a reply)
//   "C: text"  the client must send text and CR LF next, exactly
//   "S* N bytes" the server sends the bytes N times over, a little at a time as the client
//              takes them in (so that the server itself never holds more than kFloodBuffer)
//   "pause"    the server waits until the test calls Resume()
//   "close"    the server closes the connection
//   "reset"    the server resets the connection (a TCP RST: what it had not sent is lost)
// After the last step the connection is left open. The first connection plays the script; any
// later one is accepted and held silent. A test asserts Finished() (the script ran to its end)
// and an empty Failure().
#pragma once

#include <QByteArrayList>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>

class QTcpSocket;

class ScriptedServer : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 kFloodBuffer = 256 * 1024;

    explicit ScriptedServer(QByteArrayList script, const QHostAddress &address = QHostAddress::LocalHost,
                            QObject *parent = nullptr);

    quint16 Port() const { return server_.serverPort(); }
    // The server text the program is to be given: "127.0.0.1:port" or "[::1]:port".
    QString HostText() const;

    bool Finished() const { return failure_.isEmpty() && step_ == script_.size(); }
    bool Paused() const { return paused_; }
    void Resume();
    // The next connection plays this script instead of being held silent (what was received is
    // forgotten): a second check of the same account.
    void PlayNext(QByteArrayList script);
    QString Failure() const { return failure_; }
    // Where the script stands, for the message of a test that failed.
    QString Where() const;
    int Connections() const { return connections_; }
    QByteArray Received() const { return received_; }
    // What was received, one entry per read: on loopback one write of the client's is one read.
    QByteArrayList Reads() const { return reads_; }
    bool ClientClosed() const { return clientClosed_; }

private:
    void OnNewConnection();
    void OnReadyRead();
    void Play();
    void Fail(const QString &why);

    QByteArrayList script_;
    QTcpServer server_;
    QPointer<QTcpSocket> peer_;
    qsizetype step_ = 0;
    bool paused_ = false;
    bool playing_ = false;
    int connections_ = 0;
    bool playNext_ = false;
    qint64 floodLeft_ = -1; // repetitions of an "S*" step still to send; -1 outside one
    QByteArray received_;
    QByteArrayList reads_;
    QByteArray unread_;
    bool clientClosed_ = false;
    QString failure_;
};

// One TCP connection on the system's sockets, driven by Qt's event loop: the host name is looked
// up on a thread of its own (a lookup may wait seconds for a name server), every address found is
// tried in turn, each for at most 30 s, and the bytes pass through a non-blocking descriptor that
// socket notifiers watch. The connection is made directly, as the other POP3 tools make theirs:
// no proxy is asked.
//
// Every signal comes from the event loop, none from inside a call of the program's; a handler may
// abort the connection or hand it to deleteLater from inside any of them.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

#include <sys/socket.h>

class QSocketNotifier;
class QTimer;

class TcpConnection final : public QObject {
    Q_OBJECT

public:
    enum class Stage { Idle, LookingUp, Connecting, Connected, Closed };

    // Why a connection could not be made, or broke off.
    enum class Failure {
        HostNotFound, // the name lookup found no address
        Refused,      // nothing listens on the port, or a firewall refused
        TimedOut,
        Unreachable,  // no route to the host or its network
        Other,
    };

    explicit TcpConnection(QObject *parent = nullptr);
    ~TcpConnection() override;
    TcpConnection(const TcpConnection &) = delete;
    TcpConnection &operator=(const TcpConnection &) = delete;

    // Starts the connection. An address literal is connected to at once (Stage Connecting when
    // this returns), a name after its lookup (Stage LookingUp until then).
    void ConnectTo(const QString &host, quint16 port);

    // Queues the data and writes what the system takes now.
    void Write(const QByteArray &data);
    QByteArray ReadAll();
    // Read already, and waiting in the system: bytes the next reads would hand out.
    qint64 BytesAvailable() const;
    qint64 BytesToWrite() const { return qint64(outgoing_.size()); }
    // Short writes leave at once (TCP_NODELAY).
    void SetLowDelay();
    int Descriptor() const { return fd_; }
    Stage CurrentStage() const { return stage_; }

    // Ends the connection at once; no signal follows.
    void Abort();
    // Ends the connection once everything written has gone out; Disconnected follows then.
    void Shutdown();

signals:
    void Connecting(); // the name was found; the first address is being connected to
    void Connected();
    void ReadyRead();
    void BytesWritten();
    // The peer ended the connection (or reset it), after the data it sent before; or Shutdown
    // finished.
    void Disconnected();
    void Failed(TcpConnection::Failure failure, const QString &text);

private:
    struct LookupMailbox;

    void StartLookup(const QByteArray &name, quint16 port);
    // Runs on the lookup's own thread.
    static void LookUpAndPost(std::shared_ptr<LookupMailbox> mailbox, QByteArray name, quint16 port, quint64 id);
    void OnLookedUp(quint64 lookup, int error, std::vector<sockaddr_storage> addresses);
    void ConnectToNextAddress();
    void OnConnectAttemptDone();
    void OnAttemptTimedOut();
    void OnReadable();
    void OnWritable();
    bool WriteOut(); // false when the connection broke on it (Disconnected is then on its way)
    void Fail(Failure failure, const QString &text);
    // Emits from the event loop, unless the connection was aborted (or started anew) meanwhile.
    template <typename F>
    void Post(F &&signal);
    void CloseDescriptor();
    void PeerEnded();

    Stage stage_ = Stage::Idle;
    int fd_ = -1;
    quint16 port_ = 0;
    bool shuttingDown_ = false;
    std::vector<sockaddr_storage> addresses_; // still to be tried
    int lastConnectError_ = 0;
    QByteArray incoming_;
    QByteArray outgoing_;
    QSocketNotifier *readNotifier_ = nullptr;
    QSocketNotifier *writeNotifier_ = nullptr;
    QTimer *attemptLimit_ = nullptr;
    std::shared_ptr<LookupMailbox> lookup_;
    quint64 lookupCount_ = 0;
    quint64 epoch_ = 0; // bumped by Abort: events queued before it are dropped
};

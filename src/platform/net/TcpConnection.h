// One TCP connection on the system's sockets, driven by Qt's event loop. A host name is looked up
// on the shared lookup thread (NameLookup); its addresses are then tried as RFC 8305 asks: in the
// resolver's order with the families taken in turn (the first address's family first), a new
// attempt started every 250 ms while the ones before have not answered, and at once when one
// fails. The first attempt that connects is the connection; the others are closed. No attempt
// has a time limit of its own: the caller's limit covers the whole attempt, and closes it.
// The bytes then pass through a non-blocking descriptor that socket notifiers watch. The
// connection is made directly, as the other POP3 tools make theirs: no proxy is asked.
//
// Every signal comes from the event loop, none from inside a call of the program's; a handler may
// abort the connection or hand it to deleteLater from inside any of them.
#pragma once

#include "platform/net/NameLookup.h"

#include <QByteArray>
#include <QObject>
#include <QString>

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

    // The time between the starts of two connection attempts (RFC 8305's Connection Attempt
    // Delay), unless the one before fails sooner.
    static constexpr int kAttemptStepMs = 250;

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

    // The addresses in the order they are tried: the families in turn, the first address's first,
    // each family in the order given.
    static std::vector<sockaddr_storage> AttemptOrder(std::vector<sockaddr_storage> addresses);

    // Ends the connection at once; no signal follows.
    void Abort();
    // Ends the connection once everything written has gone out; Disconnected follows then.
    void Shutdown();

signals:
    void Connecting(); // the name was found; the first address is being connected to
    // An attempt to one address has started: its text ("127.0.0.1:110", "[::1]:110"). For the
    // debug log and for tests.
    void AttemptStarted(const QString &address);
    void Connected();
    void ReadyRead();
    void BytesWritten();
    // The peer ended the connection (or reset it), after the data it sent before; or Shutdown
    // finished.
    void Disconnected();
    void Failed(TcpConnection::Failure failure, const QString &text);

private:
    // One connection attempt to one address, running.
    struct Attempt {
        int fd = -1;
        QSocketNotifier *notifier = nullptr;
    };

    void StartLookup(const QByteArray &name, quint16 port);
    void OnLookedUp(quint64 lookup, const LookupResult &result);
    void StartAttempts(std::vector<sockaddr_storage> addresses);
    void StartNextAttempt();
    void OnAttemptAnswered(int fd);
    void CloseAttempt(int fd);
    void CloseAttempts();
    void Won(int fd);
    void AttemptFailed(int error);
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
    std::vector<sockaddr_storage> addresses_; // still to be tried, in the order of trying
    std::vector<Attempt> attempts_;           // running
    int reportedError_ = 0; // of the attempts that failed, the one a failure of all reports
    QByteArray incoming_;
    QByteArray outgoing_;
    QSocketNotifier *readNotifier_ = nullptr;
    QSocketNotifier *writeNotifier_ = nullptr;
    QTimer *nextAttempt_ = nullptr;
    NameLookup::Ticket lookup_;
    quint64 lookupCount_ = 0;
    quint64 epoch_ = 0; // bumped by Abort: events queued before it are dropped
};

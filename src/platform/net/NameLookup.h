// Host names looked up off the UI thread, on one thread of their own that every connection
// shares: a lookup may wait seconds for a name server, and the system's resolver cannot be
// interrupted. The thread takes one request at a time, in the order they were asked, and ends
// once it has had nothing to do for a while (the next request starts it again).
//
// A request that is cancelled before its turn is dropped without a lookup; one cancelled while
// its lookup runs ends within the resolver's own limit (resolv.conf's timeout and attempts), and
// its result is thrown away. So however many checks are cancelled during lookups that never
// answer, the program holds one lookup thread and the descriptors of one lookup.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include <sys/socket.h>

struct LookupResult {
    int resolverError = 0; // getaddrinfo's EAI code, 0 when addresses were found
    int systemError = 0;   // errno, for EAI_SYSTEM only
    std::vector<sockaddr_storage> addresses; // in the resolver's order (RFC 6724), each once

    // Why no address was found, in the resolver's own words.
    QString ErrorText() const;
};

// Looks the name up now, on the calling thread. flags are getaddrinfo's (AI_NUMERICHOST,
// AI_ADDRCONFIG); address families the machine has no address of are left out with
// AI_ADDRCONFIG.
LookupResult LookUpName(const QByteArray &name, quint16 port, int flags);

class NameLookup {
public:
    // Called on the lookup thread with the result, unless the request was cancelled first.
    using Done = std::function<void(LookupResult)>;

    struct Request;
    class Ticket {
    public:
        Ticket() = default;
        explicit Ticket(std::shared_ptr<Request> request) : request_(std::move(request)) {}
        // Once this returns, done is not running and will never be called.
        void Cancel();
        explicit operator bool() const { return bool(request_); }

    private:
        std::shared_ptr<Request> request_;
    };

    // Queues a lookup of the name (its ASCII form). Throws std::system_error when no thread can
    // be had for it.
    static Ticket Start(const QByteArray &name, quint16 port, Done done);

    // How many lookups wait or run now (for tests and the debug log).
    static int Pending();
};

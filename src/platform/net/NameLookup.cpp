/*
 * Turns host names into socket addresses with getaddrinfo, on the calling thread through
 * LookUpName or in the background through NameLookup. Start puts a request into the queue, and the
 * ticket and the queue share its ownership. The worker takes requests from the front, resolves
 * each with no lock held, and then runs its callback under the request's own lock. Cancel empties
 * the callback under that same lock. A second lock guards the queue and the worker's two flags.
 */
#include "platform/net/NameLookup.h"

#include "common/Translation.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include <cerrno>
#include <netdb.h>
#include <netinet/in.h>

namespace {

// The thread ends after this long without a request, so an idle program holds none.
constexpr std::chrono::seconds kIdleEnd{10};

} // namespace

// Meant for a result without addresses: with resolverError 0 it gives "Host not found" whatever
// the list holds.
QString LookupResult::ErrorText() const
{
    if (resolverError == EAI_SYSTEM)
        return QString::fromLocal8Bit(std::strerror(systemError));
    if (resolverError == 0) // found, but nothing the connection can use
        return Tr("Host not found");
    return QString::fromLocal8Bit(gai_strerror(resolverError));
}

LookupResult LookUpName(const QByteArray &name, quint16 port, int flags)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // With the socket type and protocol fixed, the resolver does not list an address once for each
    // type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = flags | AI_NUMERICSERV;
    addrinfo *list = nullptr;
    const QByteArray service = QByteArray::number(port);
    LookupResult result;
    // Cleared so that an older error is not taken for the resolver's.
    errno = 0;
    result.resolverError = getaddrinfo(name.constData(), service.constData(), &hints, &list);
    // A resolver that rejects the flag is asked again without it. The flag is gone in the second
    // call, so this recurses once at most.
    if (result.resolverError == EAI_BADFLAGS && (flags & AI_ADDRCONFIG))
        return LookUpName(name, port, flags & ~AI_ADDRCONFIG);
    if (result.resolverError == EAI_SYSTEM)
        result.systemError = errno;
    for (const addrinfo *a = list; a; a = a->ai_next) {
        if ((a->ai_family != AF_INET && a->ai_family != AF_INET6) || a->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        // Zeroed because the comparison covers the whole storage: on Linux an IPv4 address fills
        // 16 of its 128 bytes, and the other 112 must match too for a duplicate to be found.
        sockaddr_storage address{};
        std::memcpy(&address, a->ai_addr, a->ai_addrlen);
        const bool seen = std::any_of(result.addresses.begin(), result.addresses.end(), [&](const sockaddr_storage &s) {
            return std::memcmp(&s, &address, sizeof address) == 0;
        });
        if (!seen)
            result.addresses.push_back(address);
    }
    if (list)
        freeaddrinfo(list);
    return result;
}

// The name and port are set before the request is queued and only read afterwards, so the lock is
// needed for done alone.
struct NameLookup::Request {
    QByteArray name;
    quint16 port = 0;
    std::mutex lock; // held while done runs, and by Cancel
    Done done;       // emptied by Cancel
};

namespace {

// The queue and its thread. Made once and never destroyed: the thread may still be inside the
// resolver when the program ends, and must find its queue there.
class LookupThread {
public:
    static LookupThread &Instance()
    {
        static LookupThread *instance = new LookupThread;
        return *instance;
    }

    void Add(std::shared_ptr<NameLookup::Request> request)
    {
        std::unique_lock hold(lock_);
        queue_.push_back(std::move(request));
        if (!running_) {
            std::thread(&LookupThread::Run, this).detach(); // may throw: the request stays queued
            running_ = true;                                // and goes with the next cancel
        }
        wake_.notify_one();
    }

    void Remove(const NameLookup::Request *request)
    {
        const std::lock_guard hold(lock_);
        queue_.erase(std::remove_if(queue_.begin(), queue_.end(), [&](const auto &r) { return r.get() == request; }),
                     queue_.end());
    }

    // A request leaves the queue when its lookup begins, so busy_ adds it back: two waiting and
    // one running give 3. A lookup cancelled while running still counts until it ends.
    int Pending()
    {
        const std::lock_guard hold(lock_);
        return int(queue_.size()) + (busy_ ? 1 : 0);
    }

private:
    void Run()
    {
        std::unique_lock hold(lock_);
        for (;;) {
            // The thread gives up only with the queue seen empty under lock_, and clears running_
            // under the same hold. An Add therefore either has its request found here or starts a
            // new thread.
            if (queue_.empty() && !wake_.wait_for(hold, kIdleEnd, [this] { return !queue_.empty(); })) {
                running_ = false;
                return;
            }
            const std::shared_ptr<NameLookup::Request> request = std::move(queue_.front());
            queue_.pop_front();
            busy_ = true;
            hold.unlock();
            LookupResult result = LookUpName(request->name, request->port, AI_ADDRCONFIG);
            {
                // Not held during the lookup, so Cancel never waits for the resolver, only for a
                // callback already running. The callback must not cancel its own ticket, since
                // this lock is not recursive, and must not throw, which would end the program.
                const std::lock_guard deliver(request->lock);
                if (request->done)
                    request->done(std::move(result));
                request->done = nullptr;
            }
            hold.lock();
            busy_ = false;
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<NameLookup::Request>> queue_;
    bool running_ = false;
    bool busy_ = false;
};

} // namespace

NameLookup::Ticket NameLookup::Start(const QByteArray &name, quint16 port, Done done)
{
    auto request = std::make_shared<Request>();
    request->name = name;
    request->port = port;
    request->done = std::move(done);
    try {
        LookupThread::Instance().Add(request);
    } catch (...) {
        // Add may have queued the request before it threw; left there, a later thread would call
        // done for a caller who never got a ticket.
        LookupThread::Instance().Remove(request.get());
        throw;
    }
    return Ticket(std::move(request));
}

void NameLookup::Ticket::Cancel()
{
    if (!request_)
        return;
    // A request still waiting is dropped here; for one the worker has already taken this finds
    // nothing, and emptying done below is what stops it.
    LookupThread::Instance().Remove(request_.get());
    {
        const std::lock_guard hold(request_->lock);
        request_->done = nullptr;
    }
    request_.reset();
}

int NameLookup::Pending()
{
    return LookupThread::Instance().Pending();
}

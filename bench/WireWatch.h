// What went to one TCP port on the loopback interface, and when the kernel saw it: a packet
// socket on "lo" (root only) that keeps the packets to that port, with the kernel's timestamps
// (CLOCK_REALTIME). The benchmarks read from it when a client's connection began (its SYN) and
// when its QUIT went out (in any letter case: the program sends "quit", the floor "QUIT").
//
// Over TLS the QUIT cannot be read, but it can be told by its place: once the client has read the
// STAT reply it sends nothing before its QUIT, so the QUIT is the first TLS application-data
// record (content type 23) the client sends after that moment, which the client itself names.
#pragma once

#include <arpa/inet.h>
#include <linux/filter.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <strings.h>
#include <ctime>
#include <optional>
#include <vector>

class WireWatch {
public:
    // Packets from the start of a connection (SYN), carrying the start of a QUIT command, or
    // starting with a TLS application-data record.
    enum class Kind { Syn, Quit, TlsData };

    explicit WireWatch(uint16_t port)
    {
        fd_ = ::socket(AF_PACKET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, htons(ETH_P_ALL));
        if (fd_ < 0)
            return;
        // IPv4, TCP, destination port `port`; everything else stays in the kernel.
        sock_filter code[] = {
            {0x28, 0, 0, 12}, {0x15, 0, 6, 0x0800}, {0x30, 0, 0, 23},    {0x15, 0, 4, 6}, {0xb1, 0, 0, 14},
            {0x48, 0, 0, 16}, {0x15, 0, 1, port},   {0x06, 0, 0, 65535}, {0x06, 0, 0, 0},
        };
        sock_fprog program{sizeof code / sizeof code[0], code};
        const int on = 1, buffer = 4 << 20;
        sockaddr_ll where{};
        where.sll_family = AF_PACKET;
        where.sll_protocol = htons(ETH_P_ALL);
        where.sll_ifindex = int(if_nametoindex("lo"));
        if (::setsockopt(fd_, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) != 0 ||
            ::setsockopt(fd_, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0 ||
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer) != 0 || where.sll_ifindex == 0 ||
            ::bind(fd_, reinterpret_cast<sockaddr *>(&where), sizeof where) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~WireWatch()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    WireWatch(const WireWatch &) = delete;
    WireWatch &operator=(const WireWatch &) = delete;

    bool Ok() const { return fd_ >= 0; }

    static int64_t NowNs()
    {
        timespec t{};
        clock_gettime(CLOCK_REALTIME, &t);
        return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    }

    // Forgets what was seen so far.
    void Drain()
    {
        while (Next())
            ;
    }

    // The times of the first SYN at or after `since` and of the first QUIT after `since`, of the
    // packets waiting; all of them are used up. 0 for what was not seen. Over TLS (tlsQuitAfter
    // not 0) the QUIT is the first application-data record at or after tlsQuitAfter, the moment
    // the client had read the STAT reply.
    struct Span {
        int64_t syn = 0, quit = 0;
    };
    Span Take(int64_t since, int64_t tlsQuitAfter = 0)
    {
        Span span;
        while (const std::optional<Packet> p = Next()) {
            if (p->at < since || !p->kind)
                continue;
            if (*p->kind == Kind::Syn && span.syn == 0)
                span.syn = p->at;
            const bool quit = tlsQuitAfter ? *p->kind == Kind::TlsData && p->at >= tlsQuitAfter
                                           : *p->kind == Kind::Quit;
            if (quit && span.quit == 0)
                span.quit = p->at;
        }
        return span;
    }

private:
    struct Packet {
        int64_t at;
        std::optional<Kind> kind;
    };

    std::optional<Packet> Next()
    {
        unsigned char frame[2048];
        char control[256];
        iovec io{frame, sizeof frame};
        msghdr message{};
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(fd_, &message, 0);
        if (n <= 0)
            return std::nullopt;
        Packet p{0, std::nullopt};
        for (cmsghdr *c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                timespec t{};
                std::memcpy(&t, CMSG_DATA(c), sizeof t);
                p.at = int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
            }
        }
        // The loopback's frame: 14 bytes of link header, then IPv4 and TCP.
        const size_t ip = 14, ipLength = size_t(frame[ip] & 0x0f) * 4, tcp = ip + ipLength;
        if (size_t(n) < tcp + 20)
            return p;
        const size_t payload = tcp + size_t(frame[tcp + 12] >> 4) * 4;
        const unsigned char flags = frame[tcp + 13];
        if ((flags & 0x02) && !(flags & 0x10))
            p.kind = Kind::Syn;
        else if (size_t(n) >= payload + 4 &&
                 strncasecmp(reinterpret_cast<const char *>(frame + payload), "quit", 4) == 0)
            p.kind = Kind::Quit;
        else if (size_t(n) >= payload + 5 && frame[payload] == 23 && frame[payload + 1] == 3) // type, version 3.x
            p.kind = Kind::TlsData;
        return p;
    }

    int fd_ = -1;
};

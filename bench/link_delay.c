/* link_delay.c - a link with a round trip of its own between two network interfaces.
 *
 *   link_delay IFACE_A IFACE_B HOLD_MS
 *
 * Every frame that arrives on one interface is held HOLD_MS milliseconds and then sent out on the
 * other, in the order it came: run in a namespace between two veth pairs, it joins them into one
 * link whose round trip is twice HOLD_MS (plus what the kernel adds, some microseconds). Nothing
 * is lost, reordered or limited in rate; a frame that cannot be sent is counted and reported at
 * the end (SIGTERM or SIGINT). Needs CAP_NET_RAW in the namespace (root there).
 *
 * Build: cc -O2 -o link_delay link_delay.c
 */
#include <arpa/inet.h>
#include <errno.h>
#include <linux/if_packet.h>
#include <linux/virtio_net.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#define VNET_HEADER ((int)sizeof(struct virtio_net_hdr))
#define MAX_FRAME (VNET_HEADER + 65536 + 64)

struct held {
    struct held *next;
    long long due_us;
    int to; /* 0: out on A, 1: out on B */
    size_t len;
    unsigned char data[];
};

static struct held *head, *tail;
static volatile sig_atomic_t stop;
static long long forwarded, failed;

static long long now_us(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

static int open_on(const char *name, int *index)
{
    const int fd = socket(AF_PACKET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, htons(ETH_P_ALL));
    if (fd < 0) {
        perror("socket(AF_PACKET)");
        exit(2);
    }
    *index = (int)if_nametoindex(name);
    if (*index == 0) {
        fprintf(stderr, "no interface %s\n", name);
        exit(2);
    }
    struct sockaddr_ll at;
    memset(&at, 0, sizeof at);
    at.sll_family = AF_PACKET;
    at.sll_protocol = htons(ETH_P_ALL);
    at.sll_ifindex = *index;
    if (bind(fd, (struct sockaddr *)&at, sizeof at) != 0) {
        perror("bind");
        exit(2);
    }
    const int one = 1; /* what we send ourselves is not to come back in */
    setsockopt(fd, SOL_PACKET, PACKET_IGNORE_OUTGOING, &one, sizeof one);
    /* Each frame comes with its offload header (a checksum still to be made, a large segment
     * still to be cut) and goes out with it, so the kernel finishes the frame as it would have
     * on the veth pair itself. */
    if (setsockopt(fd, SOL_PACKET, PACKET_VNET_HDR, &one, sizeof one) != 0) {
        perror("PACKET_VNET_HDR");
        exit(2);
    }
    const int size = 8 << 20;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    return fd;
}

static void on_signal(int sig)
{
    (void)sig;
    stop = 1;
}

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: link_delay IFACE_A IFACE_B HOLD_MS\n");
        return 2;
    }
    const long long hold_us = atoll(argv[3]) * 1000;
    int index[2];
    const int fd[2] = {open_on(argv[1], &index[0]), open_on(argv[2], &index[1])};
    signal(SIGTERM, on_signal);
    signal(SIGINT, on_signal);
    static unsigned char frame[MAX_FRAME];

    while (!stop) {
        int timeout = -1;
        if (head) {
            const long long wait = head->due_us - now_us();
            timeout = wait <= 0 ? 0 : (int)((wait + 999) / 1000);
        }
        struct pollfd p[2] = {{fd[0], POLLIN, 0}, {fd[1], POLLIN, 0}};
        if (poll(p, 2, timeout) < 0 && errno != EINTR)
            break;
        for (int side = 0; side < 2; ++side) {
            if (!(p[side].revents & POLLIN))
                continue;
            for (;;) {
                struct sockaddr_ll from;
                socklen_t fromlen = sizeof from;
                const ssize_t n = recvfrom(fd[side], frame, sizeof frame, MSG_TRUNC, (struct sockaddr *)&from, &fromlen);
                if (n < 0)
                    break;
                if (from.sll_pkttype == PACKET_OUTGOING)
                    continue;
                if ((size_t)n > sizeof frame) {
                    ++failed; /* larger than any frame of the link */
                    continue;
                }
                struct held *h = malloc(sizeof *h + (size_t)n);
                if (!h) {
                    ++failed;
                    continue;
                }
                h->next = NULL;
                h->due_us = now_us() + hold_us;
                h->to = 1 - side;
                h->len = (size_t)n;
                memcpy(h->data, frame, (size_t)n);
                if (tail)
                    tail->next = h;
                else
                    head = h;
                tail = h;
            }
        }
        const long long now = now_us();
        while (head && head->due_us <= now) {
            struct held *h = head;
            head = h->next;
            if (!head)
                tail = NULL;
            struct sockaddr_ll to;
            memset(&to, 0, sizeof to);
            to.sll_family = AF_PACKET;
            to.sll_ifindex = index[h->to];
            to.sll_halen = ETH_ALEN;
            memcpy(to.sll_addr, h->data + VNET_HEADER, ETH_ALEN);
            if (sendto(fd[h->to], h->data, h->len, 0, (struct sockaddr *)&to, sizeof to) == (ssize_t)h->len)
                ++forwarded;
            else
                ++failed;
            free(h);
        }
    }
    fprintf(stderr, "link_delay: %lld frames forwarded, %lld not\n", forwarded, failed);
    return failed ? 1 : 0;
}

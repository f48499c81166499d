/* pop3_floor.c - the floor of a check: the smallest C client that does what a check does.
 *
 *   pop3_floor [-s CAFILE] [-w MS] HOST PORT USER PASS
 *
 * Connects (with -s: POP3 over TLS from the first byte, the server's certificate verified against
 * CAFILE and HOST), reads the greeting, sends USER, PASS and STAT, one write per command with
 * Nagle's algorithm off, and reads one line per reply. Prints "N SIZE" from STAT on stdout and,
 * on stderr, "connect_to_stat_us N": microseconds from just before connect() to the STAT reply,
 * and "stat_read_at_ns N": when it had read that reply, in CLOCK_REALTIME nanoseconds (what tells
 * its QUIT on the wire from the records before it, over TLS).
 * Everything before (the start of the process, the TLS library's set-up and the reading of
 * CAFILE) and after (QUIT, the close) is outside that figure. With -w the client sits idle for MS
 * milliseconds after that set-up and before it connects: a check that starts on the heels of
 * its process's start finds the machine just busy, and on a virtual machine the server then
 * answers sooner than after a while of quiet, which is how a click or a schedule finds it.
 * Exit 0 on success, 1 on a -ERR, 3 on a network or TLS failure.
 *
 * Build: cc -O2 -o pop3_floor pop3_floor.c -lssl -lcrypto
 */
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

static int fd = -1;
static SSL *tls;
static char buf[4096];
static size_t have;

static long long now_us(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

static long get(char *to, size_t cap)
{
    if (tls) {
        int n = SSL_read(tls, to, (int)cap);
        return n > 0 ? n : -1;
    }
    return read(fd, to, cap);
}

static int put(const char *from, size_t len)
{
    if (tls)
        return SSL_write(tls, from, (int)len) == (int)len ? 0 : -1;
    return write(fd, from, len) == (ssize_t)len ? 0 : -1;
}

/* One CRLF-terminated line into line[]; 0, or -1 on end of stream or error. */
static int get_line(char *line, size_t cap)
{
    for (;;) {
        char *nl = memchr(buf, '\n', have);
        if (nl) {
            size_t n = (size_t)(nl - buf) + 1;
            size_t c = n < cap ? n : cap - 1;
            memcpy(line, buf, c);
            line[c] = '\0';
            memmove(buf, buf + n, have - n);
            have -= n;
            return 0;
        }
        if (have == sizeof buf)
            return -1;
        long r = get(buf + have, sizeof buf - have);
        if (r <= 0)
            return -1;
        have += (size_t)r;
    }
}

/* Sends cmd (NULL for the greeting), reads the reply, requires +OK. */
static int step(const char *cmd, char *line, size_t cap)
{
    if (cmd) {
        char out[520];
        int len = snprintf(out, sizeof out, "%s\r\n", cmd);
        if (len < 0 || (size_t)len >= sizeof out || put(out, (size_t)len) != 0)
            return 3;
    }
    if (get_line(line, cap) < 0)
        return 3;
    if (strncmp(line, "+OK", 3) != 0) {
        fprintf(stderr, "%s", line);
        return 1;
    }
    return 0;
}

int main(int argc, char **argv)
{
    char line[512], cmd[512];
    const char *cafile = NULL;
    struct addrinfo hints = {0}, *ai;
    unsigned long n, size;
    int rc, one = 1;
    SSL_CTX *ctx = NULL;

    long idle_ms = 0;
    while (argc > 2 && (strcmp(argv[1], "-s") == 0 || strcmp(argv[1], "-w") == 0)) {
        if (argv[1][1] == 's')
            cafile = argv[2];
        else
            idle_ms = strtol(argv[2], NULL, 10);
        argv += 2;
        argc -= 2;
    }
    if (argc != 5 || idle_ms < 0) {
        fprintf(stderr, "usage: pop3_floor [-s CAFILE] [-w MS] HOST PORT USER PASS\n");
        return 2;
    }
    const char *host = argv[1];
    if (cafile) {
        ctx = SSL_CTX_new(TLS_client_method());
        if (!ctx || SSL_CTX_load_verify_locations(ctx, cafile, NULL) != 1)
            return 3;
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, NULL);
        tls = SSL_new(ctx);
        X509_VERIFY_PARAM *param = SSL_get0_param(tls);
        /* The certificate must name the host as given: an address, or a name (sent as SNI). */
        if (X509_VERIFY_PARAM_set1_ip_asc(param, host) != 1) {
            if (X509_VERIFY_PARAM_set1_host(param, host, 0) != 1 || SSL_set_tlsext_host_name(tls, host) != 1)
                return 3;
        }
    }
    hints.ai_socktype = SOCK_STREAM;
    if (getaddrinfo(host, argv[2], &hints, &ai) != 0)
        return 3;
    fd = socket(ai->ai_family, ai->ai_socktype, ai->ai_protocol);
    if (fd < 0)
        return 3;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (idle_ms > 0) {
        struct timespec idle = {idle_ms / 1000, (idle_ms % 1000) * 1000000};
        while (nanosleep(&idle, &idle) != 0 && errno == EINTR) /* the rest of the time after a signal */
            ;
    }

    const long long t0 = now_us();
    if (connect(fd, ai->ai_addr, ai->ai_addrlen) < 0)
        return 3;
    freeaddrinfo(ai);
    if (tls) {
        if (SSL_set_fd(tls, fd) != 1 || SSL_connect(tls) != 1) {
            ERR_print_errors_fp(stderr);
            return 3;
        }
    }
    if ((rc = step(NULL, line, sizeof line)))
        return rc;
    snprintf(cmd, sizeof cmd, "USER %s", argv[3]);
    if ((rc = step(cmd, line, sizeof line)))
        return rc;
    snprintf(cmd, sizeof cmd, "PASS %s", argv[4]);
    if ((rc = step(cmd, line, sizeof line)))
        return rc;
    if ((rc = step("STAT", line, sizeof line)))
        return rc;
    const long long t1 = now_us();
    struct timespec read_at;
    clock_gettime(CLOCK_REALTIME, &read_at);
    fprintf(stderr, "connect_to_stat_us %lld\nstat_read_at_ns %lld\n", t1 - t0,
            (long long)read_at.tv_sec * 1000000000 + read_at.tv_nsec);
    if (sscanf(line, "+OK %lu %lu", &n, &size) != 2)
        return 1;
    if ((rc = step("QUIT", line, sizeof line)))
        return rc;
    if (tls)
        SSL_shutdown(tls);
    close(fd);
    printf("%lu %lu\n", n, size);
    return 0;
}

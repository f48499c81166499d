/* floor_client.h - the half the two floors (pop3_floor.c, imap_floor.c) share: the command line
 * ([-s CAFILE] [-w MS] HOST PORT USER PASS), the connection (with -s: TLS from the first byte, the
 * server's certificate verified against CAFILE and HOST), Nagle's algorithm off, the idle wait of
 * -w, and the reading of one line at a time. Each floor is one file that includes this one, so
 * that it still builds with one cc command.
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

/* Reads the options, makes the TLS set-up where -s asks for it, waits the idle time of -w, and
 * connects (with the handshake over TLS). *t0 is the time just before connect(). On success
 * *argv[1..4] are HOST PORT USER PASS and 0 is returned; 2 on a wrong command line (after the
 * usage line), 3 on a network or TLS failure. */
static int floor_connect(int *argcp, char ***argvp, const char *name, long long *t0)
{
    int argc = *argcp;
    char **argv = *argvp;
    const char *cafile = NULL;
    struct addrinfo hints = {0}, *ai;
    int one = 1;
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
    *argcp = argc;
    *argvp = argv;
    if (argc != 5 || idle_ms < 0) {
        fprintf(stderr, "usage: %s [-s CAFILE] [-w MS] HOST PORT USER PASS\n", name);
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

    *t0 = now_us();
    if (connect(fd, ai->ai_addr, ai->ai_addrlen) < 0)
        return 3;
    freeaddrinfo(ai);
    if (tls) {
        if (SSL_set_fd(tls, fd) != 1 || SSL_connect(tls) != 1) {
            ERR_print_errors_fp(stderr);
            return 3;
        }
    }
    return 0;
}

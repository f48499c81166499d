/* imap_floor.c - the floor of an IMAP check: the smallest C client that does what a check does.
 *
 *   imap_floor [-s CAFILE] [-w MS] HOST PORT USER PASS
 *
 * Connects (with -s: IMAP over TLS from the first byte, the server's certificate verified against
 * CAFILE and HOST), reads the greeting, sends LOGIN with the user name and password quoted and
 * STATUS INBOX (MESSAGES), one write per command with Nagle's algorithm off, and reads the
 * replies line by line up to each command's tagged one. Prints the INBOX's count on stdout and,
 * on stderr, "connect_to_stat_us N": microseconds from just before connect() to the tagged reply
 * of STATUS. Everything before (the start of the process, the TLS library's set-up and the
 * reading of CAFILE) and after (LOGOUT, the close) is outside that figure; -w as for pop3_floor.
 * A greeting that names the capabilities spares the CAPABILITY command, as it spares the check.
 * Exit 0 on success, 1 on a NO or BAD, 3 on a network or TLS failure.
 *
 * Build: cc -O2 -o imap_floor imap_floor.c -lssl -lcrypto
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

/* Sends the tagged command (NULL for the greeting) and reads up to its tagged reply, which must
 * be OK; the count of an untagged STATUS reply on the way goes into *count. */
static int step(const char *tag, const char *cmd, char *line, size_t cap, long *count)
{
    if (cmd) {
        char out[600];
        int len = snprintf(out, sizeof out, "%s %s\r\n", tag, cmd);
        if (len < 0 || (size_t)len >= sizeof out || put(out, (size_t)len) != 0)
            return 3;
    }
    const size_t tagLen = cmd ? strlen(tag) : 0;
    for (;;) {
        if (get_line(line, cap) < 0)
            return 3;
        if (!cmd)
            return strncmp(line, "* OK", 4) == 0 ? 0 : 1;
        if (count && strncmp(line, "* STATUS INBOX (MESSAGES ", 25) == 0)
            *count = strtol(line + 25, NULL, 10);
        if (strncmp(line, tag, tagLen) == 0 && line[tagLen] == ' ')
            return strncmp(line + tagLen + 1, "OK", 2) == 0 ? 0 : 1;
    }
}

int main(int argc, char **argv)
{
    char line[4096], cmd[560];
    const char *cafile = NULL;
    struct addrinfo hints = {0}, *ai;
    long count = -1;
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
        fprintf(stderr, "usage: imap_floor [-s CAFILE] [-w MS] HOST PORT USER PASS\n");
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
        while (nanosleep(&idle, &idle) != 0 && errno == EINTR)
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
    if ((rc = step("*", NULL, line, sizeof line, NULL)))
        return rc;
    snprintf(cmd, sizeof cmd, "LOGIN \"%s\" \"%s\"", argv[3], argv[4]);
    if ((rc = step("a1", cmd, line, sizeof line, NULL)))
        return rc;
    if ((rc = step("a2", "STATUS INBOX (MESSAGES)", line, sizeof line, &count)))
        return rc;
    const long long t1 = now_us();
    fprintf(stderr, "connect_to_stat_us %lld\n", t1 - t0);
    if (count < 0)
        return 1;
    if ((rc = step("a3", "LOGOUT", line, sizeof line, NULL)))
        return rc;
    if (tls)
        SSL_shutdown(tls);
    close(fd);
    printf("%ld\n", count);
    return 0;
}

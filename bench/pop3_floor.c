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
#include "floor_client.h"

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
    unsigned long n, size;
    int rc;
    long long t0;

    if ((rc = floor_connect(&argc, &argv, "pop3_floor", &t0)))
        return rc;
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

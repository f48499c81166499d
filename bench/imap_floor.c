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
#include "floor_client.h"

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
    long count = -1;
    int rc;
    long long t0;

    if ((rc = floor_connect(&argc, &argv, "imap_floor", &t0)))
        return rc;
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

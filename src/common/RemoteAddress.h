// How the server text the user typed names a host, a port and whether (and how) to speak TLS.
#pragma once

#include <QString>

struct RemoteAddress {
    enum class Protocol { Pop3, Imap };

    QString host;     // a name or an address literal, without brackets
    quint16 port = 0; // unless given: 110 for POP3 (plain and STLS), 995 for POP3 over TLS,
                      // 143 for IMAP (plain and STARTTLS), 993 for IMAP over TLS
    Protocol protocol = Protocol::Pop3;
    bool tls = false; // "pop3s://", "imaps://": implicit TLS from the first byte
    // "pop3+starttls://", "imap+starttls://": plain at first, TLS once the server agrees to STLS
    // (POP3) or STARTTLS (IMAP)
    bool startTls = false;
    bool valid = false;
    QString problem;  // why the text names no address, when not valid

    // "host", "host:port", "[2001:db8::1]:port", a bare IPv6 literal, each optionally led by
    // "pop3://" (plain, the same as none), "pop3s://" (TLS) or "pop3+starttls://" (plain, then TLS
    // through STLS), or by "imap://", "imaps://" or "imap+starttls://" for the same three over
    // IMAP; the scheme in any letter case. The text is taken as it is: blanks and characters that
    // no host name holds make it invalid rather than being looked up.
    static RemoteAddress Parse(const QString &text);
};

// How the server text the user typed names a host, a port and whether (and how) to speak TLS.
#pragma once

#include <QString>

struct RemoteAddress {
    QString host;     // a name or an address literal, without brackets
    quint16 port = 0; // 110 for plain POP3 and STLS, 995 for POP3 over TLS, unless given
    bool tls = false; // "pop3s://": implicit TLS from the first byte
    bool startTls = false; // "pop3+starttls://": plain at first, TLS once the server agrees to STLS
    bool valid = false;
    QString problem;  // why the text names no address, when not valid

    // "host", "host:port", "[2001:db8::1]:port", a bare IPv6 literal, each optionally led by
    // "pop3://" (plain, the same as none), "pop3s://" (TLS) or "pop3+starttls://" (plain, then TLS
    // through STLS). The text is taken as it is: blanks and characters that no host name holds
    // make it invalid rather than being looked up.
    static RemoteAddress Parse(const QString &text);
};

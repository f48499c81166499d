// Parsing of the server text into host, port and TLS.
#include "RemoteAddress.h"

namespace {

constexpr quint16 kPop3Port = 110;
constexpr quint16 kPop3sPort = 995;

// Starts from a fresh object, so a host or TLS flag parsed before the problem was found does not
// reach the caller.
RemoteAddress Invalid(const QString &why)
{
    RemoteAddress a;
    a.problem = why;
    return a;
}

bool ParsePort(QStringView text, quint16 &port)
{
    // At most five digits, which also keeps the conversion below from overflowing; "000110" is
    // refused for its length.
    if (text.isEmpty() || text.size() > 5)
        return false;
    // Checked by hand because toUInt alone would also take text such as "+110".
    for (QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    uint value = text.toUInt();
    if (value == 0 || value > 65535)
        return false;
    port = quint16(value);
    return true;
}

} // namespace

RemoteAddress RemoteAddress::Parse(const QString &text)
{
    RemoteAddress a;
    QStringView rest(text);
    if (rest.startsWith(u"pop3s://")) {
        a.tls = true;
        rest = rest.mid(8);
    } else if (rest.startsWith(u"pop3://")) {
        rest = rest.mid(7);
    }
    // The scheme picks the default port; an explicit port replaces it further down.
    a.port = a.tls ? kPop3sPort : kPop3Port;

    QStringView portText;
    bool hasPort = false;
    if (rest.startsWith(u'[')) {
        qsizetype close = rest.indexOf(u']');
        if (close < 0)
            return Invalid(QStringLiteral("the opening bracket of the address is never closed"));
        // For "[::1]:995" the closing bracket is at index 4, so the host is the three characters
        // "::1" and ":995" is left over.
        a.host = rest.mid(1, close - 1).toString();
        QStringView after = rest.mid(close + 1);
        if (!after.isEmpty()) {
            if (!after.startsWith(u':'))
                return Invalid(QStringLiteral("only a colon and a port may follow the bracketed address"));
            portText = after.mid(1);
            hasPort = true;
        }
    } else if (rest.count(u':') == 1) {
        // Exactly one colon separates host and port; with more, as in "::1", the whole text is the
        // host.
        qsizetype colon = rest.indexOf(u':');
        a.host = rest.left(colon).toString();
        portText = rest.mid(colon + 1);
        hasPort = true;
    } else {
        a.host = rest.toString(); // a plain name, or an IPv6 literal without a port
    }
    if (a.host.isEmpty())
        return Invalid(QStringLiteral("no host name is given"));
    // A colon with nothing after it, as in "mail:", is an error and does not fall back to the
    // default port.
    if (hasPort && !ParsePort(portText, a.port))
        return Invalid(QStringLiteral("the port must be a number from 1 to 65535"));
    a.valid = true;
    return a;
}

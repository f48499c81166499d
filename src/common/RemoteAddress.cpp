// Parsing of the server text into host, port and the kind of TLS.
#include "common/RemoteAddress.h"

#include "common/Translation.h"

namespace {

constexpr quint16 kPop3Port = 110;
constexpr quint16 kPop3sPort = 995;
constexpr quint16 kImapPort = 143;
constexpr quint16 kImapsPort = 993;

RemoteAddress Invalid(const QString &why)
{
    RemoteAddress a;
    a.problem = why;
    return a;
}

// Writes port only on success, so the caller's default survives a refusal. Leading zeros pass
// within the five characters: "00110" gives 110.
bool ParsePort(QStringView text, quint16 &port)
{
    if (text.isEmpty() || text.size() > 5)
        return false;
    for (QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    const uint value = text.toUInt();
    if (value == 0 || value > 65535)
        return false;
    port = quint16(value);
    return true;
}

// Letters (international names included), digits, '-', '.', '_' make a host name; an address
// literal adds ':' and the '%' of a zone. Anything else (a blank, '/', '@', a control character)
// cannot name a host, and would only send a doomed query to the name service.
bool IsHostCharacter(QChar c, bool inBrackets)
{
    // Judged one UTF-16 unit at a time, so a character that needs a surrogate pair is refused.
    if (c.unicode() > 0x7f)
        return c.isLetterOrNumber() || c.isMark();
    if (c.isLetterOrNumber() || c == u'-' || c == u'.' || c == u'_')
        return true;
    return inBrackets ? (c == u':' || c == u'%') : false;
}

bool IsHostText(QStringView host, bool inBrackets)
{
    for (QChar c : host)
        if (!IsHostCharacter(c, inBrackets))
            return false;
    return true;
}

} // namespace

// Works from the left: the scheme settles protocol and TLS, these settle the default port, and the
// rest is split into host and port. Each failure returns a fresh address from Invalid, so no
// half-filled fields go out with a problem.
RemoteAddress RemoteAddress::Parse(const QString &text)
{
    RemoteAddress a;
    QStringView rest(text);
    // Shortens rest only on a match, so a failed try leaves the whole text for the next scheme.
    const auto takeScheme = [&rest](QStringView scheme) {
        if (!rest.startsWith(scheme, Qt::CaseInsensitive))
            return false;
        rest = rest.mid(scheme.size());
        return true;
    };
    if (takeScheme(u"pop3s://")) {
        a.tls = true;
    } else if (takeScheme(u"pop3+starttls://")) {
        a.startTls = true;
    } else if (takeScheme(u"imaps://")) {
        a.protocol = Protocol::Imap;
        a.tls = true;
    } else if (takeScheme(u"imap+starttls://")) {
        a.protocol = Protocol::Imap;
        a.startTls = true;
    } else if (takeScheme(u"imap://")) {
        a.protocol = Protocol::Imap;
    } else if (!takeScheme(u"pop3://") && rest.contains(u"://")) {
        return Invalid(Tr("only pop3://, pop3s://, pop3+starttls://, imap://, imaps:// and imap+starttls:// may "
                          "lead the server name"));
    }
    if (a.protocol == Protocol::Imap)
        a.port = a.tls ? kImapsPort : kImapPort;
    else
        a.port = a.tls ? kPop3sPort : kPop3Port;

    QStringView hostText;
    QStringView portText;
    bool hasPort = false;
    bool bracketed = false;
    // "[::1]:995" has its closing bracket at index 4: the three characters before it, "::1", are
    // the host, and "995" is the port.
    if (rest.startsWith(u'[')) {
        const qsizetype close = rest.indexOf(u']');
        if (close < 0)
            return Invalid(Tr("the opening bracket of the address is never closed"));
        bracketed = true;
        hostText = rest.mid(1, close - 1);
        const QStringView after = rest.mid(close + 1);
        if (!after.isEmpty()) {
            if (!after.startsWith(u':'))
                return Invalid(Tr("only a colon and a port may follow the bracketed address"));
            portText = after.mid(1);
            hasPort = true;
        }
    } else if (rest.count(u':') == 1) {
        // Exactly one colon separates host and port. With two or more the whole text is taken as
        // an address, so "fe80::1:995" has no port of its own; giving one takes brackets.
        const qsizetype colon = rest.indexOf(u':');
        hostText = rest.left(colon);
        portText = rest.mid(colon + 1);
        hasPort = true;
    } else {
        hostText = rest; // a plain name, or an IPv6 literal without a port
        // Lets the colons and a zone's '%' pass the character check below, as if brackets stood
        // there.
        bracketed = rest.contains(u':');
    }
    if (hostText.isEmpty())
        return Invalid(Tr("no host name is given"));
    if (!IsHostText(hostText, bracketed))
        return Invalid(Tr("the host name holds a blank or a character no host name has"));
    // hasPort is kept apart from the text so that "host:", with nothing after the colon, is
    // refused instead of getting the default.
    if (hasPort && !ParsePort(portText, a.port))
        return Invalid(Tr("the port must be a number from 1 to 65535"));
    a.host = hostText.toString();
    a.valid = true;
    return a;
}

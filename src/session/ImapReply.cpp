// Reading IMAP replies. The server's text is untrusted: every field is read with a bound, a
// number only from digits, and a reply that does not have the shape the protocol gives it is
// taken for nothing.
#include "session/ImapReply.h"

#include <limits>

namespace {

class Reader {
public:
    explicit Reader(QByteArrayView bytes) : s_(bytes) {}

    bool AtEnd() const { return at_ >= s_.size() || s_[at_] == '\r' || s_[at_] == '\n'; }
    char Peek() const { return at_ < s_.size() ? s_[at_] : '\0'; }
    bool Take(char c)
    {
        if (Peek() != c || at_ >= s_.size())
            return false;
        ++at_;
        return true;
    }
    // An atom: up to a blank, a bracket or a parenthesis, or the line end.
    QByteArrayView Atom()
    {
        const qsizetype from = at_;
        while (at_ < s_.size()) {
            const char c = s_[at_];
            if (c == ' ' || c == '(' || c == ')' || c == '[' || c == ']' || c == '\r' || c == '\n' || c == '{' ||
                c == '"' || quint8(c) < 0x20 || c == 0x7f)
                break;
            ++at_;
        }
        return s_.sliced(from, at_ - from);
    }
    // The rest of the first line, without its line end.
    QByteArrayView RestOfLine()
    {
        const qsizetype from = at_;
        while (at_ < s_.size() && s_[at_] != '\r' && s_[at_] != '\n')
            ++at_;
        return s_.sliced(from, at_ - from);
    }
    // Up to the closing bracket of a response code, on the first line.
    std::optional<QByteArrayView> UpToBracket()
    {
        const qsizetype from = at_;
        while (at_ < s_.size() && s_[at_] != ']' && s_[at_] != '\r' && s_[at_] != '\n')
            ++at_;
        if (!Take(']'))
            return std::nullopt;
        return s_.sliced(from, at_ - 1 - from);
    }
    // An astring as a mailbox name: an atom, a quoted string or a literal.
    std::optional<QByteArray> AString()
    {
        if (Take('"')) {
            QByteArray out;
            while (at_ < s_.size()) {
                const char c = s_[at_++];
                if (c == '"')
                    return out;
                if (c == '\\') {
                    if (at_ >= s_.size())
                        return std::nullopt;
                    const char e = s_[at_++];
                    if (e != '"' && e != '\\')
                        return std::nullopt;
                    out += e;
                } else if (c == '\r' || c == '\n') {
                    return std::nullopt;
                } else {
                    out += c;
                }
            }
            return std::nullopt;
        }
        if (Take('{')) {
            const std::optional<qint32> n = Number();
            Take('+');
            if (!n || !Take('}') || !Take('\r') || !Take('\n') || s_.size() - at_ < *n)
                return std::nullopt;
            const QByteArray out = s_.sliced(at_, *n).toByteArray();
            at_ += *n;
            return out;
        }
        const QByteArrayView atom = Atom();
        if (atom.isEmpty())
            return std::nullopt;
        return atom.toByteArray();
    }
    // A number of digits only, that fits a signed 32-bit count.
    std::optional<qint32> Number()
    {
        const qsizetype from = at_;
        qint64 value = 0;
        while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9') {
            value = value * 10 + (s_[at_] - '0');
            if (value > std::numeric_limits<qint32>::max())
                return std::nullopt;
            ++at_;
        }
        if (at_ == from)
            return std::nullopt;
        return qint32(value);
    }
    // A number of digits only that fits 32 bits unsigned, as UIDs do.
    std::optional<quint32> Unsigned()
    {
        const qsizetype from = at_;
        quint64 value = 0;
        while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9') {
            value = value * 10 + quint64(s_[at_] - '0');
            if (value > 0xffffffffULL)
                return std::nullopt;
            ++at_;
        }
        if (at_ == from)
            return std::nullopt;
        return quint32(value);
    }

private:
    QByteArrayView s_;
    qsizetype at_ = 0;
};

ImapReply::Status StatusOf(QByteArrayView word)
{
    const QByteArray w = word.toByteArray().toUpper();
    if (w == "OK")
        return ImapReply::Status::Ok;
    if (w == "NO")
        return ImapReply::Status::No;
    if (w == "BAD")
        return ImapReply::Status::Bad;
    if (w == "PREAUTH")
        return ImapReply::Status::Preauth;
    if (w == "BYE")
        return ImapReply::Status::Bye;
    return ImapReply::Status::None;
}

QByteArrayList Words(QByteArrayView text)
{
    QByteArrayList words;
    for (const QByteArray &w : text.toByteArray().split(' '))
        if (!w.isEmpty())
            words << w.toUpper();
    return words;
}

// "[CODE args] text" after a status word.
void ReadCodeAndText(Reader &r, ImapReply &reply)
{
    r.Take(' ');
    if (r.Take('[')) {
        const std::optional<QByteArrayView> inside = r.UpToBracket();
        if (inside) {
            const qsizetype blank = inside->indexOf(' ');
            reply.code = (blank < 0 ? *inside : inside->first(blank)).toByteArray().toUpper();
            if (reply.code == "CAPABILITY" && !reply.cut) {
                reply.capabilities = Words(blank < 0 ? QByteArrayView() : inside->sliced(blank + 1));
                reply.hasCapabilities = true;
            } else if ((reply.code == "UIDNEXT" || reply.code == "UIDVALIDITY") && blank > 0) {
                Reader number(inside->sliced(blank + 1));
                const std::optional<quint32> value = number.Unsigned();
                if (value && number.AtEnd())
                    (reply.code == "UIDNEXT" ? reply.uidNext : reply.uidValidity) = value;
            }
            r.Take(' ');
        }
    }
    reply.text = r.RestOfLine().toByteArray();
}

// "* STATUS mailbox (MESSAGES n UIDNEXT n UIDVALIDITY n ...)". An item said twice makes the
// whole reply unbelieved; items not asked for are read over.
void ReadStatusData(Reader &r, ImapReply &reply)
{
    if (!r.Take(' '))
        return;
    const std::optional<QByteArray> mailbox = r.AString();
    if (!mailbox || !r.Take(' ') || !r.Take('('))
        return;
    std::optional<qint32> messages;
    std::optional<quint32> uidNext, uidValidity;
    while (!r.Take(')')) {
        const QByteArray item = r.Atom().toByteArray().toUpper();
        if (item.isEmpty() || !r.Take(' '))
            return;
        if (item == "MESSAGES") {
            const std::optional<qint32> value = r.Number();
            if (!value || messages)
                return;
            messages = value;
        } else if (item == "UIDNEXT" || item == "UIDVALIDITY") {
            std::optional<quint32> &field = item == "UIDNEXT" ? uidNext : uidValidity;
            const std::optional<quint32> value = r.Unsigned();
            if (!value || field)
                return;
            field = value;
        } else {
            if (r.Peek() < '0' || r.Peek() > '9')
                return;
            while (r.Peek() >= '0' && r.Peek() <= '9') // a count of another kind, of any size
                r.Take(r.Peek());
        }
        if (r.Peek() == ' ')
            r.Take(' ');
        else if (r.Peek() != ')')
            return;
    }
    if (!r.AtEnd())
        return;
    reply.isStatus = true;
    reply.mailbox = *mailbox;
    reply.messages = messages;
    reply.uidNext = uidNext;
    reply.uidValidity = uidValidity;
}

// "* SEARCH" and the numbers found, each a UID or a message number. A reply cut at the bound,
// or one with anything but numbers, is a search whose findings are not known.
void ReadSearchData(Reader &r, ImapReply &reply)
{
    reply.isSearch = true;
    if (reply.cut)
        return;
    QList<quint32> found;
    while (r.Take(' ')) {
        if (r.AtEnd())
            break; // a blank before the line end
        const std::optional<quint32> n = r.Unsigned();
        if (!n)
            return;
        found << *n;
    }
    if (!r.AtEnd())
        return;
    reply.foundRead = true;
    reply.found = found;
}

void ReadUntagged(Reader &r, ImapReply &reply)
{
    if (r.Peek() >= '0' && r.Peek() <= '9') {
        const std::optional<qint32> n = r.Number();
        if (!n || !r.Take(' '))
            return;
        const QByteArray word = r.Atom().toByteArray().toUpper();
        if (word == "EXISTS" && r.AtEnd())
            reply.exists = n;
        return;
    }
    const QByteArrayView word = r.Atom();
    reply.status = StatusOf(word);
    if (reply.status != ImapReply::Status::None) {
        ReadCodeAndText(r, reply);
        return;
    }
    const QByteArray upper = word.toByteArray().toUpper();
    if (upper == "CAPABILITY" && !reply.cut) {
        reply.capabilities = Words(r.RestOfLine());
        reply.hasCapabilities = true;
    } else if (upper == "STATUS" && !reply.cut) {
        ReadStatusData(r, reply);
    } else if (upper == "SEARCH") {
        ReadSearchData(r, reply);
    }
}

} // namespace

bool ImapReply::Has(QByteArrayView capability) const
{
    return capabilities.contains(capability.toByteArray().toUpper());
}

ImapReply ParseImapReply(QByteArrayView bytes, bool cut)
{
    ImapReply reply;
    reply.cut = cut;
    Reader r(bytes);
    if (r.Take('*')) {
        if (!r.Take(' '))
            return reply;
        reply.kind = ImapReply::Kind::Untagged;
        ReadUntagged(r, reply);
        return reply;
    }
    if (r.Take('+')) {
        reply.kind = ImapReply::Kind::Continuation;
        r.Take(' ');
        reply.text = r.RestOfLine().toByteArray();
        return reply;
    }
    const QByteArrayView tag = r.Atom();
    if (tag.isEmpty() || !r.Take(' '))
        return reply;
    const ImapReply::Status status = StatusOf(r.Atom());
    if (status != ImapReply::Status::Ok && status != ImapReply::Status::No && status != ImapReply::Status::Bad)
        return reply;
    reply.kind = ImapReply::Kind::Tagged;
    reply.tag = tag.toByteArray();
    reply.status = status;
    ReadCodeAndText(r, reply);
    return reply;
}

ImapString MakeImapString(const QByteArray &utf8, bool nonSynchronising)
{
    ImapString s;
    bool quotable = true;
    for (const char c : utf8)
        if (quint8(c) < 0x20 || quint8(c) >= 0x7f)
            quotable = false;
    if (quotable) {
        s.quoted = "\"";
        for (const char c : utf8) {
            if (c == '"' || c == '\\')
                s.quoted += '\\';
            s.quoted += c;
        }
        s.quoted += '"';
        return s;
    }
    s.announcement = '{' + QByteArray::number(utf8.size()) + (nonSynchronising ? "+}" : "}");
    s.bytes = utf8;
    return s;
}

ImapLogin MakeImapLogin(const QByteArray &user, const QByteArray &password, const QByteArrayList &capabilities)
{
    ImapLogin login;
    if (capabilities.contains("LOGINDISABLED")) {
        if (!capabilities.contains("AUTH=PLAIN")) {
            login.possible = false;
            return login;
        }
        login.authenticate = true;
        const QByteArray plain = (QByteArray(1, '\0') + user + QByteArray(1, '\0') + password).toBase64();
        if (capabilities.contains("SASL-IR")) {
            login.first = "AUTHENTICATE PLAIN " + plain + "\r\n";
        } else {
            login.first = "AUTHENTICATE PLAIN\r\n";
            login.rest << plain + "\r\n";
        }
        return login;
    }
    const bool plus = capabilities.contains("LITERAL+");
    QByteArrayList parts{"LOGIN "};
    const auto add = [&](const ImapString &s, const QByteArray &after) {
        if (!s.IsLiteral()) {
            parts.last() += s.quoted + after;
            return;
        }
        parts.last() += s.announcement + "\r\n";
        parts << s.bytes + after;
    };
    add(MakeImapString(user, plus), " ");
    add(MakeImapString(password, plus), "\r\n");
    if (plus) {
        login.first = parts.join();
        return login;
    }
    login.first = parts.takeFirst();
    login.rest = parts;
    return login;
}

// The strict readings of refusal codes, capabilities and unique ids.
#include "session/Pop3Replies.h"

#include <algorithm>

namespace {

bool IsDigits(QByteArrayView text)
{
    // The loop alone would accept an empty text as a number.
    if (text.isEmpty())
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

} // namespace

RefusalCode RefusalCodeOf(QStringView reply)
{
    if (!reply.startsWith(u"-ERR ["))
        return RefusalCode::None;
    const QStringView rest = reply.sliced(6);
    const qsizetype close = rest.indexOf(u']');
    // Counted from after the bracket: "-ERR [IN-USE] busy" gives 6. A missing bracket gives -1 and
    // "[]" gives 0; both read as no code, as does one over 64 characters.
    if (close <= 0 || close > 64)
        return RefusalCode::None;
    const QStringView code = rest.first(close);
    // The slash test lets "SYS/TEMP/QUOTA" match SYS/TEMP but not "SYS/TEMPORARY"; the size test
    // before it keeps the index in range.
    const auto is = [&code](QStringView known) {
        return code.compare(known, Qt::CaseInsensitive) == 0 ||
               (code.size() > known.size() && code.startsWith(known, Qt::CaseInsensitive) &&
                code[known.size()] == u'/');
    };
    if (is(u"IN-USE"))
        return RefusalCode::InUse;
    if (is(u"LOGIN-DELAY"))
        return RefusalCode::LoginDelay;
    if (is(u"SYS/TEMP"))
        return RefusalCode::SysTemp;
    if (is(u"SYS/PERM"))
        return RefusalCode::SysPerm;
    return RefusalCode::None;
}

QByteArrayView WithoutLineEnd(QByteArrayView line)
{
    // LF goes first, or the CR of a CR LF would not be at the end and would stay.
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

Capabilities ReadCapabilities(const QByteArrayList &lines)
{
    Capabilities found;
    for (const QByteArray &line : lines) {
        const QList<QByteArray> words = WithoutLineEnd(line).toByteArray().simplified().split(' ');
        const QByteArray name = words.value(0).toUpper();
        if (name == "PIPELINING") {
            found.pipelining = true;
        } else if (name == "LOGIN-DELAY" && words.size() >= 2 && IsDigits(words[1])) {
            // Past six digits the number only says "longer than a day".
            const qint64 seconds = words[1].size() > 6 ? kLongestLoginDelay : words[1].toLongLong();
            // Six digits can still exceed a day: 999999 becomes 86400. A later LOGIN-DELAY line
            // replaces an earlier one.
            found.loginDelaySeconds = std::min(seconds, kLongestLoginDelay);
        }
    }
    return found;
}

std::optional<QByteArray> UniqueIdOfLine(QByteArrayView line)
{
    line = WithoutLineEnd(line);
    const qsizetype blank = line.indexOf(' ');
    // Rejects a line without a blank (-1) or starting with one (0).
    if (blank <= 0 || !IsDigits(line.first(blank)))
        return std::nullopt;
    const QByteArrayView id = line.sliced(blank + 1);
    if (!IsUniqueId(id))
        return std::nullopt;
    // A copy, so the id does not depend on the caller's buffer.
    return id.toByteArray();
}

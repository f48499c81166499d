// Iterative matcher: one step back to the last star on a mismatch, so a long text with many stars
// costs text length times pattern length at worst, never exponential time.
#include "common/WildcardMatch.h"

namespace {

// Length of the bracket list that starts at pattern[at] ('['), up to and including ']', or -1.
qsizetype BracketLength(QStringView pattern, qsizetype at)
{
    qsizetype i = at + 1;
    if (i < pattern.size() && pattern[i] == u'!')
        ++i;
    if (i < pattern.size() && pattern[i] == u']')
        ++i; // a ']' right after the opening stands for itself
    for (; i < pattern.size(); ++i)
        if (pattern[i] == u']')
            return i - at + 1;
    return -1;
}

bool InBracket(QChar c, QStringView list)
{
    bool negate = !list.isEmpty() && list[0] == u'!';
    if (negate)
        list = list.mid(1);
    bool found = false;
    for (qsizetype i = 0; i < list.size() && !found; ++i) {
        if (i + 2 < list.size() && list[i + 1] == u'-') {
            found = list[i] <= c && c <= list[i + 2];
            i += 2;
        } else {
            found = list[i] == c;
        }
    }
    return found != negate;
}

bool HasUnclosedBracket(QStringView pattern)
{
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != u'[')
            continue;
        qsizetype len = BracketLength(pattern, i);
        if (len < 0)
            return true;
        i += len - 1;
    }
    return false;
}

// Matches one pattern element at p against c; returns the element's length, or 0 on no match.
qsizetype MatchOne(QStringView pattern, qsizetype p, QChar c)
{
    QChar pc = pattern[p];
    if (pc == u'?')
        return 1;
    if (pc == u'#')
        return c.isDigit() && c.unicode() < 128 ? 1 : 0;
    if (pc == u'[') {
        qsizetype len = BracketLength(pattern, p);
        return InBracket(c, pattern.mid(p + 1, len - 2)) ? len : 0;
    }
    return pc == c ? 1 : 0;
}

} // namespace

bool WildcardMatch(QStringView text, QStringView pattern)
{
    if (HasUnclosedBracket(pattern))
        return false;
    qsizetype t = 0, p = 0;
    qsizetype starP = -1, starT = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            starP = ++p;
            starT = t;
            continue;
        }
        if (p < pattern.size()) {
            if (qsizetype len = MatchOne(pattern, p, text[t])) {
                p += len;
                ++t;
                continue;
            }
        }
        if (starP < 0)
            return false;
        p = starP;
        t = ++starT;
    }
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

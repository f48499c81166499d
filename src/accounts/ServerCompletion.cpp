// Server name completion: the first remembered server that matches the typed text followed by "*"
// (the user's own wildcards act as wildcards) is filled in with its account, and the completed
// tail is selected. A pick from the drop-down list is no pattern: the entry picked is filled in.
#include "accounts/ServerCompletion.h"

#include "common/WildcardMatch.h"

#include <QHash>

#include <array>

namespace {

// How the pattern typed + "*" reads, from the cheapest to match to the dearest.
enum class PatternShape {
    Plain,     // no wildcard: the servers that begin with the typed text
    FixedOnes, // only ? and #, each one character: the typed length of characters at fixed places
    Full,      // a * or a bracket list: the wildcard matcher decides
};

PatternShape ShapeOf(QStringView typed)
{
    PatternShape shape = PatternShape::Plain;
    for (QChar c : typed) {
        if (c == u'*' || c == u'[')
            return PatternShape::Full;
        if (c == u'?' || c == u'#')
            shape = PatternShape::FixedOnes;
    }
    return shape;
}

bool IsDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// The typed text of ? (any one character), # (any one digit) and plain characters matches the
// start of the server, place by place.
bool MatchesAtFixedPlaces(QStringView server, QStringView typed)
{
    if (server.size() < typed.size())
        return false;
    for (qsizetype j = 0; j < typed.size(); ++j) {
        const QChar t = typed[j];
        if (t == u'?')
            continue;
        if (t == u'#' ? !IsDigit(server[j]) : t != server[j])
            return false;
    }
    return true;
}

// The length of the bracket list at the start of the typed text, up to and including its closing
// bracket (a ] right after the opening, or after its !, is one of the list), or -1 when it has none.
qsizetype LeadingListLength(QStringView typed)
{
    qsizetype i = 1;
    if (i < typed.size() && typed[i] == u'!')
        ++i;
    if (i < typed.size() && typed[i] == u']')
        ++i;
    for (; i < typed.size(); ++i)
        if (typed[i] == u']')
            return i + 1;
    return -1;
}

// Whether a server that begins with a given character can match a typed text that begins with a
// bracket list: the list alone decides, once for each character met.
class LeadingList {
public:
    explicit LeadingList(QStringView list) : list_(list) { known_.fill(Unknown); }

    bool Admits(char16_t c)
    {
        if (c >= known_.size())
            return WildcardMatch(QStringView(&c, 1), list_);
        if (known_[c] == Unknown)
            known_[c] = WildcardMatch(QStringView(&c, 1), list_) ? Yes : No;
        return known_[c] == Yes;
    }

private:
    enum Answer : quint8 { Unknown, Yes, No };
    QStringView list_;
    std::array<Answer, 256> known_;
};

// The index of the first server that the pattern typed + "*" matches, or -1. A server can match
// only when its first character fits the pattern's first element; that is looked at first, in the
// history's contiguous list of first characters, so that most entries are passed over without
// reading their texts.
int FirstMatch(const QString &typed, const AccountHistory &history)
{
    const QStringList &servers = history.Servers();
    const QList<char16_t> &initials = history.ServerInitials();
    const int entries = int(servers.size()); // read once, before the first entry
    if (typed.isEmpty())
        return entries > 0 ? 0 : -1; // "*" matches every server

    const char16_t first = typed[0].unicode();
    auto initialFits = [first](char16_t c) {
        switch (first) {
        case u'?':
        case u'*':
        case u'[':
            return true; // any character, or no cheap test: the whole pattern decides
        case u'#':
            return IsDigit(QChar(c));
        default:
            return c == first;
        }
    };

    switch (ShapeOf(typed)) {
    case PatternShape::Plain:
        for (int i = 0; i < entries; ++i)
            if (initials[i] == first && servers[i].startsWith(typed))
                return i;
        return -1;
    case PatternShape::FixedOnes:
        for (int i = 0; i < entries; ++i)
            if (initialFits(initials[i]) && MatchesAtFixedPlaces(servers[i], typed))
                return i;
        return -1;
    case PatternShape::Full:
        break;
    }
    const QString pattern = typed + u'*';
    if (first == u'[') {
        const qsizetype length = LeadingListLength(typed);
        if (length < 0)
            return -1; // an opening bracket that is never closed matches nothing
        LeadingList list(QStringView(typed).first(length));
        for (int i = 0; i < entries; ++i)
            if (!servers[i].isEmpty() && list.Admits(initials[i]) && WildcardMatch(servers[i], pattern))
                return i;
        return -1;
    }
    // A server can match only when it begins with the typed text's part before its first wildcard.
    qsizetype literal = 0;
    while (literal < typed.size() && !QStringView(u"*?#[").contains(typed[literal]))
        ++literal;
    const QStringView prefix = QStringView(typed).first(literal);
    for (int i = 0; i < entries; ++i)
        if (initialFits(initials[i]) && servers[i].startsWith(prefix) && WildcardMatch(servers[i], pattern))
            return i;
    return -1;
}

// The index of the first server that is the picked text, character for character, or -1.
int FirstEqual(const QString &picked, const AccountHistory &history)
{
    return int(history.Servers().indexOf(picked));
}

} // namespace

ServerCompletionStep CompleteServerName(const QString &typed, int caret, qint16 LastSelStart, bool listClicked,
                                        const AccountHistory &history, int picked)
{
    // A caret right of where the previous run saw it (a character typed or pasted), or a pick.
    if (!(LastSelStart < caret || listClicked))
        return {std::nullopt, qint16(caret)};

    int i = -1;
    if (!listClicked)
        i = FirstMatch(typed, history);
    else if (picked >= 0 && picked < history.Count() && history.Server(picked) == typed)
        i = picked;
    else
        i = FirstEqual(typed, history);
    if (i < 0)
        return {std::nullopt, 0};

    CompletedAccount fill;
    fill.server = history.Server(i);
    fill.name = history.Name(i);
    fill.password = history.Password(i);
    fill.knownCount = history.KnownCount(i);
    fill.undeciphered = history.Undeciphered(i);
    const qint16 recorded = qint16(typed.size());
    const int end = int(fill.server.size());
    // Wildcards can make the typed text longer than the server it completed to: then the caret
    // goes to the end and nothing is selected.
    fill.selectionStart = qMin<int>(recorded, end);
    fill.selectionLength = end - fill.selectionStart;
    return {fill, recorded};
}

QStringList ServerListLabels(const AccountHistory &history)
{
    QHash<QString, int> entriesOf;
    for (const QString &server : history.Servers())
        ++entriesOf[server];
    QStringList labels;
    labels.reserve(history.Count());
    for (int i = 0; i < history.Count(); ++i) {
        const QString &server = history.Servers()[i];
        labels << (entriesOf.value(server) > 1 ? server + QStringLiteral(" (") + history.Name(i) + u')' : server);
    }
    return labels;
}

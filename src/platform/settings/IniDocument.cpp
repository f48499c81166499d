// Reading and writing the INI text of the settings file. The file may hold the largest history
// (three keys for each of 32767 accounts), so both directions work in one pass over the text
// with one look-up table per section; the results are those of QSettings, character for
// character, which the tests check against QSettings itself (but for the values of types the
// program never writes, which read as their text: see IniDocument.h).
#include "platform/settings/IniDocument.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QVariant>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <utility>

namespace {

// Where a line ends and what may start or end one.
enum : unsigned char { kBlank = 1, kSpecial = 2 };

constexpr std::array<unsigned char, 256> kTraits = [] {
    std::array<unsigned char, 256> traits{};
    traits['\t'] = kBlank;
    traits[' '] = kBlank;
    traits['\n'] = kBlank | kSpecial;
    traits['\r'] = kBlank | kSpecial;
    traits['"'] = kSpecial;
    traits[';'] = kSpecial;
    traits['='] = kSpecial;
    traits['\\'] = kSpecial;
    return traits;
}();

unsigned char Traits(char c)
{
    return kTraits[static_cast<unsigned char>(c)];
}

struct Line {
    qsizetype start = 0;
    qsizetype length = 0;
    qsizetype equals = -1; // index in the text of the first "=" outside quotes, or -1
};

// The next logical line from `pos` on: blank lines and comment lines before it are skipped; a line
// goes on past line ends inside quotes and after a backslash; a ";" outside quotes ends it.
// False when nothing is left. Blanks at the start are skipped unless keepBlanks.
bool NextLine(QByteArrayView text, qsizetype &pos, Line &line, bool keepBlanks = false)
{
    const qsizetype size = text.size();
    bool inQuotes = false;
    line.equals = -1;
    line.start = pos;
    while (!keepBlanks && line.start < size && (Traits(text[line.start]) & kBlank))
        ++line.start;

    qsizetype i = line.start;
    bool ended = false;
    while (i < size && !ended) {
        while (i < size && !(Traits(text[i]) & kSpecial))
            ++i;
        if (i == size)
            break;
        const char ch = text[i++];
        switch (ch) {
        case '=':
            if (!inQuotes && line.equals == -1)
                line.equals = i - 1;
            break;
        case '\n':
        case '\r':
            if (i == line.start + 1) {
                ++line.start;
            } else if (!inQuotes) {
                --i;
                ended = true;
            }
            break;
        case '\\':
            if (i < size) {
                const char escaped = text[i++];
                if (i < size) {
                    const char next = text[i];
                    if ((escaped == '\n' && next == '\r') || (escaped == '\r' && next == '\n'))
                        ++i;
                }
            }
            break;
        case '"':
            inQuotes = !inQuotes;
            break;
        default: // ';'
            if (i == line.start + 1) {
                while (i < size && text[i] != '\n' && text[i] != '\r')
                    ++i;
                while (i < size && (Traits(text[i]) & kBlank))
                    ++i;
                line.start = i;
            } else if (!inQuotes) {
                --i;
                ended = true;
            }
            break;
        }
    }
    pos = i;
    line.length = i - line.start;
    return line.length > 0;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool IsPlainKeyCharacter(char16_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
}

// %XX and %UXXXX stand for the character of that code, "\" for "/".
QString UnescapeKey(QByteArrayView key)
{
    if (std::all_of(key.begin(), key.end(), [](char c) { return c != '%' && c != '\\' && uchar(c) < 0x80; }))
        return QString::fromLatin1(key);

    // Plain ASCII whose escapes all have their digits (the keys this program writes) is read
    // here; anything else takes the general road below.
    if (std::all_of(key.begin(), key.end(), [](char c) { return uchar(c) < 0x80; })) {
        QString result(key.size(), Qt::Uninitialized);
        char16_t *out = reinterpret_cast<char16_t *>(result.data());
        qsizetype i = 0;
        bool plain = true;
        while (plain && i < key.size()) {
            const char c = key[i];
            if (c == '\\') {
                *out++ = u'/';
                ++i;
            } else if (c != '%' || i == key.size() - 1) {
                *out++ = char16_t(c);
                ++i;
            } else {
                const qsizetype digits = key[i + 1] == 'U' ? 4 : 2;
                const qsizetype first = i + 1 + (digits == 4 ? 1 : 0);
                char16_t code = 0;
                for (qsizetype d = first; plain && d < first + digits; ++d) {
                    const int value = d < key.size() ? HexValue(key[d]) : -1;
                    plain = value >= 0;
                    code = char16_t(code * 16 + std::max(value, 0));
                }
                *out++ = code;
                i = first + digits;
            }
        }
        if (plain) {
            result.truncate(out - reinterpret_cast<char16_t *>(result.data()));
            return result;
        }
    }

    const QString decoded = QString::fromUtf8(key);
    const qsizetype size = decoded.size();
    QString result;
    result.reserve(size);
    qsizetype i = 0;
    while (i < size) {
        const QChar ch = decoded[i];
        if (ch == u'\\') {
            result += u'/';
            ++i;
            continue;
        }
        if (ch != u'%' || i == size - 1) {
            result += ch;
            ++i;
            continue;
        }
        qsizetype first = i + 1;
        qsizetype digits = 2;
        if (decoded[first] == u'U') {
            ++first;
            digits = 4;
        }
        bool ok = false;
        const ushort code = first + digits <= size ? QStringView(decoded).sliced(first, digits).toUShort(&ok, 16) : 0;
        if (!ok) {
            result += u'%';
            ++i;
            continue;
        }
        result += QChar(code);
        i = first + digits;
    }
    return result;
}

// The written text, filled through a pointer: the largest file has some four million bytes, and
// appending them one at a time to a QByteArray costs a check each.
class Output {
public:
    explicit Output(qsizetype estimate) : bytes_(estimate, Qt::Uninitialized), end_(bytes_.data()) {}

    // Room for n more bytes at the end; write them through the pointer, then Advance.
    char *Room(qsizetype n)
    {
        const qsizetype used = end_ - bytes_.data();
        if (bytes_.size() - used < n) {
            bytes_.resize(std::max(bytes_.size() * 2, used + n));
            end_ = bytes_.data() + used;
        }
        return end_;
    }
    void Advance(char *end) { end_ = end; }
    void Append(QByteArrayView text)
    {
        char *p = Room(text.size());
        std::memcpy(p, text.data(), std::size_t(text.size()));
        Advance(p + text.size());
    }
    QByteArray Take()
    {
        bytes_.truncate(end_ - bytes_.data());
        return std::move(bytes_);
    }

private:
    QByteArray bytes_;
    char *end_;
};

constexpr char kUpperHex[] = "0123456789ABCDEF";
constexpr char kLowerHex[] = "0123456789abcdef";

void EscapeKey(const QString &key, Output &out)
{
    char *p = out.Room(6 * key.size());
    for (const QChar qc : key) {
        const char16_t c = qc.unicode();
        if (c == '/') {
            *p++ = '\\';
        } else if (IsPlainKeyCharacter(c)) {
            *p++ = char(c);
        } else if (c <= 0xFF) {
            *p++ = '%';
            *p++ = kUpperHex[c >> 4];
            *p++ = kUpperHex[c & 0xF];
        } else {
            *p++ = '%';
            *p++ = 'U';
            *p++ = kUpperHex[(c >> 12) & 0xF];
            *p++ = kUpperHex[(c >> 8) & 0xF];
            *p++ = kUpperHex[(c >> 4) & 0xF];
            *p++ = kUpperHex[c & 0xF];
        }
    }
    out.Advance(p);
}

// Appends UTF-8 that is known to be valid.
void AppendValidUtf8(QString &out, QByteArrayView bytes)
{
    const qsizetype size = bytes.size();
    qsizetype k = 0;
    while (k < size) {
        const uchar lead = uchar(bytes[k]);
        if (lead < 0x80) {
            out += QChar(char16_t(lead));
            ++k;
            continue;
        }
        const int length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        if (k + length > size)
            break; // not reached for valid UTF-8; never read past the run
        char32_t code = lead & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
        for (int m = 1; m < length; ++m)
            code = (code << 6) | (uchar(bytes[k + m]) & 0x3F);
        k += length;
        if (code >= 0x10000) {
            out += QChar(QChar::highSurrogate(code));
            out += QChar(QChar::lowSurrogate(code));
        } else {
            out += QChar(char16_t(code));
        }
    }
}

// The UTF-8 runs of one value go through one decoder, as QSettings reads them: a byte order mark
// at the very start of the first run is dropped, and the bytes of a sequence cut off at the end
// of the value are lost. Values that are valid UTF-8 throughout (all that this program writes)
// take a quicker road to the same result, unless a backslash stands before a byte of a sequence:
// the escape takes that byte, and the runs around it are no longer whole sequences.
class ValueDecoder {
public:
    explicit ValueDecoder(QByteArrayView value) : valid_(value.isValidUtf8() && !EscapesPartOfASequence(value)) {}

    void Append(QString &out, QByteArrayView run)
    {
        if (!valid_) {
            out += decoder_(run);
            return;
        }
        if (fresh_ && run.startsWith("\xEF\xBB\xBF"))
            run = run.sliced(3);
        fresh_ = false;
        if (std::all_of(run.begin(), run.end(), [](char c) { return uchar(c) < 0x80; }))
            out += QLatin1StringView(run);
        else
            AppendValidUtf8(out, run);
    }

private:
    static bool EscapesPartOfASequence(QByteArrayView value)
    {
        for (qsizetype i = value.indexOf('\\'); i >= 0 && i + 1 < value.size(); i = value.indexOf('\\', i + 2))
            if (uchar(value[i + 1]) >= 0x80)
                return true;
        return false;
    }

    bool valid_;
    bool fresh_ = true;
    QStringDecoder decoder_{QStringDecoder::Utf8};
};

char SimpleEscape(char code)
{
    switch (code) {
    case 'a':
        return '\a';
    case 'b':
        return '\b';
    case 'f':
        return '\f';
    case 'n':
        return '\n';
    case 'r':
        return '\r';
    case 't':
        return '\t';
    case 'v':
        return '\v';
    case '"':
    case '?':
    case '\'':
    case '\\':
        return code;
    default:
        return 0;
    }
}

void ChopBlanks(QString &text, qsizetype keep)
{
    qsizetype n = text.size();
    while (n > keep && (text[n - 1] == u' ' || text[n - 1] == u'\t'))
        --n;
    text.truncate(n);
}

struct RawValue {
    QString text;
    QStringList list;
    bool isList = false;
};

// The text after "=": escapes resolved, quotes taken away, blanks around unquoted parts dropped;
// an unquoted "," makes a list.
RawValue UnescapeValue(QByteArrayView s)
{
    RawValue value;
    QString &current = value.text;
    current.reserve(s.size());
    ValueDecoder decoder(s);
    const qsizetype n = s.size();
    qsizetype i = 0;
    bool inQuotes = false;
    bool quoted = false;
    bool dropTrailingBlanks = true;
    qsizetype keep = 0; // blanks before this index of `current` stay
    auto skipBlanks = [&] {
        while (i < n && (s[i] == ' ' || s[i] == '\t'))
            ++i;
        keep = current.size();
    };
    // \x and \OCTAL take every digit that follows; the code wraps at 16 bits.
    auto readNumber = [&](int base, char16_t code) {
        int digit = 0;
        while (i < n && (digit = HexValue(s[i])) >= 0 && digit < base) {
            code = char16_t(code * base + digit);
            ++i;
        }
        current += QChar(code);
    };

    skipBlanks();
    while (i < n) {
        const char ch = s[i];
        if (ch == '\\') {
            if (++i >= n) {
                dropTrailingBlanks = false;
                break;
            }
            const char code = s[i++];
            if (const char plain = SimpleEscape(code)) {
                current += QChar(char16_t(uchar(plain)));
            } else if (code == 'x') {
                if (i >= n) {
                    dropTrailingBlanks = false;
                    break;
                }
                if (HexValue(s[i]) >= 0) {
                    readNumber(16, 0);
                    if (i >= n) {
                        dropTrailingBlanks = false;
                        break;
                    }
                }
            } else if (code >= '0' && code <= '7') {
                readNumber(8, char16_t(code - '0'));
                if (i >= n) {
                    dropTrailingBlanks = false;
                    break;
                }
            } else if ((code == '\n' || code == '\r') && i < n && (s[i] == '\n' || s[i] == '\r') && s[i] != code) {
                ++i; // an escaped line end of two characters
            }
            keep = current.size();
        } else if (ch == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes)
                skipBlanks();
        } else if (ch == ',' && !inQuotes) {
            if (!quoted)
                ChopBlanks(current, keep);
            if (!value.isList) {
                value.isList = true;
                value.list.clear();
            }
            value.list.append(current);
            current.clear();
            quoted = false;
            ++i;
            skipBlanks();
        } else {
            qsizetype j = i + 1;
            while (j < n && s[j] != '\\' && s[j] != '"' && s[j] != ',')
                ++j;
            decoder.Append(current, s.sliced(i, j - i));
            i = j;
        }
    }
    if (dropTrailingBlanks && !quoted)
        ChopBlanks(current, keep);
    if (value.isList) {
        value.list.append(current);
        current.clear();
    }
    return value;
}

// Writes the UTF-8 of a character that is no surrogate.
char *PutUtf8(char *p, char16_t c)
{
    if (c < 0x80) {
        *p++ = char(c);
    } else if (c < 0x800) {
        *p++ = char(0xC0 | (c >> 6));
        *p++ = char(0x80 | (c & 0x3F));
    } else {
        *p++ = char(0xE0 | (c >> 12));
        *p++ = char(0x80 | ((c >> 6) & 0x3F));
        *p++ = char(0x80 | (c & 0x3F));
    }
    return p;
}

// \x and the code in small hexadecimal digits, as QByteArray::number(code, 16) writes it.
char *PutHexEscape(char *p, char16_t c)
{
    *p++ = '\\';
    *p++ = 'x';
    int shift = 12;
    while (shift > 0 && ((c >> shift) & 0xF) == 0)
        shift -= 4;
    for (; shift >= 0; shift -= 4)
        *p++ = kLowerHex[(c >> shift) & 0xF];
    return p;
}

void EscapeString(const QString &text, Output &out)
{
    const bool asUtf8 = !(text.startsWith(QLatin1StringView("@ByteArray(")) ||
                          text.startsWith(QLatin1StringView("@Variant(")) ||
                          text.startsWith(QLatin1StringView("@DateTime(")));
    // A text with surrogates goes through Qt's own encoder character by character, which pairs
    // them (and treats a lone one) as QSettings does; other text is encoded here.
    const bool hasSurrogates = std::any_of(text.begin(), text.end(), [](QChar c) { return c.isSurrogate(); });
    QStringEncoder encoder(QStringEncoder::Utf8);
    // No character takes more than six bytes ("\xffff"), and there may be two quotes.
    char *const start = out.Room(6 * text.size() + 2);
    char *p = start;
    bool needsQuotes = false;
    bool escapeHexDigit = false; // after \0 and \x escapes, so that a digit does not join them

    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        if (c == ';' || c == ',' || c == '=')
            needsQuotes = true;
        if (escapeHexDigit && c < 0x80 && HexValue(char(c)) >= 0) {
            p = PutHexEscape(p, c);
            continue;
        }
        escapeHexDigit = false;
        char code = 0;
        switch (c) {
        case '\0':
            code = '0';
            escapeHexDigit = true;
            break;
        case '\a':
            code = 'a';
            break;
        case '\b':
            code = 'b';
            break;
        case '\f':
            code = 'f';
            break;
        case '\n':
            code = 'n';
            break;
        case '\r':
            code = 'r';
            break;
        case '\t':
            code = 't';
            break;
        case '\v':
            code = 'v';
            break;
        case '"':
        case '\\':
            code = char(c);
            break;
        default:
            break;
        }
        if (code != 0) {
            *p++ = '\\';
            *p++ = code;
        } else if (c <= 0x1F || (c >= 0x7F && !asUtf8)) {
            p = PutHexEscape(p, c);
            escapeHexDigit = true;
        } else if (!asUtf8) {
            *p++ = char(c);
        } else if (hasSurrogates) {
            const QByteArray bytes = encoder(QStringView(&qc, 1));
            std::memcpy(p, bytes.constData(), std::size_t(bytes.size()));
            p += bytes.size();
        } else {
            p = PutUtf8(p, c);
        }
    }
    if (needsQuotes || (p > start && (*start == ' ' || p[-1] == ' '))) {
        std::memmove(start + 1, start, std::size_t(p - start));
        *start = '"';
        p[1] = '"';
        p += 2;
    }
    out.Advance(p);
}

// A stored text as the program reads it: the texts it writes (a doubled "@", @String(...)),
// @ByteArray(...) as earlier versions wrote through QSettings, and @Invalid(), which is no value.
// QSettings' other @Type(...) values (@Variant, @DateTime, @Rect, @Size, @Point) hold types the
// program never writes: they read as the text they are.
QVariant TextToVariant(const QString &s)
{
    if (!s.startsWith(u'@'))
        return s;
    if (s.endsWith(u')')) {
        if (s.startsWith(QLatin1StringView("@ByteArray(")))
            return QStringView(s).sliced(11).chopped(1).toLatin1();
        if (s.startsWith(QLatin1StringView("@String(")))
            return QStringView(s).sliced(8).chopped(1).toString();
        if (s == QLatin1StringView("@Invalid()"))
            return {};
    }
    if (s.startsWith(QLatin1StringView("@@")))
        return s.sliced(1);
    return s;
}

QVariant ListToVariant(const QStringList &items)
{
    QStringList texts = items;
    for (QString &text : texts) {
        if (!text.startsWith(u'@'))
            continue;
        if (text.size() >= 2 && text[1] == u'@') {
            text.remove(0, 1);
        } else {
            QVariantList values;
            for (const QString &item : items)
                values.append(TextToVariant(item));
            return values;
        }
    }
    return texts;
}

// The stored text of a text that the program writes.
QString StoredText(const QString &text)
{
    if (text.contains(QChar(u'\0')))
        return QStringLiteral("@String(") + text + u')';
    if (text.startsWith(u'@'))
        return u'@' + text;
    return text;
}

} // namespace

IniDocument IniDocument::Parse(QByteArrayView data)
{
    IniDocument document;
    // After a byte order mark, QSettings keeps the blanks before the first line's key.
    bool blanksKept = data.startsWith("\xEF\xBB\xBF");
    if (blanksKept)
        data = data.sliced(3);

    QString prefix; // the section's name and "/", or empty for the keys outside any section
    qsizetype pos = 0;
    Line line;
    for (; NextLine(data, pos, line, blanksKept); blanksKept = false) {
        blanksKept = blanksKept && line.start == 0; // not past a line end
        QByteArrayView text = data.sliced(line.start, line.length);
        // Only the first line after a byte order mark can start with blanks here.
        QByteArrayView head = text;
        while (!head.isEmpty() && (Traits(head.front()) & kBlank))
            head = head.sliced(1);
        if (head.startsWith('[')) {
            text = head;
            qsizetype close = text.indexOf(']');
            if (close < 0)
                close = text.size();
            const QByteArrayView name = text.first(close).sliced(1).trimmed();
            if (name.compare("general", Qt::CaseInsensitive) == 0)
                prefix.clear();
            else if (name.compare("%general", Qt::CaseInsensitive) == 0)
                prefix = QString::fromLatin1(name.sliced(1)) + u'/';
            else
                prefix = UnescapeKey(name) + u'/';
            continue;
        }
        if (line.equals < 0)
            continue; // a comment, or a line that holds no setting
        const qsizetype equals = line.equals - line.start;
        QByteArrayView keyText = text.first(equals);
        if (blanksKept) {
            while (!keyText.isEmpty() && QByteArrayView(keyText.last(1)).trimmed().isEmpty())
                keyText.chop(1);
        } else {
            keyText = keyText.trimmed();
        }
        const QString key = UnescapeKey(keyText);
        RawValue value = UnescapeValue(text.sliced(equals + 1));

        // The section is the key's first group: the section's own name, unless it is empty.
        QString section;
        QString name;
        const qsizetype slash = prefix.indexOf(u'/');
        if (prefix.isEmpty()) {
            const qsizetype keySlash = key.indexOf(u'/');
            section = keySlash < 0 ? QString() : key.first(keySlash);
            name = keySlash < 0 ? key : key.sliced(keySlash + 1);
        } else if (slash == prefix.size() - 1) {
            section = prefix.first(slash);
            name = key;
        } else {
            section = prefix.first(slash);
            name = prefix.sliced(slash + 1) + key;
        }
        document.Put(section, Entry{name, std::move(value.text), std::move(value.list), value.isList, 0});
    }
    return document;
}

std::size_t IniDocument::Section::Lookup(const QString &key, std::size_t hash) const
{
    if (next_ < entries.size() && entries[next_].hash == hash && entries[next_].key == key)
        return next_++;
    if (slots_.empty())
        return std::string::npos;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const std::uint32_t slot = slots_[i];
        if (slot == 0)
            return std::string::npos;
        const Entry &entry = entries[slot - 1];
        if (entry.hash == hash && entry.key == key) {
            next_ = slot;
            return slot - 1;
        }
    }
}

IniDocument::Entry *IniDocument::Section::Find(const QString &key, std::size_t hash)
{
    const std::size_t index = Lookup(key, hash);
    return index == std::string::npos ? nullptr : &entries[index];
}

const IniDocument::Entry *IniDocument::Section::Find(const QString &key, std::size_t hash) const
{
    const std::size_t index = Lookup(key, hash);
    return index == std::string::npos ? nullptr : &entries[index];
}

// At most half of the slots are taken, so a search ends soon at an empty one.
void IniDocument::Section::Grow()
{
    std::size_t size = std::max<std::size_t>(64, slots_.size());
    while (size < (entries.size() + 1) * 2)
        size *= 2;
    std::vector<std::uint32_t> table(size, 0);
    const std::size_t mask = size - 1;
    for (std::size_t n = 0; n < entries.size(); ++n) {
        std::size_t i = entries[n].hash & mask;
        while (table[i] != 0)
            i = (i + 1) & mask;
        table[i] = std::uint32_t(n + 1);
    }
    slots_ = std::move(table);
}

void IniDocument::Section::Put(Entry entry)
{
    if (next_ < entries.size() && entries[next_].hash == entry.hash && entries[next_].key == entry.key) {
        entries[next_++] = std::move(entry);
        return;
    }
    if ((entries.size() + 1) * 2 > slots_.size())
        Grow();
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = entry.hash & mask;; i = (i + 1) & mask) {
        const std::uint32_t slot = slots_[i];
        if (slot == 0) {
            entries.push_back(std::move(entry));
            slots_[i] = std::uint32_t(entries.size());
            next_ = entries.size();
            return;
        }
        Entry &found = entries[slot - 1];
        if (found.hash == entry.hash && found.key == entry.key) {
            found = std::move(entry);
            next_ = slot;
            return;
        }
    }
}

const IniDocument::Section *IniDocument::FindSection(const QString &name) const
{
    if (lastSection_ < sections_.size() && sections_[lastSection_].name == name)
        return &sections_[lastSection_];
    const auto found = sectionIndex_.find(name);
    if (found == sectionIndex_.end())
        return nullptr;
    lastSection_ = found->second;
    return &sections_[found->second];
}

IniDocument::Section *IniDocument::FindSection(const QString &name)
{
    return const_cast<Section *>(std::as_const(*this).FindSection(name));
}

IniDocument::Section &IniDocument::SectionFor(const QString &name)
{
    if (Section *found = FindSection(name))
        return *found;
    sectionIndex_.emplace(name, sections_.size());
    lastSection_ = sections_.size();
    return sections_.emplace_back(name);
}

void IniDocument::Put(const QString &section, Entry entry)
{
    entry.hash = qHash(entry.key, 0);
    SectionFor(section).Put(std::move(entry));
}

void IniDocument::SetValue(const QString &section, const QString &key, const QString &text)
{
    Put(section, Entry{key, StoredText(text), {}, false, 0});
}

std::optional<QString> IniDocument::Value(const QString &section, const QString &key) const
{
    const Section *found = FindSection(section);
    const Entry *e = found ? found->Find(key, qHash(key, 0)) : nullptr;
    if (!e)
        return std::nullopt;
    const Entry &entry = *e;
    if (!entry.isList && !entry.text.startsWith(u'@'))
        return entry.text;
    const QVariant value = entry.isList ? ListToVariant(entry.list) : TextToVariant(entry.text);
    if (!value.isValid())
        return std::nullopt;
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(u',');
    return value.toString();
}

QStringList IniDocument::SectionNames() const
{
    QStringList names;
    for (const Section &section : sections_)
        if (!section.name.isEmpty() && !section.entries.empty())
            names.append(section.name);
    names.sort();
    return names;
}

QByteArray IniDocument::Serialize() const
{
    qsizetype estimate = 64;
    for (const Section &section : sections_)
        for (const Entry &entry : section.entries)
            estimate += entry.key.size() + entry.text.size() * 2 + 8;
    Output out(estimate);

    bool first = true;
    for (const Section &section : sections_) {
        if (section.entries.empty())
            continue;
        if (!first)
            out.Append("\n");
        first = false;
        Output header(section.name.size() * 6);
        EscapeKey(section.name, header);
        const QByteArray name = header.Take();
        if (name.isEmpty())
            out.Append("[General]");
        else if (name.compare("general", Qt::CaseInsensitive) == 0)
            out.Append("[%General]");
        else
            out.Append('[' + name + ']');
        out.Append("\n");
        for (const Entry &entry : section.entries) {
            EscapeKey(entry.key, out);
            out.Append("=");
            if (!entry.isList) {
                EscapeString(entry.text, out);
            } else if (entry.list.isEmpty()) {
                out.Append("@Invalid()");
            } else {
                for (qsizetype k = 0; k < entry.list.size(); ++k) {
                    if (k != 0)
                        out.Append(", ");
                    EscapeString(entry.list[k], out);
                }
            }
            out.Append("\n");
        }
    }
    return out.Take();
}

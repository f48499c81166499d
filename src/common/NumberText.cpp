// Lenient number reading and the blank-led number text.
#include "common/NumberText.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace {

bool IsSkipped(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

// Walks the text while skipping the blanks that may stand anywhere, even inside the digits.
class Reader {
public:
    // Keeps a view, not a copy, so the text must outlive the reader.
    explicit Reader(QStringView text) : text_(text) {}

    // Moves past blanks before looking, so Take must follow a Peek or it may step over a blank
    // instead of the character seen. At the end it gives the null character, which is no digit,
    // sign or letter, so the callers' loops stop without an end test of their own.
    QChar Peek()
    {
        while (pos_ < text_.size() && IsSkipped(text_[pos_]))
            ++pos_;
        return pos_ < text_.size() ? text_[pos_] : QChar();
    }
    void Take() { ++pos_; }

private:
    QStringView text_;
    qsizetype pos_ = 0;
};

int DigitValue(QChar c, int radix)
{
    int v = -1;
    if (c >= u'0' && c <= u'9')
        v = c.unicode() - u'0';
    else if (c >= u'a' && c <= u'f')
        v = c.unicode() - u'a' + 10;
    else if (c >= u'A' && c <= u'F')
        v = c.unicode() - u'A' + 10;
    // A digit too large for the radix ends the number: in octal, "178" is read as 17, which is 15.
    return v < radix ? v : -1;
}

// Summing in a double means a long run of digits loses precision instead of wrapping round.
double ReadRadix(Reader &in, int radix)
{
    double value = 0;
    for (int d; (d = DigitValue(in.Peek(), radix)) >= 0; in.Take())
        value = value * radix + d;
    return value;
}

double ReadDecimal(Reader &in)
{
    // The digits are collected as text so that the conversion rounds once, exactly as a
    // literal in the source would.
    std::string digits;
    auto takeDigits = [&] {
        bool any = false;
        for (QChar c = in.Peek(); c >= u'0' && c <= u'9'; c = in.Peek()) {
            digits += char(c.unicode());
            in.Take();
            any = true;
        }
        return any;
    };
    bool any = takeDigits();
    if (in.Peek() == u'.') {
        in.Take();
        digits += '.';
        // The call stands first because || would otherwise skip it once digits were found, and
        // "1.5" would lose its 5.
        any = takeDigits() || any;
    }
    if (!any)
        return 0;
    QChar e = in.Peek();
    if (e == u'e' || e == u'E') {
        in.Take();
        std::string exponent = "e";
        QChar sign = in.Peek();
        if (sign == u'+' || sign == u'-') {
            exponent += char(sign.unicode());
            in.Take();
        }
        bool expDigits = false;
        for (QChar c = in.Peek(); c >= u'0' && c <= u'9'; c = in.Peek()) {
            exponent += char(c.unicode());
            in.Take();
            expDigits = true;
        }
        // An exponent without digits is dropped, so "12e+" gives 12.
        if (expDigits)
            digits += exponent;
    }
    // from_chars reads the full stop whatever the user's locale says.
    double value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return value;
}

template <typename Int>
Int RoundTo(double value)
{
    // NaN fails both range comparisons below and would reach the cast.
    if (std::isnan(value))
        return 0;
    double r = std::nearbyint(value); // the default rounding mode sends halves to the even neighbour
    // The limits are tested before the cast because converting a double outside the integer's
    // range is undefined. For qint16, 40000 gives 32767, while 2.5 gives 2 and 3.5 gives 4.
    if (r <= double(std::numeric_limits<Int>::min()))
        return std::numeric_limits<Int>::min();
    if (r >= double(std::numeric_limits<Int>::max()))
        return std::numeric_limits<Int>::max();
    return Int(r);
}

} // namespace

double ParseNumber(QStringView text)
{
    Reader in(text);
    double sign = 1;
    QChar c = in.Peek();
    if (c == u'+' || c == u'-') {
        sign = c == u'-' ? -1 : 1;
        in.Take();
        c = in.Peek();
    }
    // The sign is already taken, so "-&H1F" gives -31; "&" followed by another letter or a digit
    // gives 0.
    if (c == u'&') {
        in.Take();
        QChar kind = in.Peek().toUpper();
        if (kind == u'H' || kind == u'O') {
            in.Take();
            return sign * ReadRadix(in, kind == u'H' ? 16 : 8);
        }
        return 0;
    }
    return sign * ReadDecimal(in);
}

std::optional<qint32> ParseCount(QStringView text)
{
    if (text.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
        // Tested after each digit, so value stays far below the qint64 limit however long the text
        // is. "2147483648" gives no number, while leading zeros are accepted: "007" gives 7.
        if (value > std::numeric_limits<qint32>::max())
            return std::nullopt;
    }
    return qint32(value);
}

qint16 RoundToInt16(double value)
{
    return RoundTo<qint16>(value);
}

qint32 RoundToInt32(double value)
{
    return RoundTo<qint32>(value);
}

QString NumberText(qint64 value)
{
    // The blank is part of the settings keys built from this text, so dropping it would leave
    // stored entries unfound. 7 gives " 7", -7 gives "-7".
    return value < 0 ? QString::number(value) : u' ' + QString::number(value);
}

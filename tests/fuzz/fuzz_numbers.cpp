// libFuzzer target: the number readings and the reply test on any text, read from the fuzzer's
// bytes both as UTF-8 and as UTF-16. Nothing may crash or run away, and the strict count reading
// must agree with the lenient one wherever it gives a number.
#include "common/NumberText.h"
#include "common/WildcardMatch.h"
#include "fuzz/FuzzCheck.h"

#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool AsciiDigits(const QString &text)
{
    for (QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    return !text.isEmpty();
}

void Read(const QString &text)
{
    const double value = ParseNumber(text);
    const qint32 whole = RoundToInt32(value);
    RoundToInt16(value);
    // What the program writes, it reads back.
    FUZZ_CHECK(ParseNumber(NumberText(whole)) == double(whole));

    const std::optional<qint32> count = ParseCount(text);
    if (count) {
        FUZZ_CHECK(AsciiDigits(text));
        FUZZ_CHECK(*count >= 0);
        FUZZ_CHECK(value == double(*count));
    } else if (AsciiDigits(text) && text.size() <= 300) {
        // Digits only: refused for their size alone. (Beyond the range of a double the lenient
        // reading gives 0; no text the program reads can be that long.)
        FUZZ_CHECK(value > 2147483647.0);
    }

    // The reply test: "+OK" anywhere, exactly.
    FUZZ_CHECK(WildcardMatch(text, u"*+OK*") == text.contains(QLatin1String("+OK")));
    // The text as a pattern against itself and against a fixed text: no crash, bounded time.
    const QString pattern = text.left(64);
    WildcardMatch(QStringLiteral("+OK 12 3456"), pattern);
    WildcardMatch(text, pattern);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Read(QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size)));
    QString utf16(qsizetype(size / 2), Qt::Uninitialized);
    std::memcpy(utf16.data(), data, size / 2 * 2);
    Read(utf16);
    return 0;
}

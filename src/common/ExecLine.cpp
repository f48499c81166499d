// Splitting a command line into a program and its arguments, without a shell.
#include "common/ExecLine.h"

namespace {

bool IsBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

} // namespace

std::optional<QStringList> SplitExecLine(const QString &line, QString *problem)
{
    QStringList words;
    QString word;
    bool inWord = false;     // a word has begun (an empty pair of quotes is a word)
    bool onlyFieldCode = false;
    bool quoted = false;
    auto endWord = [&] {
        // The line 'play %u' gives just "play", while 'play ""' keeps an empty second argument,
        // because the quote clears onlyFieldCode.
        if (inWord && !(onlyFieldCode && word.isEmpty()))
            words << word;
        word.clear();
        inWord = false;
        onlyFieldCode = false;
    };
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            if (c == u'"') {
                quoted = false;
            } else if (c == u'\\' && i + 1 < line.size() &&
                       QStringView(u"\"`$\\").contains(line[i + 1])) {
                // Taking the next character here keeps an escaped quote from closing the quoted
                // part. A backslash before any other character stays in the word.
                word += line[++i];
            } else if (c == u'%' && i + 1 < line.size()) {
                if (line[++i] == u'%')
                    word += u'%';
            } else {
                word += c;
            }
            continue;
        }
        if (IsBlank(c)) {
            endWord();
            continue;
        }
        // Assumed until a quote, "%%" or an ordinary character shows that the word holds more than
        // field codes.
        if (!inWord)
            onlyFieldCode = true;
        inWord = true;
        // A quote does not end the word: 'a"b c"d' is the single word "ab cd".
        if (c == u'"') {
            quoted = true;
            onlyFieldCode = false;
        } else if (c == u'%' && i + 1 < line.size()) {
            // The index moves past the code's letter even when nothing is added, so 'a%ub' becomes
            // "ab".
            if (line[++i] == u'%') {
                word += u'%';
                onlyFieldCode = false;
            }
        } else {
            word += c;
            onlyFieldCode = false;
        }
    }
    if (quoted) {
        if (problem)
            *problem = QStringLiteral("a quote is not closed");
        return std::nullopt;
    }
    endWord();
    // The list can be non-empty and still name no program, as when the line starts with "".
    if (words.isEmpty() || words.first().isEmpty()) {
        if (problem)
            *problem = QStringLiteral("it names no program");
        return std::nullopt;
    }
    return words;
}

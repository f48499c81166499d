// The program's own ways of reading numbers from texts and writing them back.
#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <optional>

// Reads a number leniently: blanks, tabs and line feeds are skipped wherever they stand;
// then an optional sign, digits, an optional decimal point (always the full stop) with digits
// and an optional exponent (E, sign, digits). &H and &O introduce hexadecimal and octal numbers.
// Reading stops at the first character that cannot continue the number; no number gives 0.
double ParseNumber(QStringView text);

// Reads a whole number written in decimal digits only, from 0 to 2147483647: no sign, no blank,
// no point, no exponent. Anything else, the empty text included, gives no number. For the counts
// a server reports, where the lenient reading would turn "abc" into 0 and "-5" into a count.
std::optional<qint32> ParseCount(QStringView text);

// Rounds to the nearest whole number, a half to the even neighbour, clamped to the range of the
// result type (a value outside it is beyond anything the program stores).
qint16 RoundToInt16(double value);
qint32 RoundToInt32(double value);

// A whole number as the program writes it into messages, status lines, tips and settings keys:
// one blank before the digits of a zero or positive number, a minus sign in its place otherwise.
QString NumberText(qint64 value);

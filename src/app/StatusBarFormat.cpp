// The status bars' block formats.
#include "app/StatusBarFormat.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

enum class Kind { New, None, Error };

// The order of the tests decides: an unchecked report is None whatever its other fields hold, and
// a checked one with a problem is Error even when newCount is 3.
Kind KindOf(const CheckReport &report)
{
    if (report.checked && !report.problem.isEmpty())
        return Kind::Error;
    if (report.checked && report.newCount > 0)
        return Kind::New;
    return Kind::None;
}

// i3blocks reads the colour line as #RRGGBB.
constexpr const char *NewColour = "#FFD75F";
constexpr const char *ErrorColour = "#FF5F5F";
constexpr const char *NoneColour = "#999999";
constexpr int I3blocksUrgent = 33;

StatusBarOutput Waybar(const CheckReport &report)
{
    const Kind kind = KindOf(report);
    const QString kindName = kind == Kind::New ? QStringLiteral("new") : kind == Kind::Error ? QStringLiteral("error")
                                                                                             : QStringLiteral("none");
    QJsonObject block;
    block.insert(QStringLiteral("text"), kind == Kind::New ? QString::number(report.newCount) : QString());
    // An unchecked report has no count line to show, so it falls to the problem text although its
    // class is "none". The trim takes off the blank the count line starts with.
    block.insert(QStringLiteral("tooltip"), report.checked && kind != Kind::Error ? report.countLine.trimmed() : report.problem);
    block.insert(QStringLiteral("class"), kindName);
    block.insert(QStringLiteral("alt"), kindName);
    // Compact output stays on one line, and JSON escapes a line break inside a string, so the
    // tooltip needs no cleaning as in BlockLine.
    return {QString::fromUtf8(QJsonDocument(block).toJson(QJsonDocument::Compact)) + u'\n', 0};
}

// One line of i3blocks' output: no line break may stand inside it.
QString BlockLine(QString text)
{
    // The text is a copy, so the caller's string stays as it is. Each break becomes one blank
    // ("a\r\nb" gets two), before the closing break is added; a stray one would shift the short
    // text and colour lines.
    for (QChar &c : text)
        if (c == u'\n' || c == u'\r')
            c = u' ';
    return text + u'\n';
}

StatusBarOutput I3blocks(const CheckReport &report)
{
    switch (KindOf(report)) {
    case Kind::New:
        return {BlockLine(QStringLiteral("%1 new, %2 total").arg(report.newCount).arg(report.total)) +
                    BlockLine(QString::number(report.newCount)) + BlockLine(QLatin1String(NewColour)),
                I3blocksUrgent};
    case Kind::Error:
        return {BlockLine(report.problem) + BlockLine(QStringLiteral("error")) + BlockLine(QLatin1String(ErrorColour)), 0};
    case Kind::None:
        break;
    }
    // None covers two cases: without a check the short text is "-", since "0" would claim a count
    // that nobody made.
    if (!report.checked)
        return {BlockLine(report.problem) + BlockLine(QStringLiteral("-")) + BlockLine(QLatin1String(NoneColour)), 0};
    return {BlockLine(QStringLiteral("0 new, %1 total").arg(report.total)) + BlockLine(QStringLiteral("0")) +
                BlockLine(QLatin1String(NoneColour)),
            0};
}

} // namespace

std::optional<StatusBarFormat> StatusBarFormatNamed(const QString &name)
{
    if (name == QLatin1String("waybar"))
        return StatusBarFormat::Waybar;
    if (name == QLatin1String("i3blocks"))
        return StatusBarFormat::I3blocks;
    // The match is exact and heeds case: "Waybar" gives nothing.
    return std::nullopt;
}

StatusBarOutput FormatForStatusBar(StatusBarFormat format, const CheckReport &report)
{
    // Every format but Waybar lands in I3blocks, so a new enumerator needs its own branch here.
    return format == StatusBarFormat::Waybar ? Waybar(report) : I3blocks(report);
}

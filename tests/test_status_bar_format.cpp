// The status bars' block formats of a check's result: waybar's custom-module JSON and i3blocks'
// three lines, each with its exit status, for new mail, nothing new, a failed check and no check.
#include "app/StatusBarFormat.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

// Two tables drive this test: names feeds StatusBarFormatNamed a word and compares the format it
// yields, and blocks feeds FormatForStatusBar a format with a CheckReport and compares the exact
// text and exit status. The reports come from three small builders, one for each kind of outcome,
// so a row states only what matters to it. Both types are declared as metatypes because QTest
// keeps column values in typed storage and QFETCH takes them out again by type.
Q_DECLARE_METATYPE(CheckReport)
Q_DECLARE_METATYPE(StatusBarFormat)

namespace {

CheckReport Counted(qint32 newCount, qint32 total, const QString &countLine)
{
    // Filled by position: whether a check ran, the new count, the total, the count line, the
    // problem. An empty problem marks success.
    return {true, newCount, total, countLine, {}};
}
CheckReport Failed(const QString &problem) { return {true, 0, 0, {}, problem}; }
// The reason travels in the same last field as a failure's problem, so only the leading false
// tells them apart: the one is shown as "none", the other as "error".
CheckReport NoCheck(const QString &reason) { return {false, 0, 0, {}, reason}; }

} // namespace

class TestStatusBarFormat : public QObject {
    Q_OBJECT

private slots:
    void names_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("format"); // -1: none
        QTest::newRow("waybar") << "waybar" << int(StatusBarFormat::Waybar);
        QTest::newRow("i3blocks") << "i3blocks" << int(StatusBarFormat::I3blocks);
        // Names match by exact case.
        QTest::newRow("another case") << "Waybar" << -1;
        QTest::newRow("empty") << "" << -1;
        QTest::newRow("the plain line has no name") << "plain" << -1;
    }
    void names()
    {
        QFETCH(QString, name);
        QFETCH(int, format);
        const std::optional<StatusBarFormat> named = StatusBarFormatNamed(name);
        QCOMPARE(named ? int(*named) : -1, format);
    }

    void blocks_data()
    {
        QTest::addColumn<StatusBarFormat>("format");
        QTest::addColumn<CheckReport>("report");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("exitCode");
        // The leading space belongs to the count line; the expected tooltip loses it but keeps the
        // double space after the comma.
        const CheckReport fiveNew = Counted(5, 5, QStringLiteral(" 5 New Message(s),  5 Total."));
        const CheckReport empty = Counted(0, 0, QStringLiteral(" 0 New Message(s),  0 Total."));
        // A running Quenby's check: nothing new since the one before, but mail in the box.
        const CheckReport nothingNew = Counted(0, 7, QStringLiteral(" 0 New Message(s),  7 Total."));
        // A quote and a backslash, which JSON has to escape and the i3blocks text has to show as
        // they are.
        const CheckReport refused = Failed(QStringLiteral("Bad Password for \"al\\ice\": try again"));
        const CheckReport notYet = NoCheck(QStringLiteral("not checked yet"));

        // The keys stand in alphabetical order, as QJsonObject writes them, and the text is
        // compared character for character.
        QTest::newRow("waybar: new mail")
            << StatusBarFormat::Waybar << fiveNew
            << "{\"alt\":\"new\",\"class\":\"new\",\"text\":\"5\",\"tooltip\":\"5 New Message(s),  5 Total.\"}\n"
            << 0;
        QTest::newRow("waybar: empty mailbox")
            << StatusBarFormat::Waybar << empty
            << "{\"alt\":\"none\",\"class\":\"none\",\"text\":\"\",\"tooltip\":\"0 New Message(s),  0 Total.\"}\n"
            << 0;
        // The class and the text follow the new count, not the total: 0 new of 7 looks like an
        // empty box but for the tooltip.
        QTest::newRow("waybar: nothing new")
            << StatusBarFormat::Waybar << nothingNew
            << "{\"alt\":\"none\",\"class\":\"none\",\"text\":\"\",\"tooltip\":\"0 New Message(s),  7 Total.\"}\n"
            << 0;
        QTest::newRow("waybar: the check failed")
            << StatusBarFormat::Waybar << refused
            << "{\"alt\":\"error\",\"class\":\"error\",\"text\":\"\",\"tooltip\":\"Bad Password for \\\"al\\\\ice\\\": try again\"}\n"
            << 0;
        QTest::newRow("waybar: no check yet")
            << StatusBarFormat::Waybar << notYet
            << "{\"alt\":\"none\",\"class\":\"none\",\"text\":\"\",\"tooltip\":\"not checked yet\"}\n"
            << 0;
        // i3blocks reads the lines as full text, short text and colour, and takes exit status 33
        // as urgent. The first line is worded from the counts, not from the count line.
        QTest::newRow("i3blocks: new mail is urgent")
            << StatusBarFormat::I3blocks << fiveNew << "5 new, 5 total\n5\n#FFD75F\n" << 33;
        QTest::newRow("i3blocks: empty mailbox")
            << StatusBarFormat::I3blocks << empty << "0 new, 0 total\n0\n#999999\n" << 0;
        QTest::newRow("i3blocks: nothing new")
            << StatusBarFormat::I3blocks << nothingNew << "0 new, 7 total\n0\n#999999\n" << 0;
        // Not 1 or 2, which would blank the block: the reason shows.
        QTest::newRow("i3blocks: the check failed")
            << StatusBarFormat::I3blocks << refused << "Bad Password for \"al\\ice\": try again\nerror\n#FF5F5F\n" << 0;
        // The carriage return and the line feed become one space each, hence two spaces. A line
        // break left in would push the short text and the colour down a line.
        QTest::newRow("i3blocks: a reason of two lines goes on one")
            << StatusBarFormat::I3blocks << Failed(QStringLiteral("Connect Failed!\r\nagain"))
            << "Connect Failed!  again\nerror\n#FF5F5F\n" << 0;
        QTest::newRow("i3blocks: no check yet")
            << StatusBarFormat::I3blocks << notYet << "not checked yet\n-\n#999999\n" << 0;
    }
    void blocks()
    {
        QFETCH(StatusBarFormat, format);
        QFETCH(CheckReport, report);
        QFETCH(QString, text);
        QFETCH(int, exitCode);
        const StatusBarOutput output = FormatForStatusBar(format, report);
        QCOMPARE(output.text, text);
        QCOMPARE(output.exitCode, exitCode);
        if (format == StatusBarFormat::Waybar) { // one line of JSON that reads back whole
            // The one newline is the final one, since a waybar module's output is read line by
            // line.
            QCOMPARE(output.text.count(u'\n'), 1);
            QJsonParseError error;
            QVERIFY(QJsonDocument::fromJson(output.text.toUtf8(), &error).isObject());
            QCOMPARE(error.error, QJsonParseError::NoError);
        }
    }
};

QTEST_APPLESS_MAIN(TestStatusBarFormat)
#include "test_status_bar_format.moc"

// The choices beyond the window's fields, read from the settings: their defaults, and what a
// number or a text in the file turns them into.
#include "accounts/Choices.h"
#include "support/MemorySettingsStore.h"

#include <QTest>

// Checks how ReadChoices turns a settings store into a Choices value. Each test fills a fresh
// MemorySettingsStore, reads it once and compares the fields, so no test depends on another. Qt
// Test runs the private slots; the one ending in _data fills a table, and the slot of the same
// name runs once for each row.
class TestChoices : public QObject {
    Q_OBJECT

private slots:
    void missingKeysGiveTheDefaults()
    {
        MemorySettingsStore store;
        const Choices read = ReadChoices(store);
        // Ties the reader's fallbacks to the defaults of the struct. The checks below name the
        // values themselves, since this comparison would still hold if both sides changed
        // together.
        QCOMPARE(read, Choices{});
        // Push is the one choice on by default; every other is off or empty.
        QVERIFY(read.push);
        QVERIFY(!read.checkAllAccounts && !read.exactNewMail && !read.pipelining);
    }

    void flagsReadAsTheWindowReadsNumbers_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("on");
        QTest::newRow("one as written") << QStringLiteral(" 1") << true;
        QTest::newRow("zero as written") << QStringLiteral(" 0") << false;
        QTest::newRow("any other number") << QStringLiteral("7") << true;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("not a number") << QStringLiteral("yes") << false;
    }

    void flagsReadAsTheWindowReadsNumbers()
    {
        QFETCH(QString, stored);
        QFETCH(bool, on);
        MemorySettingsStore store;
        // One text goes under all four keys, so a row covers every flag. Push shows the most: it
        // is on when its key is missing, yet a stored "yes" must turn it off.
        for (const char *key : {ChoiceKey::CheckAllAccounts, ChoiceKey::Push, ChoiceKey::ExactNewMail, ChoiceKey::Pipelining})
            store.Write(QStringLiteral("Quenby"), QStringLiteral("Startup"), QString::fromLatin1(key), stored);
        const Choices read = ReadChoices(store);
        QCOMPARE(read.checkAllAccounts, on);
        QCOMPARE(read.push, on);
        QCOMPARE(read.exactNewMail, on);
        QCOMPARE(read.pipelining, on);
    }

    void textsReadAsTyped()
    {
        MemorySettingsStore store;
        const QString app = QStringLiteral("Quenby"), section = QStringLiteral("Startup");
        store.Write(app, section, QStringLiteral("PasswordStore"), QStringLiteral("keyring"));
        // The blanks at both ends must survive, since texts are not trimmed.
        store.Write(app, section, QStringLiteral("MailProgram"), QStringLiteral("  thunder --mail "));
        store.Write(app, section, QStringLiteral("NewMailCommand"), QStringLiteral("notify-led on"));
        const Choices read = ReadChoices(store);
        QCOMPARE(read.passwordStore, QStringLiteral("keyring"));
        QCOMPARE(read.mailProgram, QStringLiteral("  thunder --mail "));
        QCOMPARE(read.newMailCommand, QStringLiteral("notify-led on"));
        // The written form has a leading blank, the same form the first two flag rows read back.
        QCOMPARE(ChoiceFlagText(true), QStringLiteral(" 1"));
        QCOMPARE(ChoiceFlagText(false), QStringLiteral(" 0"));
    }
};

QTEST_GUILESS_MAIN(TestChoices)
#include "test_choices.moc"

// Command lines split as a desktop entry's Exec is, with its field codes left out.
#include "common/ExecLine.h"

#include <QTest>

// Feeds command lines to SplitExecLine and compares the words it returns, or its refusal, with a
// table. Each row runs split() once, where an empty word list means that no result and a non-empty
// problem text must come back.
class TestExecLine : public QObject {
    Q_OBJECT

private slots:
    void split_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("words"); // empty: refused
        const auto w = [](std::initializer_list<const char *> list) {
            QStringList l;
            for (const char *s : list)
                l << QString::fromUtf8(s);
            return l;
        };
        QTest::newRow("program alone") << "thunder" << w({"thunder"});
        QTest::newRow("blanks and tabs between") << "  thunder \t -mail  " << w({"thunder", "-mail"});
        QTest::newRow("a quoted word keeps its blanks") << "\"/opt/My Mail/mail\" --inbox" << w({"/opt/My Mail/mail", "--inbox"});
        // Without the C++ escaping the input is echo "a\"b\\c\$d\`e", and each of the four
        // backslash pairs yields its second character.
        QTest::newRow("escapes inside quotes") << "echo \"a\\\"b\\\\c\\$d\\`e\"" << w({"echo", "a\"b\\c$d`e"});
        QTest::newRow("a backslash before anything else stays") << "echo \"a\\nb\"" << w({"echo", "a\\nb"});
        QTest::newRow("field code words left out") << "mailer %u --x %U %f" << w({"mailer", "--x"});
        // Only the code goes: --to= stays a word, while a %u standing alone leaves none.
        QTest::newRow("field code inside a word dropped") << "mailer --to=%u" << w({"mailer", "--to="});
        QTest::newRow("double percent") << "printf 100%%" << w({"printf", "100%"});
        QTest::newRow("no shell: its characters are plain") << "sh -c 'x; y' > out" << w({"sh", "-c", "'x;", "y'", ">", "out"});
        // The expected list holds one empty string, so it is not itself empty and split() expects
        // success.
        QTest::newRow("empty quotes are a word") << "prog \"\"" << w({"prog", ""});
        QTest::newRow("quote not closed") << "prog \"open" << QStringList{};
        QTest::newRow("empty") << "" << QStringList{};
        QTest::newRow("field codes only") << "%U %f" << QStringList{};
    }
    void split()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, words);
        QString problem;
        const std::optional<QStringList> got = SplitExecLine(line, &problem);
        if (words.isEmpty()) {
            QVERIFY(!got);
            QVERIFY(!problem.isEmpty());
        } else {
            // QVERIFY2 returns from the test on failure, so the dereference below never meets an
            // empty optional.
            QVERIFY2(got, qPrintable(problem));
            QCOMPARE(*got, words);
        }
    }
};

QTEST_GUILESS_MAIN(TestExecLine)
#include "test_exec_line.moc"

// Server name completion in the real main window: typing into the server box, picking from its
// drop-down list, and texts the program sets.
#include "support/MainWindowUnderTest.h"

#include <QAbstractItemView>
#include <QClipboard>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTest>

namespace {

const QStringList kHistory = {
    QStringLiteral("mail.alpha.example|x|px|3"),
    QStringLiteral("mail.beta.example|y|py|7"),
    QStringLiteral("pop3.example.org|p|pp|40000"),
};

} // namespace

class TestCompletion : public QObject {
    Q_OBJECT

private slots:
    void typing_data()
    {
        QTest::addColumn<QStringList>("history");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<int>("caret");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<qint32>("lastCount");
        QTest::addColumn<qint16>("lastSelStart");

        // The fields before typing: "UserName", "password" and a LastCount of -1.
        QTest::newRow("m") << kHistory << "m" << "mail.alpha.example" << "ail.alpha.example" << 1 << "x"
                           << "px" << 3 << qint16(1);
        QTest::newRow("m a i l keeps completing") << kHistory << "mail" << "mail.alpha.example" << ".alpha.example"
                                                  << 4 << "x" << "px" << 3 << qint16(4);
        QTest::newRow("then .b switches to beta")
            << kHistory << "mail.b" << "mail.beta.example" << "eta.example" << 6 << "y" << "py" << 7 << qint16(6);
        QTest::newRow("no server begins so") << kHistory << "q" << "q" << "" << 1 << "UserName" << "password" << -1
                                             << qint16(0);
        QTest::newRow("no match after a completion keeps the typed text")
            << kHistory << "mx" << "mx" << "" << 2 << "x" << "px" << 3 << qint16(0);
        QTest::newRow("letter case counts") << kHistory << "Mail" << "Mail" << "" << 4 << "UserName" << "password" << -1
                                            << qint16(0);
        QTest::newRow("? stands for the dot") << kHistory << "mail?" << "mail.alpha.example" << "alpha.example" << 5
                                              << "x" << "px" << 3 << qint16(5);
        QTest::newRow("# stands for a digit; counts above 32767 are kept")
            << kHistory << "pop#" << "pop3.example.org" << ".example.org" << 4 << "p" << "pp" << 40000 << qint16(4);
        QTest::newRow("backspace after a completion removes the tail only")
            << kHistory << "m\b" << "m" << "" << 1 << "x" << "px" << 3 << qint16(1);
        QTest::newRow("mx then backspace to m completes again")
            << kHistory << "mx\b" << "mail.alpha.example" << "ail.alpha.example" << 1 << "x" << "px" << 3 << qint16(1);
        QTest::newRow("select all then one character does not complete")
            << kHistory << "mail\x01p" << "p" << "" << 1 << "x" << "px" << 3 << qint16(1);
        QTest::newRow("the character after that completes")
            << kHistory << "mail\x01po" << "pop3.example.org" << "p3.example.org" << 2 << "p" << "pp" << 40000
            << qint16(2);
        QTest::newRow("delete after a completion keeps the typed text")
            << kHistory << "mail.alpha\x7f" << "mail.alpha" << "" << 10 << "x" << "px" << 3 << qint16(10);
        QTest::newRow("an unclosed bracket matches nothing")
            << kHistory << "mail[" << "mail[" << "" << 5 << "x" << "px" << 3 << qint16(0);
        QTest::newRow("a bracket list that leaves out")
            << kHistory << "[!m]" << "pop3.example.org" << ".example.org" << 4 << "p" << "pp" << 40000 << qint16(4);
        QTest::newRow("typed text longer than the server: caret at the end, nothing selected")
            << QStringList{"mx|u|pu|1"} << "[m]" << "mx" << "" << 2 << "u" << "pu" << 1 << qint16(3);
        QTest::newRow("the same server twice: the first entry")
            << QStringList{"a.example|first|p1|1", "a.example|second|p2|2"} << "a" << "a.example" << ".example" << 1
            << "first" << "p1" << 1 << qint16(1);
        QTest::newRow("empty history") << QStringList() << "mail" << "mail" << "" << 4 << "UserName" << "password" << -1
                                       << qint16(0);
    }
    void typing()
    {
        QFETCH(QStringList, history);
        QFETCH(QString, keys);
        QTest::failOnWarning(QRegularExpression(QStringLiteral("."))); // Qt warns of a bad selection
        MainWindowUnderTest t;
        t.AddEntries(history);
        t.w.Session().SetLastCount(-1);

        MainWindowUnderTest::Type(t.ServerEdit(), keys);

        QTEST(t.w.Cmb_Server->currentText(), "server");
        QTEST(t.ServerEdit()->selectedText(), "selected");
        QTEST(t.ServerCaret(), "caret");
        QTEST(t.w.Cmb_Name->currentText(), "name");
        QTEST(t.w.Txt_Pass->text(), "password");
        QTEST(t.w.Session().LastCount(), "lastCount");
        QTEST(t.w.Completion().LastSelStart, "lastSelStart");
        QVERIFY(!t.w.Completion().InServerChange);
        QVERIFY(!t.w.Completion().ServerListClicked);
        QCOMPARE(t.Entries().size(), history.size()); // completion never touches the history
    }

    // The next character replaces the selected tail, so typing on writes over the completion.
    void typingOverTheTail()
    {
        MainWindowUnderTest t;
        t.AddEntries(kHistory);
        MainWindowUnderTest::Type(t.ServerEdit(), QStringLiteral("mail.alpha.examplez"));
        QCOMPARE(t.w.Cmb_Server->currentText(), QStringLiteral("mail.alpha.examplez"));
        QCOMPARE(t.w.Cmb_Name->currentText(), QStringLiteral("x"));
    }

    // A paste is the user's own change like a typed character.
    void pasteCompletes()
    {
        MainWindowUnderTest t;
        t.AddEntries(kHistory);
        QGuiApplication::clipboard()->setText(QStringLiteral("mail.b"));
        QTest::keyClick(t.ServerEdit(), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(t.w.Cmb_Server->currentText(), QStringLiteral("mail.beta.example"));
        QCOMPARE(t.ServerEdit()->selectedText(), QStringLiteral("eta.example"));
        QCOMPARE(t.w.Cmb_Name->currentText(), QStringLiteral("y"));
    }

    void pick_data()
    {
        QTest::addColumn<QStringList>("history");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<qint32>("lastCount");

        QTest::newRow("an entry") << kHistory << 1 << "mail.beta.example" << "" << "y" << "py" << 7;
        QTest::newRow("an earlier server that begins with the picked one wins")
            << QStringList{"mail.example.org.old|old|po|1", "mail.example.org|new|pn|2"} << 1
            << "mail.example.org.old" << ".old" << "old" << "po" << 1;
        QTest::newRow("the same server twice: the first entry")
            << QStringList{"a.example|first|p1|1", "a.example|second|p2|2"} << 1 << "a.example" << "" << "first"
            << "p1" << 1;
    }
    void pick()
    {
        QFETCH(QStringList, history);
        QFETCH(int, index);
        MainWindowUnderTest t;
        t.AddEntries(history);
        t.w.Cmb_Server->setEditText(QString());

        QAbstractItemView *list = t.w.Cmb_Server->view();
        t.w.Cmb_Server->showPopup();
        list->setCurrentIndex(list->model()->index(index, 0));
        QTest::keyClick(list, Qt::Key_Return);

        QTEST(t.w.Cmb_Server->currentText(), "server");
        QTEST(t.ServerEdit()->selectedText(), "selected");
        QTEST(t.w.Cmb_Name->currentText(), "name");
        QTEST(t.w.Txt_Pass->text(), "password");
        QTEST(t.w.Session().LastCount(), "lastCount");
        // The picked text is the typed text.
        QCOMPARE(t.w.Completion().LastSelStart, qint16(history.value(index).section(u'|', 0, 0).size()));
        QVERIFY(!t.w.Completion().ServerListClicked);
    }

    // The arrow keys in the closed box step through the list, each step a pick.
    void arrowKeyPicks()
    {
        MainWindowUnderTest t;
        t.AddEntries(kHistory);
        QTest::keyClick(t.ServerEdit(), Qt::Key_Down);
        QCOMPARE(t.w.Cmb_Server->currentText(), QStringLiteral("mail.beta.example"));
        QCOMPARE(t.w.Cmb_Name->currentText(), QStringLiteral("y"));
        QCOMPARE(t.w.Txt_Pass->text(), QStringLiteral("py"));
    }

    // Leaving the box or pressing Return is no pick: a deleted tail stays deleted and the fields
    // keep what they show.
    void leavingTheBoxPicksNothing_data()
    {
        QTest::addColumn<bool>("byReturn");
        QTest::newRow("Return") << true;
        QTest::newRow("focus to the user name") << false;
    }
    void leavingTheBoxPicksNothing()
    {
        QFETCH(bool, byReturn);
        MainWindowUnderTest t;
        t.AddEntries({"mail.example.org.old|old|po|1", "mail.example.org|new|pn|2"});
        MainWindowUnderTest::Type(t.ServerEdit(), QStringLiteral("mail.example.org\x7f"));
        QCOMPARE(t.w.Cmb_Server->currentText(), QStringLiteral("mail.example.org"));

        if (byReturn)
            QTest::keyClick(t.ServerEdit(), Qt::Key_Return);
        else
            t.w.Cmb_Name->setFocus();

        QCOMPARE(t.w.Cmb_Server->currentText(), QStringLiteral("mail.example.org"));
        QCOMPARE(t.w.Cmb_Name->currentText(), QStringLiteral("old"));
        QCOMPARE(t.w.Completion().LastSelStart, qint16(16));
    }

    // A text the program sets leaves the caret at 0 and records 0: it completes nothing, and the
    // next character typed at its end is tried again.
    void programTextCompletesNothing()
    {
        MainWindowUnderTest t;
        t.AddEntries(kHistory);
        MainWindowUnderTest::Type(t.ServerEdit(), QStringLiteral("mail.alpha.exam"));
        QCOMPARE(t.w.Completion().LastSelStart, qint16(15));
        t.w.Cmb_Name->setEditText(QStringLiteral("UserName"));
        t.w.Txt_Pass->setText(QStringLiteral("password"));
        t.w.Session().SetLastCount(-1);

        t.w.Cmb_Server->setEditText(QStringLiteral("mail.b"));

        QCOMPARE(t.w.Cmb_Server->currentText(), QStringLiteral("mail.b"));
        QCOMPARE(t.ServerEdit()->cursorPosition(), 0);
        QVERIFY(!t.ServerEdit()->hasSelectedText());
        QCOMPARE(t.w.Completion().LastSelStart, qint16(0));
        QCOMPARE(t.w.Cmb_Name->currentText(), QStringLiteral("UserName"));
        QCOMPARE(t.w.Txt_Pass->text(), QStringLiteral("password"));
        QCOMPARE(t.w.Session().LastCount(), -1);

        QTest::keyClick(t.ServerEdit(), Qt::Key_End);
        MainWindowUnderTest::Type(t.ServerEdit(), QStringLiteral("e"));
        QCOMPARE(t.w.Cmb_Server->currentText(), QStringLiteral("mail.beta.example"));
        QCOMPARE(t.ServerEdit()->selectedText(), QStringLiteral("ta.example"));
        QCOMPARE(t.w.Cmb_Name->currentText(), QStringLiteral("y"));
    }

    // The combo boxes' own completion would fight this one (and complete user names): it stays off.
    void qtCompletionStaysOff()
    {
        MainWindowUnderTest t;
        t.AddEntries(kHistory);
        t.w.Cmb_Name->setFocus();
        t.w.Cmb_Name->setEditText(QString());
        MainWindowUnderTest::Type(t.w.Cmb_Name->lineEdit(), QStringLiteral("x"));
        t.w.History().butn_remove_Click();
        QCOMPARE(t.w.Cmb_Server->completer(), nullptr);
        QCOMPARE(t.w.Cmb_Name->completer(), nullptr);
        QCOMPARE(t.w.Cmb_Name->currentText(), QStringLiteral("x"));
    }
};

QTEST_MAIN(TestCompletion)
#include "test_completion.moc"

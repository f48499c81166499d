// The account history: recording an account after a good check and "Remove This User", on the
// history's values alone and in the real main window, whose drop-down lists show the history and
// whose fields must not be disturbed when the lists change.
#include "accounts/AccountHistory.h"
#include "accounts/ServerCompletion.h"
#include "support/ScriptedServer.h"
#include "support/WindowFixture.h"

#include <QPushButton>
#include <QTest>

namespace {

// Entries written as "server|name|password|count".
AccountHistory HistoryOf(const QStringList &entries)
{
    // A short entry is allowed: value() gives an empty text for a field that is not there, and
    // toInt() makes 0 of a missing count.
    AccountHistory history;
    for (const QString &e : entries) {
        const QStringList f = e.split(u'|');
        history.Append({f.value(0), f.value(1), f.value(2)});
        // Append has just put the entry at the end, so its index is Count() - 1. The count goes in
        // by a call of its own because the braces above carry only server, name and password.
        history.SetKnownCount(history.Count() - 1, f.value(3).toInt());
    }
    return history;
}

// Sets the edit text of the two boxes only. The items in their lists stay as they are, so a test
// can show an account that the history does not hold.
void SetFields(QuenbyMain &w, const QString &server, const QString &name, const QString &pass)
{
    w.Cmb_Server->setEditText(server);
    w.Cmb_Name->setEditText(name);
    w.Txt_Pass->setText(pass);
}

// The drop-down lists show the history's server and user name lists, item for item.
void CompareListsWithHistory(const QuenbyMain &w)
{
    // A failed QCOMPARE returns from this helper only. The test that called it is marked as failed
    // but runs on to its next line.
    QCOMPARE(WindowFixture::Items(*w.Cmb_Server), w.History().Servers());
    QCOMPARE(WindowFixture::Items(*w.Cmb_Name), w.History().Names());
}

} // namespace

// The tests share no members. Each one builds its own AccountHistory or WindowFixture, so no row
// of a data table sees what an earlier row left behind.
class TestHistory : public QObject {
    Q_OBJECT

private slots:
    void rememberAccount_data()
    {
        // "history" and "after" hold entries in the form HistoryOf reads. "after" is the whole
        // expected history in order, so an entry that moved or was added by mistake fails the row
        // too.
        QTest::addColumn<QStringList>("history");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<qint32>("lastCount");
        QTest::addColumn<QStringList>("after");

        // The count of the check (5) is not stored for a new entry, which starts at 0. Only an
        // entry that was there before takes the count over.
        QTest::newRow("a new server is appended with the count 0")
            << QStringList{"a.example|x|px|0"} << "b.example" << "y" << "py" << 5
            << QStringList{"a.example|x|px|0", "b.example|y|py|0"};
        QTest::newRow("the first account") << QStringList() << "a.example" << "x" << "px" << 5
                                           << QStringList{"a.example|x|px|0"};
        // 40000 does not fit a signed 16-bit number (at most 32767), so this row also fails if the
        // count is narrowed on its way into the entry.
        QTest::newRow("the same account again: count and password updated")
            << QStringList{"a.example|x|old|2", "b.example|y|py|0"} << "a.example" << "x" << "new" << 40000
            << QStringList{"a.example|x|new|40000", "b.example|y|py|0"};
        QTest::newRow("a new user on a known server")
            << QStringList{"a.example|x|px|3"} << "a.example" << "y" << "py" << 5
            << QStringList{"a.example|x|px|3", "a.example|y|py|0"};
        // Server a.example is at index 0 and user y at index 1. Both texts are known, so nothing
        // is appended, and no single index holds the pair, so nothing is updated. In the next row
        // the server is missing from the history, and that is enough for an append.
        QTest::newRow("server and user known at different indexes: nothing")
            << QStringList{"a.example|x|px|1", "b.example|y|py|2"} << "a.example" << "y" << "new" << 5
            << QStringList{"a.example|x|px|1", "b.example|y|py|2"};
        QTest::newRow("a known user on a new server")
            << QStringList{"a.example|x|px|1"} << "b.example" << "x" << "px" << 5
            << QStringList{"a.example|x|px|1", "b.example|x|px|0"};
        QTest::newRow("servers differing in letter case are different")
            << QStringList{"a.example|x|px|1"} << "A.example" << "x" << "px" << 5
            << QStringList{"a.example|x|px|1", "A.example|x|px|0"};
        QTest::newRow("user names differing in letter case are different")
            << QStringList{"a.example|x|px|1"} << "a.example" << "X" << "px" << 5
            << QStringList{"a.example|x|px|1", "a.example|X|px|0"};
        QTest::newRow("texts are not trimmed") << QStringList{"a.example|x|px|1"} << "a.example " << "x" << "px" << 5
                                               << QStringList{"a.example|x|px|1", "a.example |x|px|0"};
        // Indexes 0 and 2 hold both texts and take the new password and the count 9. Index 1
        // shares only the user name and keeps p2 and 2.
        QTest::newRow("every same-index match is updated")
            << QStringList{"a.example|x|p1|1", "b.example|x|p2|2", "a.example|x|p3|3"} << "a.example" << "x" << "new"
            << 9 << QStringList{"a.example|x|new|9", "b.example|x|p2|2", "a.example|x|new|9"};
    }
    void rememberAccount()
    {
        QFETCH(QStringList, history);
        QFETCH(QString, server);
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(qint32, lastCount);
        QFETCH(QStringList, after);
        AccountHistory h = HistoryOf(history);

        // The account is passed without a count, since the count of the check is an argument of
        // its own. The result is true only when an entry was added.
        const bool appended = h.RememberAccount({server, name, password}, lastCount);

        QCOMPARE(WindowFixture::EntriesOf(h), after);
        // The expected result comes from the row itself: one entry growing to two means true,
        // while three entries staying three means an update or nothing, so false.
        QCOMPARE(appended, after.size() > history.size());
    }

    // The window records the account the check hands it, whatever the fields show by then, and
    // its drop-down lists follow the history while the fields keep what they show.
    void rememberAccountInTheWindow()
    {
        WindowFixture t({.shown = true});
        t.SetEntries({"a.example|x|px|1"});
        // The fields show a third account that is neither of the two recorded below. If the window
        // read its fields instead of the argument, shown.example would turn up in the entries.
        SetFields(t.window, QStringLiteral("shown.example"), QStringLiteral("shown"), QStringLiteral("shown pw"));

        t.window.RememberAccount({"b.example", "y", "py"}, 4);
        QCOMPARE(t.Entries(), (QStringList{"a.example|x|px|1", "b.example|y|py|0"}));
        CompareListsWithHistory(t.window);

        // This account is already at index 0, so it takes the new password and the count 6 in
        // place, whereas the appended one above got 0 for its 4.
        t.window.RememberAccount({"a.example", "x", "new"}, 6);
        QCOMPARE(t.Entries(), (QStringList{"a.example|x|new|6", "b.example|y|py|0"}));
        CompareListsWithHistory(t.window);

        QCOMPARE(t.window.Cmb_Server->currentText(), QStringLiteral("shown.example"));
        QCOMPARE(t.window.Cmb_Name->currentText(), QStringLiteral("shown"));
        QCOMPARE(t.window.Txt_Pass->text(), QStringLiteral("shown pw"));
        QVERIFY(t.boxes.boxes.isEmpty());
    }

    // The user types another account of the history into the fields while a real check runs: the
    // account the check started with gets the count and its password; the other keeps its own.
    void fieldsEditedDuringTheCheck()
    {
        // The script stops at "pause" after the client's stat and before the count is sent. The
        // edits below therefore fall between the start of the check and the moment its result is
        // recorded.
        ScriptedServer server({"S: +OK ready", "C: USER n", "S: +OK", "C: pass pn", "S: +OK logged in", "C: stat",
                               "pause", "S: +OK 12 3456", "C: quit", "S: +OK bye", "close"});
        WindowFixture t({.shown = true});
        const QString host = server.HostText();
        // Both accounts are in the history on the same server. Recording from the edited fields
        // would thus find a matching entry and change "other" to pn2 and 12, which the last
        // comparison of the entries would show.
        t.SetEntries({host + "|n|old|1", host + "|other|po|2"});
        SetFields(t.window, host, QStringLiteral("n"), QStringLiteral("pn"));

        t.window.StartCheck();
        QTRY_VERIFY2_WITH_TIMEOUT(server.Paused(), qPrintable(server.Where()), 10000);
        t.window.Cmb_Name->setFocus();
        // Select all first, so that the typed name replaces "n" instead of being added to it.
        QTest::keyClick(t.window.Cmb_Name->lineEdit(), Qt::Key_A, Qt::ControlModifier);
        WindowFixture::Type(t.window.Cmb_Name->lineEdit(), QStringLiteral("other"));
        t.window.Txt_Pass->setFocus();
        // End drops any selection and puts the caret after "pn", so the typed 2 makes "pn2".
        QTest::keyClick(t.window.Txt_Pass, Qt::Key_End);
        WindowFixture::Type(t.window.Txt_Pass, QStringLiteral("2"));
        server.Resume();

        QTRY_VERIFY2_WITH_TIMEOUT(server.Finished(), qPrintable(server.Where()), 10000);
        // The end of the script is the server's side only. The client may still have the last
        // reply and the close to handle, so wait for its own state before looking at the entries.
        QTRY_COMPARE_WITH_TIMEOUT(t.window.Session().SessionStateText(), QStringLiteral("disconnect"), 10000);
        QCOMPARE(t.Entries(), (QStringList{host + "|n|pn|12", host + "|other|po|2"}));
        QCOMPARE(t.window.Cmb_Name->currentText(), QStringLiteral("other"));
        QCOMPARE(t.window.Txt_Pass->text(), QStringLiteral("pn2"));
    }

    // Items that go into or out of a list leave the text, caret and selection in the box alone and
    // raise no change of it (the restore fills the lists after it has set the fields).
    void listChangesLeaveTheFieldsAlone()
    {
        WindowFixture t({.shown = true});
        SetFields(t.window, QStringLiteral("typed.example"), QStringLiteral("someone"), QStringLiteral("secret"));
        // Three characters from position 2 of "typed.example" are "ped".
        t.ServerEdit()->setSelection(2, 3);
        // 7 is neither the start (2) nor the end (5) of the selection. A change handler that
        // stored the caret position again would overwrite it and be noticed.
        t.window.LastSelStart = 7;

        t.SetEntries({"a.example|x|px|1", "b.example|y|py|2"});
        QCOMPARE(t.window.Cmb_Server->currentText(), QStringLiteral("typed.example"));
        QCOMPARE(t.ServerEdit()->selectionStart(), 2);
        QCOMPARE(t.ServerEdit()->selectedText(), QStringLiteral("ped"));
        QCOMPARE(t.window.Cmb_Name->currentText(), QStringLiteral("someone"));
        QCOMPARE(t.window.LastSelStart, qint16(7));
        CompareListsWithHistory(t.window);

        // An account appended under the caret: the selection stays where it was.
        t.window.RememberAccount({"typed.example", "someone", "secret"}, 0);
        QCOMPARE(t.window.Cmb_Server->currentText(), QStringLiteral("typed.example"));
        QCOMPARE(t.ServerEdit()->selectedText(), QStringLiteral("ped"));
        QCOMPARE(t.window.LastSelStart, qint16(7));
        CompareListsWithHistory(t.window);

        t.window.Cmb_Server->setEditText(QStringLiteral("a.example"));
        t.window.Cmb_Name->setEditText(QStringLiteral("x"));
        // Now the fields and the account match entry 0, so this is an update: px becomes secret
        // and 1 becomes 6, with no entry added and the order kept.
        t.window.RememberAccount({"a.example", "x", "secret"}, 6);
        QCOMPARE(t.window.Cmb_Name->currentText(), QStringLiteral("x"));
        QCOMPARE(t.Entries(),
                 (QStringList{"a.example|x|secret|6", "b.example|y|py|2", "typed.example|someone|secret|0"}));
    }

    // The stored text of a password that could not be deciphered belongs to its entry: it goes
    // with the entry when another is removed, and a password of the entry's own replaces it.
    void undecipheredStaysWithItsEntry()
    {
        // The five values of an Account here are server, name, password, known count and the
        // stored text that could not be deciphered.
        AccountHistory h;
        h.Append({"a.example", "x", "", 0, "stored a"});
        h.Append({"b.example", "y", "", 0, "stored b"});
        h.Append({"c.example", "z", "pz", 0, "ignored"}); // a password of its own: nothing kept
        QCOMPARE(h.Undeciphered(2), QString());

        // Removing entry 0 moves the other two down by one. removal.shown is the entry that has
        // taken the freed index, here b.example, and it must still carry "stored b".
        const AccountRemoval removal = h.RemoveAccount("a.example", "x");
        QCOMPARE(removal.shown, (Account{"b.example", "y", "", 0, "stored b"}));
        QCOMPARE(h.Entry(0), removal.shown);

        // An update, hence false. The typed password and the count 3 go in, and the stored text is
        // emptied because the entry now has a password of its own.
        QVERIFY(!h.RememberAccount({"b.example", "y", "typed"}, 3));
        QCOMPARE(h.Entry(0), (Account{"b.example", "y", "typed", 3, ""}));
        // c.example has moved from index 2 to 1 and must not have picked up a stored text from its
        // neighbours.
        QCOMPARE(h.Undeciphered(1), QString());
    }

    void remove_data()
    {
        QTest::addColumn<QStringList>("history");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QStringList>("fields"); // server, name, password after the press
        QTest::addColumn<QString>("message");

        const QString removed = QStringLiteral("Item Removed");
        const QString notFound = QStringLiteral("The UserID, Server, and Password displayed is not in the history");
        const QStringList empty{"", "", ""};
        QTest::newRow("the only entry") << QStringList{"a.example|x|px|1"} << "a.example" << "x" << "px"
                                        << QStringList() << empty << removed;
        // No entry follows the removed one, so there is nothing to move up and the fields are
        // emptied, although a.example is still in the history.
        QTest::newRow("the last of several")
            << QStringList{"a.example|x|px|1", "b.example|y|py|2"} << "b.example" << "y" << "py"
            << QStringList{"a.example|x|px|1"} << empty << removed;
        QTest::newRow("one in the middle: the next one moves up into the fields")
            << QStringList{"a.example|x|px|1", "b.example|y|py|2", "c.example|z|pz|3"} << "b.example" << "y" << "py"
            << QStringList{"a.example|x|px|1", "c.example|z|pz|3"} << QStringList{"c.example", "z", "pz"} << removed;
        // The server name is also the beginning of entry 0. Completing it when it is put into the
        // field could turn it into mail.example.org.old, while the fields must show u2, which has
        // moved to index 1.
        QTest::newRow("the first: the fields show the moved-up entry, not a completion of it")
            << QStringList{"mail.example.org.old|old|po|1", "mail.example.org|u1|p1|2", "mail.example.org|u2|p2|3"}
            << "mail.example.org" << "u1" << "p1"
            << QStringList{"mail.example.org.old|old|po|1", "mail.example.org|u2|p2|3"}
            << QStringList{"mail.example.org", "u2", "p2"} << removed;
        // The password takes no part in the match: server and user name at one index are enough to
        // remove the entry.
        QTest::newRow("a different password") << QStringList{"a.example|x|px|1"} << "a.example" << "x" << "wrong"
                                              << QStringList() << empty << removed;
        // Entry 0 goes and its twin moves to index 0, so the fields keep server and user name and
        // only the password changes, from p1 to p2.
        QTest::newRow("only the first of two equal entries")
            << QStringList{"a.example|x|p1|1", "a.example|x|p2|2"} << "a.example" << "x" << "p1"
            << QStringList{"a.example|x|p2|2"} << QStringList{"a.example", "x", "p2"} << removed;
        // As with recording, both texts must stand at the same index. When they do not, history
        // and fields stay as they were.
        QTest::newRow("server and user at different indexes")
            << QStringList{"a.example|x|px|1", "b.example|y|py|2"} << "a.example" << "y" << "py"
            << QStringList{"a.example|x|px|1", "b.example|y|py|2"} << QStringList{"a.example", "y", "py"} << notFound;
        QTest::newRow("letter case") << QStringList{"a.example|x|px|1"} << "A.example" << "x" << "px"
                                     << QStringList{"a.example|x|px|1"} << QStringList{"A.example", "x", "px"}
                                     << notFound;
        QTest::newRow("two empty fields") << QStringList{"a.example|x|px|1"} << "" << "" << ""
                                          << QStringList{"a.example|x|px|1"} << empty << notFound;
        QTest::newRow("empty history") << QStringList() << "a.example" << "x" << "px" << QStringList()
                                       << QStringList{"a.example", "x", "px"} << notFound;
    }
    void remove()
    {
        QFETCH(QStringList, history);
        QFETCH(QString, server);
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(QStringList, fields);
        QFETCH(QString, message);
        WindowFixture t({.shown = true});
        t.SetEntries(history);
        SetFields(t.window, server, name, password);
        // An arbitrary count that must still be there after the press: removing an account does
        // not touch the count of the session.
        t.window.Session().SetLastCount(77);

        QTest::mouseClick(t.window.butn_remove, Qt::LeftButton);

        // QTEST takes the expected value from the row's "after" column by name, so that column
        // needs no QFETCH above.
        QTEST(t.Entries(), "after");
        CompareListsWithHistory(t.window);
        QCOMPARE((QStringList{t.window.Cmb_Server->currentText(), t.window.Cmb_Name->currentText(),
                              t.window.Txt_Pass->text()}),
                 fields);
        // One information box in either case; only its text tells whether something was removed.
        QCOMPARE(t.boxes.boxes,
                 (QList<RecordedBox>{{message, QStringLiteral("Quenby"), MessageBoxes::Icon::Information}}));
        QCOMPARE(t.window.Session().LastCount(), 77);
        // The server text went in as the program's own: caret at 0, nothing completed.
        QCOMPARE(t.window.LastSelStart, qint16(0));
        QVERIFY(!t.window.InServerChange);
        // Every server left is still found by completion.
        for (const QString &left : t.window.History().Servers()) {
            // Asks for completion as if the whole name had been typed, with the caret at its end.
            const ServerCompletionStep step = CompleteServerName(left, int(left.size()), 0, false, t.window.History());
            // The result need only begin with the name, because a longer server earlier in the
            // list may be found first: mail.example.org can give mail.example.org.old. step.fill
            // is tested before it is read, since it can be empty.
            QVERIFY2(step.fill && step.fill->server.startsWith(left), qPrintable(left));
        }
    }
};

// The tests show and click real widgets, which need the QApplication that QTEST_MAIN creates.
QTEST_MAIN(TestHistory)
#include "test_history.moc"

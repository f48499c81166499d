// Server name completion: the function that says what to fill in, and the real main window that
// applies it while the user types into the server box, picks from its drop-down list, or the
// program sets a text.
#include "accounts/ServerCompletion.h"
#include "common/WildcardMatch.h"
#include "support/ScriptedServer.h"
#include "support/WindowFixture.h"

#include <QAbstractItemView>
#include <QClipboard>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTest>

namespace {

// Fields are server, user name, password and message count, split at "|" where a test needs them
// one by one. The order matters: "m" and "mail" match both mail servers and must give alpha, while
// "mail.b" passes alpha over and gives beta. The count 40000 does not fit a qint16.
const QStringList kHistory = {
    QStringLiteral("mail.alpha.example|x|px|3"),
    QStringLiteral("mail.beta.example|y|py|7"),
    QStringLiteral("pop3.example.org|p|pp|40000"),
};

} // namespace

// Qt Test runs the private slots one after another and calls a slot once for each row its _data
// partner adds. Some tests call CompleteServerName with a history they build themselves; the
// others drive a WindowFixture and read back the boxes, the session's count and LastSelStart.
class TestCompletion : public QObject {
    Q_OBJECT

private slots:
    // The function alone: when a run completes, and what it records for the next one.
    void caretRule_data()
    {
        // QFETCH and QTEST look a column up by name and need the exact type it was added with,
        // hence the qint16(...) around the caret values in the rows.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("caret");
        QTest::addColumn<qint16>("lastSelStart");
        QTest::addColumn<bool>("listClicked");
        QTest::addColumn<QString>("server"); // empty: nothing filled in
        QTest::addColumn<int>("selectionStart");
        QTest::addColumn<int>("selectionLength");
        QTest::addColumn<qint16>("recorded");

        // The caret at 6 is right of 5, so a match is looked for. "mail.beta.example" has 17
        // characters; the 6 typed ones stay unselected and the other 11 become the selected tail.
        QTest::newRow("caret right of the last run: completes") << "mail.b" << 6 << qint16(5) << false
                                                                 << "mail.beta.example" << 6 << 11 << qint16(6);
        // The caret must be strictly right of the recorded place. Here 6 equals 6, so nothing is
        // filled in although "mail.b" would match beta.
        QTest::newRow("caret where the last run saw it: records it") << "mail.b" << 6 << qint16(6) << false << ""
                                                                      << 0 << 0 << qint16(6);
        // The typed text is a whole server of the history, so it is the caret, 3 against 4, that
        // holds the completion back. Recording the smaller 3 lets a character typed next, at caret
        // 4, complete again.
        QTest::newRow("caret left of it: records it") << "mail.alpha.example" << 3 << qint16(4) << false << "" << 0 << 0
                                                       << qint16(3);
        // With listClicked set, caret 0 against 20 does not stop the run. What is recorded is the
        // length of the picked text, 16, not the caret that was passed in.
        QTest::newRow("a pick completes wherever the caret stands")
            << "pop3.example.org" << 0 << qint16(20) << true << "pop3.example.org" << 16 << 0 << qint16(16);
        // The caret rule lets this run through, 2 against 0, and the search finds nothing.
        // Recording 0 instead of 2 means the next change is tried again wherever the caret then
        // stands, as long as it is past 0.
        QTest::newRow("nothing matches: records 0") << "zz" << 2 << qint16(0) << false << "" << 0 << 0 << qint16(0);
        // "mail" would match alpha; caret 0 is not right of 0, so the search has no effect.
        QTest::newRow("a text the program set: caret 0, records 0") << "mail" << 0 << qint16(0) << false << "" << 0
                                                                     << 0 << qint16(0);
        // The list "[e]" takes three typed characters for one of the server, so 20 typed
        // characters match a server of 18. The selection start is held to 18, the server's length,
        // while the caret is recorded as it was, at 20.
        QTest::newRow("typed longer than the server: caret at its end")
            << "mail.alpha.exampl[e]" << 20 << qint16(0) << false << "mail.alpha.example" << 18 << 0 << qint16(20);
    }
    void caretRule()
    {
        QFETCH(QString, typed);
        QFETCH(int, caret);
        QFETCH(qint16, lastSelStart);
        QFETCH(bool, listClicked);
        QFETCH(QString, server);
        AccountHistory history;
        for (const QString &e : kHistory) {
            const QStringList f = e.split(u'|');
            history.Append({f[0], f[1], f[2]});
            // Append takes server, name and password; the count goes in separately, to the entry
            // just added, which is the last one.
            history.SetKnownCount(history.Count() - 1, f[3].toInt());
        }

        // No place is passed, so even the row with a pick finds its entry by the server alone.
        const ServerCompletionStep step = CompleteServerName(typed, caret, lastSelStart, listClicked, history);

        QTEST(step.LastSelStart, "recorded");
        // An empty server column stands for "no fill"; in those rows the two selection columns are
        // not compared.
        QCOMPARE(step.fill.has_value(), !server.isEmpty());
        if (step.fill) {
            QCOMPARE(step.fill->server, server);
            QTEST(step.fill->selectionStart, "selectionStart");
            QTEST(step.fill->selectionLength, "selectionLength");
            // indexOf gives the first entry with this server. The servers in kHistory differ from
            // one another, so name, password and count are compared with those of the very entry
            // that was filled in.
            const int i = int(history.Servers().indexOf(server));
            QCOMPARE(step.fill->name, history.Name(i));
            QCOMPARE(step.fill->password, history.Password(i));
            QCOMPARE(step.fill->knownCount, history.KnownCount(i));
        }
    }

    // The first entry that the typed text followed by "*" matches, whatever the typed text holds:
    // the completion passes most entries over by their first characters, which must never change
    // which entry wins.
    void firstMatchIsTheWildcardRule()
    {
        // The list mixes plain names with ones that hold wildcard characters themselves, near
        // doubles such as "Mail.alpha.example", an empty server and non-ASCII letters. Order
        // decides the winner: "pop#" gives "pop3.example.org", while "pop##" needs two digits and
        // gives the later "pop10.example.org".
        const QStringList servers{"mail.alpha.example", "mail.beta.example", "pop3.example.org", "[::1]:110",
                                  "m]x", "m!x", "a-b.example", "#hash", "mail?x", "Mail.alpha.example",
                                  "mail.alpha.example.old", "", "pop10.example.org", "m*star", "]x", "-x",
                                  "!x", "0day.example", "9lives.example", "\u00e9t\u00e9.example", "b"};
        AccountHistory history;
        // The name is derived from the server, so comparing it below shows that server and name
        // come from the same entry.
        for (const QString &server : servers)
            history.Append({server, server + u'u', server + u'p'});
        // Plain beginnings, "?", "#", "*", bracket lists with ranges and "!", and lists left open
        // or empty. The first character of the typed text is often a wildcard, where a comparison
        // of first characters alone cannot rule an entry out.
        const QStringList typedTexts{"",        "m",      "mail",   "mail.b", "mail?",  "mail?x", "pop#",
                                     "pop##",   "pop#0",  "[",      "[:",     "[::1]",  "[[]::1", "[!m]",
                                     "[!m]ail", "[a-m]",  "m]",     "m!",     "m[!]x",  "a-",     "#",
                                     "[#]",     "*",      "*.org",  "m*",     "m*r",    "mail*old", "?",
                                     "M",       "zzz",    "mail.alpha.example.old.x", "]", "[]]", "m[*]",
                                     "[]]x",    "[!]]",   "[]a]",   "[!]",    "[a-]",   "[-a]",   "[!a-z]",
                                     "[]",      "[!",     "[m]ail?", "[m][a]", "[9]#",  "#l",     "?x",
                                     "\u00e9",  "[\u00e0-\u00ff]", "[!\u00e9]", "m?il.#", "?*", "*?x", "[b]"};
        for (const QString &typed : typedTexts) {
            // The expected entry comes from a plain scan that asks WildcardMatch about the servers
            // in order. The loop ends at the first hit, and -1 stands for no match.
            int expected = -1;
            for (int i = 0; i < servers.size() && expected < 0; ++i)
                if (WildcardMatch(servers[i], typed + u'*'))
                    expected = i;
            // Caret 1 against a recorded 0 gets past the caret rule for each text, the empty one
            // included, so the outcome depends on the matching alone.
            const ServerCompletionStep step = CompleteServerName(typed, 1, 0, false, history);
            QCOMPARE(step.fill.has_value(), expected >= 0);
            if (step.fill) {
                // The texts share one test function instead of having rows of their own, so the
                // message names the typed text that failed.
                QVERIFY2(step.fill->server == servers[expected], qPrintable(typed));
                QCOMPARE(step.fill->name, servers[expected] + u'u');
            }
        }
    }

    void typing_data()
    {
        QTest::addColumn<QStringList>("history");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<int>("caret");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        // The count is 32 bits wide because one entry holds 40000; the recorded caret stays a
        // qint16.
        QTest::addColumn<qint32>("lastCount");
        QTest::addColumn<qint16>("lastSelStart");

        // The fields before typing: "UserName", "password" and a LastCount of -1.
        QTest::newRow("m") << kHistory << "m" << "mail.alpha.example" << "ail.alpha.example" << 1 << "x"
                           << "px" << 3 << qint16(1);
        // Each character replaces the tail selected by the one before and moves the caret one
        // further than the recorded place: 1, 2, 3, 4. So the completion runs four times.
        QTest::newRow("m a i l keeps completing") << kHistory << "mail" << "mail.alpha.example" << ".alpha.example"
                                                  << 4 << "x" << "px" << 3 << qint16(4);
        // Up to "mail." alpha is still the first match. With "b" the text no longer matches it,
        // and name, password and count change to beta's along with the server.
        QTest::newRow("then .b switches to beta")
            << kHistory << "mail.b" << "mail.beta.example" << "eta.example" << 6 << "y" << "py" << 7 << qint16(6);
        QTest::newRow("no server begins so") << kHistory << "q" << "q" << "" << 1 << "UserName" << "password" << -1
                                             << qint16(0);
        // "m" fills in alpha, then "x" replaces the tail and "mx" matches nothing. A run without a
        // match leaves the other fields alone, so they still show alpha's values.
        QTest::newRow("no match after a completion keeps the typed text")
            << kHistory << "mx" << "mx" << "" << 2 << "x" << "px" << 3 << qint16(0);
        QTest::newRow("letter case counts") << kHistory << "Mail" << "Mail" << "" << 4 << "UserName" << "password" << -1
                                            << qint16(0);
        // The pattern is "mail?*". The whole box text is replaced by the server, so the typed "?"
        // becomes the dot and the tail starts after it.
        QTest::newRow("? stands for the dot") << kHistory << "mail?" << "mail.alpha.example" << "alpha.example" << 5
                                              << "x" << "px" << 3 << qint16(5);
        QTest::newRow("# stands for a digit; counts above 32767 are kept")
            << kHistory << "pop#" << "pop3.example.org" << ".example.org" << 4 << "p" << "pp" << 40000 << qint16(4);
        // Backspace deletes the selected tail and leaves the caret at 1, the place recorded for
        // "m". Being no further right, it does not complete; otherwise the tail would come
        // straight back.
        QTest::newRow("backspace after a completion removes the tail only")
            << kHistory << "m\b" << "m" << "" << 1 << "x" << "px" << 3 << qint16(1);
        // The difference to the row before is the failed "mx", which recorded 0. After the
        // backspace the caret at 1 is right of that, so "m" completes.
        QTest::newRow("mx then backspace to m completes again")
            << kHistory << "mx\b" << "mail.alpha.example" << "ail.alpha.example" << 1 << "x" << "px" << 3 << qint16(1);
        // "mail" recorded 4. The "p" that replaces the whole text leaves the caret at 1, left of
        // 4, so this run just records 1.
        QTest::newRow("select all then one character does not complete")
            << kHistory << "mail\x01p" << "p" << "" << 1 << "x" << "px" << 3 << qint16(1);
        // The "p" recorded 1, so "o" at caret 2 is right of it and "po" completes to the third
        // entry.
        QTest::newRow("the character after that completes")
            << kHistory << "mail\x01po" << "pop3.example.org" << "p3.example.org" << 2 << "p" << "pp" << 40000
            << qint16(2);
        QTest::newRow("delete after a completion keeps the typed text")
            << kHistory << "mail.alpha\x7f" << "mail.alpha" << "" << 10 << "x" << "px" << 3 << qint16(10);
        // "mail" has filled in alpha's fields before the "[" comes; they stay, and the failed
        // match records 0.
        QTest::newRow("an unclosed bracket matches nothing")
            << kHistory << "mail[" << "mail[" << "" << 5 << "x" << "px" << 3 << qint16(0);
        // "[", "[!" and "[!m" match nothing; the closing bracket makes the pattern "[!m]*", whose
        // first match is the pop3 server. The caret counts typed characters, not matched ones:
        // four were typed, so "pop3" stays unselected although the list stands for one letter.
        QTest::newRow("a bracket list that leaves out")
            << kHistory << "[!m]" << "pop3.example.org" << ".example.org" << 4 << "p" << "pp" << 40000 << qint16(4);
        // Three typed characters match a server of two. The caret is held to 2, the end of "mx",
        // while 3 is recorded.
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
        WindowFixture t({.shown = true});
        t.SetEntries(history);
        // No entry in the rows has the count -1, so a count that was filled in can be told from
        // one left alone.
        t.window.Session().SetLastCount(-1);

        WindowFixture::Type(t.ServerEdit(), keys);

        QTEST(t.window.Cmb_Server->currentText(), "server");
        QTEST(t.ServerEdit()->selectedText(), "selected");
        // With a selected tail the rows expect the place where the selection starts, for example 1
        // after "m", not the end of the text.
        QTEST(t.ServerCaret(), "caret");
        QTEST(t.window.Cmb_Name->currentText(), "name");
        QTEST(t.window.Txt_Pass->text(), "password");
        QTEST(t.window.Session().LastCount(), "lastCount");
        QTEST(t.window.LastSelStart, "lastSelStart");
        // Both flags must be down again once the keys are handled, in the rows without a match as
        // well, or they would carry over into the next change.
        QVERIFY(!t.window.InServerChange);
        QVERIFY(!t.window.ServerListClicked);
        QCOMPARE(t.Entries().size(), history.size()); // completion never touches the history
    }

    // The next character replaces the selected tail, so typing on writes over the completion.
    void typingOverTheTail()
    {
        WindowFixture t({.shown = true});
        t.SetEntries(kHistory);
        // At the last "e" the typed text equals the server and no tail is left, so "z" is
        // appended. That text matches nothing: it stays as typed, and the name keeps the value
        // from the completion before.
        WindowFixture::Type(t.ServerEdit(), QStringLiteral("mail.alpha.examplez"));
        QCOMPARE(t.window.Cmb_Server->currentText(), QStringLiteral("mail.alpha.examplez"));
        QCOMPARE(t.window.Cmb_Name->currentText(), QStringLiteral("x"));
    }

    // A paste is the user's own change like a typed character.
    void pasteCompletes()
    {
        WindowFixture t({.shown = true});
        t.SetEntries(kHistory);
        QGuiApplication::clipboard()->setText(QStringLiteral("mail.b"));
        // The six characters arrive as one change, so the completion sees "mail.b" at once and
        // fills in beta without going through alpha first.
        QTest::keyClick(t.ServerEdit(), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(t.window.Cmb_Server->currentText(), QStringLiteral("mail.beta.example"));
        QCOMPARE(t.ServerEdit()->selectedText(), QStringLiteral("eta.example"));
        QCOMPARE(t.window.Cmb_Name->currentText(), QStringLiteral("y"));
    }

    void pick_data()
    {
        QTest::addColumn<QStringList>("history");
        // The row of the drop-down list, counted from 0, which is also the entry's place in the
        // history.
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<qint32>("lastCount");

        QTest::newRow("an entry") << kHistory << 1 << "mail.beta.example" << "" << "y" << "py" << 7;
        // A pick is the text of an entry, not a pattern: exactly that entry is filled in.
        QTest::newRow("not an earlier server that begins with the picked one")
            << QStringList{"mail.example.org.old|old|po|1", "mail.example.org|new|pn|2"} << 1 << "mail.example.org"
            << "" << "new" << "pn" << 2;
        // Read as a pattern, this text would not even match itself: "[::1]" would stand for a
        // single character, ":" or "1".
        QTest::newRow("a bracketed IPv6 entry")
            << QStringList{"mail.example.org|x|px|1", "[::1]:110|v6|p6|5"} << 1 << "[::1]:110" << "" << "v6" << "p6"
            << 5;
        // As a pattern "pop?.example" would match "pop1.example" first; the pick must give the
        // entry whose text it is.
        QTest::newRow("wildcard characters in the picked server")
            << QStringList{"pop1.example|one|p1|1", "pop?.example|q|pq|2", "pop#.example|h|ph|3"} << 1
            << "pop?.example" << "" << "q" << "pq" << 2;
        // Two accounts on one server are two entries: the one picked is filled in, the box's text
        // the server alone.
        QTest::newRow("the same server twice: the second picked")
            << QStringList{"a.example|first|p1|1", "a.example|second|p2|2"} << 1 << "a.example" << "" << "second"
            << "p2" << 2;
        QTest::newRow("the same server twice: the first picked")
            << QStringList{"a.example|first|p1|1", "a.example|second|p2|2"} << 0 << "a.example" << "" << "first"
            << "p1" << 1;
        // The place counts the entries of the whole list, not those of one server: the third
        // "a.example" is at 3 because "b.example" stands between.
        QTest::newRow("the third of one server, after another server")
            << QStringList{"a.example|one|p1|1", "b.example|b|pb|5", "a.example|two|p2|2", "a.example|three|p3|3"}
            << 3 << "a.example" << "" << "three" << "p3" << 3;
    }
    void pick()
    {
        QFETCH(QStringList, history);
        QFETCH(int, index);
        WindowFixture t({.shown = true});
        t.SetEntries(history);
        // The box is emptied first, so the text checked at the end comes from the pick.
        t.window.Cmb_Server->setEditText(QString());

        QAbstractItemView *list = t.window.Cmb_Server->view();
        // The pick goes the user's way: the list is opened, setCurrentIndex moves the highlight,
        // and Return in the list makes the choice.
        t.window.Cmb_Server->showPopup();
        list->setCurrentIndex(list->model()->index(index, 0));
        QTest::keyClick(list, Qt::Key_Return);

        QTEST(t.window.Cmb_Server->currentText(), "server");
        QTEST(t.ServerEdit()->selectedText(), "selected");
        QTEST(t.window.Cmb_Name->currentText(), "name");
        QTEST(t.window.Txt_Pass->text(), "password");
        QTEST(t.window.Session().LastCount(), "lastCount");
        // The picked text is the typed text.
        QCOMPARE(t.window.LastSelStart, qint16(history.value(index).section(u'|', 0, 0).size()));
        // Were the flag still up, the next typed character would be taken for a pick and complete
        // past the caret rule.
        QVERIFY(!t.window.ServerListClicked);
    }

    // The function alone: a pick fills in the entry at its place when that entry is the picked
    // server; without a place, or with one that holds another server, the first entry of it.
    void pickFillsTheEntryAtItsPlace_data()
    {
        QTest::addColumn<QString>("picked");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("name"); // empty: nothing filled in
        QTest::newRow("the second of a server") << "a.example" << 1 << "second";
        QTest::newRow("the first of a server") << "a.example" << 0 << "first";
        QTest::newRow("no place: the first") << "a.example" << -1 << "first";
        // The history below has the places 0 to 2, so 9 must be turned down before it is used to
        // reach an entry.
        QTest::newRow("a place past the end: the first") << "a.example" << 9 << "first";
        // Place 1 holds the second "a.example". The server decides over the place, so the entry
        // found is the one at 2.
        QTest::newRow("a place of another server: the first of this one") << "b.example" << 1 << "b";
        // Place 1 exists, but neither it nor another entry holds this server, so nothing may be
        // filled in.
        QTest::newRow("a server not in the history") << "c.example" << 1 << "";
    }
    void pickFillsTheEntryAtItsPlace()
    {
        QFETCH(QString, picked);
        QFETCH(int, index);
        QFETCH(QString, name);
        AccountHistory history;
        history.Append({QStringLiteral("a.example"), QStringLiteral("first"), QStringLiteral("p1")});
        history.Append({QStringLiteral("a.example"), QStringLiteral("second"), QStringLiteral("p2")});
        history.Append({QStringLiteral("b.example"), QStringLiteral("b"), QStringLiteral("pb")});
        // Caret 0 against a recorded 0 would stop a typed text; the true for listClicked is what
        // lets this run complete.
        const ServerCompletionStep step = CompleteServerName(picked, 0, 0, true, history, index);
        QCOMPARE(step.fill.has_value(), !name.isEmpty());
        if (step.fill) {
            QCOMPARE(step.fill->server, picked);
            QCOMPARE(step.fill->name, name);
        }
        // Typing is no pick: the first entry that matches, whatever the place.
        const ServerCompletionStep typed = CompleteServerName(picked, int(picked.size()), 0, false, history, index);
        // "a.example" is the server with two entries, the case where a place wrongly used for
        // typing would show: with index 1 it would give "second".
        if (typed.fill && picked == QLatin1String("a.example"))
            QCOMPARE(typed.fill->name, QStringLiteral("first"));
    }

    // Entries that share a server show their user names after it in the list, the others the
    // server alone; the list follows the history as it grows and shrinks.
    void sharedServersShowTheirUserNames()
    {
        WindowFixture t({.shown = true});
        t.SetEntries({"mail.example.org|alice|pa|1", "other.example|bob|pb|2"});
        // Reads what the list shows on screen, which can differ from the text the box takes over
        // when an entry is picked.
        auto shown = [&] {
            QStringList labels;
            const QAbstractItemModel *model = t.window.Cmb_Server->model();
            for (int i = 0; i < model->rowCount(); ++i)
                labels << model->index(i, 0).data(Qt::DisplayRole).toString();
            return labels;
        };
        QCOMPARE(shown(), (QStringList{"mail.example.org", "other.example"}));

        t.window.RememberAccount({QStringLiteral("mail.example.org"), QStringLiteral("dave"), QStringLiteral("pd")}, 4);
        // The new entry changes the label of an older one too: alice's row gains her name as soon
        // as dave shares the server.
        QCOMPARE(shown(), (QStringList{"mail.example.org (alice)", "other.example", "mail.example.org (dave)"}));
        // The names are added for display; the items themselves must stay the bare servers in the
        // history's order, since an item's text is what goes into the box.
        QCOMPARE(WindowFixture::Items(*t.window.Cmb_Server), t.window.History().Servers());

        t.window.Cmb_Server->setEditText(QStringLiteral("mail.example.org"));
        t.window.Cmb_Name->setEditText(QStringLiteral("alice"));
        // Server and user name together tell alice's entry from dave's. With hers gone the server
        // has one account left, and dave's label loses the name again.
        t.window.butn_remove_Click();
        QCOMPARE(shown(), (QStringList{"other.example", "mail.example.org"}));
    }

    // The second account on a server, picked from the list, is the one that logs in: its own user
    // name and password go to the server.
    void secondAccountOfAServerPickedLogsInAsItself()
    {
        // The script expects dave's name and password, so a login with alice's data, the first
        // entry of the same host, would not get through it.
        ScriptedServer server({"S: +OK ready", "C: USER dave", "S: +OK", "C: pass pd", "S: +OK logged in", "C: stat",
                               "S: +OK 2 300", "C: quit", "S: +OK bye", "close"});
        WindowFixture t({.shown = true});
        const QString host = server.HostText();
        // The count kept for dave is 2, the number the scripted stat reply gives, so the check
        // leaves both entries reading as they do here.
        t.SetEntries({host + "|alice|pa|1", host + "|dave|pd|2"});
        t.window.Cmb_Server->setEditText(QString());

        QAbstractItemView *list = t.window.Cmb_Server->view();
        t.window.Cmb_Server->showPopup();
        QCOMPARE(list->model()->index(1, 0).data().toString(), host + QStringLiteral(" (dave)"));
        list->setCurrentIndex(list->model()->index(1, 0));
        QTest::keyClick(list, Qt::Key_Return);
        // The label in the list ends in " (dave)", but the box must hold the host alone, as it is
        // the address to connect to.
        QCOMPARE(t.window.Cmb_Server->currentText(), host);
        QCOMPARE(t.window.Cmb_Name->currentText(), QStringLiteral("dave"));

        t.window.StartCheck();
        QTRY_VERIFY2_WITH_TIMEOUT(server.Finished(), qPrintable(server.Where()), 10000);
        QVERIFY2(server.Failure().isEmpty(), qPrintable(server.Failure()));
        // The script being finished does not mean the window has handled the closed connection
        // yet, so its state is waited for separately.
        QTRY_COMPARE_WITH_TIMEOUT(t.window.Session().SessionStateText(), QStringLiteral("disconnect"), 10000);
        QCOMPARE(t.Entries(), (QStringList{host + "|alice|pa|1", host + "|dave|pd|2"}));
    }

    // The arrow keys in the closed box step through the list, each step a pick.
    void arrowKeyPicks()
    {
        WindowFixture t({.shown = true});
        t.SetEntries(kHistory);
        // One step down ends at the second entry, so the stepping starts from the first. Nothing
        // was typed, and still name and password follow the server.
        QTest::keyClick(t.ServerEdit(), Qt::Key_Down);
        QCOMPARE(t.window.Cmb_Server->currentText(), QStringLiteral("mail.beta.example"));
        QCOMPARE(t.window.Cmb_Name->currentText(), QStringLiteral("y"));
        QCOMPARE(t.window.Txt_Pass->text(), QStringLiteral("py"));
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
        WindowFixture t({.shown = true});
        // The second server is the beginning of the first. Typing it completes to the ".old"
        // entry, and the delete character cuts that tail off, which leaves exactly the second
        // server's text beside the first one's user name.
        t.SetEntries({"mail.example.org.old|old|po|1", "mail.example.org|new|pn|2"});
        WindowFixture::Type(t.ServerEdit(), QStringLiteral("mail.example.org\x7f"));
        QCOMPARE(t.window.Cmb_Server->currentText(), QStringLiteral("mail.example.org"));

        if (byReturn)
            QTest::keyClick(t.ServerEdit(), Qt::Key_Return);
        else
            t.window.Cmb_Name->setFocus();

        QCOMPARE(t.window.Cmb_Server->currentText(), QStringLiteral("mail.example.org"));
        // A pick on leaving would find the entry whose server is this text and show "new"; "old"
        // proves that none took place.
        QCOMPARE(t.window.Cmb_Name->currentText(), QStringLiteral("old"));
        QCOMPARE(t.window.LastSelStart, qint16(16));
    }

    // A text the program sets leaves the caret at 0 and records 0: it completes nothing, and the
    // next character typed at its end is tried again.
    void programTextCompletesNothing()
    {
        WindowFixture t({.shown = true});
        t.SetEntries(kHistory);
        WindowFixture::Type(t.ServerEdit(), QStringLiteral("mail.alpha.exam"));
        QCOMPARE(t.window.LastSelStart, qint16(15));
        // The fields get values that no entry has, so a completion by the text set below would
        // show in them.
        t.window.Cmb_Name->setEditText(QStringLiteral("UserName"));
        t.window.Txt_Pass->setText(QStringLiteral("password"));
        t.window.Session().SetLastCount(-1);

        t.window.Cmb_Server->setEditText(QStringLiteral("mail.b"));

        QCOMPARE(t.window.Cmb_Server->currentText(), QStringLiteral("mail.b"));
        QCOMPARE(t.ServerEdit()->cursorPosition(), 0);
        QVERIFY(!t.ServerEdit()->hasSelectedText());
        // The typing above had recorded 15. Had that stayed, the "e" typed below at caret 7 would
        // be left of it and would not complete.
        QCOMPARE(t.window.LastSelStart, qint16(0));
        QCOMPARE(t.window.Cmb_Name->currentText(), QStringLiteral("UserName"));
        QCOMPARE(t.window.Txt_Pass->text(), QStringLiteral("password"));
        QCOMPARE(t.window.Session().LastCount(), -1);

        // The program's text left the caret at 0; without this key the "e" would go in front of
        // "mail.b" instead of after it.
        QTest::keyClick(t.ServerEdit(), Qt::Key_End);
        WindowFixture::Type(t.ServerEdit(), QStringLiteral("e"));
        QCOMPARE(t.window.Cmb_Server->currentText(), QStringLiteral("mail.beta.example"));
        QCOMPARE(t.ServerEdit()->selectedText(), QStringLiteral("ta.example"));
        QCOMPARE(t.window.Cmb_Name->currentText(), QStringLiteral("y"));
    }

    // The combo boxes' own completion would fight this one (and complete user names): it stays off.
    void qtCompletionStaysOff()
    {
        WindowFixture t({.shown = true});
        t.SetEntries(kHistory);
        t.window.Cmb_Name->setFocus();
        t.window.Cmb_Name->setEditText(QString());
        WindowFixture::Type(t.window.Cmb_Name->lineEdit(), QStringLiteral("x"));
        t.window.butn_remove_Click();
        // An editable QComboBox gets a completer from Qt by default. It is looked for after typing
        // and a removal, so that neither may bring it back.
        QCOMPARE(t.window.Cmb_Server->completer(), nullptr);
        QCOMPARE(t.window.Cmb_Name->completer(), nullptr);
        QCOMPARE(t.window.Cmb_Name->currentText(), QStringLiteral("x"));
    }
};

// The tests show real widgets, so the generated main needs a GUI application, and with it a
// display or an offscreen platform. The moc file is included after it because a class with
// Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestCompletion)
#include "test_completion.moc"

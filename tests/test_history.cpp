// The account history in the real main window: recording an account after a good check, the
// "Remove This User" button, and list changes that must leave the fields alone.
#include "support/MainWindowUnderTest.h"
#include "support/ScriptedServer.h"

#include <QPushButton>
#include <QTest>

class TestHistory : public QObject {
    Q_OBJECT

private:
    static void SetFields(MainWindowUnderTest &t, const QString &server, const QString &name, const QString &pass)
    {
        t.w.Cmb_Server->setEditText(server);
        t.w.Cmb_Name->setEditText(name);
        t.w.Txt_Pass->setText(pass);
    }

private slots:
    void rememberAccount_data()
    {
        QTest::addColumn<QStringList>("history");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<qint32>("lastCount");
        QTest::addColumn<QStringList>("after");

        QTest::newRow("a new server is appended with the count 0")
            << QStringList{"a.example|x|px|0"} << "b.example" << "y" << "py" << 5
            << QStringList{"a.example|x|px|0", "b.example|y|py|0"};
        QTest::newRow("the first account") << QStringList() << "a.example" << "x" << "px" << 5
                                           << QStringList{"a.example|x|px|0"};
        QTest::newRow("the same account again: count and password updated")
            << QStringList{"a.example|x|old|2", "b.example|y|py|0"} << "a.example" << "x" << "new" << 40000
            << QStringList{"a.example|x|new|40000", "b.example|y|py|0"};
        QTest::newRow("a new user on a known server")
            << QStringList{"a.example|x|px|3"} << "a.example" << "y" << "py" << 5
            << QStringList{"a.example|x|px|3", "a.example|y|py|0"};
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
        MainWindowUnderTest t;
        t.AddEntries(history);
        SetFields(t, server, name, password);
        // As the check reports its account after the statistics reply.
        t.w.RememberAccount({server, name, password}, lastCount);

        QTEST(t.Entries(), "after");
        // The drop-down lists are the history, and the fields show what they showed.
        QCOMPARE(t.w.Cmb_Server->currentText(), server);
        QCOMPARE(t.w.Cmb_Name->currentText(), name);
        QCOMPARE(t.w.Txt_Pass->text(), password);
        QVERIFY(t.boxes.boxes.isEmpty());
    }

    // The user works in the fields while a real check runs: what they hold when the statistics
    // reply arrives is recorded.
    void fieldsEditedDuringTheCheck()
    {
        ScriptedServer server({"S: +OK ready", "C: USER n", "S: +OK", "C: pass pn", "S: +OK logged in", "C: stat",
                               "pause", "S: +OK 12 3456", "C: quit", "S: +OK bye", "close"});
        MainWindowUnderTest t;
        const QString host = server.HostText();
        t.AddEntries({host + "|other|old|1"});
        SetFields(t, host, QStringLiteral("n"), QStringLiteral("pn"));

        t.w.StartCheck();
        QTRY_VERIFY2_WITH_TIMEOUT(server.Paused(), qPrintable(server.Where()), 10000);
        t.w.Cmb_Name->setFocus();
        QTest::keyClick(t.w.Cmb_Name->lineEdit(), Qt::Key_A, Qt::ControlModifier);
        MainWindowUnderTest::Type(t.w.Cmb_Name->lineEdit(), QStringLiteral("other"));
        t.w.Txt_Pass->setFocus();
        QTest::keyClick(t.w.Txt_Pass, Qt::Key_End);
        MainWindowUnderTest::Type(t.w.Txt_Pass, QStringLiteral("2"));
        server.Resume();

        QTRY_VERIFY2_WITH_TIMEOUT(server.Finished(), qPrintable(server.Where()), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(t.w.Session().SessionStateText(), QStringLiteral("disconnect"), 10000);
        QCOMPARE(t.Entries(), QStringList{host + "|other|pn2|12"});
    }

    // Items that go into or out of a list leave the text, caret and selection in the box alone and
    // raise no change of it (the restore fills the lists after it has set the fields).
    void listChangesLeaveTheFieldsAlone()
    {
        MainWindowUnderTest t;
        SetFields(t, QStringLiteral("typed.example"), QStringLiteral("someone"), QStringLiteral("secret"));
        t.ServerEdit()->setSelection(2, 3);
        t.w.Completion().LastSelStart = 7;

        t.AddEntries({"a.example|x|px|1", "b.example|y|py|2"});
        t.w.History().SetKnownCount(0, 4);
        QCOMPARE(t.w.Cmb_Server->currentText(), QStringLiteral("typed.example"));
        QCOMPARE(t.ServerEdit()->selectionStart(), 2);
        QCOMPARE(t.ServerEdit()->selectedText(), QStringLiteral("ped"));
        QCOMPARE(t.w.Cmb_Name->currentText(), QStringLiteral("someone"));
        QCOMPARE(t.w.Completion().LastSelStart, qint16(7));

        t.w.Cmb_Server->setEditText(QStringLiteral("a.example"));
        t.w.Cmb_Name->setEditText(QStringLiteral("x"));
        t.w.RememberAccount({QStringLiteral("a.example"), QStringLiteral("x"), QStringLiteral("secret")}, 6);
        QCOMPARE(t.w.Cmb_Name->currentText(), QStringLiteral("x"));
        QCOMPARE(t.Entries(), (QStringList{"a.example|x|secret|6", "b.example|y|py|2"}));
    }

    // Lists of different lengths (the restore skips empty texts): past the end an entry reads empty
    // with the count 0.
    void pastTheEnd()
    {
        MainWindowUnderTest t;
        t.w.History().AppendServer(QStringLiteral("a.example"));
        t.w.History().AppendServer(QStringLiteral("b.example"));
        t.w.History().AppendName(QStringLiteral("x"));
        QCOMPARE(t.w.History().Count(), 2);
        QCOMPARE(t.w.History().Name(1), QString());
        QCOMPARE(t.w.History().Password(0), QString());
        QCOMPARE(t.w.History().KnownCount(1), 0);
        QCOMPARE(t.w.History().Server(-1), QString());
        QCOMPARE(t.w.History().KnownCount(-1), 0);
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
        QTest::newRow("the last of several")
            << QStringList{"a.example|x|px|1", "b.example|y|py|2"} << "b.example" << "y" << "py"
            << QStringList{"a.example|x|px|1"} << empty << removed;
        QTest::newRow("one in the middle: the next one moves up into the fields")
            << QStringList{"a.example|x|px|1", "b.example|y|py|2", "c.example|z|pz|3"} << "b.example" << "y" << "py"
            << QStringList{"a.example|x|px|1", "c.example|z|pz|3"} << QStringList{"c.example", "z", "pz"} << removed;
        QTest::newRow("the first: the fields show the moved-up entry, not a completion of it")
            << QStringList{"mail.example.org.old|old|po|1", "mail.example.org|u1|p1|2", "mail.example.org|u2|p2|3"}
            << "mail.example.org" << "u1" << "p1"
            << QStringList{"mail.example.org.old|old|po|1", "mail.example.org|u2|p2|3"}
            << QStringList{"mail.example.org", "u2", "p2"} << removed;
        QTest::newRow("a different password") << QStringList{"a.example|x|px|1"} << "a.example" << "x" << "wrong"
                                              << QStringList() << empty << removed;
        QTest::newRow("only the first of two equal entries")
            << QStringList{"a.example|x|p1|1", "a.example|x|p2|2"} << "a.example" << "x" << "p1"
            << QStringList{"a.example|x|p2|2"} << QStringList{"a.example", "x", "p2"} << removed;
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
        MainWindowUnderTest t;
        t.AddEntries(history);
        SetFields(t, server, name, password);
        t.w.Session().SetLastCount(77);

        QTest::mouseClick(t.w.butn_remove, Qt::LeftButton);

        QTEST(t.Entries(), "after");
        QCOMPARE((QStringList{t.w.Cmb_Server->currentText(), t.w.Cmb_Name->currentText(), t.w.Txt_Pass->text()}),
                 fields);
        QCOMPARE(t.boxes.boxes,
                 (QList<RecordedBox>{{message, QStringLiteral("Quenby"), MessageBoxes::Icon::Information}}));
        QCOMPARE(t.w.Session().LastCount(), 77);
        // The server text went in as the program's own: caret at 0, nothing completed.
        QCOMPARE(t.w.Completion().LastSelStart, qint16(0));
        QVERIFY(!t.w.Completion().InServerChange);
    }
};

QTEST_MAIN(TestHistory)
#include "test_history.moc"

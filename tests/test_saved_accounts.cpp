// The saved accounts across runs of the whole program, with the real cipher: a key with other
// numbers makes every password unreadable for one run, and what the user does in that run decides
// which passwords the right key brings back in the next.
#include "platform/cipher/NettleDesCipher.h"
#include "support/WindowFixture.h"

#include <QPushButton>
#include <QTest>

namespace {

const QString RightKey = QStringLiteral("71,9,200,17,88,146,3,77,61,219,7,94,10");
const QString OtherKey = QStringLiteral("1,2,3,4,5,6,7,8,9,10,11,12,13");

// One run: the program started on the saved texts, the test's part, then the window closed.
struct Run {
    NettleDesCipher des;
    WindowFixture t;

    Run(const QString &keyText, const QMap<QString, QString> &saved)
        : t({.program = true, .fakeSocket = true, .realCipher = &des, .keyText = keyText})
    {
        t.store.values = saved;
        t.program().Start();
    }
    QuenbyMain &w() { return t.window; }
    QMap<QString, QString> Close()
    {
        w().close();
        return t.store.values;
    }
    QStringList DecryptFailed() const { return t.boxes.Texts().filter(QStringLiteral("decrypt failed ")); }
    QStringList Fields() { return {w().Cmb_Server->currentText(), w().Cmb_Name->currentText(), w().Txt_Pass->text()}; }
};

} // namespace

class TestSavedAccounts : public QObject {
    Q_OBJECT

private slots:
    void otherKeyAndBack_data()
    {
        QTest::addColumn<QString>("action");         // what the user does in the run under the other key
        QTest::addColumn<QStringList>("fields");     // server, user name, password at the next start
        QTest::addColumn<QStringList>("entries");    // the history then
        QTest::addColumn<int>("failed");             // "decrypt failed" boxes then

        const QStringList all{"s1|a|p1|0", "s2|b|p2|0", "s3|c|p3|0"};
        QTest::newRow("nothing") << "" << QStringList{"s2", "b", "p2"} << all << 0;
        QTest::newRow("another account completed")
            << "complete" << QStringList{"s3", "c", "p3"} << all << 0;
        QTest::newRow("a password typed into the box")
            << "type" << QStringList{"s2", "b", ""} << all << 1;
        // The user emptied the box: the empty password is saved (under the other key), as for any
        // emptied box, and the old password does not come back.
        QTest::newRow("a password typed and deleted again")
            << "type and delete" << QStringList{"s2", "b", ""} << all << 1;
        QTest::newRow("a good check of an account")
            << "check" << QStringList{"s2", "b", "p2"} << QStringList{"s1|a||0", "s2|b|p2|0", "s3|c|p3|0"} << 1;
        QTest::newRow("the account shown removed")
            << "remove" << QStringList{"s3", "c", "p3"} << QStringList{"s1|a|p1|0", "s3|c|p3|0"} << 0;
    }
    void otherKeyAndBack()
    {
        QFETCH(QString, action);
        QMap<QString, QString> saved;
        {
            Run first(RightKey, {});
            first.t.SetEntries({"s1|a|p1|0", "s2|b|p2|0", "s3|c|p3|0"});
            first.w().Cmb_Server->setEditText(QStringLiteral("s2"));
            first.w().Cmb_Name->setEditText(QStringLiteral("b"));
            first.w().Txt_Pass->setText(QStringLiteral("p2"));
            saved = first.Close();
        }
        {
            Run other(OtherKey, saved);
            QCOMPARE(other.DecryptFailed().size(), 4); // "Pass" and the three of the history
            QCOMPARE(other.Fields(), (QStringList{"s2", "b", ""}));
            QCOMPARE(other.t.Entries(), (QStringList{"s1|a||0", "s2|b||0", "s3|c||0"}));
            if (action == "complete") {
                other.w().show();
                QVERIFY(QTest::qWaitForWindowExposed(&other.w()));
                other.w().Cmb_Server->setFocus();
                QTest::keyClick(other.t.ServerEdit(), Qt::Key_A, Qt::ControlModifier);
                WindowFixture::Type(other.t.ServerEdit(), QStringLiteral("s3"));
                QCOMPARE(other.Fields(), (QStringList{"s3", "c", ""}));
            } else if (action.startsWith(QLatin1String("type"))) {
                other.w().show();
                QVERIFY(QTest::qWaitForWindowExposed(&other.w()));
                other.w().Txt_Pass->setFocus();
                WindowFixture::Type(other.w().Txt_Pass, action == "type" ? QStringLiteral("typed") : QStringLiteral("x\b"));
                QCOMPARE(other.w().Txt_Pass->text(), action == "type" ? QStringLiteral("typed") : QString());
            } else if (action == "check") {
                other.w().RememberAccount({"s1", "a", "fresh"}, 2); // as the check reports it
            } else if (action == "remove") {
                other.w().butn_remove->click();
                QCOMPARE(other.Fields(), (QStringList{"s3", "c", ""}));
            }
            saved = other.Close();
        }
        Run back(RightKey, saved);
        QTEST(back.Fields(), "fields");
        QTEST(back.t.Entries(), "entries");
        QTEST(int(back.DecryptFailed().size()), "failed");
    }
};

QTEST_MAIN(TestSavedAccounts)
#include "test_saved_accounts.moc"

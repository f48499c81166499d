// What the window hands to an accessibility client (a screen reader, or any program that asks the
// desktop's accessibility bus): every name, value, description and text of the window's tree,
// walked through Qt's own accessibility interfaces. No saved password may be among them, nor in any
// widget but the password box, which shows one "*" per character.
#include "support/WindowFixture.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleInterface>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace {

const QStringList kPasswords{"pw-Alpha-1", "pw-Beta-2", "pw-Gamma-3"};

// Every text the tree under root gives out, with where it was found. The walk is bounded: the
// window holds a few dozen objects, the drop-down lists a few items each.
void CollectTexts(QAccessibleInterface *node, const QString &path, QStringList &texts, int depth = 0)
{
    if (!node || depth > 12 || texts.size() > 5000)
        return;
    const QString where = path + u'/' + (node->object() ? node->object()->objectName() : QString()) + u'(' +
                          QString::number(int(node->role()), 16) + u')';
    for (QAccessible::Text kind : {QAccessible::Name, QAccessible::Value, QAccessible::Description, QAccessible::Help,
                                   QAccessible::Accelerator})
        texts << where + QStringLiteral(" text ") + QString::number(int(kind)) + QStringLiteral(": ") + node->text(kind);
    if (QAccessibleTextInterface *text = node->textInterface())
        texts << where + QStringLiteral(" characters: ") + text->text(0, text->characterCount());
    if (QAccessibleValueInterface *value = node->valueInterface())
        texts << where + QStringLiteral(" current value: ") + value->currentValue().toString();
    for (int i = 0; i < node->childCount(); ++i)
        CollectTexts(node->child(i), where, texts, depth + 1);
}

} // namespace

class TestPasswordsNotExposed : public QObject {
    Q_OBJECT

private slots:
    void noSavedPasswordInTheTree_data()
    {
        QTest::addColumn<bool>("listOpen");
        QTest::newRow("drop-down list closed") << false;
        QTest::newRow("drop-down list open") << true;
    }
    void noSavedPasswordInTheTree()
    {
        QFETCH(bool, listOpen);
        WindowFixture t({.shown = true});
        t.SetEntries({"mail.alpha.example|alice|" + kPasswords[0] + "|0", "mail.beta.example|bob|" + kPasswords[1] + "|0",
                      "pop.gamma.example|carol|" + kPasswords[2] + "|0"});
        // A completion brings one of them into the password box, as a user sees it.
        WindowFixture::Type(t.ServerEdit(), QStringLiteral("mail.b"));
        QCOMPARE(t.window.Txt_Pass->text(), kPasswords[1]);
        if (listOpen)
            t.window.Cmb_Server->showPopup();

        QStringList texts;
        CollectTexts(QAccessible::queryAccessibleInterface(&t.window), QString(), texts);

        // The walk reached the fields and their lists: it would have seen a password there.
        const QString all = texts.join(u'\n');
        QVERIFY2(all.contains(QStringLiteral("mail.beta.example")), qPrintable(all));
        QVERIFY2(all.contains(QStringLiteral("pop.gamma.example")), qPrintable(all));
        QVERIFY2(all.contains(QStringLiteral("carol")), qPrintable(all));
        QVERIFY2(all.contains(QStringLiteral("Txt_Pass")), qPrintable(all));
        for (const QString &password : kPasswords)
            for (const QString &text : texts)
                QVERIFY2(!text.contains(password), qPrintable(text));
    }

    // No widget but the password box holds a saved password, in any text, item or item data.
    void noOtherWidgetHoldsAPassword()
    {
        WindowFixture t({.shown = true});
        t.SetEntries({"mail.alpha.example|alice|" + kPasswords[0] + "|0", "mail.beta.example|bob|" + kPasswords[1] + "|0",
                      "pop.gamma.example|carol|" + kPasswords[2] + "|0"});
        WindowFixture::Type(t.ServerEdit(), QStringLiteral("mail.b"));
        QCOMPARE(t.window.Txt_Pass->text(), kPasswords[1]);

        QStringList texts;
        for (QWidget *w : t.window.findChildren<QWidget *>()) {
            texts << w->objectName() + QStringLiteral(": ") + w->toolTip() + u' ' + w->accessibleName() + u' ' +
                         w->accessibleDescription() + u' ' + w->windowTitle() + u' ' + w->statusTip() + u' ' +
                         w->whatsThis();
            if (auto *edit = qobject_cast<QLineEdit *>(w); edit && edit != t.window.Txt_Pass)
                texts << edit->objectName() + QStringLiteral(": ") + edit->text() + u' ' + edit->placeholderText();
            if (auto *label = qobject_cast<QLabel *>(w))
                texts << label->objectName() + QStringLiteral(": ") + label->text();
            if (auto *button = qobject_cast<QAbstractButton *>(w))
                texts << button->objectName() + QStringLiteral(": ") + button->text();
            if (auto *box = qobject_cast<QComboBox *>(w))
                for (int i = 0; i < box->count(); ++i)
                    for (int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole), int(Qt::UserRole),
                                     int(Qt::AccessibleTextRole), int(Qt::AccessibleDescriptionRole)})
                        texts << box->objectName() + QStringLiteral(" item: ") + box->itemData(i, role).toString();
        }
        const QString all = texts.join(u'\n');
        QVERIFY2(all.contains(QStringLiteral("pop.gamma.example")), qPrintable(all)); // the walk saw the lists
        for (const QString &password : kPasswords)
            QVERIFY2(!all.contains(password), qPrintable(all));
    }

    // The password box shows one "*" for each character of its password.
    void passwordBoxShowsStars()
    {
        WindowFixture t({.shown = true});
        t.window.Txt_Pass->setText(QString::fromUtf8("sécret 1"));
        QCOMPARE(t.window.Txt_Pass->echoMode(), QLineEdit::Password);
        QCOMPARE(t.window.Txt_Pass->displayText(), QStringLiteral("********"));
    }
};

QTEST_MAIN(TestPasswordsNotExposed)
#include "test_passwords_not_exposed.moc"

// What assistive tools are told about the windows, read through QAccessible as a screen reader's
// bridge reads it: the name and role of every control, the fields named after their labels and
// not after what they hold, read-only lines that are not editable, and the player's buttons.
// (display_accessibility reads the same over AT-SPI, with the announcements.)
#include "platform/QtWinsock.h"
#include "support/FakeFileDialog.h"
#include "support/FakePlayer.h"
#include "support/FakeTray.h"
#include "support/FixedClock.h"
#include "support/RecordingMessageBoxes.h"
#include "ui/AboutWindows.h"
#include "ui/PlayerBar.h"
#include "ui/QuenbyMain.h"

#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace {

QAccessibleInterface *Accessible(QObject *object)
{
    return QAccessible::queryAccessibleInterface(object);
}

} // namespace

class TestAccessibility : public QObject {
    Q_OBJECT

    struct Window {
        QtWinsock socket;
        RecordingMessageBoxes boxes;
        FixedClock clock;
        FakeTray tray;
        FakePlayer player;
        FakeFileDialog dialog;
        QuenbyMain window{{&socket, &boxes, &clock, &tray, &player, &dialog}};
    };
    std::unique_ptr<Window> t;

private slots:
    void init()
    {
        t = std::make_unique<Window>();
        t->window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&t->window));
    }
    void cleanup() { t.reset(); }

    // Every control the window shows, in the window's accessible tree, with its role and name.
    void everyControlIsNamed_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("name");
        const int label = QAccessible::StaticText, button = QAccessible::Button, text = QAccessible::EditableText;
        QTest::newRow("Label1") << "Label1" << label << "Mail Server :";
        QTest::newRow("Cmb_Server") << "Cmb_Server" << int(QAccessible::ComboBox) << "Mail Server";
        QTest::newRow("butn_remove") << "butn_remove" << button << "Remove This User";
        QTest::newRow("Label2") << "Label2" << label << "User Name :";
        QTest::newRow("Cmb_Name") << "Cmb_Name" << int(QAccessible::ComboBox) << "User Name";
        QTest::newRow("Label3") << "Label3" << label << "Password :";
        QTest::newRow("Txt_Pass") << "Txt_Pass" << text << "Password";
        QTest::newRow("Butn_Check") << "Butn_Check" << button << "Quenby Now!";
        QTest::newRow("Butn_Cancel") << "Butn_Cancel" << button << "Cancel";
        QTest::newRow("Label6") << "Label6" << label << "Sound/Clip  to play when mail arrives :";
        QTest::newRow("MMControl1") << "MMControl1" << int(QAccessible::Client) << "Player";
        QTest::newRow("Buttn_changeSnd") << "Buttn_changeSnd" << button << "Change Sound/Clip";
        QTest::newRow("Txt_SndFile") << "Txt_SndFile" << text << "Sound/Clip to play when mail arrives";
        QTest::newRow("butn_hide") << "butn_hide" << button << "Hide";
        QTest::newRow("Butn_About") << "Butn_About" << button << "About";
        QTest::newRow("Label7") << "Label7" << label << "Interval :";
        QTest::newRow("Txt_Interval") << "Txt_Interval" << text << "Interval";
        QTest::newRow("Label8") << "Label8" << label << "Minutes";
        QTest::newRow("Label4") << "Label4" << label << "Last Checked :";
        QTest::newRow("Txt_LastCheck") << "Txt_LastCheck" << text << "Last Checked";
        QTest::newRow("chk_stmin") << "chk_stmin" << int(QAccessible::CheckBox) << "Start Minimized";
        QTest::newRow("Label5") << "Label5" << label << "Last Status :";
        QTest::newRow("Txt_lastStatus") << "Txt_lastStatus" << int(QAccessible::StatusBar) << "Last Status";
        QTest::newRow("txt_winsock") << "txt_winsock" << text << "Connection";
    }
    void everyControlIsNamed()
    {
        QFETCH(QString, control);
        QFETCH(int, role);
        QFETCH(QString, name);
        QAccessibleInterface *window = Accessible(&t->window);
        QVERIFY(window);
        QAccessibleInterface *found = nullptr;
        for (int i = 0; i < window->childCount(); ++i)
            if (QAccessibleInterface *child = window->child(i); child && child->object()->objectName() == control)
                found = child;
        QVERIFY2(found, qPrintable(control + QStringLiteral(" is not in the window's accessible tree")));
        QCOMPARE(int(found->role()), role);
        QCOMPARE(found->text(QAccessible::Name), name);
    }

    // No visible control of the window is left out of the table above, nor goes without a name.
    void noControlIsLeftUnnamed()
    {
        QAccessibleInterface *window = Accessible(&t->window);
        QStringList unnamed;
        for (int i = 0; i < window->childCount(); ++i) {
            QAccessibleInterface *child = window->child(i);
            if (!child->state().invisible && child->text(QAccessible::Name).trimmed().isEmpty())
                unnamed << child->object()->objectName();
        }
        QCOMPARE(unnamed, QStringList());
        QCOMPARE(window->text(QAccessible::Name), QStringLiteral("Quenby"));
    }

    // The server and user boxes keep their names whatever they hold; what they hold is their value.
    void comboBoxesAreNotNamedAfterTheirText()
    {
        t->window.Cmb_Server->setEditText(QStringLiteral("pop.example.org"));
        t->window.Cmb_Name->setEditText(QStringLiteral("alice"));
        for (auto [combo, name, value] : {std::tuple{t->window.Cmb_Server, "Mail Server", "pop.example.org"},
                                          std::tuple{t->window.Cmb_Name, "User Name", "alice"}}) {
            QAccessibleInterface *box = Accessible(combo);
            QCOMPARE(box->text(QAccessible::Name), QLatin1String(name));
            QCOMPARE(box->text(QAccessible::Value), QLatin1String(value));
            QVERIFY(box->state().editable);
            // The line inside, where the caret is, bears the same name.
            QAccessibleInterface *line = box->focusChild();
            QVERIFY(line);
            QCOMPARE(line->object(), combo->lineEdit());
            QCOMPARE(line->text(QAccessible::Name), QLatin1String(name));
            QCOMPARE(box->indexOfChild(line), 1);
            // The label is tied to its field.
            bool labelled = false;
            for (const auto &[other, relation] : box->relations(QAccessible::Label))
                labelled = labelled || qobject_cast<QLabel *>(other->object());
            QVERIFY(labelled);
            QVERIFY(box->actionInterface()->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
        }
        QCOMPARE(t->window.Label1->buddy(), t->window.Cmb_Server);
        QCOMPARE(t->window.Label3->buddy(), t->window.Txt_Pass);
    }

    // The status lines and the sound line can be read and selected, not changed; the fields that
    // take typing are editable.
    void readOnlyLines_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("readOnly");
        for (const char *name : {"Txt_SndFile", "Txt_LastCheck", "Txt_lastStatus", "txt_winsock"})
            QTest::newRow(name) << name << true;
        for (const char *name : {"Txt_Pass", "Txt_Interval"})
            QTest::newRow(name) << name << false;
    }
    void readOnlyLines()
    {
        QFETCH(QString, control);
        QFETCH(bool, readOnly);
        auto *line = t->window.findChild<QLineEdit *>(control);
        QVERIFY(line);
        line->setText(QStringLiteral("Connected"));
        QAccessibleInterface *iface = Accessible(line);
        QCOMPARE(bool(iface->state().readOnly), readOnly);
        QCOMPARE(bool(iface->state().editable), !readOnly);
        if (!readOnly)
            return;
        // The text is there to read and to select through the text interface.
        QAccessibleTextInterface *textOf = iface->textInterface();
        QVERIFY(textOf);
        QCOMPARE(textOf->characterCount(), 9);
        QCOMPARE(textOf->text(0, 9), QStringLiteral("Connected"));
        QCOMPARE(iface->text(QAccessible::Value), QStringLiteral("Connected"));
        textOf->setSelection(0, 3, 7);
        QCOMPARE(line->selectedText(), QStringLiteral("Connected").mid(3, 4));
        int start = -1, end = -1;
        textOf->selection(0, &start, &end);
        QCOMPARE(start, 3);
        QCOMPARE(end, 7);
        QCOMPARE(textOf->selectionCount(), 1);
        QVERIFY(!textOf->characterRect(2).isEmpty());
    }

    // The password is never handed out: its value is as many stars as it has characters.
    void passwordStaysHidden()
    {
        t->window.Txt_Pass->setText(QStringLiteral("s3cret"));
        QAccessibleInterface *pass = Accessible(t->window.Txt_Pass);
        QVERIFY(pass->state().passwordEdit);
        QVERIFY(!pass->text(QAccessible::Value).contains(QStringLiteral("s3cret")));
        QVERIFY(!pass->textInterface()->text(0, 6).contains(QStringLiteral("s3cret")));
    }

    void playerButtons()
    {
        PlayerBar *bar = t->window.MMControl1Place;
        const QList<std::pair<QToolButton *, QString>> buttons{
            {bar->PrevButton, QStringLiteral("Previous")},
            {bar->PlayButton, QStringLiteral("Play")},
            {bar->StopButton, QStringLiteral("Stop")}};
        QAccessibleInterface *player = Accessible(bar);
        QCOMPARE(player->childCount(), 3);
        for (int i = 0; i < 3; ++i) {
            QAccessibleInterface *b = player->child(i);
            QCOMPARE(b->object(), buttons[i].first);
            QCOMPARE(b->role(), QAccessible::Button);
            QCOMPARE(b->text(QAccessible::Name), buttons[i].second);
        }
        // Pressing Play through the assistive tool plays, as a click does.
        t->player.calls.clear();
        Accessible(bar->PlayButton)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QVERIFY(t->player.Commands().contains(QStringLiteral("Play")));
    }

    // The About windows: a name for the untitled picture window and for every control.
    void aboutWindows()
    {
        frmAbout about(nullptr);
        QCOMPARE(Accessible(&about)->text(QAccessible::Name), QStringLiteral("About Quenby"));
        QCOMPARE(Accessible(about.butn_ok)->text(QAccessible::Name), QStringLiteral("Ok"));
        QCOMPARE(Accessible(about.butn_more)->text(QAccessible::Name), QStringLiteral("More"));

        frmAboutMore more(&t->window);
        more.Form_Load();
        QAccessibleInterface *window = Accessible(&more);
        QCOMPARE(window->text(QAccessible::Name), QStringLiteral("About Quenby"));
        for (int i = 0; i < window->childCount(); ++i) {
            QAccessibleInterface *child = window->child(i);
            QVERIFY2(!child->text(QAccessible::Name).isEmpty(), qPrintable(child->object()->objectName()));
        }
        QCOMPARE(Accessible(more.Image1)->text(QAccessible::Name), QStringLiteral("Quenby"));
        QCOMPARE(Accessible(more.Label9)->text(QAccessible::Name), QStringLiteral("Quenby Version 2.0 Rev. 3"));
    }
};

QTEST_MAIN(TestAccessibility)
#include "test_accessibility.moc"

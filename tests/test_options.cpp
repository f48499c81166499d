// The Options window on the real settings file: each choice saved at once under its key alone and
// read again at the next start, a choice turned back written with its default, nothing else of the
// file changed, a change a handler refuses left undone, a file that could not be read said and
// left alone; and how the window is reached, named and closed.
#include "common/ConfigPaths.h"
#include "support/MemoryKeyring.h"
#include "support/TemporaryConfigHome.h"
#include "support/WindowFixture.h"

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTest>

#include <memory>

namespace {

struct Run {
    MemoryKeyring keyring; // the desktop's keyring, for the choice that moves the passwords there
    WindowFixture t{{.program = true, .fakeSocket = true, .realSettings = true, .keyring = &keyring}};
    Program &program = t.program();
    OptionsWindow &options = program.Options();

    Run() { program.Start(); }
    ~Run() { program.Window().close(); }
};

// What the file on disk holds under "Startup", key by key, as the next start reads it.
QMap<QString, QString> Startup()
{
    QMap<QString, QString> keys;
    QSettings file(SettingsFilePath(), QSettings::IniFormat);
    file.beginGroup(QStringLiteral("Startup"));
    for (const QString &key : file.childKeys())
        keys.insert(key, file.value(key).toString());
    return keys;
}

QStringList ChoiceKeysIn(const QMap<QString, QString> &keys)
{
    QStringList found;
    for (const char *key : kChoiceKeys)
        if (keys.contains(QLatin1String(key)))
            found << QLatin1String(key);
    return found;
}

void TypeText(QLineEdit *line, const QString &text)
{
    line->setFocus();
    QTest::keyClick(line, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(line, text);
    QTest::keyClick(line, Qt::Key_Return);
}

} // namespace

class TestOptions : public QObject {
    Q_OBJECT

    TemporaryConfigHome home_;

private slots:
    void init() { QVERIFY(home_.Renew()); }

    // Each control changes its key alone, at once, as the next start reads it back.
    void everyChoiceSavedAndRestored_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::newRow("check all") << "chk_checkAll" << "CheckAllAccounts" << "" << " 1";
        QTest::newRow("push, on by default") << "chk_push" << "Push" << "" << " 0";
        QTest::newRow("keyring") << "chk_keyring" << "PasswordStore" << "" << "keyring";
        QTest::newRow("exact new mail") << "chk_exactNewMail" << "ExactNewMail" << "" << " 1";
        QTest::newRow("pipelining") << "chk_pipelining" << "Pipelining" << "" << " 1";
        QTest::newRow("mail program") << "Txt_MailProgram" << "MailProgram" << "claws-mail --compose"
                                      << "claws-mail --compose";
        QTest::newRow("command, blanks kept") << "Txt_NewMailCommand" << "NewMailCommand" << " notify-send 'x, y' "
                                              << " notify-send 'x, y' ";
    }
    void everyChoiceSavedAndRestored()
    {
        QFETCH(QString, control);
        QFETCH(QString, key);
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        const Choices defaults;
        Choices told;
        {
            Run run;
            run.options.ShowOptions();
            QVERIFY(QTest::qWaitForWindowExposed(&run.options));
            connect(&run.options, &OptionsWindow::ChoicesChanged, this, [&told](const Choices &c) { told = c; });
            QWidget *widget = run.options.findChild<QWidget *>(control);
            QVERIFY(widget);
            if (auto *box = qobject_cast<QCheckBox *>(widget))
                box->click();
            else
                TypeText(static_cast<QLineEdit *>(widget), typed);
            // On disk at once, that key alone; the window and the program hold the new choices.
            const auto keys = Startup();
            QCOMPARE(keys.keys(), QStringList{key});
            QCOMPARE(keys.value(key), stored);
            QCOMPARE(told, run.program.CurrentChoices());
            QCOMPARE(run.program.Window().CurrentChoices(), run.program.CurrentChoices());
            QVERIFY(!(told == defaults));
            QVERIFY(run.options.Lbl_Problem->isHidden());
        }
        Run next;
        QCOMPARE(next.program.CurrentChoices(), told);
        QCOMPARE(next.program.Window().CurrentChoices(), told);
        QWidget *widget = next.options.findChild<QWidget *>(control);
        if (auto *box = qobject_cast<QCheckBox *>(widget))
            QCOMPARE(box->isChecked(), !(key == QLatin1String("Push")));
        else
            QCOMPARE(static_cast<QLineEdit *>(widget)->text(), typed);
    }

    // With every choice left at its default, the file gains none of their keys; one turned on and
    // off again is written with its default, and the save at exit keeps it.
    void onlyTheChangedKeysAreWritten()
    {
        {
            Run run;
            run.options.ShowOptions();
            run.options.hide();
        }
        QCOMPARE(ChoiceKeysIn(Startup()), QStringList());
        {
            Run run;
            run.options.chk_pipelining->click();
            run.options.chk_pipelining->click();
            QCOMPARE(Startup().value(QStringLiteral("Pipelining")), QStringLiteral(" 0"));
        }
        const auto keys = Startup();
        QCOMPARE(ChoiceKeysIn(keys), QStringList{QStringLiteral("Pipelining")});
        QCOMPARE(keys.value(QStringLiteral("Pipelining")), QStringLiteral(" 0"));
        QVERIFY(keys.contains(QStringLiteral("Server"))); // the window's own save ran after it
    }

    // A handler may refuse a change: the box goes back, nothing is written, nobody is told.
    void aRefusedChangeIsUndone()
    {
        Run run;
        int asked = 0, told = 0;
        Choices proposed;
        run.options.SetAcceptChange(ChoiceKey::PasswordStore, [&](const Choices &c) {
            ++asked;
            proposed = c;
            return false;
        });
        connect(&run.options, &OptionsWindow::ChoicesChanged, this, [&told] { ++told; });
        run.options.chk_keyring->click();
        QCOMPARE(asked, 1);
        QCOMPARE(proposed.passwordStore, QStringLiteral("keyring"));
        QVERIFY(!run.options.chk_keyring->isChecked());
        QCOMPARE(run.program.CurrentChoices(), Choices());
        QCOMPARE(told, 0);
        QVERIFY(!QFileInfo::exists(SettingsFilePath()));
        // Another key's handler is not asked.
        run.options.chk_checkAll->click();
        QCOMPARE(asked, 1);
        QCOMPARE(told, 1);
    }

    // A settings file that could not be read at start is left alone, and the window says so.
    void aFileNotReadAtStartIsNotWritten()
    {
        QVERIFY(QDir().mkpath(SettingsFilePath())); // a folder in the file's place
        Run run;
        run.options.ShowOptions();
        QVERIFY(run.options.Lbl_Problem->isVisible());
        QVERIFY(run.options.Lbl_Problem->text().contains(QStringLiteral("could not be read")));
        run.options.chk_checkAll->click();
        QVERIFY(run.options.Lbl_Problem->text().contains(SettingsFilePath()));
        QVERIFY(run.program.CurrentChoices().checkAllAccounts); // for this run
        QVERIFY(QFileInfo(SettingsFilePath()).isDir());
        QVERIFY(QDir(SettingsFilePath()).isEmpty());
    }

    // The menu on the window's labels and background, and the key; the About entry is the button's.
    void reachedFromTheMenuAndTheKey()
    {
        Run run;
        QuenbyMain &window = run.program.Window();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.ContextMenu->actions(), (QList<QAction *>{window.OptionsAction, window.AboutAction}));
        QCOMPARE(window.OptionsAction->text(), QStringLiteral("&Options..."));
        QCOMPARE(window.AboutAction->text(), QStringLiteral("&About"));

        for (QWidget *at : {static_cast<QWidget *>(window.Label7), static_cast<QWidget *>(&window)}) {
            QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2), at->mapToGlobal(QPoint(2, 2)));
            QApplication::sendEvent(at, &event);
            QTRY_VERIFY(window.ContextMenu->isVisible());
            window.ContextMenu->hide();
        }
        window.OptionsAction->trigger();
        QTRY_VERIFY(run.options.isVisible());
        QTest::keyClick(&run.options, Qt::Key_Escape);
        QVERIFY(!run.options.isVisible());

        window.activateWindow();
        QTRY_VERIFY(window.isActiveWindow());
        QTest::keyClick(&window, Qt::Key_Comma, Qt::ControlModifier);
        QTRY_VERIFY(run.options.isVisible());
        QVERIFY(!run.options.isModal());
        const QRect screen = run.options.screen()->availableGeometry();
        QVERIFY(screen.contains(run.options.frameGeometry()));

        // About opens what the button opens: frmAbout, modal, here closed at once.
        bool aboutShown = false;
        QTimer::singleShot(0, this, [&] {
            if (QWidget *about = QApplication::activeModalWidget()) {
                aboutShown = about->objectName() == QLatin1String("frmAbout");
                about->hide();
            }
        });
        window.AboutAction->trigger();
        QVERIFY(aboutShown);
    }

    // Every control has a name for assistive tools and a mnemonic of its own.
    void everyControlNamedWithItsOwnMnemonic()
    {
        Run run;
        run.options.ShowOptions();
        QStringList names, mnemonics;
        for (QWidget *w : run.options.findChildren<QWidget *>()) {
            if (!w->isVisible() || qobject_cast<QLabel *>(w))
                continue;
            QAccessibleInterface *face = QAccessible::queryAccessibleInterface(w);
            QVERIFY2(face && !face->text(QAccessible::Name).isEmpty(), qPrintable(w->objectName()));
            names << face->text(QAccessible::Name);
            QString text;
            if (auto *button = qobject_cast<QAbstractButton *>(w))
                text = button->text();
            for (QLabel *label : run.options.findChildren<QLabel *>())
                if (label->buddy() == w)
                    text = label->text();
            const qsizetype amp = text.indexOf(u'&');
            QVERIFY2(amp >= 0, qPrintable(w->objectName()));
            mnemonics << text.mid(amp + 1, 1).toLower();
        }
        QCOMPARE(names.size(), 8);
        QCOMPARE(QSet<QString>(mnemonics.begin(), mnemonics.end()).size(), mnemonics.size());
        QVERIFY(names.contains(QStringLiteral("Check all saved accounts")));
        QVERIFY(names.contains(QStringLiteral("Mail program")));
    }
};

QTEST_MAIN(TestOptions)
#include "test_options.moc"

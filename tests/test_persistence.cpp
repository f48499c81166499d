// Restoring and saving the window's fields and the account history: real widgets offscreen, the
// real cipher and the real INI store in a folder of the test's own.
#include "accounts/AccountHistory.h"
#include "accounts/PasswordCipher.h"
#include "accounts/Persistence.h"
#include "common/BuildSettings.h"
#include "common/ConfigPaths.h"
#include "platform/DesCipher.h"
#include "platform/IniSettingsStore.h"
#include "platform/NettleDesCipher.h"
#include "platform/SettingsStore.h"
#include "support/RecordingMessageBoxes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString App = QStringLiteral("Quenby");
const QString Startup = QStringLiteral("Startup");

// The controls the window keeps, with the texts they start with, and the pieces around them.
struct Window {
    QWidget top;
    QComboBox *Cmb_Server = Combo(QString());
    QComboBox *Cmb_Name = Combo(QStringLiteral("UserName"));
    QComboBox *Cmb_Pass = new QComboBox(&top);
    QLineEdit *Txt_Pass = new QLineEdit(QStringLiteral("password"), &top);
    QLineEdit *Txt_Interval = new QLineEdit(QStringLiteral("5"), &top);
    QLineEdit *Txt_SndFile = new QLineEdit(&top);
    QCheckBox *chk_stmin = new QCheckBox(QStringLiteral("Start Minimized"), &top);
    qint32 LastCount = 0;
    RecordingMessageBoxes boxes;
    NettleDesCipher EsDES;
    PasswordCipher cipher{EsDES, boxes};
    AccountHistory history{*Cmb_Server, *Cmb_Name, *Cmb_Pass, *Txt_Pass, LastCount, boxes};
    IniSettingsStore store;
    Persistence persistence{store, cipher, history,
                            PersistedControls{*Cmb_Server, *Cmb_Name, *Txt_Pass, *Txt_Interval, *Txt_SndFile, *chk_stmin},
                            boxes};

    Window() { EsDES.SetKeyText(QStringLiteral(QUENBY_DEFAULT_KEY)); }

    QComboBox *Combo(const QString &text)
    {
        auto *box = new QComboBox(&top);
        box->setEditable(true);
        box->setCompleter(nullptr);
        box->setInsertPolicy(QComboBox::NoInsert);
        box->setEditText(text);
        return box;
    }

    void Add(const QString &server, const QString &name, const QString &password)
    {
        history.AppendServer(server);
        history.AppendName(name);
        history.AppendPassword(password);
    }

    QStringList Servers() const { return Items(*Cmb_Server); }
    QStringList Names() const { return Items(*Cmb_Name); }
    QStringList Passwords() const { return Items(*Cmb_Pass); }
    static QStringList Items(const QComboBox &box)
    {
        QStringList items;
        for (int i = 0; i < box.count(); ++i)
            items << box.itemText(i);
        return items;
    }
};

// What a save put in the file, read past our own store.
QVariant Saved(const QString &key)
{
    return QSettings(SettingsFilePath(), QSettings::IniFormat).value(Startup + u'/' + key);
}

// Changes saved texts as a person with an editor would.
void EditSaved(const QList<std::pair<QString, QString>> &edits)
{
    IniSettingsStore store;
    for (const auto &[key, text] : edits)
        store.Write(App, Startup, key, text);
    QString problem;
    QVERIFY2(store.Sync(problem), qPrintable(problem));
}

void SaveHistory(const QStringList &servers, const QStringList &names, const QStringList &passwords)
{
    Window w;
    for (const QString &s : servers)
        w.history.AppendServer(s);
    for (const QString &n : names)
        w.history.AppendName(n);
    for (const QString &p : passwords)
        w.history.AppendPassword(p);
    QVERIFY(w.persistence.SaveSettings());
}

} // namespace

class TestPersistence : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> home_;

private slots:
    void init()
    {
        home_ = std::make_unique<QTemporaryDir>();
        QVERIFY(home_->isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home_->path()));
    }

    void firstRunGivesEveryDefault()
    {
        Window w;
        w.persistence.RestoreSettings();
        QCOMPARE(w.Cmb_Server->currentText(), QStringLiteral("pop.your-provider.invalid"));
        QCOMPARE(w.Cmb_Name->currentText(), QStringLiteral("UserName"));
        QCOMPARE(w.Txt_Pass->text(), QString());
        QCOMPARE(w.Txt_Interval->text(), QStringLiteral("5"));
        QCOMPARE(w.Txt_SndFile->text(), QStringLiteral("EMail1.wav"));
        QCOMPARE(w.chk_stmin->checkState(), Qt::Unchecked);
        QCOMPARE(w.history.ServerCount() + w.history.NameCount() + w.history.PassCount(), 0);
        QCOMPARE(w.boxes.Texts(), QStringList());
        QVERIFY(!QFile::exists(SettingsFilePath()));
    }

    void historyOfTwoComesBack()
    {
        {
            Window w;
            w.Cmb_Server->setEditText(QStringLiteral("mail.alpha.example"));
            w.Cmb_Name->setEditText(QStringLiteral("x"));
            w.Txt_Pass->setText(QStringLiteral("secret of x"));
            w.Txt_Interval->setText(QStringLiteral("10"));
            w.Txt_SndFile->setText(QStringLiteral("/home/me/ding.wav"));
            w.chk_stmin->setCheckState(Qt::Checked);
            w.Add(QStringLiteral("mail.alpha.example"), QStringLiteral("x"), QStringLiteral("secret of x"));
            w.Add(QStringLiteral("mail.beta.example"), QStringLiteral("y"), QString::fromUtf8("secr\u00e9t \u00ff y"));
            QVERIFY(w.persistence.SaveSettings());
            QCOMPARE(w.boxes.Texts(), QStringList());
        }

        // The keys as they are named, with the blank before each number.
        QCOMPARE(Saved(QStringLiteral("ServerList 0")).toString(), QStringLiteral("mail.alpha.example"));
        QCOMPARE(Saved(QStringLiteral("ServerList 1")).toString(), QStringLiteral("mail.beta.example"));
        QCOMPARE(Saved(QStringLiteral("NameList 1")).toString(), QStringLiteral("y"));
        QVERIFY(!Saved(QStringLiteral("PassList 1")).toString().isEmpty());
        QVERIFY(!Saved(QStringLiteral("ServerList 2")).isValid());
        for (const char *size : {"ServerListSize", "NameListSize", "PassListSize"})
            QCOMPARE(Saved(QLatin1String(size)).toString(), QStringLiteral(" 2"));
        QCOMPARE(Saved(QStringLiteral("StartMinimized")).toString(), QStringLiteral(" 1"));
        QCOMPARE(Saved(QStringLiteral("Interval")).toString(), QStringLiteral("10"));
        // No password is in the file as it was typed.
        QFile file(SettingsFilePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        QVERIFY(!content.contains("secret"));

        Window w;
        w.persistence.RestoreSettings();
        QCOMPARE(w.Cmb_Server->currentText(), QStringLiteral("mail.alpha.example"));
        QCOMPARE(w.Cmb_Name->currentText(), QStringLiteral("x"));
        QCOMPARE(w.Txt_Pass->text(), QStringLiteral("secret of x"));
        QCOMPARE(w.Txt_Interval->text(), QStringLiteral("10"));
        QCOMPARE(w.Txt_SndFile->text(), QStringLiteral("/home/me/ding.wav"));
        QCOMPARE(w.chk_stmin->checkState(), Qt::Checked);
        QCOMPARE(w.Servers(), (QStringList{"mail.alpha.example", "mail.beta.example"}));
        QCOMPARE(w.Names(), (QStringList{"x", "y"}));
        QCOMPARE(w.Passwords(), (QStringList{"secret of x", QString::fromUtf8("secr\u00e9t \u00ff y")}));
        QCOMPARE(w.history.KnownCount(0), 0);
        QCOMPARE(w.history.KnownCount(1), 0);
        QCOMPARE(w.boxes.Texts(), QStringList());
    }

    // Old keys past the end of a shrunk list stay in the file but are not read.
    void shrunkFromThreeToOne()
    {
        SaveHistory({"a.example", "b.example", "c.example"}, {"a", "b", "c"}, {"pa", "pb", "pc"});
        SaveHistory({"a.example"}, {"a"}, {"pa"});
        QCOMPARE(Saved(QStringLiteral("ServerList 1")).toString(), QStringLiteral("b.example"));
        QCOMPARE(Saved(QStringLiteral("ServerList 2")).toString(), QStringLiteral("c.example"));
        QCOMPARE(Saved(QStringLiteral("ServerListSize")).toString(), QStringLiteral(" 1"));

        Window w;
        w.persistence.RestoreSettings();
        QCOMPARE(w.Servers(), QStringList{"a.example"});
        QCOMPARE(w.Names(), QStringList{"a"});
        QCOMPARE(w.Passwords(), QStringList{"pa"});
    }

    // Each list is rebuilt on its own: an empty entry is left out and the later ones move up.
    void emptyEntriesAreLeftOut_data()
    {
        QTest::addColumn<QStringList>("servers");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("passwords");
        QTest::addColumn<QStringList>("restoredNames");
        QTest::addColumn<QStringList>("restoredPasswords");
        const QStringList servers{"s1", "s2", "s3"};
        QTest::newRow("user name in the middle") << servers << QStringList{"a", "", "c"} << QStringList{"p1", "p2", "p3"}
                                                 << QStringList{"a", "c"} << QStringList{"p1", "p2", "p3"};
        QTest::newRow("empty password") << servers << QStringList{"a", "b", "c"} << QStringList{"p1", "", "p3"}
                                        << QStringList{"a", "b", "c"} << QStringList{"p1", "p3"};
    }
    void emptyEntriesAreLeftOut()
    {
        QFETCH(QStringList, servers);
        QFETCH(QStringList, names);
        QFETCH(QStringList, passwords);
        QFETCH(QStringList, restoredNames);
        QFETCH(QStringList, restoredPasswords);
        SaveHistory(servers, names, passwords);
        QVERIFY(!Saved(QStringLiteral("PassList 1")).toString().isEmpty()); // even an empty password has a text

        Window w;
        w.persistence.RestoreSettings();
        QCOMPARE(w.Servers(), servers);
        QCOMPARE(w.Names(), restoredNames);
        QCOMPARE(w.Passwords(), restoredPasswords);
        QCOMPARE(w.boxes.Texts(), QStringList());
    }

    void sizesEditedByHand_data()
    {
        QTest::addColumn<QString>("size");
        QTest::addColumn<int>("entries");
        QTest::newRow("abc") << "abc" << 0;
        QTest::newRow("-4") << "-4" << 0;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("1.5: last index 0.5, even 0") << "1.5" << 1;
        QTest::newRow("2.5: last index 1.5, even 2") << "2.5" << 3;
        QTest::newRow("0.5: last index -0.5, even 0") << "0.5" << 1;
        QTest::newRow("3 without blank") << "3" << 3;
        QTest::newRow("hexadecimal") << "&H2" << 2;
    }
    void sizesEditedByHand()
    {
        QFETCH(QString, size);
        QFETCH(int, entries);
        SaveHistory({"s1", "s2", "s3", "s4"}, {"n1", "n2", "n3", "n4"}, {"p1", "p2", "p3", "p4"});
        EditSaved({{"ServerListSize", size}, {"NameListSize", size}, {"PassListSize", size}});

        Window w;
        w.persistence.RestoreSettings();
        QCOMPARE(w.Servers(), QStringList({"s1", "s2", "s3", "s4"}).first(entries));
        QCOMPARE(w.Names(), QStringList({"n1", "n2", "n3", "n4"}).first(entries));
        QCOMPARE(w.Passwords(), QStringList({"p1", "p2", "p3", "p4"}).first(entries));
    }

    // An emptied interval is kept empty; an emptied password box keeps a stored text that brings
    // back the empty password without a message.
    void emptiedFields()
    {
        {
            Window w;
            w.Txt_Interval->clear();
            w.Txt_Pass->clear();
            QVERIFY(w.persistence.SaveSettings());
        }
        QCOMPARE(Saved(QStringLiteral("Interval")).toString(), QString());
        QVERIFY(!Saved(QStringLiteral("Pass")).toString().isEmpty());

        Window w;
        w.persistence.RestoreSettings();
        QCOMPARE(w.Txt_Interval->text(), QString());
        QCOMPARE(w.Txt_Pass->text(), QString());
        QCOMPARE(w.boxes.Texts(), QStringList());
    }

    void startMinimized_data()
    {
        QTest::addColumn<QString>("saved");
        QTest::addColumn<Qt::CheckState>("state");
        QTest::addColumn<QString>("savedAgain");
        QTest::newRow("ticked") << " 1" << Qt::Checked << " 1";
        QTest::newRow("not ticked") << " 0" << Qt::Unchecked << " 0";
        QTest::newRow("greyed") << " 2" << Qt::PartiallyChecked << " 2";
        QTest::newRow("not a number") << "yes" << Qt::Unchecked << " 0";
        QTest::newRow("a half rounds to even") << "0.5" << Qt::Unchecked << " 0";
        QTest::newRow("0.6 rounds up") << "0.6" << Qt::Checked << " 1";
    }
    void startMinimized()
    {
        QFETCH(QString, saved);
        QFETCH(Qt::CheckState, state);
        QFETCH(QString, savedAgain);
        EditSaved({{"StartMinimized", saved}});
        Window w;
        w.persistence.RestoreSettings();
        QCOMPARE(w.chk_stmin->checkState(), state);
        QVERIFY(w.persistence.SaveSettings());
        QCOMPARE(Saved(QStringLiteral("StartMinimized")).toString(), savedAgain);
    }

    // Each stored text that does not decipher gives its own box, in the order of the restore,
    // and is left out.
    void undecipherablePasswords()
    {
        SaveHistory({"s1", "s2"}, {"n1", "n2"}, {"p1", "p2"});
        EditSaved({{"Pass", "garbage"}, {"PassList 0", "broken"}});
        Window w;
        w.persistence.RestoreSettings();
        QCOMPARE(w.Txt_Pass->text(), QString());
        QCOMPARE(w.Passwords(), QStringList{"p2"});
        QCOMPARE(w.boxes.Texts(), (QStringList{"decrypt failed garbage ", "decrypt failed broken "}));
    }

    // A configuration folder that cannot be made: the save says where and why.
    void failingSaveShowsWhereAndWhy()
    {
        const QString blocker = home_->filePath(QStringLiteral("not-a-folder"));
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(blocker));

        Window w;
        w.persistence.RestoreSettings();
        QVERIFY(!w.persistence.SaveSettings());
        QCOMPARE(w.boxes.boxes.size(), 1);
        const RecordedBox box = w.boxes.boxes.first();
        QCOMPARE(box.title, QStringLiteral("Quenby"));
        QCOMPARE(box.text, QStringLiteral("Quenby could not save its settings to %1/Quenby/Quenby.conf: %1 is not a folder.")
                               .arg(blocker));
    }
};

QTEST_MAIN(TestPersistence)
#include "test_persistence.moc"

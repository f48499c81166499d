// Restoring and saving the kept fields and the account history: the real cipher and the real INI
// store in a folder of the test's own; no widget.
#include "accounts/AccountHistory.h"
#include "accounts/PasswordCipher.h"
#include "accounts/Persistence.h"
#include "common/BuildSettings.h"
#include "common/ConfigPaths.h"
#include "common/NumberText.h"
#include "platform/DesCipher.h"
#include "platform/settings/IniSettingsStore.h"
#include "platform/cipher/NettleDesCipher.h"
#include "platform/SettingsStore.h"
#include "support/RecordingMessageBoxes.h"
#include "support/TemporaryConfigHome.h"

#include <QFile>
#include <QSettings>
#include <QTest>

namespace {

const QString App = QStringLiteral("Quenby");
const QString Startup = QStringLiteral("Startup");
const QString OtherKey = QStringLiteral("1,2,3,4,5,6,7,8,9,10,11,12,13");

// The pieces around the restore and the save, and what the window's fields hold before a restore.
struct Rig {
    RecordingMessageBoxes boxes;
    NettleDesCipher EsDES;
    PasswordCipher cipher{EsDES, boxes};
    IniSettingsStore store;
    Persistence persistence{store, cipher, boxes};
    KeptFields fields{QString(), QStringLiteral("UserName"), QStringLiteral("password"), QStringLiteral("5"), QString(), 0};
    AccountHistory history;

    explicit Rig(const QString &keyText = QStringLiteral(QUENBY_DEFAULT_KEY)) { EsDES.SetKeyText(keyText); }

    void Add(const QString &server, const QString &name, const QString &password)
    {
        history.Append({server, name, password});
    }
    void Restore()
    {
        RestoredSettings restored = persistence.RestoreSettings();
        fields = restored.fields;
        history = restored.history;
    }
    bool Save() { return persistence.SaveSettings(fields, history); }

    QStringList Servers() const { return history.Servers(); }
    QStringList Names() const { return history.Names(); }
    QStringList Passwords() const
    {
        QStringList passwords;
        for (int i = 0; i < history.Count(); ++i)
            passwords << history.Password(i);
        return passwords;
    }
    // Each entry as "server|name|password".
    QStringList Entries() const
    {
        QStringList entries;
        for (int i = 0; i < history.Count(); ++i)
            entries << history.Server(i) + u'|' + history.Name(i) + u'|' + history.Password(i);
        return entries;
    }
    QStringList Undeciphered() const
    {
        QStringList texts;
        for (int i = 0; i < history.Count(); ++i)
            texts << history.Undeciphered(i);
        return texts;
    }
};

// The stored text of a password under a key text.
QString StoredText(const QString &password, const QString &keyText = QStringLiteral(QUENBY_DEFAULT_KEY))
{
    NettleDesCipher des;
    des.SetKeyText(keyText);
    RecordingMessageBoxes none;
    return PasswordCipher(des, none).EncryptPassword(password);
}

// What a save put in the file, read past our own store.
QVariant Saved(const QString &key)
{
    return QSettings(SettingsFilePath(), QSettings::IniFormat).value(Startup + u'/' + key);
}

// Every text of the file's section.
QStringList AllSaved()
{
    QSettings file(SettingsFilePath(), QSettings::IniFormat);
    file.beginGroup(Startup);
    QStringList texts;
    for (const QString &key : file.allKeys())
        texts << file.value(key).toString();
    return texts;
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

// A file as the program writes it: three entries (s1, a, p1), (s2, b, p2), (s3, c, p3), with the
// changes "Key=text" made to it (a text "*p" is the stored text of the password p); "-Key" leaves
// that key out.
void SaveThree(const QStringList &changes = {})
{
    QMap<QString, QString> file;
    for (int n = 0; n < 3; ++n) {
        const QString i = QString::number(n + 1);
        file.insert(QStringLiteral("ServerList ") + QString::number(n), QStringLiteral("s") + i);
        file.insert(QStringLiteral("NameList ") + QString::number(n), QString(QChar(u'a' + n)));
        file.insert(QStringLiteral("PassList ") + QString::number(n), StoredText(QStringLiteral("p") + i));
    }
    for (const char *size : {"ServerListSize", "NameListSize", "PassListSize"})
        file.insert(QLatin1String(size), QStringLiteral(" 3"));
    for (const QString &change : changes) {
        if (change.startsWith(u'-')) {
            file.remove(change.mid(1));
            continue;
        }
        const QString key = change.section(u'=', 0, 0);
        const QString text = change.section(u'=', 1);
        file.insert(key, text.startsWith(u'*') ? StoredText(text.mid(1)) : text);
    }
    IniSettingsStore store;
    for (auto it = file.cbegin(); it != file.cend(); ++it)
        store.Write(App, Startup, it.key(), it.value());
    QString problem;
    QVERIFY2(store.Sync(problem), qPrintable(problem));
}

} // namespace

class TestPersistence : public QObject {
    Q_OBJECT

    TemporaryConfigHome home_;

private slots:
    void init() { QVERIFY(home_.Renew()); }

    void firstRunGivesEveryDefault()
    {
        Rig w;
        w.Restore();
        QCOMPARE(w.fields, (KeptFields{QStringLiteral("pop.your-provider.invalid"), QStringLiteral("UserName"),
                                       QString(), QStringLiteral("5"), QStringLiteral("EMail1.wav"), 0}));
        QCOMPARE(w.history.Count(), 0);
        QCOMPARE(w.boxes.Texts(), QStringList());
        QVERIFY(!QFile::exists(SettingsFilePath()));
    }

    void historyOfTwoComesBack()
    {
        {
            Rig w;
            w.fields = {QStringLiteral("mail.alpha.example"), QStringLiteral("x"), QStringLiteral("secret of x"),
                        QStringLiteral("10"), QStringLiteral("/home/me/ding.wav"), 1};
            w.Add(QStringLiteral("mail.alpha.example"), QStringLiteral("x"), QStringLiteral("secret of x"));
            w.Add(QStringLiteral("mail.beta.example"), QStringLiteral("y"), QString::fromUtf8("secr\u00e9t \u00ff y"));
            QVERIFY(w.Save());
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

        Rig w;
        w.Restore();
        QCOMPARE(w.fields, (KeptFields{QStringLiteral("mail.alpha.example"), QStringLiteral("x"),
                                       QStringLiteral("secret of x"), QStringLiteral("10"),
                                       QStringLiteral("/home/me/ding.wav"), 1}));
        QCOMPARE(w.Servers(), (QStringList{"mail.alpha.example", "mail.beta.example"}));
        QCOMPARE(w.Names(), (QStringList{"x", "y"}));
        QCOMPARE(w.Passwords(), (QStringList{"secret of x", QString::fromUtf8("secr\u00e9t \u00ff y")}));
        QCOMPARE(w.history.KnownCount(0), 0);
        QCOMPARE(w.history.KnownCount(1), 0);
        QCOMPARE(w.boxes.Texts(), QStringList());
    }

    // Entry n is server n, user name n and password n, whatever another entry holds.
    void restoreEntryByEntry_data()
    {
        QTest::addColumn<QStringList>("changes");      // to the file of three entries (SaveThree)
        QTest::addColumn<QStringList>("entries");      // server|name|password
        QTest::addColumn<QStringList>("undeciphered"); // each entry's kept stored text
        QTest::addColumn<QStringList>("boxes");

        const QStringList three{"s1|a|p1", "s2|b|p2", "s3|c|p3"};
        const QStringList none{"", "", ""};
        QTest::newRow("as the program wrote it") << QStringList() << three << none << QStringList();
        QTest::newRow("an undecipherable password first of three")
            << QStringList{"PassList 0=garbage"} << QStringList{"s1|a|", "s2|b|p2", "s3|c|p3"}
            << QStringList{"garbage", "", ""} << QStringList{"decrypt failed garbage "};
        QTest::newRow("a password of another key in the middle")
            << QStringList{"PassList 1=" + StoredText("p2", OtherKey)} << QStringList{"s1|a|p1", "s2|b|", "s3|c|p3"}
            << QStringList{"", StoredText("p2", OtherKey), ""}
            << QStringList{"decrypt failed " + StoredText("p2", OtherKey) + " "};
        QTest::newRow("an empty user name in the middle")
            << QStringList{"NameList 1="} << QStringList{"s1|a|p1", "s2||p2", "s3|c|p3"} << none << QStringList();
        QTest::newRow("a password saved empty in the middle")
            << QStringList{"PassList 1=*"} << QStringList{"s1|a|p1", "s2|b|", "s3|c|p3"} << none << QStringList();
        QTest::newRow("a user name and a password missing")
            << QStringList{"-NameList 0", "-PassList 2"} << QStringList{"s1||p1", "s2|b|p2", "s3|c|"} << none
            << QStringList();
        QTest::newRow("an empty server: the entry is left out whole, nothing deciphered")
            << QStringList{"ServerList 1=", "PassList 1=garbage"} << QStringList{"s1|a|p1", "s3|c|p3"}
            << QStringList{"", ""} << QStringList();
        // A file whose sizes differ: the server list's size is the number of entries, and a key
        // past its own list's size is left over from a longer history, so it reads empty.
        QTest::newRow("fewer user names than servers")
            << QStringList{"NameListSize= 2"} << QStringList{"s1|a|p1", "s2|b|p2", "s3||p3"} << none << QStringList();
        QTest::newRow("fewer passwords than servers")
            << QStringList{"PassListSize= 1"} << QStringList{"s1|a|p1", "s2|b|", "s3|c|"} << none << QStringList();
        QTest::newRow("more user names and passwords than servers")
            << QStringList{"ServerListSize= 2", "PassList 2=garbage"} << QStringList{"s1|a|p1", "s2|b|p2"}
            << QStringList{"", ""} << QStringList();
        QTest::newRow("no server list size")
            << QStringList{"-ServerListSize"} << QStringList() << QStringList() << QStringList();
    }
    void restoreEntryByEntry()
    {
        QFETCH(QStringList, changes);
        SaveThree(changes);
        Rig w;
        w.Restore();
        QTEST(w.Entries(), "entries");
        QTEST(w.Undeciphered(), "undeciphered");
        QTEST(w.boxes.Texts(), "boxes");
        for (int i = 0; i < w.history.Count(); ++i)
            QCOMPARE(w.history.KnownCount(i), 0);
    }

    // A stored password that could not be deciphered goes back into the file exactly as it was
    // read, unless it was replaced.
    void undecipheredGoesBackAsRead_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("pass");     // "Pass" after the save: "*p" the stored text of p
        QTest::addColumn<QStringList>("saved"); // "PassList 0" to "PassList 2" likewise

        const QString foreign = StoredText("p1", OtherKey);
        QTest::newRow("nothing replaced") << "" << "=garbage" << QStringList{"=" + foreign, "*p2", "*p3"};
        QTest::newRow("a good check of that account")
            << "check" << "=garbage" << QStringList{"*new", "*p2", "*p3"};
        QTest::newRow("a good check of another account")
            << "check other" << "=garbage" << QStringList{"=" + foreign, "*new", "*p3"};
        QTest::newRow("a password typed into the password box")
            << "typed" << "*typed" << QStringList{"=" + foreign, "*p2", "*p3"};
        QTest::newRow("the entry removed: the next moves up")
            << "remove" << "=garbage" << QStringList{"*p2", "*p3", "="};
    }
    void undecipheredGoesBackAsRead()
    {
        QFETCH(QString, change);
        const QString foreign = StoredText("p1", OtherKey);
        SaveThree({"Pass=garbage", "PassList 0=" + foreign});
        {
            Rig w;
            w.Restore();
            QCOMPARE(w.boxes.Texts().size(), 2);
            QCOMPARE(w.fields.password, QString());
            QCOMPARE(w.fields.passwordUndeciphered, QStringLiteral("garbage"));
            if (change == "check")
                w.history.RememberAccount({"s1", "a", "new"}, 4);
            else if (change == "check other")
                w.history.RememberAccount({"s2", "b", "new"}, 4);
            else if (change == "typed")
                w.fields.password = QStringLiteral("typed"); // the box keeps no stored text then
            else if (change == "remove")
                QVERIFY(w.history.RemoveAccount("s1", "a").removed);
            QVERIFY(w.Save());
        }
        auto expected = [](const QString &text) { return text.startsWith(u'*') ? StoredText(text.mid(1)) : text.mid(1); };
        QFETCH(QString, pass);
        QCOMPARE(Saved(QStringLiteral("Pass")).toString(), expected(pass));
        QFETCH(QStringList, saved);
        for (int n = 0; n < saved.size(); ++n)
            QCOMPARE(Saved(QStringLiteral("PassList ") + QString::number(n)).toString(), expected(saved[n]));
    }

    // Under a key with other numbers every password fails and the user's exit changes none of
    // them; under the right key again every one comes back.
    void otherKeyAndBack()
    {
        {
            Rig w;
            w.fields.server = QStringLiteral("s2");
            w.fields.user = QStringLiteral("b");
            w.fields.password = QStringLiteral("p2");
            w.Add("s1", "a", "p1");
            w.Add("s2", "b", QString::fromUtf8("p\u00e42"));
            w.Add("s3", "c", "p3");
            QVERIFY(w.Save());
        }
        {
            Rig w(OtherKey);
            w.Restore();
            QCOMPARE(w.boxes.Texts().size(), 4);
            QCOMPARE(w.fields.password, QString());
            QCOMPARE(w.Entries(), (QStringList{"s1|a|", "s2|b|", "s3|c|"}));
            QVERIFY(w.Save());
            QVERIFY(w.Save()); // the session's request to save, then the exit
        }
        Rig w;
        w.Restore();
        QCOMPARE(w.boxes.Texts(), QStringList());
        QCOMPARE(w.fields.password, QStringLiteral("p2"));
        QCOMPARE(w.Entries(), (QStringList{"s1|a|p1", QString::fromUtf8("s2|b|p\u00e42"), "s3|c|p3"}));
        QCOMPARE(w.Undeciphered(), (QStringList{"", "", ""}));
    }

    // At the save, the keys past the history's end that held a text are emptied: no removed
    // account, and no removed password, stays in the file. Steps: "-server|name" removes, "+server|
    // name|password" adds, "save" saves (the session's request to save, before the exit's).
    void nothingLeftPastTheEnd_data()
    {
        QTest::addColumn<QStringList>("changes"); // to the file of three entries (SaveThree)
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("entries"); // at the next start
        QTest::addColumn<QStringList>("gone");    // texts no key may hold any more (a password as *p)
        QTest::addColumn<QStringList>("emptied"); // keys that hold the empty text

        // The keys of entry n and of every one after it, up to the three of the file.
        auto from = [](int n) {
            QStringList keys;
            for (; n < 3; ++n)
                for (const char *list : {"ServerList ", "NameList ", "PassList "})
                    keys << QLatin1String(list) + QString::number(n);
            return keys;
        };
        QTest::newRow("one of three removed") << QStringList() << QStringList{"-s2|b"}
                                              << QStringList{"s1|a|p1", "s3|c|p3"} << QStringList{"s2", "*p2"} << from(2);
        QTest::newRow("all removed") << QStringList() << QStringList{"-s1|a", "-s2|b", "-s3|c"} << QStringList()
                                     << QStringList{"s1", "s2", "s3", "*p1", "*p2", "*p3"} << from(0);
        QTest::newRow("an entry without a server left out at the start")
            << QStringList{"ServerList 1="} << QStringList() << QStringList{"s1|a|p1", "s3|c|p3"}
            << QStringList{"b", "*p2"} << from(2);
        QTest::newRow("an undecipherable password removed")
            << QStringList{"PassList 2=garbage"} << QStringList{"-s3|c"} << QStringList{"s1|a|p1", "s2|b|p2"}
            << QStringList{"garbage", "s3"} << from(2);
        QTest::newRow("grown, saved, then shrunk below the start")
            << QStringList() << QStringList{"+s4|d|p4", "save", "-s4|d", "-s3|c", "-s2|b"}
            << QStringList{"s1|a|p1"} << QStringList{"s2", "s3", "s4", "*p2", "*p3", "*p4"}
            << from(1) + QStringList{"ServerList 3", "NameList 3", "PassList 3"};
        // The server keys past the saved size were never part of the history and are not read.
        QTest::newRow("user names and passwords past a shorter server list")
            << QStringList{"ServerListSize= 1"} << QStringList() << QStringList{"s1|a|p1"}
            << QStringList{"b", "c", "*p2", "*p3"}
            << QStringList{"NameList 1", "NameList 2", "PassList 1", "PassList 2"};
    }
    void nothingLeftPastTheEnd()
    {
        QFETCH(QStringList, changes);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, gone);
        QFETCH(QStringList, emptied);
        SaveThree(changes);
        {
            Rig w;
            w.Restore();
            for (const QString &step : steps) {
                const QStringList f = step.mid(1).split(u'|');
                if (step == QLatin1String("save"))
                    QVERIFY(w.Save());
                else if (step.startsWith(u'-'))
                    QVERIFY2(w.history.RemoveAccount(f[0], f[1]).removed, qPrintable(step));
                else
                    QVERIFY(w.history.RememberAccount({f[0], f[1], f[2]}, 1));
            }
            QVERIFY(w.Save());
        }
        for (const QString &key : emptied) {
            QVERIFY2(Saved(key).isValid(), qPrintable(key)); // written, not deleted
            QVERIFY2(Saved(key).toString().isEmpty(), qPrintable(key));
        }
        const QStringList texts = AllSaved();
        for (const QString &text : gone) {
            const QString stored = text.startsWith(u'*') ? StoredText(text.mid(1)) : text;
            QVERIFY2(!texts.contains(stored), qPrintable(text));
        }

        Rig w;
        w.Restore();
        QTEST(w.Entries(), "entries");
        QCOMPARE(Saved(QStringLiteral("ServerListSize")).toString(), NumberText(w.history.Count()));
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
        {
            Rig saving;
            for (int i = 1; i <= 4; ++i)
                saving.Add("s" + QString::number(i), "n" + QString::number(i), "p" + QString::number(i));
            QVERIFY(saving.Save());
        }
        EditSaved({{"ServerListSize", size}, {"NameListSize", size}, {"PassListSize", size}});

        Rig w;
        w.Restore();
        QCOMPARE(w.Servers(), QStringList({"s1", "s2", "s3", "s4"}).first(entries));
        QCOMPARE(w.Names(), QStringList({"n1", "n2", "n3", "n4"}).first(entries));
        QCOMPARE(w.Passwords(), QStringList({"p1", "p2", "p3", "p4"}).first(entries));
    }

    // An emptied interval is kept empty; an emptied password box keeps a stored text that brings
    // back the empty password without a message.
    void emptiedFields()
    {
        {
            Rig w;
            w.fields.interval.clear();
            w.fields.password.clear();
            QVERIFY(w.Save());
        }
        QCOMPARE(Saved(QStringLiteral("Interval")).toString(), QString());
        QVERIFY(!Saved(QStringLiteral("Pass")).toString().isEmpty());

        Rig w;
        w.Restore();
        QCOMPARE(w.fields.interval, QString());
        QCOMPARE(w.fields.password, QString());
        QCOMPARE(w.boxes.Texts(), QStringList());
    }

    void startMinimized_data()
    {
        QTest::addColumn<QString>("saved");
        QTest::addColumn<qint16>("value");
        QTest::addColumn<QString>("savedAgain");
        QTest::newRow("ticked") << " 1" << qint16(1) << " 1";
        QTest::newRow("not ticked") << " 0" << qint16(0) << " 0";
        QTest::newRow("greyed") << " 2" << qint16(2) << " 2";
        QTest::newRow("not a number") << "yes" << qint16(0) << " 0";
        QTest::newRow("a half rounds to even") << "0.5" << qint16(0) << " 0";
        QTest::newRow("0.6 rounds up") << "0.6" << qint16(1) << " 1";
    }
    void startMinimized()
    {
        QFETCH(QString, saved);
        QFETCH(qint16, value);
        QFETCH(QString, savedAgain);
        EditSaved({{"StartMinimized", saved}});
        Rig w;
        w.Restore();
        QCOMPARE(w.fields.startMinimized, value);
        QVERIFY(w.Save());
        QCOMPARE(Saved(QStringLiteral("StartMinimized")).toString(), savedAgain);
    }

    // A configuration folder that cannot be made: the save says where and why.
    void failingSaveShowsWhereAndWhy()
    {
        const QString blocker = home_.FilePath(QStringLiteral("not-a-folder"));
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(blocker));

        Rig w;
        w.Restore();
        QVERIFY(!w.Save());
        QCOMPARE(w.boxes.boxes.size(), 1);
        const RecordedBox box = w.boxes.boxes.first();
        QCOMPARE(box.title, QStringLiteral("Quenby"));
        QCOMPARE(box.text, QStringLiteral("Quenby could not save its settings to %1/Quenby/Quenby.conf: %1 is not a folder.")
                               .arg(blocker));
    }
};

QTEST_MAIN(TestPersistence)
#include "test_persistence.moc"

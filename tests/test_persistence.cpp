// Restoring and saving the kept fields and the account history: the real cipher and the real INI
// store in a folder of the test's own; no widget.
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
#include "support/TemporaryConfigHome.h"

#include <QFile>
#include <QSettings>
#include <QTest>

namespace {

const QString App = QStringLiteral("Quenby");
const QString Startup = QStringLiteral("Startup");

// The pieces around the restore and the save, and what the window's fields hold before a restore.
struct Rig {
    RecordingMessageBoxes boxes;
    NettleDesCipher EsDES;
    PasswordCipher cipher{EsDES, boxes};
    IniSettingsStore store;
    Persistence persistence{store, cipher, boxes};
    KeptFields fields{QString(), QStringLiteral("UserName"), QStringLiteral("password"), QStringLiteral("5"), QString(), 0};
    AccountHistory history;

    Rig() { EsDES.SetKeyText(QStringLiteral(QUENBY_DEFAULT_KEY)); }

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
        for (int i = 0; i < history.PassCount(); ++i)
            passwords << history.Password(i);
        return passwords;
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
    Rig w;
    for (const QString &s : servers)
        w.history.AppendServer(s);
    for (const QString &n : names)
        w.history.AppendName(n);
    for (const QString &p : passwords)
        w.history.AppendPassword(p);
    QVERIFY(w.Save());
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
        QCOMPARE(w.history.ServerCount() + w.history.NameCount() + w.history.PassCount(), 0);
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

    // Old keys past the end of a shrunk list stay in the file but are not read.
    void shrunkFromThreeToOne()
    {
        SaveHistory({"a.example", "b.example", "c.example"}, {"a", "b", "c"}, {"pa", "pb", "pc"});
        SaveHistory({"a.example"}, {"a"}, {"pa"});
        QCOMPARE(Saved(QStringLiteral("ServerList 1")).toString(), QStringLiteral("b.example"));
        QCOMPARE(Saved(QStringLiteral("ServerList 2")).toString(), QStringLiteral("c.example"));
        QCOMPARE(Saved(QStringLiteral("ServerListSize")).toString(), QStringLiteral(" 1"));

        Rig w;
        w.Restore();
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

        Rig w;
        w.Restore();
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

    // Each stored text that does not decipher gives its own box, in the order of the restore,
    // and is left out.
    void undecipherablePasswords()
    {
        SaveHistory({"s1", "s2"}, {"n1", "n2"}, {"p1", "p2"});
        EditSaved({{"Pass", "garbage"}, {"PassList 0", "broken"}});
        Rig w;
        w.Restore();
        QCOMPARE(w.fields.password, QString());
        QCOMPARE(w.Passwords(), QStringList{"p2"});
        QCOMPARE(w.boxes.Texts(), (QStringList{"decrypt failed garbage ", "decrypt failed broken "}));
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

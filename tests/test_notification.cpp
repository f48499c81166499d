// The result of a check in the window icon, the tray tip and the sound; choosing the sound or clip;
// the player's commands in the order each handler gives them; and the player's quiet failures.
#include "common/BuildSettings.h"
#include "platform/MediaPlayer.h"
#include "platform/desktop/QtFileDialog.h"
#include "common/ProgramFiles.h"
#include "platform/sound/QtMediaPlayer.h"
#include "support/WindowFixture.h"
#include "ui/Artwork.h"
#include "ui/PlayerBar.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUuid>

class TestNotification : public QObject {
    Q_OBJECT

    std::unique_ptr<WindowFixture> t;

    void Loaded()
    {
        t->window.Form_Load();
        t->tray.calls.clear();
        t->player.calls.clear();
    }

private slots:
    void init() { t = std::make_unique<WindowFixture>(); }
    void cleanup() { t.reset(); }

    void checkResult_data()
    {
        QTest::addColumn<int>("msgCount");
        QTest::addColumn<int>("lastCount");
        QTest::addColumn<int>("icon");
        QTest::addColumn<QString>("tip");
        QTest::newRow("5 after 2") << 5 << 2 << 102 << "Quenby -  3 new messages.";
        QTest::newRow("1 after 0: still plural") << 1 << 0 << 102 << "Quenby -  1 new messages.";
        QTest::newRow("equal") << 3 << 3 << 101 << "Quenby - No New Mail";
        QTest::newRow("equal at 0") << 0 << 0 << 101 << "Quenby - No New Mail";
        QTest::newRow("fewer than before") << 2 << 5 << 101 << "Quenby - No New Mail";
        QTest::newRow("beyond 16 bits") << 40000 << 1 << 102 << "Quenby -  39999 new messages.";
    }
    void checkResult()
    {
        QFETCH(int, msgCount);
        QFETCH(int, lastCount);
        QFETCH(int, icon);
        QFETCH(QString, tip);
        Loaded();
        t->window.ShowCheckResult(msgCount, lastCount);
        QVERIFY(SamePicture(t->window.windowIcon(), LoadIcon(icon)));
        QVERIFY(SamePicture(t->tray.trayicon(), LoadIcon(icon)));
        QCOMPARE(t->tray.traytip(), tip);
        const bool newMail = icon == 102;
        // The sound plays from its start on new mail only, and one notification goes with it.
        QCOMPARE(t->player.Commands(), newMail ? QStringList({"Prev", "Play"}) : QStringList());
        QCOMPARE(t->tray.messages, newMail ? 1 : 0);
        QCOMPARE(t->window.Session().MsgCount(), 0); // the counts are the dialogue's to change
        QCOMPARE(t->window.Session().LastCount(), 0);
    }

    void newMailThenNone()
    {
        Loaded();
        t->window.ShowCheckResult(2, 0);
        QVERIFY(SamePicture(t->window.windowIcon(), LoadIcon(102)));
        QCOMPARE(t->tray.traytip(), QStringLiteral("Quenby -  2 new messages."));
        t->player.calls.clear();
        t->window.ShowCheckResult(2, 2); // the next check: LastCount took the count of the one before
        QVERIFY(SamePicture(t->window.windowIcon(), LoadIcon(101)));
        QVERIFY(SamePicture(t->tray.trayicon(), LoadIcon(101)));
        QCOMPARE(t->tray.traytip(), QStringLiteral("Quenby - No New Mail"));
        QVERIFY(t->player.Commands().isEmpty());
        QCOMPARE(t->tray.messages, 1);
    }

    // The player's device type follows the chosen name: only a small-letter ".avi" ending is a clip.
    void chooseFile_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("deviceType");
        QTest::newRow("Hello.avi") << "/home/u/Clips/Hello.avi" << "AVIVideo";
        QTest::newRow("HELLO.AVI") << "/home/u/Clips/HELLO.AVI" << "WaveAudio";
        QTest::newRow("x.avi.wav") << "/home/u/Clips/x.avi.wav" << "WaveAudio";
        QTest::newRow("ding.wav") << "/home/u/Sounds/ding.wav" << "WaveAudio";
    }
    void chooseFile()
    {
        QFETCH(QString, file);
        QFETCH(QString, deviceType);
        Loaded();
        t->dialog.choice = file;
        t->window.Buttn_changeSnd->click();
        QCOMPARE(t->dialog.shown, 1);
        QCOMPARE(t->dialog.flagsSeen, 4);
        QCOMPARE(t->dialog.filterSeen, QStringLiteral("Wave Sound Files (*.wav)|*.wav|AVI Movie (*.avi)|*.avi"));
        QCOMPARE(t->dialog.filterIndexSeen, 1);
        QCOMPARE(t->window.Txt_SndFile->text(), file);
        QCOMPARE(t->player.calls,
                 (QStringList{"Close", "FileName=" + file, "DeviceType=" + deviceType, "Open"}));
    }

    void leavingTheDialogChangesNothing()
    {
        Loaded();
        const QString before = t->window.Txt_SndFile->text();
        t->dialog.choice.clear();
        t->window.Buttn_changeSnd->click();
        QCOMPARE(t->dialog.shown, 1);
        QCOMPARE(t->window.Txt_SndFile->text(), before);
        QVERIFY(t->player.calls.isEmpty());
    }

    void doubleClickOnTheFileLineOpensTheDialog()
    {
        Loaded();
        t->dialog.choice = QStringLiteral("/tmp/chosen.wav");
        QTest::mouseDClick(t->window.Txt_SndFile, Qt::LeftButton);
        QCOMPARE(t->dialog.shown, 1);
        QCOMPARE(t->window.Txt_SndFile->text(), QStringLiteral("/tmp/chosen.wav"));
    }

    // The load: the player prepared, its file name's device type, the name written back to the line.
    void loadPreparesThePlayer_data()
    {
        QTest::addColumn<QString>("restored");
        QTest::addColumn<QString>("deviceType");
        QTest::newRow("default sound") << "EMail1.wav" << "WaveAudio";
        QTest::newRow("CLIP.AVI") << "CLIP.AVI" << "WaveAudio";
        QTest::newRow("clip.avi") << "clip.avi" << "AVIVideo";
    }
    void loadPreparesThePlayer()
    {
        QFETCH(QString, restored);
        QFETCH(QString, deviceType);
        t->window.RestoreSettings = [&] { t->window.Txt_SndFile->setText(restored); };
        t->player.calls.clear();
        t->window.Form_Load();
        QCOMPARE(t->player.calls,
                 (QStringList{"Close", "FileName=" + restored, "DeviceType=" + deviceType, "Open", "Notify=true",
                              "Wait=false", "Shareable=false", "DeviceType=" + deviceType}));
        QCOMPARE(t->window.Txt_SndFile->text(), restored);
    }

    void playButtonPlaysFromTheStart()
    {
        Loaded();
        t->window.MMControl1Place->PlayButton->click();
        QCOMPARE(t->player.Commands(), (QStringList{"Prev", "Play", "Play"}));
        t->player.calls.clear();
        t->player.Complete();
        QCOMPARE(t->player.Commands(), QStringList{"Prev"}); // rewound for the next time
    }

    void nameFilters()
    {
        QCOMPARE(QtNameFilters(QStringLiteral("Wave Sound Files (*.wav)|*.wav|AVI Movie (*.avi)|*.avi")),
                 (QStringList{"Wave Sound Files (*.wav)", "AVI Movie (*.avi)"}));
        QCOMPARE(QtNameFilters(QStringLiteral("Sounds|*.wav;*.ogg")), QStringList{"Sounds (*.wav *.ogg)"});
    }

    // A relative name is looked for in the build tree's data folder (the tests run from there).
    void relativeNamesAreFoundInTheDataFolder()
    {
        QDir data(QStringLiteral(QUENBY_BUILD_DATA_DIR));
        QVERIFY(data.mkpath(QStringLiteral(".")));
        const QString name = QStringLiteral("test-%1.wav").arg(QUuid::createUuid().toString(QUuid::Id128));
        QFile f(data.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QCOMPARE(ResolveMediaFile(name), data.filePath(name));
        QVERIFY(f.remove());
        QCOMPARE(ResolveMediaFile(name), name); // found nowhere: left as it is
        QCOMPARE(ResolveMediaFile(QStringLiteral("/abs/EMail1.wav")), QStringLiteral("/abs/EMail1.wav"));
    }

    // A missing file is not played and shows nothing; the media framework is not even loaded for it.
    void missingFileIsQuietlyNotPlayed()
    {
        QtMediaPlayer player;
        player.SetFileName(QStringLiteral("/nonexistent/quenby/none.wav"));
        player.Command(QStringLiteral("Open"));
        QVERIFY(!player.BackendLoaded()); // "Open" only remembers the file
        player.Command(QStringLiteral("Prev"));
        player.Command(QStringLiteral("Play"));
        QVERIFY(!player.BackendLoaded());
        QVERIFY(!player.IsPlaying());
        player.Command(QStringLiteral("Close"));
    }
};

QTEST_MAIN(TestNotification)
#include "test_notification.moc"

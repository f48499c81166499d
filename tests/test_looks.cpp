// The window's looks where its layout gives them and Qt would not: the sound-file line in the
// 3-D light colour, not white like a field that takes typing; and the minimized start, which
// only a ticked Start Minimized box gives: its stored values 0, 1 and 2 read through the real
// settings file and cipher.
#include "platform/settings/IniSettingsStore.h"
#include "support/WindowFixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

class TestLooks : public QObject {
    Q_OBJECT

private slots:
    // The sound-file line is read-only and shows it: its background is the 3-D light colour
    // (Midlight), where the fields that take typing have the white of Base.
    void soundFileLineInTheLightColour()
    {
        WindowFixture t({.shown = true});
        QuenbyMain &window = t.window;
        QLineEdit *line = window.Txt_SndFile;
        const QColor light = window.palette().color(QPalette::Midlight);
        QCOMPARE(line->palette().color(QPalette::Base), light);
        QVERIFY(light != window.Txt_Interval->palette().color(QPalette::Base));
        // And it is drawn so: the empty right end of the line, inside its frame.
        line->setText(QStringLiteral("EMail1.wav"));
        const QImage drawn = line->grab().toImage();
        QCOMPARE(QColor(drawn.pixel(drawn.width() - 12, drawn.height() / 2)).name(), light.name());
        const QImage field = window.Txt_Interval->grab().toImage();
        QVERIFY(QColor(field.pixel(4, field.height() / 2)).name() != light.name());
    }

    // The stored value of Start Minimized: 0 not ticked, 1 ticked, 2 a greyed (partly ticked)
    // box. Only 1 starts minimized, into the tray; 2 starts shown, its box still greyed.
    void startMinimized_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("checkState");
        QTest::addColumn<bool>("minimized");
        QTest::newRow("0") << " 0" << int(Qt::Unchecked) << false;
        QTest::newRow("1") << " 1" << int(Qt::Checked) << true;
        QTest::newRow("2") << " 2" << int(Qt::PartiallyChecked) << false;
    }
    void startMinimized()
    {
        QFETCH(QString, stored);
        QFETCH(int, checkState);
        QFETCH(bool, minimized);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("Quenby.conf"));
        {
            IniSettingsStore store(QStringLiteral("Quenby"), file);
            store.Write(QStringLiteral("Quenby"), QStringLiteral("Startup"), QStringLiteral("StartMinimized"), stored);
            QString problem;
            QVERIFY2(store.Sync(problem), qPrintable(problem));
        }
        WindowFixture t({.program = true, .realSettings = true, .settingsFile = file});
        QuenbyMain &window = t.window;
        t.program().Start();
        QCOMPARE(int(window.chk_stmin->checkState()), checkState);
        if (minimized) {
            QVERIFY(!window.isVisible()); // hidden into the tray
            QVERIFY(window.isMinimized());
        } else {
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            QVERIFY(!window.isMinimized());
        }
        QVERIFY(t.boxes.boxes.isEmpty());
    }
};

QTEST_MAIN(TestLooks)
#include "test_looks.moc"

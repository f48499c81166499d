// The compiled-in pictures and the default sound: every size the window and the tray ask for,
// the About pictures' exact sizes, and a wav the player can open.
#include "common/BuildSettings.h"
#include "ui/Artwork.h"

#include <QApplication>
#include <QDataStream>
#include <QFile>
#include <QImage>
#include <QTest>

class TestArtwork : public QObject {
    Q_OBJECT

private slots:
    void icons_data()
    {
        QTest::addColumn<int>("size");
        for (int size : {16, 22, 24, 32, 48, 256})
            QTest::addRow("%d px", size) << size;
    }
    void icons()
    {
        QFETCH(int, size);
        const QImage noMail = LoadIcon(101).pixmap(size, size).toImage();
        const QImage newMail = LoadIcon(102).pixmap(size, size).toImage();
        QVERIFY(!noMail.isNull());
        QVERIFY(!newMail.isNull());
        QCOMPARE(noMail.size(), QSize(size, size));
        QCOMPARE(newMail.size(), QSize(size, size));
        QVERIFY(noMail.hasAlphaChannel());
        QCOMPARE(qAlpha(noMail.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(newMail.pixel(size - 1, 0)), 0);
        QVERIFY(noMail != newMail);
    }

    void highDensityScreenGetsTheLargerDrawing()
    {
        // 24 px at twice the density is the 48 px drawing, not the small one scaled up.
        QPixmap sharp = LoadIcon(102).pixmap(QSize(24, 24), 2.0);
        QCOMPARE(sharp.size(), QSize(48, 48));
        sharp.setDevicePixelRatio(1.0);
        QCOMPARE(sharp.toImage().convertToFormat(QImage::Format_ARGB32),
                 LoadIcon(102).pixmap(48, 48).toImage().convertToFormat(QImage::Format_ARGB32));
    }

    void unknownNumberGivesNoMailPicture()
    {
        QCOMPARE(LoadIcon(7).pixmap(32, 32).toImage(), LoadIcon(101).pixmap(32, 32).toImage());
        QCOMPARE(ProgramIcon().pixmap(48, 48).toImage(), LoadIcon(101).pixmap(48, 48).toImage());
    }

    void aboutPictures()
    {
        QCOMPARE(AboutArtwork().size(), QSize(338, 350));
        QCOMPARE(LogoBanner().size(), QSize(250, 33));
        QCOMPARE(AboutEmblem().pixmap(32, 32).size(), QSize(32, 32));
        QVERIFY(!ProgramIcon().isNull());
    }

    void defaultSoundIsShortPcmWave()
    {
        QFile file(QStringLiteral(QUENBY_BUILD_DATA_DIR "/EMail1.wav"));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.size() > 44);
        QCOMPARE(bytes.left(4), QByteArray("RIFF"));
        QCOMPARE(bytes.mid(8, 8), QByteArray("WAVEfmt "));

        QDataStream in(bytes.mid(16, 28));
        in.setByteOrder(QDataStream::LittleEndian);
        quint32 fmtSize, byteRate, dataSize;
        quint16 format, channels, blockAlign, bits;
        quint32 rate;
        QByteArray dataTag(4, '\0');
        in >> fmtSize >> format >> channels >> rate >> byteRate >> blockAlign >> bits;
        QCOMPARE(fmtSize, 16u);
        QCOMPARE(format, quint16(1)); // plain PCM
        QCOMPARE(rate, 44100u);
        QCOMPARE(bits, quint16(16));
        QVERIFY(channels == 1 || channels == 2);
        QCOMPARE(blockAlign, quint16(channels * 2));
        in.readRawData(dataTag.data(), 4);
        in >> dataSize;
        QCOMPARE(dataTag, QByteArray("data"));
        QCOMPARE(qint64(dataSize), qint64(bytes.size() - 44));
        QVERIFY(dataSize > 0);
        QVERIFY(double(dataSize) / byteRate < 1.5);
    }
};

QTEST_MAIN(TestArtwork)
#include "test_artwork.moc"

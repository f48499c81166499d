// The compiled-in pictures and the default sound: every size the window and the tray ask for,
// the About pictures' exact sizes, and a wav the player can open.
#include "common/BuildSettings.h"
#include "ui/Artwork.h"

#include <QApplication>
#include <QDataStream>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A drawing of one colour at one size.
bool WriteDrawing(const QString &file, int size, QColor colour)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(colour);
    return image.save(file, "PNG");
}

QColor Colour(const QPixmap &picture)
{
    return picture.toImage().pixelColor(picture.width() / 2, picture.height() / 2);
}

} // namespace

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

    // The window's icons offer the desktop what it shows, the program icon its small sizes.
    void offeredSizes()
    {
        QList<QSize> upTo128, upTo48;
        for (int size : {16, 20, 22, 24, 32, 40, 44, 48, 64, 96, 128})
            (size <= 48 ? upTo48 : upTo128) << QSize(size, size);
        upTo128 = upTo48 + upTo128;
        QCOMPARE(LoadIcon(101, 128).availableSizes(), upTo128);
        QCOMPARE(LoadIcon(102, 128).availableSizes(), upTo128);
        QCOMPARE(ProgramIcon().availableSizes(), upTo48);
        QCOMPARE(LoadIcon(101).availableSizes().size(), 13);
    }

    // A drawing is read when a size it serves is first asked for, and only then: the icon made,
    // its sizes listed, a file changed afterwards still shows its new picture; once read, it is kept.
    void drawingsAreReadWhenFirstAskedFor()
    {
        QTemporaryDir dir;
        const QString pattern = dir.filePath(QStringLiteral("icon-%1.png"));
        for (int size : {16, 32, 64})
            QVERIFY(WriteDrawing(pattern.arg(size), size, Qt::red));
        static constexpr int sizes[] = {16, 32, 64};
        const QIcon icon = DrawingsIcon(pattern, sizes, 64);
        QCOMPARE(icon.availableSizes(), (QList<QSize>{{16, 16}, {32, 32}, {64, 64}}));
        QVERIFY(!icon.isNull());
        for (int size : {16, 32, 64})
            QVERIFY(WriteDrawing(pattern.arg(size), size, Qt::blue));
        QCOMPARE(Colour(icon.pixmap(32, 32)), QColor(Qt::blue));
        QVERIFY(WriteDrawing(pattern.arg(32), 32, Qt::green));
        QCOMPARE(Colour(icon.pixmap(32, 32)), QColor(Qt::blue));
        QCOMPARE(Colour(icon.pixmap(64, 64)), QColor(Qt::blue));
        QVERIFY(QFile::remove(pattern.arg(16)));
        QVERIFY(icon.pixmap(16, 16).isNull()); // never read, now gone
    }

    // Decoded ahead, each size still shows its own drawing, and one that could not be read is
    // read again when asked for.
    void drawingsDecodedAhead()
    {
        QTemporaryDir dir;
        const QString pattern = dir.filePath(QStringLiteral("icon-%1.png"));
        QVERIFY(WriteDrawing(pattern.arg(16), 16, Qt::red));
        QVERIFY(WriteDrawing(pattern.arg(64), 64, Qt::blue));
        static constexpr int sizes[] = {16, 32, 64};
        const QIcon icon = DrawingsIcon(pattern, sizes, 64, Decoding::Ahead);
        QCOMPARE(Colour(icon.pixmap(64, 64)), QColor(Qt::blue));
        QCOMPARE(Colour(icon.pixmap(16, 16)), QColor(Qt::red));
        QVERIFY(icon.pixmap(32, 32).isNull());
        QVERIFY(WriteDrawing(pattern.arg(32), 32, Qt::green));
        QCOMPARE(Colour(icon.pixmap(32, 32)), QColor(Qt::green));
    }

    // The program icon and the window's icons hold the same pictures of the drawings they share,
    // decoded once.
    void compiledInDrawingsDecodedOnce()
    {
        const QPixmap program = ProgramIcon().pixmap(32, 32);
        QCOMPARE(LoadIcon(101).pixmap(32, 32).cacheKey(), program.cacheKey());
        QCOMPARE(LoadIcon(101, 64).pixmap(32, 32).cacheKey(), program.cacheKey());
        QVERIFY(LoadIcon(102).pixmap(32, 32).cacheKey() != program.cacheKey());
    }

    // Sizes without a drawing of their own: the next larger drawing scaled down; above the
    // largest, the largest as it is. Sizes above the limit are not offered, nor used.
    void sizesWithoutADrawing_data()
    {
        QTest::addColumn<int>("asked");
        QTest::addColumn<int>("given");
        QTest::addColumn<int>("from"); // the drawing it comes from
        QTest::newRow("between two") << 40 << 40 << 64;
        QTest::newRow("below the smallest") << 8 << 8 << 16;
        QTest::newRow("above the largest") << 100 << 64 << 64;
    }
    void sizesWithoutADrawing()
    {
        QFETCH(int, asked);
        QFETCH(int, given);
        QFETCH(int, from);
        QTemporaryDir dir;
        const QString pattern = dir.filePath(QStringLiteral("icon-%1.png"));
        const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow};
        static constexpr int sizes[] = {16, 32, 64, 128};
        for (int i = 0; i < 4; ++i)
            QVERIFY(WriteDrawing(pattern.arg(sizes[i]), sizes[i], colours[i]));
        const QIcon icon = DrawingsIcon(pattern, sizes, 64);
        const QPixmap picture = icon.pixmap(asked, asked);
        QCOMPARE(picture.size(), QSize(given, given));
        QCOMPARE(icon.actualSize(QSize(asked, asked)), QSize(given, given));
        QCOMPARE(Colour(picture), colours[from == 16 ? 0 : from == 32 ? 1 : 2]);
        // The disabled look is made from the same drawing.
        const QPixmap disabled = icon.pixmap(QSize(asked, asked), QIcon::Disabled);
        QCOMPARE(disabled.size(), QSize(given, given));
        QVERIFY(disabled.toImage() != picture.toImage());
    }

    // The pictures decoded by the program's own reading are those Qt's image reader gives,
    // colour, alpha and all.
    void decodedAsQtDecodesThem()
    {
        for (int size : {16, 48, 512}) {
            const QImage own = LoadIcon(102).pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
            const QImage qt = QPixmap(QStringLiteral(":/pictures/102-%1.png").arg(size))
                                  .toImage()
                                  .convertToFormat(QImage::Format_ARGB32);
            QVERIFY(!qt.isNull());
            QCOMPARE(own, qt);
        }
        const QImage about = AboutArtwork().toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(about, QPixmap(QStringLiteral(":/pictures/about.png")).toImage().convertToFormat(QImage::Format_ARGB32));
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

// The mailbox pictures where they are small: at tray sizes the new-mail picture must differ from
// the no-mail one at a glance, on a light panel and on a dark one; and the program's installed
// icon must be one drawing at every size, not a smaller figure at some sizes than at others.
#include "ui/Artwork.h"

#include <QDir>
#include <QImage>
#include <QTest>

namespace {

// The picture laid on a panel of the given grey, as a tray shows it.
QImage OnPanel(const QImage &picture, int grey)
{
    QImage panel(picture.size(), QImage::Format_RGB32);
    panel.fill(QColor(grey, grey, grey));
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            const double a = c.alphaF();
            panel.setPixelColor(x, y, QColor(qRound(c.red() * a + grey * (1 - a)), qRound(c.green() * a + grey * (1 - a)),
                                             qRound(c.blue() * a + grey * (1 - a))));
        }
    return panel;
}

// The bounds of what is drawn, as shares of the picture's size.
QRectF DrawnShare(const QImage &picture)
{
    QRect drawn;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (qAlpha(picture.pixel(x, y)) > 64)
                drawn |= QRect(x, y, 1, 1);
    const double size = picture.width();
    return {drawn.x() / size, drawn.y() / size, drawn.width() / size, drawn.height() / size};
}

} // namespace

class TestIcons : public QObject {
    Q_OBJECT

private slots:
    // Of the pixels drawn in either picture, at least a sixth differ plainly (by more than 150
    // in the sum of the three colours), on a light and on a dark panel. The first drawings
    // differed in under a tenth: a letter of a few pixels that did not read in a tray.
    void newMailReadsAtTraySize_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("panel");
        for (int size : {16, 22, 24})
            for (int panel : {240, 43})
                QTest::addRow("%d px on %s", size, panel > 128 ? "light" : "dark") << size << panel;
    }
    void newMailReadsAtTraySize()
    {
        QFETCH(int, size);
        QFETCH(int, panel);
        const QImage noMail = LoadIcon(101).pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage newMail = LoadIcon(102).pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage a = OnPanel(noMail, panel), b = OnPanel(newMail, panel);
        int drawn = 0, differ = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                if (qAlpha(noMail.pixel(x, y)) == 0 && qAlpha(newMail.pixel(x, y)) == 0)
                    continue;
                ++drawn;
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                differ += qAbs(qRed(p) - qRed(q)) + qAbs(qGreen(p) - qGreen(q)) + qAbs(qBlue(p) - qBlue(q)) > 150;
            }
        QVERIFY2(differ * 6 >= drawn, qPrintable(QStringLiteral("%1 of %2 pixels differ").arg(differ).arg(drawn)));
    }

    // Each installed size of the program's icon covers the same part of its square as the largest.
    void programIconIsOneDrawing()
    {
        const QDir hicolor(QStringLiteral(QUENBY_SOURCE_DIR "/resources/share/icons/hicolor"));
        const QString name = QStringLiteral("apps/invalid.quenby.Quenby.png");
        const QImage largest(hicolor.filePath(QStringLiteral("256x256/") + name));
        QVERIFY(!largest.isNull());
        const QRectF reference = DrawnShare(largest.convertToFormat(QImage::Format_ARGB32));
        for (int size : {16, 22, 24, 32, 48, 64, 128}) {
            const QImage icon(hicolor.filePath(QStringLiteral("%1x%1/").arg(size) + name));
            QVERIFY2(!icon.isNull(), qPrintable(QString::number(size)));
            QCOMPARE(icon.size(), QSize(size, size));
            const QRectF share = DrawnShare(icon.convertToFormat(QImage::Format_ARGB32));
            // Within a pixel, and the sixteenth of the size by which the small sizes' firmer outline
            // (a whole unit of the drawing's 16-unit grid, not half of one) reaches further.
            const double slack = 1.0 / 16 + 1.0 / size;
            for (auto [got, want] : {std::pair{share.left(), reference.left()}, std::pair{share.top(), reference.top()},
                                     std::pair{share.width(), reference.width()},
                                     std::pair{share.height(), reference.height()}})
                QVERIFY2(qAbs(got - want) <= slack,
                         qPrintable(QStringLiteral("%1 px: %2 where the largest has %3").arg(size).arg(got).arg(want)));
        }
    }
};

QTEST_MAIN(TestIcons)
#include "test_icons.moc"

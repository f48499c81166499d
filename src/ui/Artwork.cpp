// The program's own pictures, compiled in from resources/qrc/pictures: the mailbox icons at
// every size they were drawn for, the program icon and the About artwork.
//
// Qt's own icon decodes every file the moment it is added, so an icon with thirteen drawings up to
// 512 pixels cost its full decoding before the window could open. The icons here know their
// files and sizes and decode a drawing when a size it serves is first asked for, once for all the
// icons that offer it; the program icon, which the platform window asks for at every size when it
// is made, is decoded on a thread of its own meanwhile.
//
// The drawings are PNG files decoded by libpng directly: Qt's image reader, even told the format,
// first loads every image format plugin it finds (and the SVG library, and the JPEG library) to
// ask each whether it would read the file.
#include "ui/Artwork.h"

#include "common/BenchSwitches.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QString>
#include <QStringList>
#include <QStyle>
#include <QStyleOption>
#include <QtMath>

#include <png.h>

#include <algorithm>
#include <future>
#include <vector>

namespace {

// A PNG file (a compiled-in picture or any other) as a 32-bit picture with its alpha; a null
// image when it cannot be read.
QImage DecodePng(const QString &file)
{
    if (BenchSwitchedOff("libpng"))
        return QImage(file, "PNG").convertToFormat(QImage::Format_ARGB32);
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = in.readAll();
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, data.constData(), size_t(data.size())))
        return {};
    // QImage's ARGB32 is one 32-bit word per pixel, alpha in the top byte.
    png.format = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? PNG_FORMAT_BGRA : PNG_FORMAT_ARGB;
    QImage image(int(png.width), int(png.height), QImage::Format_ARGB32);
    if (image.isNull() || !png_image_finish_read(&png, nullptr, image.bits(), png_int_32(image.bytesPerLine()), nullptr)) {
        png_image_free(&png);
        return {};
    }
    return image;
}

// The compiled-in drawings decoded so far, by resource path: they cannot change while the program
// runs, and the program icon and the window's icons share most of them. Asked for on the main
// thread only.
QHash<QString, QPixmap> &DecodedResources()
{
    static QHash<QString, QPixmap> pictures;
    return pictures;
}

bool IsResource(const QString &file)
{
    return file.startsWith(QLatin1String(":/"));
}

// The drawing as a picture, from the image given (decoded ahead) or else from its file; a
// compiled-in drawing once only.
QPixmap DrawingPicture(const QString &file, const QImage &decodedAhead = {})
{
    if (IsResource(file))
        if (const auto known = DecodedResources().constFind(file); known != DecodedResources().cend())
            return *known;
    QPixmap picture = QPixmap::fromImage(decodedAhead.isNull() ? DecodePng(file) : decodedAhead);
    if (IsResource(file) && !picture.isNull())
        DecodedResources().insert(file, picture);
    return picture;
}

// The sizes rendered from the drawings; up to 24 px they come from the hand-tuned small drawing.
constexpr int IconSizes[] = {16, 20, 22, 24, 32, 40, 44, 48, 64, 96, 128, 256, 512};

// The engine of DrawingsIcon.
class DrawingsIconEngine final : public QIconEngine {
public:
    void AddDrawing(const QString &file, int size) { drawings_.push_back({size, file, {}}); }
    // Every drawing is decoded on a thread of its own from now on; the first size asked for
    // then takes them all.
    void DecodeAhead()
    {
        QStringList files;
        for (const Drawing &d : drawings_)
            files << d.file;
        ahead_ = std::async(std::launch::async, [files] {
                     std::vector<QImage> images;
                     for (const QString &file : files)
                         images.push_back(DecodePng(file));
                     return images;
                 }).share();
    }

    QIconEngine *clone() const override { return new DrawingsIconEngine(*this); }
    QString key() const override { return QStringLiteral("QuenbyDrawings"); }
    bool isNull() override { return drawings_.empty(); }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        QList<QSize> sizes;
        for (const Drawing &d : drawings_)
            sizes << QSize(d.size, d.size);
        return sizes;
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        const Drawing *d = Serving(size);
        if (!d)
            return {};
        const QSize own(d->size, d->size);
        return own.width() <= size.width() && own.height() <= size.height() ? own
                                                                              : own.scaled(size, Qt::KeepAspectRatio);
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal) override
    {
        Drawing *d = Serving(size);
        if (!d)
            return {};
        const QSize wanted = actualSize(size, mode, state);
        const quint64 cacheKey = quint64(wanted.width()) << 32 | quint64(wanted.height()) << 8 | quint64(mode);
        if (const auto cached = scaled_.constFind(cacheKey); cached != scaled_.cend())
            return *cached;
        TakeDecodedAhead();
        if (d->picture.isNull())
            d->picture = DrawingPicture(d->file);
        QPixmap result = d->picture.size() == wanted
                             ? d->picture
                             : d->picture.scaled(wanted, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (mode != QIcon::Normal && mode != QIcon::Active && qobject_cast<QApplication *>(qApp)) {
            QStyleOption option;
            option.palette = QApplication::palette();
            result = QApplication::style()->generatedIconPixmap(mode, result, &option);
        }
        if (result.size() != d->picture.size() || mode != QIcon::Normal)
            scaled_.insert(cacheKey, result);
        return result;
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap picture = scaledPixmap(rect.size() * ratio, mode, state, ratio);
        picture.setDevicePixelRatio(ratio);
        const QSize shown = picture.deviceIndependentSize().toSize();
        painter->drawPixmap(QRect(rect.topLeft() + QPoint((rect.width() - shown.width()) / 2,
                                                          (rect.height() - shown.height()) / 2),
                                  shown),
                            picture);
    }

private:
    struct Drawing {
        int size;
        QString file;
        QPixmap picture; // null until first asked for
    };

    Drawing *Serving(const QSize &size)
    {
        if (drawings_.empty())
            return nullptr;
        const int side = std::max(size.width(), size.height());
        Drawing *best = nullptr;
        for (Drawing &d : drawings_)
            if (d.size >= side && (!best || d.size < best->size))
                best = &d;
        if (!best)
            best = &*std::max_element(drawings_.begin(), drawings_.end(),
                                      [](const Drawing &a, const Drawing &b) { return a.size < b.size; });
        return best;
    }

    // Waits for the drawings decoded ahead, if any, and keeps them as pictures.
    void TakeDecodedAhead()
    {
        if (!ahead_.valid())
            return;
        const std::vector<QImage> &images = ahead_.get();
        for (size_t i = 0; i < drawings_.size() && i < images.size(); ++i)
            if (drawings_[i].picture.isNull())
                drawings_[i].picture = DrawingPicture(drawings_[i].file, images[i]);
        ahead_ = {};
    }

    std::vector<Drawing> drawings_;
    QHash<quint64, QPixmap> scaled_; // sizes no drawing has, and the disabled look
    std::shared_future<std::vector<QImage>> ahead_; // the drawings in their order, once decoded
};

QIcon MailboxIcon(const QString &name, int largest, Decoding decoding)
{
    return DrawingsIcon(QStringLiteral(":/pictures/") + name + QStringLiteral("-%1.png"), IconSizes,
                        std::max(largest, IconSizes[0]), decoding);
}

// The 1x picture, or on a high-density screen the 2x one marked with its ratio, so that its
// device-independent size is the same.
QPixmap Picture(const QString& name)
{
    if (qGuiApp && qGuiApp->devicePixelRatio() > 1.0) {
        QPixmap sharp = QPixmap::fromImage(DecodePng(QStringLiteral(":/pictures/%1@2x.png").arg(name)));
        sharp.setDevicePixelRatio(2.0);
        return sharp;
    }
    return QPixmap::fromImage(DecodePng(QStringLiteral(":/pictures/%1.png").arg(name)));
}
} // namespace

QIcon DrawingsIcon(const QString &filePattern, std::span<const int> sizes, int largest, Decoding decoding)
{
    auto *engine = new DrawingsIconEngine;
    for (int size : sizes)
        if (size <= largest)
            engine->AddDrawing(filePattern.arg(size), size);
    if (decoding == Decoding::Ahead)
        engine->DecodeAhead();
    return QIcon(engine);
}

QIcon LoadIcon(int resourceNumber, int largest, Decoding decoding)
{
    return MailboxIcon(resourceNumber == 102 ? QStringLiteral("102") : QStringLiteral("101"), largest, decoding);
}

int LargestWindowIcon(const QScreen *screen)
{
    if (!screen && qGuiApp)
        screen = QGuiApplication::primaryScreen();
    return qCeil(64 * (screen ? screen->devicePixelRatio() : 1.0));
}

QIcon ProgramIcon()
{
    // The first platform window made takes it at every size, before its own icon reaches it.
    return LoadIcon(101, 48, Decoding::Ahead);
}

QPixmap AboutArtwork()
{
    return Picture(QStringLiteral("about"));
}

QPixmap LogoBanner()
{
    return Picture(QStringLiteral("banner"));
}

QIcon AboutEmblem()
{
    static constexpr int sizes[] = {16, 32, 64};
    return DrawingsIcon(QStringLiteral(":/pictures/emblem-%1.png"), sizes, 64);
}

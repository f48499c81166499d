// The About windows: their layouts, the version line, and the loading, hiding and unloading.
#include "common/BuildSettings.h"
#include "ui/AboutWindows.h"

#include "ui/Artwork.h"
#include "ui/WindowPlacement.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

namespace {

const QString kProductName = QStringLiteral("Quenby");

// Layouts are given in twips: 15 make a pixel at 96 dots per inch.
int Twips(int twips, qreal dpi)
{
    return qRound(twips / 15.0 * dpi / 96.0);
}

qreal LogicalDpi(const QWidget *w)
{
    return w->screen() ? w->screen()->logicalDotsPerInch() : 96.0;
}

void Place(QWidget *w, const char *name, qreal dpi, int left, int top, int width, int height)
{
    w->setObjectName(QLatin1String(name));
    w->setGeometry(Twips(left, dpi), Twips(top, dpi), Twips(width, dpi), Twips(height, dpi));
}

// The layout was drawn for a narrow dialog font. On a desktop whose font is wider, a label whose
// text would be cut off gets a smaller size of the same font, so that all of it shows in its place.
bool TextFits(const QLabel *label, const QFont &font)
{
    const QFontMetrics metrics(font);
    const QRect box = label->contentsRect();
    if (!label->wordWrap())
        return metrics.horizontalAdvance(label->text()) <= box.width() && metrics.height() <= box.height();
    const QRect needed =
        metrics.boundingRect(QRect(0, 0, box.width(), 1 << 20), Qt::TextWordWrap | label->alignment(), label->text());
    return needed.width() <= box.width() && needed.height() <= box.height();
}

void ShrinkToFit(QLabel *label)
{
    constexpr qreal kSmallestPoints = 6.0;
    QFont font = label->parentWidget()->font();
    while (!TextFits(label, font) && font.pointSizeF() - 0.25 >= kSmallestPoints)
        font.setPointSizeF(font.pointSizeF() - 0.25);
    if (font != label->parentWidget()->font())
        label->setFont(font);
}

// Where the windows stand when they first open: the top left of their client area, counted from
// the screen's top left (move() would place the frame there), kept on the screen.
void MoveOnScreen(QWidget *w, qreal dpi, int left, int top)
{
    const QPoint origin = w->screen() ? w->screen()->geometry().topLeft() : QPoint();
    w->setGeometry(QRect(origin + QPoint(Twips(left, dpi), Twips(top, dpi)), w->size()));
    KeepInsideScreen(*w);
}

} // namespace

QString VersionLine(const QString &productName, int major, int minor, int revision)
{
    return productName + QStringLiteral(" Version ") + QString::number(major) + QLatin1Char('.') +
           QString::number(minor) + QStringLiteral(" Rev. ") + QString::number(revision);
}

QString ProgramVersionLine()
{
    return VersionLine(kProductName, QUENBY_VERSION_MAJOR, QUENBY_VERSION_MINOR, QUENBY_VERSION_PATCH);
}

// ---- frmAbout ----

frmAbout::frmAbout(std::function<void()> openMore)
    : QDialog(nullptr, Qt::Tool | Qt::FramelessWindowHint), artwork_(AboutArtwork()), openMore_(std::move(openMore))
{
    setObjectName(QStringLiteral("frmAbout"));
    setAccessibleName(QStringLiteral("About Quenby")); // it has no title of its own
    const qreal dpi = LogicalDpi(this);
    setFixedSize(Twips(5085, dpi), Twips(5265, dpi));
    MoveOnScreen(this, dpi, 4935, 3210);

    butn_ok = new QPushButton(QStringLiteral("Ok"), this);
    Place(butn_ok, "butn_ok", dpi, 3840, 4560, 975, 450);
    QFont okFont(QStringLiteral("Comic Sans MS"));
    okFont.setPointSizeF(15.75);
    okFont.setBold(true);
    butn_ok->setFont(okFont);

    butn_more = new QPushButton(QStringLiteral("More"), this);
    Place(butn_more, "butn_more", dpi, 360, 4680, 1095, 255);

    setTabOrder(butn_ok, butn_more);
    connect(butn_ok, &QPushButton::clicked, this, &frmAbout::butn_ok_Click);
    connect(butn_more, &QPushButton::clicked, this, &frmAbout::butn_more_Click);
}

void frmAbout::butn_ok_Click()
{
    // Hiding ends the modal showing; the window stays loaded for the next "About".
    hide();
}

void frmAbout::butn_more_Click()
{
    if (openMore_)
        openMore_();
}

void frmAbout::reject()
{
    butn_ok_Click();
}

void frmAbout::paintEvent(QPaintEvent *)
{
    // The artwork is the whole window; painting it here restores it whenever it is uncovered.
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(rect(), artwork_);
}

void frmAbout::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    butn_ok->setFocus(Qt::OtherFocusReason);
}

// ---- frmAboutMore ----

frmAboutMore::frmAboutMore(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                         Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("frmAboutMore"));
    setWindowIcon(AboutEmblem());
    const qreal dpi = LogicalDpi(this);
    setFixedSize(Twips(4215, dpi), Twips(4065, dpi));
    MoveOnScreen(this, dpi, 1530, 3855);

    auto label = [&](const char *name, const QString &text, int l, int t, int w, int h, Qt::Alignment align) {
        auto *lbl = new QLabel(text, this);
        lbl->setAlignment(align | Qt::AlignTop);
        Place(lbl, name, dpi, l, t, w, h);
        return lbl;
    };

    Image1 = new QLabel(this);
    Image1->setPixmap(LogoBanner());
    Image1->setScaledContents(true);
    Image1->setAccessibleName(kProductName);
    Place(Image1, "Image1", dpi, 240, 120, 3750, 495);

    Label9 = label("Label9", QString(), 600, 720, 2775, 255, Qt::AlignHCenter);
    Label2 = label("Label2", QStringLiteral("Programming By:"), 240, 1080, 1215, 255, Qt::AlignRight);
    Label4 = label("Label4", QStringLiteral("The Quenby developers"), 1560, 1080, 2415, 255, Qt::AlignLeft);
    Label3 = label("Label3", QStringLiteral("Design By:"), 120, 1440, 1335, 255, Qt::AlignRight);
    Label5 = label("Label5", QStringLiteral("The Quenby developers"), 1560, 1440, 1575, 495, Qt::AlignLeft);
    Label5->setWordWrap(true);
    Label6 = label("Label6", QStringLiteral("Find us on the web at:"), 120, 2040, 3975, 255, Qt::AlignLeft);
    Label7 = label("Label7", QStringLiteral(QUENBY_HOMEPAGE), 600, 2400, 3495, 255, Qt::AlignLeft);
    Label1 = label("Label1",
                   QStringLiteral("Copyright \u00a9 2026 The Quenby developers. All rights in the program "
                                  "and its logos reserved. Do not copy or pass on without leave."),
                   360, 2760, 3615, 615, Qt::AlignLeft);
    Label1->setWordWrap(true);
    Label8 = label("Label8", QStringLiteral("Quenby is a trademark of its developers."), 360, 3360, 3615,
                   375, Qt::AlignLeft);
    Label8->setWordWrap(true);

    butn_ok = new QPushButton(QStringLiteral("OK"), this);
    Place(butn_ok, "butn_ok", dpi, 2760, 3600, 1095, 375);
    butn_ok->setFocus(Qt::OtherFocusReason);
    connect(butn_ok, &QPushButton::clicked, this, &frmAboutMore::butn_ok_Click);
}

void frmAboutMore::Form_Load()
{
    setWindowTitle(QStringLiteral("About ") + kProductName);
    Label9->setText(ProgramVersionLine());
    for (QLabel *label : findChildren<QLabel *>())
        if (label != Image1)
            ShrinkToFit(label);
}

void frmAboutMore::butn_ok_Click()
{
    hide();
}

void frmAboutMore::reject()
{
    butn_ok_Click();
}

void frmAboutMore::closeEvent(QCloseEvent *event)
{
    QDialog::closeEvent(event);
    if (!event->isAccepted() || unloading_)
        return;
    // Closed by the title bar (or at shut-down): the window is unloaded, and the next showing
    // loads it afresh. It cannot delete itself inside its own event, so it goes later.
    unloading_ = true;
    hide();
    emit Unloaded();
    deleteLater();
}

// ---- AboutWindows ----

AboutWindows::AboutWindows(QWidget *mainWindow) : QObject(mainWindow), mainWindow_(mainWindow) {}

AboutWindows::~AboutWindows()
{
    // frmAbout has no owner to take it along.
    delete about_.data();
    delete more_.data();
}

void AboutWindows::Butn_About_Click()
{
    if (!about_)
        about_ = new frmAbout([this] { ShowAboutMore(); });
    about_->exec();
}

void AboutWindows::ShowAboutMore()
{
    if (!more_) {
        more_ = new frmAboutMore(mainWindow_);
        connect(more_, &frmAboutMore::Unloaded, this, [this] { more_ = nullptr; });
        more_->Form_Load();
        ++moreLoads_;
    }
    more_->exec();
    // The user is back in frmAbout, with the keyboard on its Ok, as when it opened. Left to
    // itself, the window manager would give the keyboard to the owner of the window that went
    // away (the main window, which the modal frmAbout blocks) and raise it over frmAbout.
    if (about_ && about_->isVisible()) {
        about_->raise();
        about_->activateWindow();
        about_->butn_ok->setFocus(Qt::OtherFocusReason);
    }
}

void AboutWindows::UnloadAll()
{
    // Closing a window that is open modally also ends its modal showing; the objects go once
    // control is back in the event loop, as one of them may be inside its own handler now.
    if (frmAbout *about = about_.data()) {
        about_ = nullptr;
        about->close();
        about->deleteLater();
    }
    if (frmAboutMore *more = more_.data()) {
        more_ = nullptr;
        more->close();
        more->deleteLater();
    }
}

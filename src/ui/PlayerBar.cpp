// The player's buttons: back to the start, play, stop; the play symbol in the highlight colour
// while something plays. Their symbols are drawn here, at whatever
// size and density the button asks for: the style's own media icons would be looked up in the
// desktop's icon themes first, which costs the start of the program more than the whole window.
#include "ui/PlayerBar.h"

#include "platform/MediaPlayer.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QToolButton>

#include <algorithm>

namespace {

// Playing has the same triangle as Play, with a highlighted back behind it.
enum class Symbol { SkipBack, Play, Playing, Stop };

// Draws one symbol from shapes whenever the icon is asked for. The QIcon it is given to owns the
// engine and deletes it.
class SymbolIconEngine final : public QIconEngine {
public:
    explicit SymbolIconEngine(Symbol symbol) : symbol_(symbol) {}
    QIconEngine *clone() const override { return new SymbolIconEngine(*this); }
    QString key() const override { return QStringLiteral("QuenbyPlayerSymbol"); }
    bool isNull() override { return false; }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        // Read at each paint, so the symbol is drawn in the colours in force at that moment.
        const QPalette palette = QApplication::palette();
        const QPalette::ColorGroup group = mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active;
        const bool lit = symbol_ == Symbol::Playing; // lit up while something plays
        const QColor colour = palette.color(group, lit ? QPalette::HighlightedText : QPalette::ButtonText);
        const qreal side = std::min(rect.width(), rect.height());
        // The symbol fills the middle 60 percent of the largest centred square. In a rect of 40 by
        // 30 at the origin, side is 30 and the box starts at (11, 6) and is 18 wide and high.
        const QRectF box(rect.x() + (rect.width() - side) / 2 + side * 0.2,
                         rect.y() + (rect.height() - side) / 2 + side * 0.2, side * 0.6, side * 0.6);
        QPainterPath path;
        switch (symbol_) {
        case Symbol::Play:
        case Symbol::Playing:
            path.moveTo(box.left() + box.width() * 0.1, box.top());
            path.lineTo(box.right(), box.center().y());
            path.lineTo(box.left() + box.width() * 0.1, box.bottom());
            break;
        case Symbol::Stop:
            path.addRect(box.adjusted(box.width() * 0.05, box.height() * 0.05, -box.width() * 0.05,
                                      -box.height() * 0.05));
            break;
        case Symbol::SkipBack:
            // The bar takes the left fifth and the triangle's tip just touches its right edge.
            // They must not overlap, since a painter path by default fills by the odd-even rule
            // and would leave the shared part empty.
            path.addRect(QRectF(box.left(), box.top(), box.width() * 0.2, box.height()));
            path.moveTo(box.right(), box.top());
            path.lineTo(box.left() + box.width() * 0.2, box.center().y());
            path.lineTo(box.right(), box.bottom());
            break;
        }
        path.closeSubpath();
        // The painter is the caller's, so the hint, pen and brush set below are undone by restore.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (lit) {
            // For a side of 30 the margin is 2.4 and the back 25.2 wide, which leaves 3.6 around
            // the symbol's box. It has to be drawn before the symbol, or it would cover it.
            const qreal margin = side * 0.08;
            const QRectF back(rect.x() + (rect.width() - side) / 2 + margin, rect.y() + (rect.height() - side) / 2 + margin,
                              side - 2 * margin, side - 2 * margin);
            painter->setPen(Qt::NoPen);
            painter->setBrush(palette.color(group, QPalette::Highlight));
            painter->drawRoundedRect(back, side * 0.15, side * 0.15);
        }
        painter->fillPath(path, colour);
        painter->restore();
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal) override
    {
        QPixmap picture(size);
        // A new pixmap's contents are undefined until filled; the transparent ground lets the
        // button show around the symbol.
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return picture;
    }

private:
    Symbol symbol_;
};

} // namespace

// Makes the three buttons in the order they stand in the row. The player is only referenced, not
// owned.
PlayerBar::PlayerBar(MediaPlayer &player, QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto add = [&](const char *name, Symbol symbol, const QString &tip) {
        auto *b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        b->setIcon(QIcon(new SymbolIconEngine(symbol)));
        b->setToolTip(tip);
        b->setFocusPolicy(Qt::StrongFocus);
        // The buttons share the whole place the main window gives the bar: 840 by 450 twips are 56
        // by 30 pixels at 96 dots per inch, so about 18 pixels of width each.
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        row->addWidget(b);
        return b;
    };
    PrevButton = add("Prev", Symbol::SkipBack, QStringLiteral("Back to the start"));
    PlayButton = add("Play", Symbol::Play, QStringLiteral("Play"));
    StopButton = add("Stop", Symbol::Stop, QStringLiteral("Stop"));
    // The player is the context object of these three connections, so they end with it and no
    // lambda runs on a reference to a player that is gone.
    connect(PrevButton, &QToolButton::clicked, &player, [&player] { player.Command(QStringLiteral("Prev")); });
    connect(PlayButton, &QToolButton::clicked, &player, [&player] { player.PressPlay(); });
    connect(StopButton, &QToolButton::clicked, &player, [&player] { player.Command(QStringLiteral("Stop")); });
    connect(&player, &MediaPlayer::PlayingChanged, this, &PlayerBar::ShowPlaying);
}

// Changes the Play button only when the state differs from the one shown, so a repeated signal
// makes no new icon. The first state, false, matches the plain Play symbol set in the constructor.
void PlayerBar::ShowPlaying(bool playing)
{
    if (playing == showsPlaying_)
        return;
    showsPlaying_ = playing;
    PlayButton->setIcon(QIcon(new SymbolIconEngine(playing ? Symbol::Playing : Symbol::Play)));
    // The icon alone tells a screen reader nothing, so the state is also given as text, and
    // cleared when the playing ends.
    PlayButton->setAccessibleDescription(playing ? QStringLiteral("Playing") : QString());
}

// The player's buttons: back to the start, play, stop.
#include "ui/PlayerBar.h"

#include "platform/MediaPlayer.h"

#include <QHBoxLayout>
#include <QStyle>
#include <QToolButton>

PlayerBar::PlayerBar(MediaPlayer &player, QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto add = [&](const char *name, QStyle::StandardPixmap pixmap, const QString &tip) {
        auto *b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        b->setIcon(style()->standardIcon(pixmap));
        b->setToolTip(tip);
        b->setFocusPolicy(Qt::StrongFocus);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        row->addWidget(b);
        return b;
    };
    PrevButton = add("Prev", QStyle::SP_MediaSkipBackward, QStringLiteral("Back to the start"));
    PlayButton = add("Play", QStyle::SP_MediaPlay, QStringLiteral("Play"));
    StopButton = add("Stop", QStyle::SP_MediaStop, QStringLiteral("Stop"));
    connect(PrevButton, &QToolButton::clicked, &player, [&player] { player.Command(QStringLiteral("Prev")); });
    connect(PlayButton, &QToolButton::clicked, &player, [&player] { player.PressPlay(); });
    connect(StopButton, &QToolButton::clicked, &player, [&player] { player.Command(QStringLiteral("Stop")); });
}

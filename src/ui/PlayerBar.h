// The player's buttons on the main window.
#pragma once

#include <QWidget>

class MediaPlayer;
class QToolButton;

// The player's buttons on the window: back to the start, play, stop. While the sound or clip is
// heard, the Play button shows it.
class PlayerBar final : public QWidget {
    Q_OBJECT

public:
    PlayerBar(MediaPlayer &player, QWidget *parent);
    QToolButton *PrevButton, *PlayButton, *StopButton;
    bool ShowsPlaying() const { return showsPlaying_; }

private:
    void ShowPlaying(bool playing);

    bool showsPlaying_ = false;
};

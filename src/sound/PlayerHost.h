// The sound process's one object: it carries out the program's commands on the player (read from
// standard input, see platform/sound/SoundLines.h), reports the starts and ends of plays on standard
// output, gives up a play that outlasts its sound, and ends the process: at once at the end of its
// input, and by asking when it has had nothing to do for a few seconds.
#pragma once

#include "platform/sound/QtMediaPlayer.h"
#include "platform/sound/SoundLines.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

class PlayerHost final : public QObject {
    Q_OBJECT

public:
    PlayerHost();

private:
    void OnInput();
    void Carry(const QByteArray &text);
    void OnPlayCompleted(int errorCode);
    void OnPlayingChanged(bool playing);
    void OnLengthKnown(qint64 ms);
    void OnOverrun();
    void OnQuiet();
    void Report(const QByteArray &verb, qint64 value);
    void EndAtOnce();
    void QuitWhenSettled(QDeadlineTimer deadline);

    QtMediaPlayer player_;
    QSocketNotifier input_{0, QSocketNotifier::Read};
    // A file name is the longest line, a few kilobytes at the most once encoded.
    LineFramer lines_{64 * 1024};
    qint64 linesRead_ = 0;
    bool notify_ = false;
    QTimer quiet_;
    QTimer overrun_; // a play still under way this long after its sound's end is given up
};

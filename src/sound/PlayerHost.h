// The sound process's one object: it carries out the program's commands on the player (read from
// standard input, see platform/sound/SoundLines.h), reports the starts and ends of plays on standard
// output, follows how far a play has got, gives up a play that outlasts its sound or no longer
// moves on, and ends the process: at once at the end of its input, and by asking when it has had
// nothing to do for a few seconds, or has only kept the place of a play stopped in the middle for
// a few seconds more (telling the place, where the program's next Play goes on in a fresh one).
#pragma once

#include "platform/sound/QtMediaPlayer.h"
#include "platform/sound/SoundLines.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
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
    void OnLengthKnown();
    void OnOverrun();
    void OnProgressTick();
    void ReportStarted();
    void OnQuiet();
    void OnKeptLong();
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
    QTimer kept_; // since a play was stopped in the middle
    QTimer overrun_; // a play still under way this long after its sound's end is given up
    // A play through the media framework is heard once its position moves on, and over once it
    // has stopped moving on for a while, whatever the framework says of its state or its length.
    QTimer progress_;
    bool heard_ = false;      // "started" has been said for the play under way
    qint64 lastPosition_ = -1;
    QElapsedTimer sinceMoved_; // since the position last moved on
    QElapsedTimer sinceSaid_;  // since the position was last told to the program
};

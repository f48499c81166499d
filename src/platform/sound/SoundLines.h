// What the program and its sound process (quenby-sound) say to each other through the process's
// standard input and output: one line each, a verb and a percent-encoded argument, so that no file
// name can break a line or run into the next one. Header-only: both programs have it.
//   program to process: "type WaveAudio", "file /abs/path", "notify 1", "wait 0", "shareable 0",
//                       "command Play", "from <ms>" (after an "Open": the next play starts that
//                       far into the file, where an earlier process's play was stopped); the end
//                       of the input: stop and end at once.
//   process to program: "started <ms>" (a play is heard now; the sound's length, 0 unknown, and
//                       said again when the length becomes known), "playing <ms>" (where a play
//                       that can be followed has got to: with "started", then about every second
//                       while it moves on, never while it stands still), "stopped <0|1>" (it is no
//                       longer heard; 1: stopped in the middle, the next Play goes on from there),
//                       "kept <ms>" (just before an "idle": the place of the play stopped in the
//                       middle that the process still holds; the program's next Play goes on
//                       from there in a fresh process),
//                       "completed <code>" (a play reached its end, notify on), "idle <lines>"
//                       (nothing left to do after that many lines read: the program ends the
//                       process by closing its input, unless it has sent more meanwhile).
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// How long the sound process stays after its last command or the end of its last play. Long
// enough that a second press of Play, or the rewind and play that the window sends at once, still
// finds it, and that the sound server has drained the sound's last samples and Qt Multimedia's
// reading thread has ended before the process takes Qt down; short enough that it has gone long
// before the next check (a minute at the least) could bring new mail.
inline constexpr int SoundProcessLingerMs = 3000;

// How long the sound process keeps a play stopped in the middle for a Play that goes on with it.
// After that it asks to be ended, telling the place, and a later Play goes on from there in a fresh
// process: a stop leaves no process behind for long, whatever comes after it.
inline constexpr int SoundKeptLingerMs = 8000;

// A play still under way this long after its sound's end, or whose position has stood still this
// long, is given up by the process itself.
inline constexpr int SoundOverrunMs = 4000;

// The longest sound played without following its position (the light sound-effect path, which
// tells only its start and its end). The program bounds such a play by the sound's length and a few
// seconds more; a short sound keeps that bound within 10 s of wherever the play may have stalled.
// A longer one goes through the media framework, whose position shows when it stops moving on.
inline constexpr int MostUnfollowedSoundMs = 2000;

struct SoundLine {
    QByteArray verb;
    QString argument;
};

inline QByteArray SoundLineText(const QByteArray &verb, const QString &argument)
{
    return verb + ' ' + argument.toUtf8().toPercentEncoding() + '\n';
}

// A line without its line end; nothing when it is not a verb, one space and an argument (which,
// encoded, holds no space).
inline std::optional<SoundLine> ParseSoundLine(const QByteArray &line)
{
    const qsizetype space = line.indexOf(' ');
    if (space <= 0 || line.indexOf(' ', space + 1) >= 0)
        return std::nullopt;
    return SoundLine{line.left(space), QString::fromUtf8(QByteArray::fromPercentEncoding(line.mid(space + 1)))};
}

// The argument as a whole number, strictly ("12", "-3"); nothing for anything else.
inline std::optional<int> SoundLineNumber(const SoundLine &line)
{
    bool ok = false;
    const int value = line.argument.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// Cuts the bytes of a pipe into lines. A partial line waits for its end; a line longer than the
// bound is dropped whole (it comes out as one empty line, so that lines can still be counted), so
// that one runaway line neither grows the buffer nor is taken for a shorter one.
class LineFramer {
public:
    explicit LineFramer(qsizetype maxLine) : maxLine_(maxLine) {}

    QList<QByteArray> Append(const QByteArray &bytes)
    {
        QList<QByteArray> lines;
        qsizetype from = 0;
        while (from < bytes.size()) {
            const qsizetype end = bytes.indexOf('\n', from);
            const qsizetype stop = end < 0 ? bytes.size() : end;
            if (!overlong_) {
                partial_ += bytes.mid(from, stop - from);
                if (partial_.size() > maxLine_) {
                    partial_.clear();
                    overlong_ = true;
                }
            }
            if (end < 0)
                break;
            lines << (overlong_ ? QByteArray() : partial_);
            partial_.clear();
            overlong_ = false;
            from = end + 1;
        }
        return lines;
    }

private:
    qsizetype maxLine_;
    QByteArray partial_;
    bool overlong_ = false; // the line under way passed the bound: dropped up to its end
};

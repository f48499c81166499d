// The sound process (quenby-sound) as the program sees it: started for a play, told what to do
// through its standard input, heard through its standard output (see SoundLines.h). It ends when it
// has said it has nothing left to do and the program, having sent nothing more, closes its input;
// at the program's end it is given the end of its input and a moment, then killed. Whatever the
// sound stack in it does, it is killed when it overstays: a play that has not started a few
// seconds after it was asked for, or a process still there a few seconds after its sound's end,
// or after its play last moved on, or after its play was stopped in the middle.
#pragma once

#include "platform/sound/SoundLines.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <memory>

class QProcess;

class SoundProcess final : public QObject {
    Q_OBJECT

public:
    explicit SoundProcess(QObject *parent = nullptr);
    ~SoundProcess() override;

    // Starts a fresh process of the program; one that cannot be started says so (StartFailed),
    // at once or from the event loop.
    void Start(const QString &program);
    // Started, and neither asked to end nor ended: what is sent now is carried out.
    bool Running() const { return process_ != nullptr; }
    void Send(const QByteArray &verb, const QString &argument);
    qint64 ProcessId() const;
    // Whether the process says a sound is heard now.
    bool Playing() const { return playing_; }

signals:
    void PlayCompleted(int errorCode);
    void PlayingChanged(bool playing);
    // The process has been ended holding a play stopped in the middle at this place: the next
    // Play goes on from there in a fresh one.
    void PlaceKept(qint64 ms);
    void StartFailed(const QString &error);
    // The process ended without being asked to: it crashed or was killed.
    void Lost();

private:
    void OnOutput();
    void OnLine(const QByteArray &line);
    void OnFinished(QProcess *process);
    void OnError(QProcess *process);
    void LetGo();
    void SetPlaying(bool playing);
    void OnOverstay();

    std::unique_ptr<QProcess> process_;
    // The process's lines are a few bytes; anything longer is not one of them.
    LineFramer output_{256};
    qint64 linesSent_ = 0;
    qint64 keptAt_ = 0; // the place told just before an "idle"
    bool playing_ = false;
    void GoneBy(QDeadlineTimer deadline);
    void GoneNoLaterThan(QDeadlineTimer deadline);

    // The time the process may still take over what it was last asked for or last said.
    QTimer overstay_;
    QDeadlineTimer goneBy_; // when overstay_ fires
    // The play heard now: since when, by when it is over whatever it does, whether the process
    // follows its position, and by when the process is gone unless that moves on again.
    QElapsedTimer startedAt_;
    QDeadlineTimer playEnd_;
    bool followed_ = false;
    QDeadlineTimer unlessMovedBy_;
};

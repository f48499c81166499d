// A POP3 check (CheckSession) as one check of a round. It only listens to the session's reports:
// whoever else listens (the window's fields and boxes) goes on doing so.
#pragma once

#include "session/AccountCheck.h"

#include <QTimer>

class SessionCheck final : public AccountCheck {
    Q_OBJECT

public:
    // Connect this before anything that shows the session's boxes: a box that waits for the user
    // is a failure the round learns of at once, and goes on meanwhile.
    explicit SessionCheck(CheckSession &session, QObject *parent = nullptr);

    void Start(const CheckAccount &account, std::optional<qint32> knownCount) override;
    // Follows a check of the session that its owner starts itself: its end is told as Start's is.
    void Follow();
    void Cancel() override;
    bool Busy() const override { return active_; }

    // A message as one line: its lines joined with ": " (a blank alone after a line that ends in
    // a colon already), other control characters made blanks (a user name or a server's words may
    // hold them).
    static QString OneLine(const QString &text);

private:
    void Finish(const CheckOutcome &outcome);
    void LookForEnd();
    QString FailureText() const;

    CheckSession &session_;
    bool active_ = false;
    bool finished_ = false;
    QString box_, status_, reply_;
    QTimer endWatch_;
};

// A POP3 check (CheckSession) or an IMAP check (ImapCheck) as one check of a round. It only
// listens to the check's reports: whoever else listens (the window's fields and boxes) goes on
// doing so.
#pragma once

#include "session/AccountCheck.h"

#include <QTimer>

#include <functional>

class ImapCheck;

class SessionCheck final : public AccountCheck {
    Q_OBJECT

public:
    // Connect this before anything that shows the check's boxes: a box that waits for the user
    // is a failure the round learns of at once, and goes on meanwhile.
    explicit SessionCheck(CheckSession &session, QObject *parent = nullptr);
    explicit SessionCheck(ImapCheck &check, QObject *parent = nullptr);

    void Start(const CheckAccount &account, std::optional<qint32> knownCount) override;
    // Follows a check that its owner starts itself: its end is told as Start's is.
    void Follow();
    void Cancel() override;
    bool Busy() const override { return active_; }

    // A message as one line: its lines joined with ": " (a blank alone after a line that ends in
    // a colon already), other control characters made blanks (a user name or a server's words may
    // hold them).
    static QString OneLine(const QString &text);

private:
    template <typename Check>
    void Listen(Check &check);
    void Finish(const CheckOutcome &outcome);
    void LookForEnd();
    QString FailureText() const;

    // What the check behind is asked, whichever protocol it speaks.
    std::function<void(const CheckAccount &, std::optional<qint32>)> start_;
    std::function<void()> cancel_;
    std::function<bool()> ended_; // in "disconnect" with its socket closed
    std::function<bool()> replyTellsWhy_;

    bool active_ = false;
    bool finished_ = false;
    QString box_, status_, reply_;
    QTimer endWatch_;
};

// The check of any account of the history, by the server text: an IMAP server's goes to the IMAP
// check, any other to the POP3 check. Each keeps its own connection; only the one started last is
// heard.
class ProtocolCheck final : public AccountCheck {
    Q_OBJECT

public:
    ProtocolCheck(AccountCheck &pop3, AccountCheck &imap, QObject *parent = nullptr);

    void Start(const CheckAccount &account, std::optional<qint32> knownCount) override;
    void Cancel() override;
    bool Busy() const override { return pop3_.Busy() || imap_.Busy(); }

private:
    AccountCheck &pop3_;
    AccountCheck &imap_;
    AccountCheck *current_ = nullptr;
};

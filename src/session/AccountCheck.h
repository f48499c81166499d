// One check of one account as a round of several accounts sees it, whatever the protocol behind
// it: started with an account, it says once how it ended (a count, or why not), and later that its
// connection is closed, so that the next check may connect to the same server.
#pragma once

#include "session/CheckSession.h"

#include <QObject>
#include <QString>

#include <optional>

struct CheckOutcome {
    std::optional<qint32> count; // the mailbox's count, when it was read
    qint32 lastCount = 0;        // the count it was compared with
    QString failure;             // why there is no count, on one line

    bool operator==(const CheckOutcome &) const = default;
};

class AccountCheck : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Starts a check of the account. knownCount: the count to compare with (the account's in the
    // history), or nothing to keep the one the check holds (the account in the window's boxes).
    virtual void Start(const CheckAccount &account, std::optional<qint32> knownCount) = 0;
    // Ends the check at once (as the Cancel button does).
    virtual void Cancel() = 0;
    // True from Start until the check's connection is closed.
    virtual bool Busy() const = 0;

signals:
    // Once per Start, as soon as the outcome is known; the connection may still be open (the quit
    // after the count, a box the user has not closed yet).
    void Finished(const CheckOutcome &outcome);
    // After Finished: the connection is closed.
    void Closed();
};

// "alice at mail.example.org": how an account is named in tips, notifications and printed lines.
QString AccountName(const CheckAccount &account);

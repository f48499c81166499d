// The desktop's keyring, as far as passwords go: a secret stored, looked up and removed under a
// key of the program's own (all of them under the service "Quenby").
//
// Every call returns once the keyring has answered (or the wait has run out): a keyring may first
// ask the user to unlock it, the desktop's way, and the event loop runs meanwhile, as it does while
// a message box is open.
#pragma once

#include <QString>

class Keyring {
public:
    struct Outcome {
        enum Kind {
            Done,     // stored, found, or removed
            NotFound, // no secret under that key (Remove: there was none to remove)
            Failed,   // no keyring, locked and not unlocked, refused, or no answer in time
        };
        Kind kind = Failed;
        QString secret;  // what Read found
        QString problem; // Failed: the keyring's own words, for a box
    };

    virtual ~Keyring() = default;
    virtual Outcome Read(const QString &key) = 0;
    virtual Outcome Write(const QString &key, const QString &secret) = 0;
    virtual Outcome Remove(const QString &key) = 0;
};

// A keyring double: the secrets in a map, and a refusal on cue.
#pragma once

#include "platform/Keyring.h"

#include <QMap>

#include <functional>

// A keyring in memory, which refuses the write it is told to, for what a real one cannot be made
// to do on cue.
class MemoryKeyring final : public Keyring {
public:
    QMap<QString, QString> secrets;
    int refuseWrite = -1; // the write (counted from 0) that is refused
    int writes = 0;
    std::function<void()> afterEachCall;

    Outcome Read(const QString &key) override
    {
        Outcome o;
        o.kind = secrets.contains(key) ? Outcome::Done : Outcome::NotFound;
        o.secret = secrets.value(key);
        Called();
        return o;
    }
    Outcome Write(const QString &key, const QString &secret) override
    {
        Outcome o;
        if (writes++ == refuseWrite) {
            o.problem = QStringLiteral("the keyring refused");
        } else {
            secrets[key] = secret;
            o.kind = Outcome::Done;
        }
        Called();
        return o;
    }
    Outcome Remove(const QString &key) override
    {
        Outcome o;
        o.kind = secrets.remove(key) ? Outcome::Done : Outcome::NotFound;
        Called();
        return o;
    }

private:
    void Called()
    {
        if (afterEachCall)
            afterEachCall();
    }
};

// How soon the schedule may log in to an account again. A server that announced LOGIN-DELAY n
// refuses a login that comes sooner than n seconds after the last one; one that refused a login
// as too soon ("[LOGIN-DELAY]") is left alone for five minutes from the refusal, or for its
// announced delay where that is longer.
// Only scheduled checks wait: the user's own check always goes.
#pragma once

#include <QHash>
#include <QString>

#include <optional>

class LoginPacing {
public:
    static constexpr qint64 kWaitAfterRefusalMs = 5 * 60 * 1000;

    // Accounts are told apart by their server and user name.
    static QString Key(const QString &server, const QString &userName) { return server + u'\n' + userName; }

    void DelayAnnounced(const QString &key, qint64 seconds) { entries_[key].delaySeconds = seconds; }
    void LoggedIn(const QString &key, qint64 nowMs) { entries_[key].lastLoginMs = nowMs; }
    void RefusedAsTooSoon(const QString &key, qint64 nowMs) { entries_[key].refusedMs = nowMs; }

    std::optional<qint64> DelaySeconds(const QString &key) const;
    // Whether a scheduled login to the account would come too soon now.
    bool Held(const QString &key, qint64 nowMs) const;

private:
    struct Entry {
        std::optional<qint64> delaySeconds;
        std::optional<qint64> lastLoginMs;
        std::optional<qint64> refusedMs;
    };
    QHash<QString, Entry> entries_;
};

// The spacing of scheduled logins per account.
#include "session/LoginPacing.h"

#include <algorithm>

std::optional<qint64> LoginPacing::DelaySeconds(const QString &key) const
{
    const auto it = entries_.constFind(key);
    return it == entries_.cend() ? std::nullopt : it->delaySeconds;
}

bool LoginPacing::Held(const QString &key, qint64 nowMs) const
{
    const auto it = entries_.constFind(key);
    if (it == entries_.cend())
        return false;
    const Entry &e = *it;
    const std::optional<qint64> delayMs = e.delaySeconds ? std::optional<qint64>(*e.delaySeconds * 1000) : std::nullopt;
    if (delayMs && e.lastLoginMs && nowMs < *e.lastLoginMs + *delayMs)
        return true;
    // A refusal as too soon: five minutes, or the server's own delay where it announced a longer one.
    if (e.refusedMs && nowMs < *e.refusedMs + std::max(delayMs.value_or(0), kWaitAfterRefusalMs))
        return true;
    return false;
}

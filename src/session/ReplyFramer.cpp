// Collecting arrivals into replies.
#include "session/ReplyFramer.h"

#include <utility>

std::optional<QByteArray> ReplyFramer::Feed(const QByteArray &arrival)
{
    collected_ += arrival;
    if (collected_.isEmpty())
        return std::nullopt;
    // Only the last byte is looked at: an LF followed by part of another line keeps both waiting.
    if (collected_.endsWith('\n') || collected_.size() > kLimit)
        return std::exchange(collected_, {});
    return std::nullopt;
}

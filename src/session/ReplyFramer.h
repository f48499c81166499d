// Turns what the socket hands over, in whatever pieces TCP cut it, into the server's replies.
#pragma once

#include <QByteArray>

#include <optional>

class ReplyFramer {
public:
    // Past this many bytes without a line end, what was collected is judged as it stands, so a
    // server that never ends a line cannot make the program hold more than this (plus one arrival).
    static constexpr qsizetype kLimit = 64 * 1024;

    // Adds one arrival. Returns the reply once what was collected ends with a line end (LF) or
    // has grown past the limit; collecting then starts afresh. Two replies that come together
    // are handed over as one.
    std::optional<QByteArray> Feed(const QByteArray &arrival);

    // Drops what was collected, at the start and the end of a connection.
    void Clear() { collected_.clear(); }
    qsizetype Pending() const { return collected_.size(); }

private:
    QByteArray collected_;
};

// Turns what the socket hands over, in whatever pieces TCP cut it, into the server's replies.
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>

class ReplyFramer {
public:
    // A line longer than this is judged once, on its first kLimit bytes; the rest of it, up to
    // its line end, is read and dropped. So a server that never ends a line cannot make the
    // program hold more than this (plus one arrival, which the socket has handed over already).
    static constexpr qsizetype kLimit = 64 * 1024;

    // Adds one arrival and returns the replies it completes, in their order: none while what was
    // collected does not end with a line end (LF), one when it does (two replies that come
    // together are handed over as one), and one more for each cut at the limit.
    QByteArrayList Feed(QByteArrayView arrival);

    // What was collected without a line end: the last words of a server that then closed.
    // Collecting starts afresh.
    QByteArray TakeUnfinished();

    // Drops what was collected, at the start and the end of a connection.
    void Clear();
    qsizetype Pending() const { return collected_.size(); }
    // True while the rest of a line that was cut at the limit is being dropped.
    bool Dropping() const { return dropping_; }

private:
    QByteArray collected_;
    bool dropping_ = false;
};

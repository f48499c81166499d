// Turns what the socket hands over, in whatever pieces TCP cut it, into the server's replies.
//
// One engine for every protocol the program speaks, in one of three readings:
// - Arrival, the POP3 dialogue's own reading: whatever has arrived when it ends with a line end is
//   one reply, so two replies that come together are handed over as one.
// - Line: each line is one reply, for the replies of a pipelined write, judged one by one.
// - Imap: a line that ends with a literal's announcement ("{12}" or "{12+}" before its line end)
//   goes on with that many bytes, whatever they hold, and then with the rest of the line: the
//   whole is one reply.
// In each, no reply holds more than kLimit bytes: a longer one is handed over once, cut, and the
// rest of it (its literals too) is read and dropped up to its end. So a server that never ends a
// line, or announces a literal of a gigabyte, cannot make the program hold more than that (plus
// one arrival, which the socket has handed over already).
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>
#include <QList>

class ReplyFramer {
public:
    static constexpr qsizetype kLimit = 64 * 1024;

    enum class Mode { Arrival, Line, Imap };

    struct Reply {
        QByteArray bytes;
        bool cut = false; // more of this reply came than kLimit: it was dropped
        bool operator==(const Reply &) const = default;
    };

    explicit ReplyFramer(Mode mode = Mode::Arrival) : mode_(mode) {}

    // Switches the reading for what comes next; what was collected stays collected.
    void SetMode(Mode mode) { mode_ = mode; }
    Mode CurrentMode() const { return mode_; }

    // Adds one arrival and returns the replies it completes, in their order.
    QList<Reply> Take(QByteArrayView arrival);
    // The same, the replies' bytes alone.
    QByteArrayList Feed(QByteArrayView arrival);

    // What was collected of a reply not complete yet: the last words of a server that then
    // closed. Collecting starts afresh.
    QByteArray TakeUnfinished();

    // Drops what was collected, at the start and the end of a connection.
    void Clear();
    qsizetype Pending() const { return collected_.size(); }
    // True while the rest of a reply that was cut at the limit is being dropped.
    bool Dropping() const { return dropping_; }

private:
    void TakeArrival(QByteArrayView arrival, QList<Reply> &replies);
    void TakeLines(QByteArrayView arrival, QList<Reply> &replies);
    void Collect(QByteArrayView bytes);
    void KeepLineTail(QByteArrayView bytes);
    void EndReply(QList<Reply> &replies);
    bool LineAnnouncesLiteral();

    Mode mode_;
    QByteArray collected_;
    bool dropping_ = false;   // the reply being read was cut: its bytes are dropped up to its end
    qint64 literalLeft_ = 0;  // Imap: bytes of a literal still to come
    QByteArray lineTail_;     // Imap: the last bytes of the line being read, for its announcement
};

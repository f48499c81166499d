// Collecting arrivals into replies, with a bound on what one reply may hold.
#include "common/ReplyFramer.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace {

// The longest announcement looked for at a line's end: "{", up to 19 digits, "+", "}", CR, LF.
constexpr qsizetype kTailLength = 24;

} // namespace

QList<ReplyFramer::Reply> ReplyFramer::Take(QByteArrayView arrival)
{
    QList<Reply> replies;
    if (mode_ == Mode::Arrival)
        TakeArrival(arrival, replies);
    else
        TakeLines(arrival, replies);
    return replies;
}

QByteArrayList ReplyFramer::Feed(QByteArrayView arrival)
{
    QByteArrayList bytes;
    for (Reply &reply : Take(arrival))
        bytes << std::move(reply.bytes);
    return bytes;
}

// The design's reading: what has arrived is a reply once it ends with a line end.
void ReplyFramer::TakeArrival(QByteArrayView arrival, QList<Reply> &replies)
{
    while (!arrival.isEmpty()) {
        if (dropping_) {
            const qsizetype lf = arrival.indexOf('\n');
            if (lf < 0)
                break;
            dropping_ = false;
            arrival = arrival.sliced(lf + 1);
            continue;
        }
        const qsizetype room = kLimit - collected_.size();
        if (arrival.size() <= room) {
            collected_.append(arrival);
            if (collected_.endsWith('\n'))
                replies << Reply{std::exchange(collected_, {}), false};
            break;
        }
        // Past the limit: what fits is judged as it stands, and the line it cuts is dropped up
        // to its end (nothing is dropped when the cut falls right after a line end).
        collected_.append(arrival.first(room));
        arrival = arrival.sliced(room);
        dropping_ = !collected_.endsWith('\n');
        replies << Reply{std::exchange(collected_, {}), dropping_};
    }
}

// Line and Imap: a reply ends at a line end, unless (Imap) the line announced a literal.
void ReplyFramer::TakeLines(QByteArrayView arrival, QList<Reply> &replies)
{
    while (!arrival.isEmpty()) {
        if (literalLeft_ > 0) {
            const qsizetype n = qsizetype(std::min<qint64>(literalLeft_, arrival.size()));
            Collect(arrival.first(n));
            literalLeft_ -= n;
            arrival = arrival.sliced(n);
            continue;
        }
        const qsizetype lf = arrival.indexOf('\n');
        const QByteArrayView piece = lf < 0 ? arrival : arrival.first(lf + 1);
        Collect(piece);
        if (mode_ == Mode::Imap)
            KeepLineTail(piece);
        arrival = arrival.sliced(piece.size());
        if (lf < 0)
            break;
        if (mode_ == Mode::Imap && LineAnnouncesLiteral())
            continue;
        EndReply(replies);
    }
}

// Adds bytes to the reply being read, up to the limit; once past it the reply is cut.
void ReplyFramer::Collect(QByteArrayView bytes)
{
    if (dropping_)
        return;
    const qsizetype room = kLimit - collected_.size();
    if (bytes.size() <= room) {
        collected_.append(bytes);
        return;
    }
    collected_.append(bytes.first(room));
    dropping_ = true;
}

void ReplyFramer::KeepLineTail(QByteArrayView bytes)
{
    lineTail_.append(bytes.last(std::min(bytes.size(), kTailLength)));
    if (lineTail_.size() > kTailLength)
        lineTail_.remove(0, lineTail_.size() - kTailLength);
}

void ReplyFramer::EndReply(QList<Reply> &replies)
{
    // A reply cut at the limit is handed over once its end has come, marked as cut.
    replies << Reply{std::exchange(collected_, {}), dropping_};
    dropping_ = false;
    lineTail_.clear();
}

// Whether the line just ended with "{n}" or "{n+}" before its CR LF; if so, n bytes follow.
bool ReplyFramer::LineAnnouncesLiteral()
{
    QByteArrayView line(lineTail_);
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    if (!line.endsWith('}'))
        return false;
    line.chop(1);
    if (line.endsWith('+'))
        line.chop(1);
    const qsizetype open = line.lastIndexOf('{');
    if (open < 0 || open == line.size() - 1)
        return false;
    qint64 size = 0;
    for (const char c : line.sliced(open + 1)) {
        if (c < '0' || c > '9')
            return false;
        if (size > (std::numeric_limits<qint64>::max() - 9) / 10)
            return false; // no literal is that long: the line is taken as it stands
        size = size * 10 + (c - '0');
    }
    lineTail_.clear();
    literalLeft_ = size; // "{0}": the line goes on at once
    return true;
}

QByteArray ReplyFramer::TakeUnfinished()
{
    literalLeft_ = 0;
    lineTail_.clear();
    return std::exchange(collected_, {});
}

void ReplyFramer::Clear()
{
    collected_.clear();
    dropping_ = false;
    literalLeft_ = 0;
    lineTail_.clear();
}

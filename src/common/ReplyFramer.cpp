// Collecting arrivals into replies, with a bound on what one line may hold.
#include "common/ReplyFramer.h"

#include <utility>

QByteArrayList ReplyFramer::Feed(QByteArrayView arrival)
{
    QByteArrayList replies;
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
                replies << std::exchange(collected_, {});
            break;
        }
        // Past the limit: what fits is judged as it stands, and the line it cuts is dropped up
        // to its end (nothing is dropped when the cut falls right after a line end).
        collected_.append(arrival.first(room));
        arrival = arrival.sliced(room);
        dropping_ = !collected_.endsWith('\n');
        replies << std::exchange(collected_, {});
    }
    return replies;
}

QByteArray ReplyFramer::TakeUnfinished()
{
    return std::exchange(collected_, {});
}

void ReplyFramer::Clear()
{
    collected_.clear();
    dropping_ = false;
}

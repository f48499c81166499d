/*
 * Repeats write() from where the last one stopped until nothing is left, so an empty text succeeds
 * without a single call.
 */
#include "common/WriteAll.h"

#include <cerrno>
#include <unistd.h>

bool WriteAll(int fd, QByteArrayView bytes)
{
    const char *data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, std::size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        left -= written;
    }
    return true;
}

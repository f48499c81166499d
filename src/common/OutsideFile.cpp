// Opening outside files with O_NONBLOCK and looking at what was opened before reading it.
#include "common/OutsideFile.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString SystemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString NotRegular(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("it is a folder, not a file");
    if (S_ISFIFO(mode))
        return QStringLiteral("it is a named pipe, not a regular file");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("it is a device, not a regular file");
    if (S_ISSOCK(mode))
        return QStringLiteral("it is a socket, not a regular file");
    return QStringLiteral("it is not a regular file");
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Opens a regular file for reading, or says why not. A path that is no regular file is refused
// on its stat alone, so that a pipe or a device is never even opened (opening one can have effects
// of its own: a writer waiting on a pipe is let go); the file that was opened is looked at again,
// for one swapped in meanwhile.
int OpenRegular(const QString &path, OutsideFile &file, struct stat &info)
{
    const QByteArray name = QFile::encodeName(path);
    if (::stat(name.constData(), &info) != 0) {
        file.found = errno != ENOENT && errno != ENOTDIR;
        if (file.found)
            file.why = SystemError(errno);
        return -1;
    }
    file.found = true;
    if (!S_ISREG(info.st_mode)) {
        file.why = NotRegular(info.st_mode);
        return -1;
    }
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        file.found = errno != ENOENT && errno != ENOTDIR;
        if (file.found)
            file.why = SystemError(errno);
        return -1;
    }
    if (::fstat(fd, &info) != 0) {
        file.why = SystemError(errno);
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        file.why = NotRegular(info.st_mode);
        ::close(fd);
        return -1;
    }
    file.owner = info.st_uid;
    file.mode = info.st_mode;
    file.size = qint64(info.st_size);
    return fd;
}

} // namespace

QString SizeText(qint64 bytes)
{
    constexpr qint64 mb = 1024 * 1024;
    if (bytes >= mb && bytes % mb == 0)
        return QStringLiteral("%1 MB").arg(bytes / mb);
    return QStringLiteral("%1 bytes").arg(bytes);
}

OutsideFile ReadOutsideFile(const QString &path, qint64 limit)
{
    OutsideFile file;
    struct stat info {};
    const Descriptor fd(OpenRegular(path, file, info));
    if (fd.get() < 0)
        return file;
    const auto tooLarge = [&] {
        file.why = QStringLiteral("it is larger than %1").arg(SizeText(limit));
        file.tooLarge = true;
        return file;
    };
    if (info.st_size > limit)
        return tooLarge();
    // The size is only a first guess: a file may grow while it is read, and some (those of /proc)
    // say 0. One byte past the bound tells a file that is too large.
    QByteArray content(qsizetype(info.st_size) + 1, Qt::Uninitialized);
    qsizetype size = 0;
    for (;;) {
        if (size == content.size()) {
            if (size > limit)
                return tooLarge();
            content.resize(qsizetype(std::min<qint64>(limit + 1, qint64(size) * 2 + 4096)));
        }
        const ssize_t got = ::read(fd.get(), content.data() + size, std::size_t(content.size() - size));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            file.why = SystemError(errno);
            return file;
        }
        if (got == 0)
            break;
        size += got;
    }
    if (size > limit)
        return tooLarge();
    content.truncate(size);
    file.bytes = std::move(content);
    return file;
}

OutsideFile LookAtOutsideFile(const QString &path)
{
    OutsideFile file;
    struct stat info {};
    const Descriptor fd(OpenRegular(path, file, info));
    return file;
}

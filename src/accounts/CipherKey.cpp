// Loading the key text of the password cipher from the user's key file or the built-in default.
#include "accounts/CipherKey.h"

#include "common/ConfigPaths.h"
#include "platform/DesCipher.h"

#include <QFile>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A key text is 38 characters; a key file much longer than that is not one.
constexpr qsizetype MostKeyFileBytes = 1024;

// Begins with a blank because it is appended straight after the full stop of each problem message.
QString Ending()
{
    return QStringLiteral(" Quenby ends without reading or writing its settings.");
}

QString SystemError(int error)
{
    // strerror gives its text in the locale's encoding, hence fromLocal8Bit.
    return QString::fromLocal8Bit(std::strerror(error));
}

// A usable key text, or the reason it is not one, for a message that names where it came from.
CipherKeySetting CheckKeyText(const QString &text, const QString &where)
{
    const std::optional<CipherKeyBytes> key = ParseCipherKeyText(text);
    if (!key)
        return {QString(), QStringLiteral("%1 does not hold a cipher key: 13 numbers from 0 to 255 separated by "
                                          "commas, such as 71,9,200,17,88,146,3,77,61,219,7,94,10.")
                                   .arg(where) + Ending()};
    if (IsWeakDesKey(*key))
        return {QString(), QStringLiteral("%1 holds a weak DES key; change some of its first eight numbers.").arg(where) +
                               Ending()};
    // The text is rebuilt from the parsed values, so blanks and line ends of the source never
    // reach the cipher: " 71, 9,..." becomes "71,9,...".
    QStringList numbers;
    for (quint8 value : *key)
        numbers << QString::number(value);
    return {numbers.join(u','), QString()};
}

// Closes the descriptor on every return path of LoadCipherKey; a failed open leaves -1, which is
// not closed.
struct FileDescriptor {
    int fd;
    ~FileDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

QString BuiltInCipherKeyText()
{
    return QStringLiteral(QUENBY_DEFAULT_KEY);
}

CipherKeySetting LoadCipherKey(const QString &keyFilePath, const QString &builtInKeyText)
{
    const QString where = QStringLiteral("The cipher key file %1").arg(keyFilePath);
    const QByteArray path = QFile::encodeName(keyFilePath);
    // The checks look at the file that was opened, so it cannot be swapped between check and read.
    FileDescriptor file{::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
    if (file.fd < 0) {
        // Only a missing file selects the built-in key. Any other failure, such as a denied
        // permission, is a problem: falling back there would silently use a different key from the
        // one the user set up.
        if (errno == ENOENT)
            return CheckKeyText(builtInKeyText, QStringLiteral("The built-in key text"));
        return {QString(), QStringLiteral("%1 cannot be read: %2.").arg(where, SystemError(errno)) + Ending()};
    }
    struct stat info {};
    if (::fstat(file.fd, &info) != 0)
        return {QString(), QStringLiteral("%1 cannot be read: %2.").arg(where, SystemError(errno)) + Ending()};
    // O_NONBLOCK lets the open of a FIFO return at once instead of waiting for a writer, so that
    // it gets here and is refused.
    if (!S_ISREG(info.st_mode))
        return {QString(), QStringLiteral("%1 is not a regular file.").arg(where) + Ending()};
    if (info.st_uid != ::geteuid())
        return {QString(), QStringLiteral("%1 belongs to another user.").arg(where) + Ending()};
    // 077 covers all group and other permission bits: mode 0640 leaves 040 and is refused, 0600
    // leaves 0 and passes.
    if ((info.st_mode & 077) != 0)
        return {QString(), QStringLiteral("%1 may be read or changed by other users (mode %2); make it yours alone "
                                          "(chmod 600) and start Quenby again.")
                                   .arg(where, QString::number(info.st_mode & 0777, 8).rightJustified(4, u'0')) +
                               Ending()};
    if (info.st_size > MostKeyFileBytes)
        return CheckKeyText(QString(), where);

    // One byte more than the limit, so that a file that grew after fstat shows itself: a total of
    // 1025 is refused below rather than cut to 1024 and parsed.
    QByteArray content(MostKeyFileBytes + 1, '\0');
    qsizetype total = 0;
    // A read may return fewer bytes than asked for, so reading goes on until the end of the file
    // or a full buffer; an interrupted read is repeated.
    while (total < content.size()) {
        const ssize_t got = ::read(file.fd, content.data() + total, size_t(content.size() - total));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return {QString(), QStringLiteral("%1 cannot be read: %2.").arg(where, SystemError(errno)) + Ending()};
        if (got == 0)
            break;
        total += got;
    }
    if (total > MostKeyFileBytes)
        return CheckKeyText(QString(), where);
    // Drops the unused zero bytes of the buffer, which would otherwise become part of the key
    // text.
    content.truncate(total);
    return CheckKeyText(QString::fromUtf8(content), where);
}

CipherKeySetting LoadCipherKey()
{
    return LoadCipherKey(CipherKeyFilePath(), BuiltInCipherKeyText());
}

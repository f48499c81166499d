// The ids-seen file: its text, and reading and replacing it.
#include "accounts/SeenIds.h"

#include "common/OutsideFile.h"
#include "common/WriteAll.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <limits>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray kFirstLine = "# Quenby: ids of the messages seen at the last check";
const QByteArray kAccount = "account ";
const QByteArray kImap = "imap ";

std::optional<quint32> Unsigned32(QByteArrayView digits)
{
    if (digits.isEmpty() || digits.size() > 10)
        return std::nullopt;
    quint64 value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + quint64(c - '0');
    }
    if (value > 0xffffffffULL)
        return std::nullopt;
    return quint32(value);
}

// "imap UIDVALIDITY UIDNEXT MESSAGES", each a number of digits.
std::optional<ImapMailboxMark> ReadImapLine(QByteArrayView line)
{
    const QList<QByteArray> fields = line.sliced(kImap.size()).toByteArray().split(' ');
    if (fields.size() != 3)
        return std::nullopt;
    const std::optional<quint32> validity = Unsigned32(fields[0]);
    const std::optional<quint32> next = Unsigned32(fields[1]);
    const std::optional<quint32> messages = Unsigned32(fields[2]);
    if (!validity || !next || !messages || *messages > quint32(std::numeric_limits<qint32>::max()))
        return std::nullopt;
    return ImapMailboxMark{*validity, *next, qint32(*messages)};
}

QString SystemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Everything but unreserved characters encoded, so that a server text or user name holds no
// blank, line end or percent of its own.
QByteArray Encoded(const QString &text)
{
    return text.toUtf8().toPercentEncoding();
}

// The whole file, read as every file from outside is (never blocking, a regular file only, up to
// kLargestFile bytes). Nothing (and no problem) when there is no file.
std::optional<QByteArray> ReadIdsFile(const QString &path, QString &problem)
{
    const OutsideFile file = ReadOutsideFile(path, SeenIdsFile::kLargestFile);
    if (!file.found)
        return std::nullopt;
    if (!file.read()) {
        problem = QStringLiteral("%1 cannot be read: %2").arg(path, file.why);
        return std::nullopt;
    }
    return file.bytes;
}

// A new file beside path, on disk before it is renamed over path, then the folder's entry too.
bool ReplaceFile(const QString &path, const QByteArray &content, QString &why)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo(folder).isDir()) {
        if (!QDir().mkpath(folder) || !QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner |
                                                                          QFile::ExeOwner)) {
            why = QStringLiteral("the folder %1 cannot be made").arg(folder);
            return false;
        }
    }
    const QByteArray target = QFile::encodeName(path);
    QByteArray temporary = target + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC); // made 0600
    if (fd < 0) {
        why = QStringLiteral("a new file cannot be made beside %1: %2").arg(path, SystemError(errno));
        return false;
    }
    bool written = WriteAll(fd, content) && ::fsync(fd) == 0;
    int error = errno;
    if (::close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written || ::rename(temporary.constData(), target.constData()) != 0) {
        if (written)
            error = errno;
        ::unlink(temporary.constData());
        why = QStringLiteral("%1 cannot be written: %2").arg(path, SystemError(error));
        return false;
    }
    const int folderFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
    return true;
}

} // namespace

bool IsUniqueId(QByteArrayView id)
{
    if (id.isEmpty() || id.size() > 70)
        return false;
    for (const char c : id)
        if (c < '!' || c > '~')
            return false;
    return true;
}

QByteArray SeenIdsText(const QList<SeenIdsEntry> &entries)
{
    QByteArray text = kFirstLine + '\n';
    for (const SeenIdsEntry &entry : entries) {
        text += kAccount + Encoded(entry.server) + ' ' + Encoded(entry.userName) + '\n';
        if (entry.imap)
            text += kImap + QByteArray::number(entry.imap->uidValidity) + ' ' +
                    QByteArray::number(entry.imap->uidNext) + ' ' + QByteArray::number(entry.imap->messages) + '\n';
        for (const QByteArray &id : entry.ids)
            text += id + '\n';
    }
    return text;
}

QList<SeenIdsEntry> ReadSeenIdsText(QByteArrayView text)
{
    QList<SeenIdsEntry> entries;
    bool inAccount = false;
    for (const QByteArrayView line : QByteArray::fromRawData(text.data(), text.size()).split('\n')) {
        if (line.startsWith(kAccount)) {
            const QList<QByteArray> names = line.sliced(kAccount.size()).toByteArray().split(' ');
            inAccount = names.size() == 2 && !names[0].isEmpty() && !names[1].isEmpty();
            if (inAccount)
                entries.append({QString::fromUtf8(QByteArray::fromPercentEncoding(names[0])),
                                QString::fromUtf8(QByteArray::fromPercentEncoding(names[1])),
                                {},
                                std::nullopt});
        } else if (inAccount && line.startsWith(kImap)) {
            if (const std::optional<ImapMailboxMark> mark = ReadImapLine(line))
                entries.last().imap = mark;
        } else if (inAccount && IsUniqueId(line)) {
            entries.last().ids.append(line.toByteArray());
        }
    }
    return entries;
}

SeenIdsFile::SeenIdsFile(const QString &path, bool writes) : path_(path), writes_(writes) {}

void SeenIdsFile::Load()
{
    if (loaded_)
        return;
    loaded_ = true;
    const std::optional<QByteArray> text = ReadIdsFile(path_, readProblem_);
    usable_ = readProblem_.isEmpty();
    if (text)
        entries_ = ReadSeenIdsText(*text);
}

QString SeenIdsFile::ReadProblem()
{
    Load();
    return readProblem_;
}

std::optional<QSet<QByteArray>> SeenIdsFile::Seen(const QString &server, const QString &userName)
{
    Load();
    for (const SeenIdsEntry &entry : std::as_const(entries_))
        if (entry.server == server && entry.userName == userName)
            return QSet<QByteArray>(entry.ids.cbegin(), entry.ids.cend());
    return std::nullopt;
}

SeenIdsEntry *SeenIdsFile::Find(const QString &server, const QString &userName)
{
    for (SeenIdsEntry &entry : entries_)
        if (entry.server == server && entry.userName == userName)
            return &entry;
    return nullptr;
}

bool SeenIdsFile::Write(QString *why)
{
    if (!writes_)
        return true;
    QString problem;
    if (!ReplaceFile(path_, SeenIdsText(entries_), problem)) {
        if (why)
            *why = problem;
        return false;
    }
    return true;
}

bool SeenIdsFile::Keep(const QString &server, const QString &userName, const QByteArrayList &ids, QString *why)
{
    Load();
    if (!usable_) {
        if (why)
            *why = readProblem_; // a file that could not be read is not replaced
        return false;
    }
    QByteArrayList kept;
    for (const QByteArray &id : ids)
        if (IsUniqueId(id))
            kept.append(id);
    SeenIdsEntry *entry = Find(server, userName);
    if (!entry)
        entry = &*entries_.insert(entries_.end(), SeenIdsEntry{server, userName, {}, std::nullopt});
    else if (entry->ids == kept)
        return true; // nothing changed: nothing written
    entry->ids = std::move(kept);
    return Write(why);
}

std::optional<ImapMailboxMark> SeenIdsFile::ImapMark(const QString &server, const QString &userName)
{
    Load();
    const SeenIdsEntry *entry = Find(server, userName);
    return entry ? entry->imap : std::nullopt;
}

bool SeenIdsFile::KeepImapMark(const QString &server, const QString &userName, const ImapMailboxMark &mark,
                               QString *why)
{
    Load();
    if (!usable_) {
        if (why)
            *why = readProblem_;
        return false;
    }
    SeenIdsEntry *entry = Find(server, userName);
    if (!entry)
        entry = &*entries_.insert(entries_.end(), SeenIdsEntry{server, userName, {}, std::nullopt});
    else if (entry->imap == mark && entry->ids.isEmpty())
        return true;
    entry->ids.clear();
    entry->imap = mark;
    return Write(why);
}

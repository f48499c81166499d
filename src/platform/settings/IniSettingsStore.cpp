// The settings store in an INI file and folder that only the user may read.
#include "platform/settings/IniSettingsStore.h"

#include "common/ConfigPaths.h"
#include "common/OutsideFile.h"
#include "common/WriteAll.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString SystemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Takes away the rights of group and others (and the set-id bits), adding none.
void Narrow(int fd, mode_t keep)
{
    struct stat info {};
    if (::fstat(fd, &info) == 0 && (info.st_mode & 07777 & ~keep) != 0)
        ::fchmod(fd, info.st_mode & keep);
}

// Narrows the file to the user alone, unless a link stands in its place: what a link leads to keeps
// its mode.
void NarrowFile(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
        Narrow(fd, 0700);
    ::close(fd);
}

// Narrows the folder to the user alone, unless a link stands in its place.
void NarrowFolder(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    Narrow(fd, 0700);
    ::close(fd);
}

// Makes the folder and any missing folder above it, each for the user alone (as a new
// $XDG_CONFIG_HOME should be). False with the reason when one cannot be made.
bool MakeFolder(const QByteArray &path, QString &why)
{
    struct stat info {};
    if (::stat(path.constData(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            return true;
        why = QStringLiteral("%1 is not a folder").arg(QFile::decodeName(path));
        return false;
    }
    const qsizetype slash = path.lastIndexOf('/');
    if (slash > 0 && !MakeFolder(path.first(slash), why))
        return false;
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        why = QStringLiteral("the folder %1 cannot be made: %2").arg(QFile::decodeName(path), SystemError(errno));
        return false;
    }
    return true;
}

// A new file with `content` beside `target`, on disk before it is renamed over `target`.
bool ReplaceFile(const QByteArray &target, const QByteArray &content, mode_t mode, QString &why)
{
    const QString where = QFile::decodeName(target);
    QByteArray temporary = target + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC); // made 0600
    if (fd < 0) {
        why = QStringLiteral("a new file cannot be made beside %1: %2").arg(where, SystemError(errno));
        return false;
    }
    bool written = (mode == 0600 || ::fchmod(fd, mode) == 0) && WriteAll(fd, content) && ::fsync(fd) == 0;
    int error = errno;
    if (::close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written) {
        ::unlink(temporary.constData());
        why = QStringLiteral("the new file cannot be written: %1").arg(SystemError(error));
        return false;
    }
    if (::rename(temporary.constData(), target.constData()) != 0) {
        error = errno;
        ::unlink(temporary.constData());
        why = QStringLiteral("the new file cannot be put in place of %1: %2").arg(where, SystemError(error));
        return false;
    }
    // The rename lasts once the folder's entry is on disk too.
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = slash > 0 ? target.first(slash) : QByteArray(slash == 0 ? "/" : ".");
    const int folderFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
    return true;
}

// Sections are matched whatever their letter case: the one spelled exactly, else the first of the
// file's sections in sorted order that matches.
QString MatchingSection(const IniDocument &document, const QString &section)
{
    if (document.HasSection(section))
        return section;
    for (const QString &known : document.SectionNames())
        if (known.compare(section, Qt::CaseInsensitive) == 0)
            return known;
    return section;
}

} // namespace

IniSettingsStore::IniSettingsStore(const QString &application, const QString &filePath, Access access)
    : application_(application), filePath_(filePath.isEmpty() ? SettingsFilePath() : filePath), access_(access)
{
    Load();
}

// Reads the whole file. Files of earlier runs may have been made with wider modes; the passwords
// in them are the user's alone from now on (unless the store only reads).
void IniSettingsStore::Load()
{
    if (access_ == Access::ReadWrite)
        NarrowFolder(QFile::encodeName(QFileInfo(filePath_).absolutePath()));

    const OutsideFile file = ReadOutsideFile(filePath_, MostSettingsBytes);
    if (!file.found)
        return; // nothing there yet (or no folder yet) is a first run
    if (!file.read()) {
        readProblem_ = QStringLiteral("Quenby cannot read its settings file %1: %2. It runs with its default "
                                      "settings, and leaves the file as it is: nothing is saved to it at exit.")
                           .arg(filePath_, file.why);
        return;
    }
    if (access_ == Access::ReadWrite)
        NarrowFile(QFile::encodeName(filePath_));
    document_ = IniDocument::Parse(file.bytes);
}

QString IniSettingsStore::SectionName(const QString &section) const
{
    return MatchingSection(document_, section);
}

QString IniSettingsStore::Read(const QString &application, const QString &section, const QString &key,
                               const QString &defaultText) const
{
    if (application != application_)
        return defaultText;
    return document_.Value(SectionName(section), key).value_or(defaultText);
}

void IniSettingsStore::Write(const QString &application, const QString &section, const QString &key,
                             const QString &text)
{
    if (application != application_)
        return;
    document_.SetValue(SectionName(section), key, text);
}

bool IniSettingsStore::Sync(QString &problem)
{
    problem.clear();
    if (access_ == Access::ReadOnly)
        return true;
    // The user was told at start that this file stays as it is.
    if (!readProblem_.isEmpty())
        return true;
    QString why;
    if (Save(document_, why))
        return true;
    problem = QStringLiteral("Quenby could not save its settings to %1: %2.").arg(filePath_, why);
    return false;
}

bool IniSettingsStore::WriteAtOnce(const QString &application, const QString &section, const QString &key,
                                   const QString &text, QString &problem)
{
    problem.clear();
    if (application != application_)
        return true;
    Write(application, section, key, text);
    if (access_ == Access::ReadOnly)
        return true;
    if (!readProblem_.isEmpty()) {
        problem = QStringLiteral("Quenby could not read its settings file %1 at start, so it leaves the file as it "
                                 "is: this change lasts until Quenby ends.")
                      .arg(filePath_);
        return false;
    }
    // The file as it is now, which may hold what another run saved since this one started.
    const OutsideFile file = ReadOutsideFile(filePath_, MostSettingsBytes);
    QString why = file.found && !file.read() ? file.why : QString();
    if (why.isEmpty()) {
        IniDocument onDisk = IniDocument::Parse(file.found ? file.bytes : QByteArray());
        onDisk.SetValue(MatchingSection(onDisk, section), key, text);
        if (Save(onDisk, why))
            return true;
    }
    problem = QStringLiteral("Quenby could not save this change to %1: %2.").arg(filePath_, why);
    return false;
}

bool IniSettingsStore::Save(const IniDocument &document, QString &why) const
{
    const QByteArray folder = QFile::encodeName(QFileInfo(filePath_).absolutePath());
    if (!MakeFolder(folder, why))
        return false;
    NarrowFolder(folder);

    QByteArray target = QFile::encodeName(filePath_);
    mode_t mode = 0600;
    struct stat info {};
    if (::lstat(target.constData(), &info) == 0) {
        if (S_ISLNK(info.st_mode)) {
            char *resolved = ::realpath(target.constData(), nullptr);
            if (!resolved) {
                why = QStringLiteral("it is a symbolic link that leads to no file (%1)").arg(SystemError(errno));
                return false;
            }
            target = resolved;
            std::free(resolved);
            if (::stat(target.constData(), &info) != 0) {
                why = SystemError(errno);
                return false;
            }
            mode = info.st_mode & 07777;
        } else {
            mode = info.st_mode & 0700;
        }
        if (!S_ISREG(info.st_mode)) {
            why = QStringLiteral("%1 is not a regular file").arg(QFile::decodeName(target));
            return false;
        }
        // As QSaveFile has it: a file made read-only is not replaced.
        if (::access(target.constData(), W_OK) != 0) {
            why = QStringLiteral("%1 cannot be written: %2").arg(QFile::decodeName(target), SystemError(errno));
            return false;
        }
    } else if (errno != ENOENT) {
        why = SystemError(errno);
        return false;
    }
    return ReplaceFile(target, document.Serialize(), mode, why);
}

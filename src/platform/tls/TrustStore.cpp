// Loading the user's trusted certificates, read again only when their file has changed.
#include "platform/tls/TrustStore.h"

#include "common/OutsideFile.h"
#include "common/Translation.h"

#include <QFile>

#include <sys/stat.h>

namespace {

// About five hundred certificates fill 1 MB; the system's own bundle of some 140 takes 220 KB.
constexpr qint64 MostTrustedBytes = 1024 * 1024;

// What identifies one version of the file: a file written anew, replaced or touched differs.
struct FileVersion {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    timespec modified{};
    bool operator==(const FileVersion &o) const
    {
        return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
               modified.tv_nsec == o.modified.tv_nsec;
    }
};

bool VersionOf(const QString &file, FileVersion *version)
{
    struct stat st {};
    if (::stat(QFile::encodeName(file).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    *version = {st.st_dev, st.st_ino, st.st_size, st.st_mtim};
    return true;
}

TrustedCertificates ReadTrustedCertificates(const QString &userFile);

} // namespace

TrustedCertificates LoadTrustedCertificates(const QString &userFile)
{
    // The file is read again only when it has changed since the last check: an unchanged text
    // lets the TLS engine keep what it made of it.
    struct Cache {
        QString file;
        FileVersion version;
        TrustedCertificates trusted;
    };
    static Cache cache;
    FileVersion version;
    if (!VersionOf(userFile, &version))
        return ReadTrustedCertificates(userFile);
    if (cache.file == userFile && cache.version == version)
        return cache.trusted;
    TrustedCertificates trusted = ReadTrustedCertificates(userFile);
    FileVersion after;
    // Kept only when the file did not change while it was read.
    if (VersionOf(userFile, &after) && after == version)
        cache = {userFile, version, trusted};
    return trusted;
}

namespace {

TrustedCertificates ReadTrustedCertificates(const QString &userFile)
{
    TrustedCertificates trusted;
    OutsideFile file = ReadOutsideFile(userFile, MostTrustedBytes);
    if (file.found && !file.read())
        trusted.problem = Tr("%1 could not be read (%2)").arg(userFile, file.why);
    else
        trusted.pem = std::move(file.bytes);
    return trusted;
}

} // namespace

QString NoCertificateProblem(const QString &userFile)
{
    return Tr("%1 holds no certificate in PEM form").arg(userFile);
}

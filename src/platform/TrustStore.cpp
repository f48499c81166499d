// Loading the user's trusted certificates, and the faults trusting them settles.
#include "platform/TrustStore.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

QString Tr(const char *text)
{
    return QCoreApplication::translate("TrustStore", text);
}

} // namespace

namespace {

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
    // Parsing certificates is the larger part of an encrypted check's own work: the file is read
    // again only when it has changed since the last check.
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
    if (!QFileInfo::exists(userFile))
        return trusted;
    QFile file(userFile);
    if (!file.open(QIODevice::ReadOnly)) {
        trusted.problem = Tr("%1 could not be read").arg(userFile);
        return trusted;
    }
    QList<QSslCertificate> user = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
    user.removeIf([](const QSslCertificate &c) { return c.isNull(); });
    if (user.isEmpty())
        trusted.problem = Tr("%1 holds no certificate in PEM form").arg(userFile);
    trusted.user = user;
    return trusted;
}

} // namespace

QList<QSslError> SettledByUserTrust(const TrustedCertificates &trusted)
{
    // A fault is matched with its certificate: "self-signed" of the user's own certificate is
    // settled, the same fault of any other certificate is not.
    QList<QSslError> settled;
    for (const QSslCertificate &c : trusted.user) {
        settled << QSslError(QSslError::SelfSignedCertificate, c)
                << QSslError(QSslError::SelfSignedCertificateInChain, c);
    }
    return settled;
}

bool OnlyIssuerMissing(const QList<QSslError> &faults)
{
    if (faults.isEmpty())
        return false;
    for (const QSslError &e : faults) {
        switch (e.error()) {
        case QSslError::UnableToGetLocalIssuerCertificate:
        case QSslError::UnableToGetIssuerCertificate:
        case QSslError::UnableToVerifyFirstCertificate:
            break;
        default:
            return false;
        }
    }
    return true;
}

bool LeadsToUserAuthority(const QList<QSslCertificate> &chain, const QString &host, const TrustedCertificates &trusted)
{
    if (chain.isEmpty() || trusted.user.isEmpty())
        return false;
    QList<QSslError> faults = QSslCertificate::verify(chain + trusted.user, host);
    const QList<QSslError> settled = SettledByUserTrust(trusted);
    faults.removeIf([&](const QSslError &e) { return settled.contains(e); });
    return faults.isEmpty();
}

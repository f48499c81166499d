// Loading the system's and the user's trusted certificates.
#include "platform/TrustStore.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSslConfiguration>

namespace {

// Qt loads the system's authorities on demand only while the list is left alone; a list that
// adds the user's certificates must therefore hold the system's as well. Never destroyed: the
// TLS library that owns the certificates may be gone at exit.
const QList<QSslCertificate> &SystemCertificates()
{
    static const auto *system = new QList<QSslCertificate>(QSslConfiguration::systemCaCertificates());
    return *system;
}

QString Tr(const char *text)
{
    return QCoreApplication::translate("TrustStore", text);
}

} // namespace

TrustedCertificates LoadTrustedCertificates(const QString &userFile)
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

void ApplyTrust(QSslConfiguration &config, const TrustedCertificates &trusted)
{
    if (trusted.user.isEmpty())
        return;
    config.setCaCertificates(SystemCertificates() + trusted.user);
}

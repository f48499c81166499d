// Loading the user's trusted certificates, and the faults trusting them settles.
#include "platform/TrustStore.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

namespace {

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

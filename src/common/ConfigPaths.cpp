// The per-user configuration folder and the files in it.
#include "common/ConfigPaths.h"

#include <QStandardPaths>

QString ConfigFolder()
{
    // The generic location carries no organization or application name, so the path does not
    // depend on what the application object is called.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Quenby");
}

QString SettingsFilePath()
{
    // Only the path is built: nothing here creates the folder or checks that the file exists.
    return ConfigFolder() + QStringLiteral("/Quenby.conf");
}

QString CipherKeyFilePath()
{
    return ConfigFolder() + QStringLiteral("/cipher-key");
}

QString TrustedCertificatesPath()
{
    return ConfigFolder() + QStringLiteral("/trusted-certificates.pem");
}

QString SeenIdsFilePath()
{
    return ConfigFolder() + QStringLiteral("/seen-ids");
}

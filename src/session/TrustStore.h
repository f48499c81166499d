// The certificates a TLS connection trusts: the system's, and those the user put into the
// trusted-certificates file of the configuration folder (for a server with its own certificate).
#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>

struct TrustedCertificates {
    QList<QSslCertificate> certificates; // the system's first, then the user's
    int userCertificates = 0;            // how many came from the user's file
    // Why the user's file, though present, added nothing: it could not be read, or it holds no
    // certificate. Empty when the file is absent or was used.
    QString problem;
};

// Reads the user's file at every call (it may have been added while the program runs); the
// system's certificates are read once.
TrustedCertificates LoadTrustedCertificates(const QString &userFile);

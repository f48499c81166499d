// The certificates a TLS connection trusts: the system's, and those the user put into the
// trusted-certificates file of the configuration folder (for a server with its own certificate).
#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>

class QSslConfiguration;

struct TrustedCertificates {
    QList<QSslCertificate> user; // from the user's file
    // Why the user's file, though present, added nothing: it could not be read, or it holds no
    // certificate. Empty when the file is absent or was used.
    QString problem;
};

// Reads the user's file at every call: it may have been added while the program runs.
TrustedCertificates LoadTrustedCertificates(const QString &userFile);

// Makes config trust the system's certificates and the user's. Without any of the user's, Qt's
// own loading of the system's (on demand, cheap) is left alone; with some, the system's are read
// once (a noticeable moment) and kept for the rest of the run.
void ApplyTrust(QSslConfiguration &config, const TrustedCertificates &trusted);

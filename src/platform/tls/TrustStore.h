// The certificates a TLS connection trusts beyond the system's: those the user put into the
// trusted-certificates file of the configuration folder (for a server with its own certificate,
// or one signed by an authority of the user's own). The TLS engine takes them as authorities
// beside the system's, which it looks up one by one when a chain asks for them.
#pragma once

#include <QByteArray>
#include <QString>

struct TrustedCertificates {
    QByteArray pem; // the user's file as it was read; empty when it is absent or unreadable
    // Why the user's file, though present, could not be read. Empty when it is absent or was read.
    QString problem;
};

// Looks at the user's file at every call: it may have been added or changed while the program
// runs. A file unchanged since the last call is not read again.
TrustedCertificates LoadTrustedCertificates(const QString &userFile);

// The problem to report when the user's file, read, held no certificate the engine could take.
QString NoCertificateProblem(const QString &userFile);

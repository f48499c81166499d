// The certificates a TLS connection trusts: the system's, and those the user put into the
// trusted-certificates file of the configuration folder (for a server with its own certificate).
//
// The system's authorities are left to Qt, which looks each one up only when a server's chain asks
// for it. Qt can take further authorities only in place of that lookup, with the whole system
// store parsed up front (a quarter of a second on a first encrypted check); so the user's
// certificates are not handed to Qt as authorities. Instead the socket is told which faults
// trusting them settles, and lets exactly those pass.
#pragma once

#include <QList>
#include <QSslCertificate>
#include <QSslError>
#include <QString>

struct TrustedCertificates {
    QList<QSslCertificate> user; // from the user's file
    // Why the user's file, though present, added nothing: it could not be read, or it holds no
    // certificate. Empty when the file is absent or was used.
    QString problem;
};

// Looks at the user's file at every call: it may have been added or changed while the program
// runs. A file unchanged since the last call is not read again.
TrustedCertificates LoadTrustedCertificates(const QString &userFile);

// The faults that trusting the user's certificates settles, for the socket to let pass: the
// server's own certificate is one of them and signs itself, or the chain the server sends ends in
// one of them. Any other fault (another host, out of date, a signature that does not match)
// still ends the handshake.
QList<QSslError> SettledByUserTrust(const TrustedCertificates &trusted);

// Whether faults, what the handshake found, are only that the chain the server sent has no issuer
// on top that this computer knows: the case of a server whose chain ends below one of the user's
// authorities without sending it.
bool OnlyIssuerMissing(const QList<QSslError> &faults);

// Whether chain, the server's certificates as it sent them, verifies for host once one of the
// user's authorities is put on top, with nothing left but that authority signing itself. This
// reads the system's authorities as well (the noticeable moment), so it is asked only where
// OnlyIssuerMissing holds.
bool LeadsToUserAuthority(const QList<QSslCertificate> &chain, const QString &host, const TrustedCertificates &trusted);

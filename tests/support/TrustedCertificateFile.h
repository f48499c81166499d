// The user's trusted-certificates file, in a configuration folder of the test program's own
// (TemporaryConfigHome): a test trusts a server's certificate by putting it there, and Forget
// takes the file away again. The place is the one the README tells users, written out here rather
// than asked of the program: a program looking elsewhere would ignore the user's certificate.
#pragma once

#include "support/TemporaryConfigHome.h"

#include <QDir>
#include <QFile>
#include <QTest>

class TrustedCertificateFile {
public:
    // The folder is in place, and the file's place lies inside it.
    bool Ready() const
    {
        return home_.IsValid() && QDir().mkpath(home_.Path() + QStringLiteral("/Quenby"));
    }
    // The file holds this certificate (PEM) and nothing else.
    void Trust(const QString &certificateFile) const
    {
        Forget();
        QVERIFY(QFile::copy(certificateFile, Path()));
    }
    void Forget() const { QFile::remove(Path()); }
    // $XDG_CONFIG_HOME/Quenby/trusted-certificates.pem
    QString Path() const { return home_.Path() + QStringLiteral("/Quenby/trusted-certificates.pem"); }

private:
    TemporaryConfigHome home_;
};

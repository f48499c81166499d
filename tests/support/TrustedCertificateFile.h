// The user's trusted-certificates file, in a configuration folder of the test program's own
// (TemporaryConfigHome): a test trusts a server's certificate by putting it there, and Forget
// takes the file away again.
#pragma once

#include "common/ConfigPaths.h"
#include "support/TemporaryConfigHome.h"

#include <QDir>
#include <QFile>
#include <QTest>

class TrustedCertificateFile {
public:
    // The folder is in place, and the file's place lies inside it.
    bool Ready() const
    {
        return home_.IsValid() && TrustedCertificatesPath().startsWith(home_.Path()) && QDir().mkpath(ConfigFolder());
    }
    // The file holds this certificate (PEM) and nothing else.
    void Trust(const QString &certificateFile) const
    {
        Forget();
        QVERIFY(QFile::copy(certificateFile, TrustedCertificatesPath()));
    }
    void Forget() const { QFile::remove(TrustedCertificatesPath()); }

private:
    TemporaryConfigHome home_;
};

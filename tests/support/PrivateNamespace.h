// Runs the current test row again in this test program, inside a mount namespace of its own where
// files of the test's own stand over system files (/etc/hosts, /etc/gai.conf, /etc/resolv.conf),
// and optionally in a network namespace of its own too (only loopback, brought up): nothing it
// does can reach another machine, or any other program's view of the system.
//
//   void someTest() {
//       if (!InPrivateNamespace()) {
//           RunThisRowInPrivateNamespace({{"/etc/hosts", "127.0.0.2 localhost\n"}}, false);
//           return;
//       }
//       ... the row's body, in the namespace ...
//   }
//
// Where no namespace can be made (no privilege, no unshare), the row is skipped and says why.
#pragma once

#include <QCoreApplication>
#include <QFile>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace private_namespace {
inline constexpr char kMarker[] = "QUENBY_IN_PRIVATE_NAMESPACE";
}

inline bool InPrivateNamespace()
{
    return qEnvironmentVariableIsSet(private_namespace::kMarker);
}

// Each file is (the system path it stands over, its text).
#define RunThisRowInPrivateNamespace(files, ownNetwork)                                                      \
    do {                                                                                                     \
        QString why_;                                                                                        \
        if (!private_namespace::Run((files), (ownNetwork), why_)) {                                          \
            if (QTest::currentTestFailed())                                                                  \
                return;                                                                                      \
            QSKIP(qPrintable(why_));                                                                         \
        }                                                                                                    \
    } while (false)

namespace private_namespace {

// false with why set when no namespace can be had here; a failed row fails the test itself.
inline bool Run(const QList<QPair<QString, QByteArray>> &files, bool ownNetwork, QString &why)
{
    QTemporaryDir dir;
    QString script;
    int n = 0;
    for (const auto &[target, text] : files) {
        QFile file(dir.filePath(QString::number(n++)));
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
            why = QStringLiteral("cannot write ") + file.fileName();
            return false;
        }
        file.close();
        script += QStringLiteral("mount --bind '%1' '%2' && ").arg(file.fileName(), target);
    }
    if (ownNetwork)
        script += QStringLiteral("ip link set lo up && ");
    QStringList unshare{QStringLiteral("-m")};
    if (ownNetwork)
        unshare << QStringLiteral("-n");

    // Can it be done here at all?
    QStringList probe = unshare;
    probe << QStringLiteral("sh") << QStringLiteral("-c") << script + QStringLiteral("true");
    if (QProcess::execute(QStringLiteral("unshare"), probe) != 0) {
        why = QStringLiteral("no private namespace can be made here (unshare %1, mount --bind%2)")
                  .arg(unshare.join(u' '), ownNetwork ? QStringLiteral(", ip link") : QString());
        return false;
    }

    QProcess self;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kMarker), QStringLiteral("1"));
    self.setProcessEnvironment(env);
    self.setProcessChannelMode(QProcess::MergedChannels);
    QStringList arguments = unshare;
    arguments << QStringLiteral("sh") << QStringLiteral("-c") << script + QStringLiteral("exec \"$0\" \"$1\"")
              << QCoreApplication::applicationFilePath()
              << QString::fromLatin1(QTest::currentTestFunction()) + u':' + QString::fromUtf8(QTest::currentDataTag());
    self.start(QStringLiteral("unshare"), arguments);
    if (!self.waitForFinished(120000)) {
        self.kill();
        self.waitForFinished();
        QTest::qFail("the row in its namespace did not end within 120 s", __FILE__, __LINE__);
        return false;
    }
    const QByteArray output = self.readAll();
    if (self.exitStatus() != QProcess::NormalExit || self.exitCode() != 0) {
        QTest::qFail(output.constData(), __FILE__, __LINE__);
        return false;
    }
    // A row that skipped in there is skipped here too.
    const qsizetype skip = output.indexOf("SKIP   :");
    if (skip >= 0) {
        why = QString::fromUtf8(output.mid(skip, output.indexOf('\n', skip) - skip));
        return false;
    }
    return true;
}

} // namespace private_namespace

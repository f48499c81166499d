// Each call starts one QtKeychain job and waits for its end in an event loop of its own.
#include "platform/keyring/QtKeychainKeyring.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>
#include <QEventLoop>
#include <QTimer>

#include <qt6keychain/keychain.h>

namespace {

// Entries are filed under this name together with the key, so Read, Write and Remove must share
// it: a changed name would no longer find the secrets already stored.
const QString kService = QStringLiteral("Quenby");

// Only Done and NotFound set the kind here; every other end leaves it at its default and says why
// in problem. The loop runs with no events excluded, so timers and user input are handled during
// the wait and a caller must expect to be entered again.
Keyring::Outcome Run(QKeychain::Job &job)
{
    // The job lives on the caller's stack, and a job by default deletes itself when it ends.
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Both the end of the job and the time limit quit the loop; this flag tells them apart
    // afterwards.
    bool finished = false;
    QObject::connect(&job, &QKeychain::Job::finished, [&finished] { finished = true; });
    job.start();
    limit.start(QtKeychainKeyring::kAnswerLimitMs);
    // A job that ended inside start() has already called quit, which does nothing to a loop not
    // yet running: exec would then sit out the whole limit.
    if (!finished)
        loop.exec();
    Keyring::Outcome outcome;
    if (!finished) {
        outcome.problem = QStringLiteral("the keyring did not answer within %1 seconds")
                              .arg(QtKeychainKeyring::kAnswerLimitMs / 1000);
        return outcome;
    }
    switch (job.error()) {
    case QKeychain::NoError:
        outcome.kind = Keyring::Outcome::Done;
        break;
    case QKeychain::EntryNotFound:
        outcome.kind = Keyring::Outcome::NotFound;
        break;
    default:
        outcome.problem = job.errorString().isEmpty() ? QStringLiteral("the keyring refused") : job.errorString();
        break;
    }
    return outcome;
}

// True when the Secret Service answers and says its default collection is locked.
bool SecretServiceLocked()
{
    QDBusInterface properties(QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets/aliases/default"),
                              QStringLiteral("org.freedesktop.DBus.Properties"), QDBusConnection::sessionBus());
    properties.setTimeout(5000);
    // Without a valid reply (no such service, no default collection, no answer in 5 seconds) this
    // counts as not locked, and Read keeps its NotFound.
    const QDBusReply<QDBusVariant> locked = properties.call(
        QStringLiteral("Get"), QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("Locked"));
    return locked.isValid() && locked.value().variant().toBool();
}

} // namespace

Keyring::Outcome QtKeychainKeyring::Read(const QString &key)
{
    QKeychain::ReadPasswordJob job(kService);
    job.setKey(key);
    Outcome outcome = Run(job);
    if (outcome.kind == Outcome::Done)
        outcome.secret = job.textData();
    // A keyring that stayed locked (its prompt refused or not to be had) answers as if it held
    // nothing: that is no answer about the secret.
    if (outcome.kind == Outcome::NotFound && SecretServiceLocked()) {
        outcome.kind = Outcome::Failed;
        outcome.problem = QStringLiteral("the keyring is locked and was not unlocked");
    }
    return outcome;
}

Keyring::Outcome QtKeychainKeyring::Write(const QString &key, const QString &secret)
{
    QKeychain::WritePasswordJob job(kService);
    job.setKey(key);
    job.setTextData(secret);
    return Run(job);
}

Keyring::Outcome QtKeychainKeyring::Remove(const QString &key)
{
    QKeychain::DeletePasswordJob job(kService);
    job.setKey(key);
    Outcome outcome = Run(job);
    // A secret that is not there has been removed as well as one can wish.
    return outcome;
}

QString SecretServiceReadyWithoutPrompt()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return QStringLiteral("there is no session bus, so no keyring can be reached");
    const QString service = QStringLiteral("org.freedesktop.secrets");
    // This asks only whether the name has an owner now. Returning here also keeps the call below
    // from making the bus start a keyring service on demand.
    if (!bus.interface()->isServiceRegistered(service).value())
        return QStringLiteral("no keyring (Secret Service) runs on the session bus");
    QDBusInterface properties(service, QStringLiteral("/org/freedesktop/secrets/aliases/default"),
                              QStringLiteral("org.freedesktop.DBus.Properties"), bus);
    properties.setTimeout(5000);
    const QDBusReply<QDBusVariant> locked = properties.call(
        QStringLiteral("Get"), QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("Locked"));
    // Unlike in SecretServiceLocked, a missing answer is a problem here: readiness has to be
    // shown, not assumed.
    if (!locked.isValid())
        return QStringLiteral("the keyring has no default collection it can say anything of (%1)").arg(locked.error().message());
    if (locked.value().variant().toBool())
        return QStringLiteral("the keyring is locked, and a check without a window asks nobody to unlock it");
    return {};
}

// Moving passwords between the settings file and the keyring, in the order that loses none.
#include "accounts/KeyringPasswords.h"

#include "common/Logging.h"
#include "platform/Keyring.h"

#include <QStringList>
#include <QUrl>

#include <utility>

namespace {

// A user name or a server may hold any character: in the key each is percent-encoded, so that
// "@" and the blank only ever part the names.
QString Encoded(const QString &text)
{
    // The percent sign itself is encoded too, so different names never give the same text; the
    // result is plain ASCII, which Latin-1 holds without loss.
    return QString::fromLatin1(QUrl::toPercentEncoding(text, {}, "@ "));
}

} // namespace

KeyringPasswords::KeyringPasswords(Keyring &keyring) : keyring_(keyring) {}

QString KeyringPasswords::FieldsKey(const QString &server, const QString &user)
{
    return QStringLiteral("fields %1@%2").arg(Encoded(user), Encoded(server));
}

QString KeyringPasswords::HistoryKey(int entry, const QString &server, const QString &user)
{
    // The entry number keeps two entries with the same server and user name apart. It also means
    // that removing entry 0 renames the key of entry 1, so Store writes that secret anew and drops
    // the old key.
    return QStringLiteral("history %1 %2@%3").arg(entry).arg(Encoded(user), Encoded(server));
}

QString KeyringPasswords::Fill(KeptFields &fields, AccountHistory &history)
{
    QString problem;
    auto read = [&](const QString &key, QString &password) {
        if (!problem.isEmpty())
            return; // one unanswered read is enough: the keyring will not answer the next either
        const Keyring::Outcome got = keyring_.Read(key);
        if (got.kind == Keyring::Outcome::Failed) {
            problem = got.problem;
            // Stays set for the rest of the run: Store then skips its removals and MoveOut
            // refuses.
            readFailed_ = true;
            return;
        }
        // An outcome that is neither Failed nor Done leaves the password empty and is no problem;
        // the next read still goes ahead.
        if (got.kind == Keyring::Outcome::Done) {
            password = got.secret;
            held_.insert(key);
        }
    };
    if (fields.password.isEmpty() && fields.passwordUndeciphered.isEmpty())
        read(FieldsKey(fields.server, fields.user), fields.password);
    // AccountHistory offers no way to set a password in place, so the history is rebuilt entry by
    // entry in the same order.
    AccountHistory filled;
    for (int n = 0; n < history.Count(); ++n) {
        Account account = history.Entry(n);
        if (account.password.isEmpty() && account.undeciphered.isEmpty())
            read(HistoryKey(n, account.server, account.name), account.password);
        filled.Append(account);
        // Append starts an entry with the known count 0, so the count has to be carried over after
        // it.
        filled.SetKnownCount(n, history.KnownCount(n));
    }
    history = std::move(filled);
    qCDebug(lcAccounts) << "passwords read from the keyring:" << held_.size() << (problem.isEmpty() ? "" : "(stopped)");
    return problem;
}

QString KeyringPasswords::Store(const KeptFields &fields, const AccountHistory &history)
{
    QSet<QString> now;
    auto write = [&](const QString &key, const QString &password) -> QString {
        // The key is not added to now either, so a secret held for a password that has since
        // become empty counts as stale below.
        if (password.isEmpty())
            return {}; // nothing to keep: an empty password is no secret
        const Keyring::Outcome done = keyring_.Write(key, password);
        if (done.kind != Keyring::Outcome::Done)
            return done.problem;
        now.insert(key);
        held_.insert(key);
        return {};
    };
    // A refused write returns before any removal, so the older secrets are still there.
    if (QString problem = write(FieldsKey(fields.server, fields.user), fields.password); !problem.isEmpty())
        return problem;
    for (int n = 0; n < history.Count(); ++n)
        if (QString problem = write(HistoryKey(n, history.Server(n), history.Name(n)), history.Password(n));
            !problem.isEmpty())
            return problem;
    if (readFailed_)
        return {};
    // What this run held that no stored password stands for any more.
    QStringList stale;
    // The stale keys are collected first because removing from held_ while looping over it would
    // invalidate the iteration.
    for (const QString &key : std::as_const(held_))
        if (!now.contains(key))
            stale << key;
    for (const QString &key : stale)
        if (keyring_.Remove(key).kind != Keyring::Outcome::Failed)
            held_.remove(key);
    return {};
}

QString KeyringPasswords::RemoveAll()
{
    QString problem;
    // A copy of the keys, since the loop takes entries out of held_.
    const QStringList keys = held_.values();
    for (const QString &key : keys) {
        const Keyring::Outcome gone = keyring_.Remove(key);
        // One failure does not stop the rest; with several, the last problem is the one returned.
        if (gone.kind == Keyring::Outcome::Failed)
            problem = gone.problem;
        else
            held_.remove(key);
    }
    return problem;
}

QString KeyringPasswords::MoveIn(const KeptFields &fields, const AccountHistory &history,
                                 const std::function<bool(QString &problem)> &writeFileWithoutPasswords)
{
    QString problem = Store(fields, history);
    // The file is touched only after Store confirmed every write, because this step empties its
    // password keys.
    if (problem.isEmpty() && writeFileWithoutPasswords(problem))
        return {};
    // The file still holds every password: what reached the keyring goes again.
    if (const QString left = RemoveAll(); !left.isEmpty())
        qCWarning(lcAccounts) << "the keyring kept secrets it was asked to remove:" << left;
    return problem;
}

QString KeyringPasswords::MoveOut(const std::function<bool(QString &problem)> &writeFileWithPasswords)
{
    // Passwords that were not read are empty in memory: writing those to the file and then
    // clearing the keyring would lose them.
    if (readFailed_)
        return QStringLiteral("the keyring did not hand over its passwords at the start, so they cannot be moved "
                              "back into the settings file now");
    QString problem;
    // Returning here keeps the keyring's secrets, which are still the only full copy.
    if (!writeFileWithPasswords(problem))
        return problem;
    if (const QString left = RemoveAll(); !left.isEmpty())
        qCWarning(lcAccounts) << "the keyring kept secrets it was asked to remove:" << left;
    return {};
}

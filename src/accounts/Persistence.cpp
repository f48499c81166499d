// Restoring the window's fields and the account history at load, and saving them at unload.
#include "accounts/Persistence.h"

#include "accounts/PasswordCipher.h"
#include "common/Logging.h"
#include "common/NumberText.h"
#include "platform/MessageBoxes.h"
#include "platform/SettingsStore.h"

#include <algorithm>

namespace {

const QString Application = QStringLiteral("Quenby");
const QString Section = QStringLiteral("Startup");
// The sizes are read under this spelling; the store matches sections whatever their letter case.
const QString SizeSection = QStringLiteral("StartUp");

} // namespace

Persistence::Persistence(SettingsStore &store, PasswordCipher &cipher, MessageBoxes &boxes)
    : store_(store), cipher_(cipher), boxes_(boxes)
{
}

QString Persistence::Read(const QString &section, const QString &key, const QString &defaultText) const
{
    return store_.Read(Application, section, key, defaultText);
}

void Persistence::Write(const QString &key, const QString &text)
{
    store_.Write(Application, Section, key, text);
}

// The number of entries of a saved list: its last index is the size less one, rounded halves to
// even, so that a size that is missing, not a number or below 1 reads no entry.
int Persistence::SavedSize(const QString &sizeKey) const
{
    const int last = RoundToInt16(ParseNumber(Read(SizeSection, sizeKey, QStringLiteral("0"))) - 1);
    return qMax(last + 1, 0);
}

int Persistence::SavedEntries() const
{
    return std::max({SavedSize(QStringLiteral("ServerListSize")), SavedSize(QStringLiteral("NameListSize")),
                     SavedSize(QStringLiteral("PassListSize"))});
}

RestoredSettings Persistence::RestoreSettings()
{
    RestoredSettings restored;
    KeptFields &f = restored.fields;
    f.server = Read(Section, QStringLiteral("Server"), QLatin1String(PlaceholderServer));
    f.user = Read(Section, QStringLiteral("User"), QStringLiteral("UserName"));
    const QString storedPass = Read(Section, QStringLiteral("Pass"), QString());
    if (const std::optional<QString> password = cipher_.DecryptStoredPassword(storedPass))
        f.password = *password;
    else
        f.passwordUndeciphered = storedPass;
    f.interval = Read(Section, QStringLiteral("Interval"), QStringLiteral("5"));
    f.soundFile = Read(Section, QStringLiteral("SoundFile"), QStringLiteral("EMail1.wav"));
    f.startMinimized = RoundToInt16(ParseNumber(Read(Section, QStringLiteral("StartMinimized"), QStringLiteral("0"))));

    // Entry by entry: entry n is server n, user name n and password n, so that one text that is
    // empty or cannot be deciphered never moves another account's values into its place. The
    // server makes the entry: the entries are those of the server list, and a user name or a
    // password past the end of its own list is empty (a key there is left over from a longer
    // history, not part of this one). The keys past the server list are still looked at, to know
    // what the save has to empty.
    const std::array<int, 3> sizes{SavedSize(QStringLiteral("ServerListSize")), SavedSize(QStringLiteral("NameListSize")),
                                   SavedSize(QStringLiteral("PassListSize"))};
    const std::array<QString, 3> keys{QStringLiteral("ServerList"), QStringLiteral("NameList"),
                                      QStringLiteral("PassList")};
    const int longest = *std::max_element(sizes.begin(), sizes.end());
    AccountHistory &history = restored.history;
    inStore_ = {};
    for (int n = 0; n < longest; ++n) {
        std::array<QString, 3> texts;
        for (std::size_t list = 0; list < texts.size(); ++list) {
            if (n < sizes[list])
                texts[list] = Read(Section, keys[list] + NumberText(n), QString());
            if (!texts[list].isEmpty())
                inStore_[list] = n + 1;
        }
        const auto &[server, name, storedPassword] = texts;
        if (server.isEmpty())
            continue; // left out whole: nothing of it is deciphered or shown
        Account account;
        account.server = server;
        account.name = name;
        if (const std::optional<QString> password = cipher_.DecryptStoredPassword(storedPassword))
            account.password = *password;
        else
            account.undeciphered = storedPassword;
        history.Append(account);
    }
    qCDebug(lcAccounts) << "restored" << history.Count() << "entries of saved sizes" << sizes[0] << sizes[1]
                        << sizes[2];
    return restored;
}

bool Persistence::SaveSettings(const KeptFields &fields, const AccountHistory &history)
{
    // A password that could not be deciphered goes back as it was read, until one replaces it.
    auto stored = [this](const QString &password, const QString &undeciphered) {
        if (password.isEmpty() && !undeciphered.isEmpty())
            return undeciphered;
        return passwordsInFile_ ? cipher_.EncryptPassword(password) : QString();
    };
    Write(QStringLiteral("Server"), fields.server);
    Write(QStringLiteral("User"), fields.user);
    Write(QStringLiteral("Pass"), stored(fields.password, fields.passwordUndeciphered));
    Write(QStringLiteral("Interval"), fields.interval);
    Write(QStringLiteral("SoundFile"), fields.soundFile);

    // Entries before sizes. A key past the new end that still holds a text (an entry removed since
    // the start, say) is emptied, so no removed account and no removed password stays in the
    // store; nothing is deleted.
    const int entries = history.Count();
    auto emptyPastTheEnd = [&](std::size_t list, const QString &key) {
        for (int n = entries; n < inStore_[list]; ++n)
            Write(key + NumberText(n), QString());
        inStore_[list] = entries;
    };
    for (int n = 0; n < entries; ++n)
        Write(QStringLiteral("ServerList") + NumberText(n), history.Server(n));
    emptyPastTheEnd(0, QStringLiteral("ServerList"));
    for (int n = 0; n < entries; ++n)
        Write(QStringLiteral("NameList") + NumberText(n), history.Name(n));
    emptyPastTheEnd(1, QStringLiteral("NameList"));
    for (int n = 0; n < entries; ++n)
        Write(QStringLiteral("PassList") + NumberText(n), stored(history.Password(n), history.Undeciphered(n)));
    emptyPastTheEnd(2, QStringLiteral("PassList"));

    Write(QStringLiteral("NameListSize"), NumberText(entries));
    Write(QStringLiteral("ServerListSize"), NumberText(entries));
    Write(QStringLiteral("PassListSize"), NumberText(entries));
    Write(QStringLiteral("StartMinimized"), NumberText(fields.startMinimized));

    QString problem;
    if (store_.Sync(problem)) {
        qCDebug(lcAccounts) << "saved" << entries << "entries";
        return true;
    }
    qCDebug(lcAccounts) << "the save failed:" << problem;
    boxes_.Show(problem);
    return false;
}

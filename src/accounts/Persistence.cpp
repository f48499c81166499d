// Restoring the window's fields and the account history at load, and saving them at unload.
#include "accounts/Persistence.h"

#include "accounts/PasswordCipher.h"
#include "common/Logging.h"
#include "common/NumberText.h"
#include "platform/MessageBoxes.h"
#include "platform/SettingsStore.h"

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

// The last index of a saved list: its size less one, rounded halves to even, so that a size that
// is missing, not a number or below 1 reads no entry.
int Persistence::LastIndex(const QString &sizeKey) const
{
    return RoundToInt16(ParseNumber(Read(SizeSection, sizeKey, QStringLiteral("0"))) - 1);
}

RestoredSettings Persistence::RestoreSettings()
{
    RestoredSettings restored;
    KeptFields &f = restored.fields;
    f.server = Read(Section, QStringLiteral("Server"), QLatin1String(PlaceholderServer));
    f.user = Read(Section, QStringLiteral("User"), QStringLiteral("UserName"));
    f.password = cipher_.DecryptPassword(Read(Section, QStringLiteral("Pass"), QString()));
    f.interval = Read(Section, QStringLiteral("Interval"), QStringLiteral("5"));
    f.soundFile = Read(Section, QStringLiteral("SoundFile"), QStringLiteral("EMail1.wav"));
    f.startMinimized = RoundToInt16(ParseNumber(Read(Section, QStringLiteral("StartMinimized"), QStringLiteral("0"))));

    // Each list is rebuilt on its own; an empty entry is left out and the later ones move up.
    AccountHistory &history = restored.history;
    const int lastServer = LastIndex(QStringLiteral("ServerListSize"));
    for (int n = 0; n <= lastServer; ++n) {
        const QString server = Read(Section, QStringLiteral("ServerList") + NumberText(n), QString());
        if (!server.isEmpty())
            history.AppendServer(server);
    }
    const int lastName = LastIndex(QStringLiteral("NameListSize"));
    for (int n = 0; n <= lastName; ++n) {
        const QString name = Read(Section, QStringLiteral("NameList") + NumberText(n), QString());
        if (!name.isEmpty())
            history.AppendName(name);
    }
    const int lastPass = LastIndex(QStringLiteral("PassListSize"));
    for (int n = 0; n <= lastPass; ++n) {
        const QString password = cipher_.DecryptPassword(Read(Section, QStringLiteral("PassList") + NumberText(n), QString()));
        if (!password.isEmpty())
            history.AppendPassword(password);
    }
    qCDebug(lcAccounts) << "restored" << history.ServerCount() << "servers," << history.NameCount() << "user names,"
                        << history.PassCount() << "passwords";
    return restored;
}

bool Persistence::SaveSettings(const KeptFields &fields, const AccountHistory &history)
{
    Write(QStringLiteral("Server"), fields.server);
    Write(QStringLiteral("User"), fields.user);
    Write(QStringLiteral("Pass"), cipher_.EncryptPassword(fields.password));
    Write(QStringLiteral("Interval"), fields.interval);
    Write(QStringLiteral("SoundFile"), fields.soundFile);

    // Entries before sizes. Keys past the end of a list that has shrunk keep their old texts: the
    // restore stops at the saved size and never reads them.
    const int servers = history.ServerCount();
    for (int n = 0; n < servers; ++n)
        Write(QStringLiteral("ServerList") + NumberText(n), history.Server(n));
    const int names = history.NameCount();
    for (int n = 0; n < names; ++n)
        Write(QStringLiteral("NameList") + NumberText(n), history.Name(n));
    const int passwords = history.PassCount();
    for (int n = 0; n < passwords; ++n)
        Write(QStringLiteral("PassList") + NumberText(n), cipher_.EncryptPassword(history.Password(n)));

    Write(QStringLiteral("NameListSize"), NumberText(names));
    Write(QStringLiteral("ServerListSize"), NumberText(servers));
    Write(QStringLiteral("PassListSize"), NumberText(passwords));
    Write(QStringLiteral("StartMinimized"), NumberText(fields.startMinimized));

    QString problem;
    if (store_.Sync(problem)) {
        qCDebug(lcAccounts) << "saved" << servers << "servers," << names << "user names," << passwords << "passwords";
        return true;
    }
    qCDebug(lcAccounts) << "the save failed:" << problem;
    boxes_.Show(problem);
    return false;
}

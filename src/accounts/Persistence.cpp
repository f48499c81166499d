// Restoring the window's fields and the account history at load, and saving them at unload.
#include "accounts/Persistence.h"

#include "accounts/AccountHistory.h"
#include "accounts/PasswordCipher.h"
#include "common/NumberText.h"
#include "platform/MessageBoxes.h"
#include "platform/SettingsStore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

namespace {

const QString Application = QStringLiteral("Quenby");
const QString Section = QStringLiteral("Startup");
// The sizes are read under this spelling; the store matches sections whatever their letter case.
const QString SizeSection = QStringLiteral("StartUp");

// The Start Minimized box has three values: 0 not ticked, 1 ticked, 2 greyed.
Qt::CheckState CheckStateOf(qint16 value)
{
    switch (value) {
    case 1:
        return Qt::Checked;
    case 2:
        return Qt::PartiallyChecked;
    default:
        return Qt::Unchecked;
    }
}

qint16 ValueOf(Qt::CheckState state)
{
    switch (state) {
    case Qt::Checked:
        return 1;
    case Qt::PartiallyChecked:
        return 2;
    case Qt::Unchecked:
        break;
    }
    return 0;
}

} // namespace

Persistence::Persistence(SettingsStore &store, PasswordCipher &cipher, AccountHistory &history,
                         const PersistedControls &controls, MessageBoxes &boxes)
    : store_(store), cipher_(cipher), history_(history), controls_(controls), boxes_(boxes)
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

void Persistence::RestoreSettings()
{
    // Setting the server text runs the completion, which finds nothing in the still empty history.
    controls_.Cmb_Server.setEditText(Read(Section, QStringLiteral("Server"), QLatin1String(PlaceholderServer)));
    controls_.Cmb_Name.setEditText(Read(Section, QStringLiteral("User"), QStringLiteral("UserName")));
    controls_.Txt_Pass.setText(cipher_.DecryptPassword(Read(Section, QStringLiteral("Pass"), QString())));
    controls_.Txt_Interval.setText(Read(Section, QStringLiteral("Interval"), QStringLiteral("5")));
    controls_.Txt_SndFile.setText(Read(Section, QStringLiteral("SoundFile"), QStringLiteral("EMail1.wav")));
    controls_.chk_stmin.setCheckState(
        CheckStateOf(RoundToInt16(ParseNumber(Read(Section, QStringLiteral("StartMinimized"), QStringLiteral("0"))))));

    // Each list is rebuilt on its own; an empty entry is left out and the later ones move up.
    const int lastServer = LastIndex(QStringLiteral("ServerListSize"));
    for (int n = 0; n <= lastServer; ++n) {
        const QString server = Read(Section, QStringLiteral("ServerList") + NumberText(n), QString());
        if (!server.isEmpty())
            history_.AppendServer(server);
    }
    const int lastName = LastIndex(QStringLiteral("NameListSize"));
    for (int n = 0; n <= lastName; ++n) {
        const QString name = Read(Section, QStringLiteral("NameList") + NumberText(n), QString());
        if (!name.isEmpty())
            history_.AppendName(name);
    }
    const int lastPass = LastIndex(QStringLiteral("PassListSize"));
    for (int n = 0; n <= lastPass; ++n) {
        const QString password = cipher_.DecryptPassword(Read(Section, QStringLiteral("PassList") + NumberText(n), QString()));
        if (!password.isEmpty())
            history_.AppendPassword(password);
    }
}

bool Persistence::SaveSettings()
{
    Write(QStringLiteral("Server"), controls_.Cmb_Server.currentText());
    Write(QStringLiteral("User"), controls_.Cmb_Name.currentText());
    Write(QStringLiteral("Pass"), cipher_.EncryptPassword(controls_.Txt_Pass.text()));
    Write(QStringLiteral("Interval"), controls_.Txt_Interval.text());
    Write(QStringLiteral("SoundFile"), controls_.Txt_SndFile.text());

    // Entries before sizes. Keys past the end of a list that has shrunk keep their old texts: the
    // restore stops at the saved size and never reads them.
    const int servers = history_.ServerCount();
    for (int n = 0; n < servers; ++n)
        Write(QStringLiteral("ServerList") + NumberText(n), history_.Server(n));
    const int names = history_.NameCount();
    for (int n = 0; n < names; ++n)
        Write(QStringLiteral("NameList") + NumberText(n), history_.Name(n));
    const int passwords = history_.PassCount();
    for (int n = 0; n < passwords; ++n)
        Write(QStringLiteral("PassList") + NumberText(n), cipher_.EncryptPassword(history_.Password(n)));

    Write(QStringLiteral("NameListSize"), NumberText(names));
    Write(QStringLiteral("ServerListSize"), NumberText(servers));
    Write(QStringLiteral("PassListSize"), NumberText(passwords));
    Write(QStringLiteral("StartMinimized"), NumberText(ValueOf(controls_.chk_stmin.checkState())));

    QString problem;
    if (store_.Sync(problem))
        return true;
    boxes_.Show(problem);
    return false;
}

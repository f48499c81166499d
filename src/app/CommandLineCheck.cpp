// The check from the command line: a core application (no window system, so no display needed),
// the cipher key and the restore of the settings as at the window's load, then one CheckSession
// on the real socket until the connection is closed again.
//
// The settings file is read where it lies by a store that only reads: no mode is changed, nothing
// is written or copied, so a check ended by a signal leaves nothing behind.
#include "app/CommandLineCheck.h"

#include "accounts/Choices.h"
#include "accounts/CipherKey.h"
#include "accounts/KeyringPasswords.h"
#include "accounts/PasswordCipher.h"
#include "accounts/Persistence.h"
#include "accounts/SeenIds.h"
#include "common/ConfigPaths.h"
#include "common/Logging.h"
#include "platform/settings/IniSettingsStore.h"
#include "platform/MessageBoxes.h"
#include "platform/cipher/NettleDesCipher.h"
#include "platform/keyring/QtKeychainKeyring.h"
#include "platform/net/SystemWinsock.h"
#include "platform/clock/SystemClock.h"
#include "session/CheckSession.h"
#include "app/CommandLine.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTimer>

#include <cstdio>
#include <optional>

namespace {

void PrintLine(const QString &line)
{
    const QByteArray bytes = line.toLocal8Bit() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

// A message as one line: its lines joined with ": " (with a blank alone after a line that ends
// in a colon already), other control characters made blanks (a user name or a server's words may
// hold them), so that a status bar shows it whole.
QString OneLine(const QString &text)
{
    QStringList parts = text.split(QRegularExpression(QStringLiteral("[\\r\\n]+")), Qt::SkipEmptyParts);
    QString line;
    for (QString &part : parts) {
        for (QChar &c : part)
            if (c.category() == QChar::Other_Control)
                c = u' ';
        part = part.trimmed();
        if (part.isEmpty())
            continue;
        if (!line.isEmpty())
            line += line.endsWith(u':') ? QStringLiteral(" ") : QStringLiteral(": ");
        line += part;
    }
    return line;
}

// The boxes of the restore and of the check: nobody is there to close them, so each is only kept.
class KeptBoxes final : public MessageBoxes {
public:
    QStringList texts;

protected:
    void ShowBox(const QString &text, const QString &, Icon) override { texts << text; }
};

struct Outcome {
    std::optional<qint32> count; // the statistics reply's count
    QString countLine;
    QString box;    // the first box of the check
    QString status; // the status line as it last stood
    QString reason; // the reply line as it last stood, when it held our own word on why (else empty)
};

// The failure as the user would have read it: the box, else the reply line where it says why in
// the program's own words (the socket's error, a timeout), else the status line. A server's reply
// is never the reason given: it is the server's to word, and may say anything.
QString FailureText(const Outcome &outcome)
{
    for (const QString &text : {outcome.box, outcome.reason, outcome.status})
        if (!OneLine(text).isEmpty())
            return OneLine(text);
    return QStringLiteral("The check ended without a count.");
}

} // namespace

int CommandLineCheck::Run(int &argc, char **argv, CommandLine &commandLine)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Quenby"));
    QCoreApplication::setOrganizationName(QStringLiteral("Quenby"));
    if (const std::optional<int> exitCode = commandLine.ReadRest(QCoreApplication::arguments()))
        return *exitCode;

    const CipherKeySetting key = LoadCipherKey();
    if (!key.usable()) {
        PrintLine(OneLine(key.problem));
        return CheckFailed;
    }
    KeptBoxes boxes;
    NettleDesCipher cipher;
    cipher.SetKeyText(key.keyText);
    PasswordCipher passwords(cipher, boxes);
    IniSettingsStore store(QStringLiteral("Quenby"), QString(), IniSettingsStore::Access::ReadOnly);
    if (const QString problem = store.ReadProblem(); !problem.isEmpty()) {
        PrintLine(OneLine(problem));
        return CheckFailed;
    }
    Persistence persistence(store, passwords, boxes);
    KeptFields fields = persistence.RestoreSettings().fields;

    // As at the load: "UserName" is the box's text when nothing was restored.
    if (fields.user == QLatin1String("UserName")) {
        PrintLine(QStringLiteral("No saved account: start Quenby, fill in the account and end it once to save it."));
        return CheckFailed;
    }
    // A password that cannot be deciphered reads as empty, as an emptied password box does; only
    // the cipher's box tells the two apart.
    KeptBoxes passwordBoxes;
    PasswordCipher(cipher, passwordBoxes)
        .DecryptPassword(store.Read(QStringLiteral("Quenby"), QStringLiteral("Startup"), QStringLiteral("Pass"), QString()));
    if (!passwordBoxes.texts.isEmpty()) {
        PrintLine(QStringLiteral("The saved password cannot be deciphered with the cipher key in use; "
                                 "type it again in Quenby's window."));
        return CheckFailed;
    }
    // A password the keyring keeps is read from it, but never at the cost of a prompt: without a
    // window nobody could answer it.
    if (ReadChoices(store).passwordStore == QLatin1String("keyring") && fields.password.isEmpty()) {
        QString problem = SecretServiceReadyWithoutPrompt();
        QtKeychainKeyring keyring;
        AccountHistory unused;
        if (problem.isEmpty())
            problem = KeyringPasswords(keyring).Fill(fields, unused);
        if (!problem.isEmpty()) {
            PrintLine(OneLine(QStringLiteral("The saved password is kept in the desktop's keyring, which cannot be read: ") +
                              problem + u'.'));
            return CheckFailed;
        }
    }

    SystemWinsock socket;
    SystemClock clock;
    CheckSession session(socket, clock);
    session.GiveFirstValues();
    session.SetChoices(ReadChoices(store));
    // The ids seen by the window's checks tell what is new since then; this check keeps none.
    SeenIdsFile seenIds(SeenIdsFilePath(), false);
    session.SetSeenIds(&seenIds);
    Outcome outcome;
    QObject::connect(&session, &CheckSession::ShowStatus, [&](const QString &text) { outcome.status = text; });
    QObject::connect(&session, &CheckSession::ShowReply, [&](const QString &text) {
        outcome.reason = session.ReplyTellsWhy() ? text : QString();
    });
    QObject::connect(&session, &CheckSession::ShowCount, [&](const QString &line, const QString &) {
        outcome.countLine = line;
        outcome.status = line;
    });
    QObject::connect(&session, &CheckSession::CheckCounted, [&](qint32 msgCount, qint32) { outcome.count = msgCount; });
    QObject::connect(&session, &CheckSession::ShowBox, [&](const QString &text, const QString &) {
        if (outcome.box.isEmpty())
            outcome.box = text;
    });

    // The check is over when the session is back in "disconnect" with the socket closed: after
    // the server's close, a refusal before any connection, an error, the give-up of the timeout
    // or of a silent server. Looked at after each report of the session (queued, so that the
    // step that made it has ended) and, in case a path ends without one, twice a second.
    const auto endWhenDone = [&] {
        if (session.SessionState() == CheckState::Disconnect && socket.State() == Winsock::Closed)
            QCoreApplication::exit(0);
    };
    for (auto report : {&CheckSession::ShowStatus, &CheckSession::ShowReply})
        QObject::connect(&session, report, &app, endWhenDone, Qt::QueuedConnection);
    QObject::connect(&session, &CheckSession::ShowBox, &app, endWhenDone, Qt::QueuedConnection);
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &app, endWhenDone);
    watch.start(500);

    qCDebug(lcUi).noquote() << "check from the command line:" << fields.server;
    session.StartCheck({fields.server, fields.user, fields.password});
    QTimer::singleShot(0, &app, endWhenDone); // StartCheck may have refused at once
    QCoreApplication::exec();

    if (!outcome.count) {
        PrintLine(FailureText(outcome));
        return CheckFailed;
    }
    PrintLine(outcome.countLine);
    return *outcome.count > 0 ? MailWaiting : MailboxEmpty;
}

// The check from the command line: a core application (no window system, so no display needed),
// the cipher key and the restore of the settings as at the window's load, then one check (POP3 or
// IMAP, by the server text) on the real socket until the connection is closed again.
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
#include "session/CheckRound.h"
#include "session/CheckSession.h"
#include "session/ImapCheck.h"
#include "session/SessionCheck.h"
#include "session/MailCheck.h"
#include "app/CommandLine.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <optional>

namespace {

void Print(const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

void PrintLine(const QString &line)
{
    Print(line + u'\n');
}

QString OneLine(const QString &text)
{
    return SessionCheck::OneLine(text);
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
    qint32 lastCount = 0;        // the count it is compared with: what is beyond it is new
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

// Every saved account once, one line each, through the round the window uses for its other
// accounts: the account that was in the boxes first, then the history's, each once. An account
// whose password is missing or cannot be deciphered is not checked, and counts as a failure.
int CheckAll(const KeptFields &fields, const AccountHistory &history, const Choices &choices)
{
    QList<RoundAccount> accounts;
    QSet<QPair<QString, QString>> seen;
    const auto add = [&](const QString &server, const QString &name, const QString &password, bool undeciphered) {
        if (seen.contains({server, name}))
            return;
        seen.insert({server, name});
        RoundAccount account{{server, name, password}, 0, QString()};
        if (undeciphered)
            account.skipped = QStringLiteral("its saved password cannot be deciphered with the cipher key in use; "
                                             "type it again in Quenby's window");
        else if (password.isEmpty())
            account.skipped = QStringLiteral("no password saved");
        accounts << account;
    };
    if (fields.user != QLatin1String("UserName"))
        add(fields.server, fields.user, fields.password, !fields.passwordUndeciphered.isEmpty());
    for (int i = 0; i < history.Count(); ++i)
        add(history.Server(i), history.Name(i), history.Password(i), !history.Undeciphered(i).isEmpty());
    if (accounts.isEmpty()) {
        PrintLine(QStringLiteral("No saved account: start Quenby, fill in the account and end it once to save it."));
        return CommandLineCheck::CheckFailed;
    }

    // Each account by its server text: POP3 or IMAP, each on a connection of its own; no push.
    SystemWinsock socket, imapSocket;
    SystemClock clock;
    CheckSession session(socket, clock);
    session.GiveFirstValues();
    session.SetChoices(choices);
    SeenIdsFile seenIds(SeenIdsFilePath(), false);
    session.SetSeenIds(&seenIds);
    ImapCheck imap(imapSocket, clock);
    imap.GiveFirstValues();
    imap.SetChoices(choices);
    imap.SetSeenIds(&seenIds);
    SessionCheck pop3Check(session), imapCheck(imap);
    ProtocolCheck check(pop3Check, imapCheck);
    CheckRound round(check);
    QString countLine;
    const auto keepLine = [&countLine](const QString &line, const QString &) { countLine = line; };
    QObject::connect(&session, &CheckSession::ShowCount, keepLine);
    QObject::connect(&imap, &ImapCheck::ShowCount, keepLine);
    bool failed = false, mail = false;
    QObject::connect(&round, &CheckRound::AccountFinished,
                     [&](const CheckAccount &account, const CheckOutcome &outcome, bool) {
                         failed = failed || !outcome.count;
                         mail = mail || (outcome.count && *outcome.count > 0);
                         PrintLine(OneLine(AccountName(account)) + QStringLiteral(": ") +
                                   (outcome.count ? countLine : outcome.failure));
                         countLine.clear();
                     });
    QObject::connect(&round, &CheckRound::Ended, QCoreApplication::instance(), [] { QCoreApplication::exit(0); },
                     Qt::QueuedConnection);
    qCDebug(lcUi) << "check of every saved account from the command line:" << accounts.size();
    round.Begin(nullptr, {}, accounts);
    if (round.Running())
        QCoreApplication::exec();
    return failed ? CommandLineCheck::CheckFailed : mail ? CommandLineCheck::MailWaiting : CommandLineCheck::MailboxEmpty;
}

// The check of the saved account, to its end; the core application is made and the arguments
// read. With --all every saved account is checked instead, each printed on its line, and
// `allExitCode` holds the exit code.
CheckReport CheckSavedAccount(QCoreApplication &app, const CommandLine &commandLine, std::optional<int> &allExitCode)
{
    using namespace CommandLineCheck;
    CheckReport report;
    report.checked = true;
    const auto failed = [&report](const QString &problem) {
        report.problem = OneLine(problem);
        return report;
    };

    const CipherKeySetting key = LoadCipherKey();
    if (!key.usable())
        return failed(key.problem);
    KeptBoxes boxes;
    NettleDesCipher cipher;
    cipher.SetKeyText(key.keyText);
    PasswordCipher passwords(cipher, boxes);
    IniSettingsStore store(QStringLiteral("Quenby"), QString(), IniSettingsStore::Access::ReadOnly);
    if (const QString problem = store.ReadProblem(); !problem.isEmpty())
        return failed(problem);
    Persistence persistence(store, passwords, boxes);
    RestoredSettings restored = persistence.RestoreSettings();
    KeptFields &fields = restored.fields;
    if (commandLine.WantsAllAccounts()) {
        // Passwords the keyring keeps are read from it for every account, never at the cost of a
        // prompt.
        if (ReadChoices(store).passwordStore == QLatin1String("keyring")) {
            QString problem = SecretServiceReadyWithoutPrompt();
            QtKeychainKeyring keyring;
            if (problem.isEmpty())
                problem = KeyringPasswords(keyring).Fill(fields, restored.history);
            if (!problem.isEmpty()) {
                PrintLine(OneLine(QStringLiteral("The saved passwords are kept in the desktop's keyring, which cannot "
                                                 "be read: ") +
                                  problem + u'.'));
                allExitCode = CheckFailed;
                return report;
            }
        }
        allExitCode = CheckAll(fields, restored.history, ReadChoices(store));
        return report;
    }

    // As at the load: "UserName" is the box's text when nothing was restored.
    if (fields.user == QLatin1String("UserName"))
        return failed(QStringLiteral("No saved account: start Quenby, fill in the account and end it once to save it."));
    // A password that cannot be deciphered reads as empty, as an emptied password box does; only
    // the cipher's box tells the two apart.
    KeptBoxes passwordBoxes;
    PasswordCipher(cipher, passwordBoxes)
        .DecryptPassword(store.Read(QStringLiteral("Quenby"), QStringLiteral("Startup"), QStringLiteral("Pass"), QString()));
    if (!passwordBoxes.texts.isEmpty())
        return failed(QStringLiteral("The saved password cannot be deciphered with the cipher key in use; "
                                     "type it again in Quenby's window."));
    // A password the keyring keeps is read from it, but never at the cost of a prompt: without a
    // window nobody could answer it.
    if (ReadChoices(store).passwordStore == QLatin1String("keyring") && fields.password.isEmpty()) {
        QString problem = SecretServiceReadyWithoutPrompt();
        QtKeychainKeyring keyring;
        AccountHistory unused;
        if (problem.isEmpty())
            problem = KeyringPasswords(keyring).Fill(fields, unused);
        if (!problem.isEmpty())
            return failed(QStringLiteral("The saved password is kept in the desktop's keyring, which cannot be read: ") +
                          problem + u'.');
    }

    SystemWinsock socket;
    SystemWinsock imapSocket;
    SystemWinsock pushSocket; // never connected: no push from the command line
    SystemClock clock;
    MailCheck session(socket, imapSocket, pushSocket, clock);
    session.GiveFirstValues();
    session.SetChoices(ReadChoices(store));
    session.SetPushAllowed(false); // whatever the choice says
    // The ids seen by the window's checks tell what is new since then; this check keeps none.
    SeenIdsFile seenIds(SeenIdsFilePath(), false);
    session.SetSeenIds(&seenIds);
    Outcome outcome;
    QObject::connect(&session, &MailCheck::ShowStatus, [&](const QString &text) { outcome.status = text; });
    QObject::connect(&session, &MailCheck::ShowReply, [&](const QString &text) {
        outcome.reason = session.ReplyTellsWhy() ? text : QString();
    });
    QObject::connect(&session, &MailCheck::ShowCount, [&](const QString &line, const QString &) {
        outcome.countLine = line;
        outcome.status = line;
    });
    QObject::connect(&session, &MailCheck::CheckCounted, [&](qint32 msgCount, qint32 lastCount) {
        outcome.count = msgCount;
        outcome.lastCount = lastCount;
    });
    QObject::connect(&session, &MailCheck::ShowBox, [&](const QString &text, const QString &) {
        if (outcome.box.isEmpty())
            outcome.box = text;
    });

    // The check is over when the session is back in "disconnect" with the socket closed: after
    // the server's close, a refusal before any connection, an error, the give-up of the timeout
    // or of a silent server. Looked at after each report of the session (queued, so that the
    // step that made it has ended) and, in case a path ends without one, twice a second.
    const auto endWhenDone = [&] {
        if (session.Idle())
            QCoreApplication::exit(0);
    };
    for (auto signal : {&MailCheck::ShowStatus, &MailCheck::ShowReply})
        QObject::connect(&session, signal, &app, endWhenDone, Qt::QueuedConnection);
    QObject::connect(&session, &MailCheck::ShowBox, &app, endWhenDone, Qt::QueuedConnection);
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &app, endWhenDone);
    watch.start(500);

    qCDebug(lcUi).noquote() << "check from the command line:" << fields.server;
    session.StartCheck({fields.server, fields.user, fields.password});
    QTimer::singleShot(0, &app, endWhenDone); // StartCheck may have refused at once
    QCoreApplication::exec();

    if (!outcome.count)
        return failed(FailureText(outcome));
    // As the count line says: every message counts as new, as at the first check after a start,
    // unless the ids the window's checks kept say what is new.
    report.newCount = *outcome.count - outcome.lastCount;
    report.total = *outcome.count;
    report.countLine = outcome.countLine;
    return report;
}

} // namespace

int CommandLineCheck::Run(int &argc, char **argv, CommandLine &commandLine)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Quenby"));
    QCoreApplication::setOrganizationName(QStringLiteral("Quenby"));
    if (const std::optional<int> exitCode = commandLine.ReadRest(QCoreApplication::arguments()))
        return *exitCode;

    std::optional<int> allExitCode;
    const CheckReport report = CheckSavedAccount(app, commandLine, allExitCode);
    if (allExitCode)
        return *allExitCode;
    if (const std::optional<StatusBarFormat> format = commandLine.Format()) {
        const StatusBarOutput output = FormatForStatusBar(*format, report);
        Print(output.text);
        return output.exitCode;
    }
    if (!report.problem.isEmpty()) {
        PrintLine(report.problem);
        return CheckFailed;
    }
    PrintLine(report.countLine);
    return report.total > 0 ? MailWaiting : MailboxEmpty;
}

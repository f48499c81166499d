// Starting and stopping the private Dovecot through the testbed's own scripts.
#include "support/Testbed.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

namespace {

// Builds a throwaway server folder under /tmp, runs shell scripts against it and learns the chosen
// ports from the testbed.env found there. The constructor does all the starting and reports
// failure through error_ with ok_ left false; the destructor stops the server and deletes the
// folder. In between, mailbox changes go through Run or straight to the Maildir files, and the log
// is reread from disk at each question. MakeCertificate needs no instance, so a prepare callback
// can call it before the server starts.
QString Script(const QString &name)
{
    return QStringLiteral(QUENBY_TESTBED_DIR "/") + name;
}

} // namespace

Testbed::Testbed(const QStringList &extraEnv) : Testbed(extraEnv, {}) {}

Testbed::Testbed(const QStringList &extraEnv, const std::function<bool(const QString &dir)> &prepare)
{
    // Dovecot's unprivileged processes must reach the folder, so it lives under /tmp.
    QTemporaryDir tmp(QStringLiteral("/tmp/quenby-testbed-XXXXXX"));
    // The folder must outlive this local object; the destructor removes it instead.
    tmp.setAutoRemove(false);
    dir_ = tmp.path();
    // QTemporaryDir makes the folder for its owner alone (0700); this widens it to 0755.
    QFile::setPermissions(dir_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                    QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                    QFileDevice::ExeOther);
    // An empty function, as the shorter constructor passes, skips this step.
    if (prepare && !prepare(dir_)) {
        error_ = QStringLiteral("preparing the testbed folder failed: ") + dir_;
        return;
    }
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("POP3_PORT"), QStringLiteral("auto"));
    env.insert(QStringLiteral("POP3S_PORT"), QStringLiteral("auto"));
    env.insert(QStringLiteral("IMAP_PORT"), QStringLiteral("auto"));
    env.insert(QStringLiteral("IMAPS_PORT"), QStringLiteral("auto"));
    env.insert(QStringLiteral("TESTBED_LISTEN"), QStringLiteral("127.0.0.1, ::1"));
    // Inserted last, so a caller's entry overrides the defaults above. Only the first "=" splits:
    // "A=b=c" sets A to "b=c".
    for (const QString &kv : extraEnv)
        env.insert(kv.section(u'=', 0, 0), kv.section(u'=', 1));
    p.setProcessEnvironment(env);
    // Standard error has to be in the output too, since the retry below searches it for the bind
    // failure.
    p.setProcessChannelMode(QProcess::MergedChannels);
    // A free port is picked before the server binds it: a test program starting beside this one
    // may take the same port meanwhile. The start is then tried again on other ports.
    for (int attempt = 1;; ++attempt) {
        p.start(QStringLiteral("bash"), {Script(QStringLiteral("start-dovecot.sh")), dir_});
        const bool started = p.waitForFinished(60000) && p.exitCode() == 0;
        const QString output = QString::fromLocal8Bit(p.readAll());
        if (started)
            break;
        // Attempts 1 and 2 may be repeated, and only for a taken port; any other failure, or a
        // third one, ends in error_.
        if (attempt < 3 && output.contains(QLatin1String("Address already in use")))
            continue;
        error_ = QStringLiteral("start-dovecot.sh failed: ") + output;
        return;
    }
    QFile envFile(dir_ + QStringLiteral("/testbed.env"));
    if (!envFile.open(QIODevice::ReadOnly)) {
        error_ = QStringLiteral("no testbed.env in ") + dir_;
        return;
    }
    const QString text = QString::fromUtf8(envFile.readAll());
    // Reads a port from a line such as POP3_PORT='1110', quoted or not, giving 1110. A missing key
    // captures nothing, which converts to 0.
    auto number = [&](const char *key) {
        QRegularExpression re(QStringLiteral("^%1=['\"]?(\\d+)").arg(QLatin1String(key)),
                              QRegularExpression::MultilineOption);
        return quint16(re.match(text).captured(1).toUInt());
    };
    pop3Port_ = number("POP3_PORT");
    pop3sPort_ = number("POP3S_PORT");
    imapPort_ = number("IMAP_PORT");
    imapsPort_ = number("IMAPS_PORT");
    // Only the plain POP3 port decides success; the other three may stay 0.
    ok_ = pop3Port_ != 0;
    if (!ok_)
        error_ = QStringLiteral("no POP3_PORT in testbed.env: ") + text;
}

Testbed::~Testbed()
{
    // The path is empty when no temporary folder could be made. QDir takes an empty path as the
    // current directory, which the removal below would then delete.
    if (dir_.isEmpty())
        return;
    // Stopped before its folder goes, and also after a failed start, which may have left something
    // running. The result is ignored so that the folder is removed either way.
    Run(QStringLiteral("stop-dovecot.sh"), {});
    QDir(dir_).removeRecursively();
}

QString Testbed::LogText() const
{
    QFile log(dir_ + QStringLiteral("/dovecot.log"));
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

int Testbed::LogCount(const QString &what) const
{
    // Matches are case-sensitive and may overlap: "aa" counts twice in "aaa".
    return int(LogText().count(what));
}

bool Testbed::WaitForLog(const QString &what, int times, int timeoutMs) const
{
    // Counts from the start of the log, not from this call: to wait for one more entry, pass the
    // earlier LogCount plus one. Events of the test program keep running meanwhile.
    return QTest::qWaitFor([&] { return LogCount(what) >= times; }, timeoutMs);
}

bool Testbed::Run(const QString &script, const QStringList &args, QString *output) const
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("bash"), QStringList{Script(script), dir_} + args);
    // Blocks without running the event loop, for at most 60 seconds; a script that cannot be
    // started also gives false.
    const bool finished = p.waitForFinished(60000);
    // Filled on failure as well, so that a test can show what the script printed.
    if (output)
        *output = QString::fromLocal8Bit(p.readAll());
    return finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

namespace {

// Relative file names in args are resolved against dir. A failure puts openssl's own output into
// the test log.
bool RunOpenssl(const QString &dir, const QStringList &args)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("openssl %s: %s", qPrintable(args.join(u' ')), p.readAll().constData());
        return false;
    }
    return true;
}

} // namespace

bool Testbed::MakeCertificate(const QString &dir, const QString &subjectAltName, bool expired)
{
    const QString san = QStringLiteral("subjectAltName=") + subjectAltName;
    // With -nodes the key is stored unencrypted, so nothing asks for a passphrase.
    if (!expired)
        return RunOpenssl(dir, {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                                QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                                QStringLiteral("365"), QStringLiteral("-subj"), QStringLiteral("/CN=quenby-test"),
                                QStringLiteral("-addext"), san, QStringLiteral("-keyout"), QStringLiteral("key.pem"),
                                QStringLiteral("-out"), QStringLiteral("cert.pem")});
    // "req -x509" cannot date a certificate in the past; a one-off self-signing "ca" can.
    const QString caDir = dir + QStringLiteral("/expired-ca");
    QDir().mkpath(caDir);
    QFile config(caDir + QStringLiteral("/ca.cnf"));
    if (!config.open(QIODevice::WriteOnly))
        return false;
    // The relative names work because openssl runs in caDir. copy_extensions carries the
    // subjectAltName from the request into the certificate, which would otherwise lack it; the
    // policy asks for nothing but a common name.
    config.write("[ca]\ndefault_ca = only\n[only]\ndatabase = index.txt\nnew_certs_dir = .\nserial = serial\n"
                 "default_md = sha256\npolicy = any\ncopy_extensions = copy\nunique_subject = no\n"
                 "[any]\ncommonName = supplied\n");
    config.close();
    // The ca command needs its database file to exist, even with no entries; opening for writing
    // creates it.
    QFile(caDir + QStringLiteral("/index.txt")).open(QIODevice::WriteOnly);
    QFile serial(caDir + QStringLiteral("/serial"));
    if (!serial.open(QIODevice::WriteOnly) || serial.write("01\n") != 3)
        return false;
    // Closing flushes the buffered serial number to disk before openssl reads it.
    serial.close();
    // The request makes the key, and the ca step then signs with that same key, so it runs only if
    // the first succeeded. Both run in caDir, so dir must be an absolute path for key.pem and
    // cert.pem to land in it.
    return RunOpenssl(caDir, {QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-newkey"),
                              QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-subj"),
                              QStringLiteral("/CN=quenby-test"), QStringLiteral("-addext"), san,
                              QStringLiteral("-keyout"), dir + QStringLiteral("/key.pem"), QStringLiteral("-out"),
                              QStringLiteral("request.csr")}) &&
           RunOpenssl(caDir, {QStringLiteral("ca"), QStringLiteral("-batch"), QStringLiteral("-config"),
                              QStringLiteral("ca.cnf"), QStringLiteral("-selfsign"), QStringLiteral("-keyfile"),
                              dir + QStringLiteral("/key.pem"), QStringLiteral("-in"), QStringLiteral("request.csr"),
                              QStringLiteral("-out"), dir + QStringLiteral("/cert.pem"), QStringLiteral("-startdate"),
                              QStringLiteral("20200101000000Z"), QStringLiteral("-enddate"),
                              QStringLiteral("20200201000000Z")});
}

bool Testbed::AddUser(const QString &user, const QString &password)
{
    return Run(QStringLiteral("add-user.sh"), {user, password});
}

bool Testbed::FillMailbox(const QString &user, int messages)
{
    return Run(QStringLiteral("fill-mailbox.sh"), {user, QString::number(messages)});
}

bool Testbed::AddMessages(const QString &user, int messages)
{
    return Run(QStringLiteral("add-messages.sh"), {user, QString::number(messages)});
}

bool Testbed::DeleteOldestMessage(const QString &user) const
{
    // Works on the files directly, without asking the server. A Maildir keeps messages in both cur
    // and new, so both are searched.
    const QString maildir = dir_ + QStringLiteral("/home/") + user + QStringLiteral("/Maildir/");
    QStringList files;
    for (const char *sub : {"cur", "new"})
        for (const QString &name : QDir(maildir + QLatin1String(sub)).entryList(QDir::Files))
            files << maildir + QLatin1String(sub) + u'/' + name;
    // Compares bare file names, because whole paths would put everything in cur before new:
    // new/1700000001.a must come before cur/1700000002.b.
    std::sort(files.begin(), files.end(), [](const QString &a, const QString &b) {
        return a.section(u'/', -1) < b.section(u'/', -1); // delivery names begin with the time
    });
    // An empty or missing mailbox gives false, as does a file that cannot be removed.
    return !files.isEmpty() && QFile::remove(files.first());
}

// Starting and stopping the private Dovecot through the testbed's own scripts.
#include "Testbed.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

QString Script(const QString &name)
{
    return QStringLiteral(QUENBY_TESTBED_DIR "/") + name;
}

} // namespace

Testbed::Testbed(const QStringList &extraEnv)
{
    // Dovecot's unprivileged processes must reach the folder, so it lives under /tmp.
    QTemporaryDir tmp(QStringLiteral("/tmp/quenby-testbed-XXXXXX"));
    tmp.setAutoRemove(false);
    dir_ = tmp.path();
    QFile::setPermissions(dir_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                    QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                    QFileDevice::ExeOther);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("POP3_PORT"), QStringLiteral("auto"));
    env.insert(QStringLiteral("POP3S_PORT"), QStringLiteral("auto"));
    env.insert(QStringLiteral("TESTBED_LISTEN"), QStringLiteral("127.0.0.1, ::1"));
    for (const QString &kv : extraEnv)
        env.insert(kv.section(u'=', 0, 0), kv.section(u'=', 1));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("bash"), {Script(QStringLiteral("start-dovecot.sh")), dir_});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        error_ = QStringLiteral("start-dovecot.sh failed: ") + QString::fromLocal8Bit(p.readAll());
        return;
    }
    QFile envFile(dir_ + QStringLiteral("/testbed.env"));
    if (!envFile.open(QIODevice::ReadOnly)) {
        error_ = QStringLiteral("no testbed.env in ") + dir_;
        return;
    }
    const QString text = QString::fromUtf8(envFile.readAll());
    auto number = [&](const char *key) {
        QRegularExpression re(QStringLiteral("^%1=['\"]?(\\d+)").arg(QLatin1String(key)),
                              QRegularExpression::MultilineOption);
        return quint16(re.match(text).captured(1).toUInt());
    };
    pop3Port_ = number("POP3_PORT");
    pop3sPort_ = number("POP3S_PORT");
    ok_ = pop3Port_ != 0;
    if (!ok_)
        error_ = QStringLiteral("no POP3_PORT in testbed.env: ") + text;
}

Testbed::~Testbed()
{
    if (dir_.isEmpty())
        return;
    Run(QStringLiteral("stop-dovecot.sh"), {});
    QDir(dir_).removeRecursively();
}

QString Testbed::LogText() const
{
    QFile log(dir_ + QStringLiteral("/dovecot.log"));
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

bool Testbed::Run(const QString &script, const QStringList &args, QString *output) const
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("bash"), QStringList{Script(script), dir_} + args);
    const bool finished = p.waitForFinished(60000);
    if (output)
        *output = QString::fromLocal8Bit(p.readAll());
    return finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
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

/*
 * Remembers which environment variables this process added on its own account, so that the copy
 * made for child programs can leave out exactly those.
 */
#include "common/ProgramEnvironment.h"

#include <QStringList>
#include <QtGlobal>

namespace {

QStringList &SetByTheProgram()
{
    static QStringList names;
    return names;
}

} // namespace

void SetForThisProgramOnly(const char *name, const QByteArray &value)
{
    // A variable the user set to an empty text counts as set too.
    if (qEnvironmentVariableIsSet(name))
        return;
    qputenv(name, value);
    const QString text = QString::fromLatin1(name);
    if (!SetByTheProgram().contains(text))
        SetByTheProgram() << text;
}

QProcessEnvironment UsersEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &name : std::as_const(SetByTheProgram()))
        environment.remove(name);
    return environment;
}

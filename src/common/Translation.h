// The program's own texts outside its windows (the connection's errors, the TLS module's, the
// trusted certificates', the server address's), under one translation context: the windows'
// texts go through their classes' tr().
#pragma once

#include <QCoreApplication>
#include <QString>

inline QString Tr(const char *text)
{
    return QCoreApplication::translate("Quenby", text);
}

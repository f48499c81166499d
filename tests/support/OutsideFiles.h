// What may stand where the program expects a file of the user's: the kinds of outside file the
// readers must refuse without blocking, without end and without reading gigabytes.
#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

// A named pipe nobody writes to, a link to /dev/zero, a folder, a sparse file of 1.5 GB (never
// written out) and a link that leads to itself.
inline QStringList OutsideFileKinds()
{
    return {QStringLiteral("pipe"), QStringLiteral("endless device"), QStringLiteral("folder"),
            QStringLiteral("huge file"), QStringLiteral("link loop")};
}

// Puts the given kind at `path` (nothing may stand there yet); false when the system refuses.
inline bool PlaceOutsideFile(const QString &kind, const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    if (kind == QLatin1String("pipe"))
        return ::mkfifo(name.constData(), 0600) == 0;
    if (kind == QLatin1String("endless device"))
        return ::symlink("/dev/zero", name.constData()) == 0;
    if (kind == QLatin1String("folder"))
        return QDir().mkdir(path);
    if (kind == QLatin1String("huge file")) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && ::ftruncate(file.handle(), qint64(1536) * 1024 * 1024) == 0;
    }
    if (kind == QLatin1String("link loop"))
        return ::symlink(QFile::encodeName(QFileInfo(path).fileName()).constData(), name.constData()) == 0;
    return false;
}

// Why a reader refuses the kind, as its message says it; `bound` is the reader's ("64 MB").
inline QString RefusalOf(const QString &kind, const QString &bound)
{
    if (kind == QLatin1String("pipe"))
        return QStringLiteral("it is a named pipe, not a regular file");
    if (kind == QLatin1String("endless device"))
        return QStringLiteral("it is a device, not a regular file");
    if (kind == QLatin1String("folder"))
        return QStringLiteral("it is a folder, not a file");
    if (kind == QLatin1String("huge file"))
        return QStringLiteral("it is larger than ") + bound;
    return QString::fromLocal8Bit(std::strerror(ELOOP));
}

// Takes away whatever stands at `path`, a folder included.
inline void RemoveOutsideFile(const QString &path)
{
    if (::unlink(QFile::encodeName(path).constData()) != 0)
        QDir(path).removeRecursively();
}

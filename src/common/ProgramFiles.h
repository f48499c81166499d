// Where the player finds a sound or clip file. Header-only: the program and its sound process (a
// program of its own, which is handed names already found) both use it.
#pragma once

#include "common/BuildSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QStringList>

// The build tree's folder of that kind, when the program runs from inside the build tree.
inline QString BuildTreeDir(const QString &buildDir)
{
    const QString buildRoot = QFileInfo(buildDir).absolutePath();
    const QString here = QDir(QCoreApplication::applicationDirPath()).canonicalPath();
    const QString root = QDir(buildRoot).canonicalPath();
    if (root.isEmpty() || !(here == root || here.startsWith(root + u'/')))
        return {};
    return buildDir;
}

// A folder of the installed program, given as seen from the program's own folder: wherever the
// program was installed to, the folder moved with it.
inline QString InstalledDir(const QString &fromBinDir)
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + u'/' + fromBinDir);
}

// Where a file of the program's own folder beside its bin folder (the sound program, the TLS
// module) is looked for: the build tree's first when the program runs from the build tree, then
// the installed folder.
inline QStringList ProgramFileCandidates(const QString &fileName)
{
    QStringList candidates;
    const QString buildDir = BuildTreeDir(QStringLiteral(QUENBY_BUILD_PLAYER_DIR));
    if (!buildDir.isEmpty())
        candidates << buildDir + u'/' + fileName;
    candidates << InstalledDir(QStringLiteral(QUENBY_PLAYER_DIR_FROM_BINDIR)) + u'/' + fileName;
    return candidates;
}

// Where a sound file name is found: a name with a folder is taken as it is; a bare or relative name
// is looked for in the program's data folder (share/quenby beside the program's bin folder), the
// build tree's first when the program runs from the build tree. A name found nowhere comes back as
// it is.
inline QString ResolveMediaFile(const QString &name)
{
    if (name.isEmpty() || QFileInfo(name).isAbsolute())
        return name;
    for (const QString &dir : {BuildTreeDir(QStringLiteral(QUENBY_BUILD_DATA_DIR)), InstalledDir(QStringLiteral(QUENBY_DATA_DIR_FROM_BINDIR))}) {
        if (dir.isEmpty())
            continue;
        const QString candidate = QDir(dir).filePath(name);
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return name;
}

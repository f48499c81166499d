// Finding the mailto handler through the freedesktop.org lists of default applications.
#include "platform/desktop/MailClient.h"

#include "common/ExecLine.h"
#include "common/Logging.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <optional>

namespace {

const QString kMailto = QStringLiteral("x-scheme-handler/mailto");
// Lists and desktop entries are a few kilobytes; more is not one of them.
constexpr qint64 kReadLimit = 256 * 1024;

// The key's value in the group of a desktop-entry style file; nothing when the file is not a
// plain file, is too long, or has no such key.
std::optional<QString> ReadKey(const QString &path, const QString &group, const QString &key)
{
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > kReadLimit)
        return std::nullopt; // a folder, a pipe or a device is no list
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool inGroup = false;
    const QStringList lines = QString::fromUtf8(file.read(kReadLimit)).split(u'\n');
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.startsWith(u'[')) {
            inGroup = line == u'[' + group + u']';
            continue;
        }
        if (!inGroup || line.startsWith(u'#'))
            continue;
        const qsizetype equals = line.indexOf(u'=');
        if (equals > 0 && line.first(equals).trimmed() == key)
            return line.sliced(equals + 1).trimmed();
    }
    return std::nullopt;
}

// The mimeapps.list files in the order they count: the user's configuration, the system's, then
// the lists beside the applications; in each folder the desktop's own list comes first.
QStringList MimeAppsLists()
{
    QStringList desktops;
    for (const QString &name : qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(u':', Qt::SkipEmptyParts))
        desktops << name.toLower() + QStringLiteral("-mimeapps.list");
    desktops << QStringLiteral("mimeapps.list");
    QStringList lists;
    QStringList folders = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    folders += QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    for (const QString &folder : folders)
        for (const QString &name : desktops)
            lists << folder + u'/' + name;
    return lists;
}

// The Exec of a desktop entry by its id, where the entry is shown and usable.
std::optional<QStringList> EntryCommand(const QString &id)
{
    const QString path = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, id);
    if (path.isEmpty())
        return std::nullopt;
    const QString group = QStringLiteral("Desktop Entry");
    if (ReadKey(path, group, QStringLiteral("Hidden")).value_or(QString()) == QLatin1String("true"))
        return std::nullopt;
    if (const std::optional<QString> tryExec = ReadKey(path, group, QStringLiteral("TryExec"));
        tryExec && QStandardPaths::findExecutable(*tryExec).isEmpty() && !QFileInfo(*tryExec).isExecutable())
        return std::nullopt;
    const std::optional<QString> exec = ReadKey(path, group, QStringLiteral("Exec"));
    return exec ? SplitExecLine(*exec) : std::nullopt;
}

} // namespace

QStringList DefaultMailProgram()
{
    for (const QString &list : MimeAppsLists()) {
        const std::optional<QString> ids = ReadKey(list, QStringLiteral("Default Applications"), kMailto);
        if (!ids)
            continue;
        for (const QString &id : ids->split(u';', Qt::SkipEmptyParts))
            if (const std::optional<QStringList> command = EntryCommand(id.trimmed())) {
                qCDebug(lcPlatform) << "the mail program is" << id << "from" << list;
                return *command;
            }
    }
    return {};
}

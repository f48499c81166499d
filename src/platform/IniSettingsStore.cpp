// The settings store on QSettings' INI format, in a file and folder that only the user may read.
#include "platform/IniSettingsStore.h"

#include "common/ConfigPaths.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString SystemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Takes away every right of group and others, leaving the owner's as they are wanted.
void MakePrivate(const QByteArray &path, mode_t wanted)
{
    struct stat info {};
    if (::stat(path.constData(), &info) == 0 && (info.st_mode & 07777) != wanted)
        ::chmod(path.constData(), wanted);
}

// Makes the folder and any missing folder above it, each for the user alone (as a new
// $XDG_CONFIG_HOME should be). False with the reason when one cannot be made.
bool MakeFolder(const QByteArray &path, QString &why)
{
    struct stat info {};
    if (::stat(path.constData(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            return true;
        why = QStringLiteral("%1 is not a folder").arg(QFile::decodeName(path));
        return false;
    }
    const qsizetype slash = path.lastIndexOf('/');
    if (slash > 0 && !MakeFolder(path.first(slash), why))
        return false;
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        why = QStringLiteral("the folder %1 cannot be made: %2").arg(QFile::decodeName(path), SystemError(errno));
        return false;
    }
    return true;
}

struct FileIdentity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity &) const = default;
};

FileIdentity IdentityOf(const QByteArray &path)
{
    struct stat info {};
    if (::stat(path.constData(), &info) != 0)
        return {};
    return {true, info.st_dev, info.st_ino};
}

} // namespace

IniSettingsStore::IniSettingsStore(const QString &application, const QString &filePath)
    : application_(application), filePath_(filePath.isEmpty() ? SettingsFilePath() : filePath)
{
    // Files of earlier runs may have been made with wider modes; the passwords in them are the
    // user's alone from now on.
    const QByteArray file = QFile::encodeName(filePath_);
    if (QFileInfo(filePath_).isFile())
        MakePrivate(file, 0600);
    const QString folder = QFileInfo(filePath_).absolutePath();
    if (QFileInfo(folder).isDir())
        MakePrivate(QFile::encodeName(folder), 0700);

    settings_ = std::make_unique<QSettings>(filePath_, QSettings::IniFormat);
    settings_->setAtomicSyncRequired(true); // never write the file in place
    sections_ = settings_->childGroups();
}

IniSettingsStore::~IniSettingsStore() = default;

QString IniSettingsStore::SectionName(const QString &section) const
{
    if (sections_.contains(section))
        return section;
    for (const QString &known : sections_)
        if (known.compare(section, Qt::CaseInsensitive) == 0)
            return known;
    return section;
}

QString IniSettingsStore::Read(const QString &application, const QString &section, const QString &key,
                               const QString &defaultText) const
{
    if (application != application_)
        return defaultText;
    const QVariant value = settings_->value(SectionName(section) + u'/' + key);
    if (!value.isValid())
        return defaultText;
    // A value edited by hand with bare commas reads as a list.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(u',');
    return value.toString();
}

void IniSettingsStore::Write(const QString &application, const QString &section, const QString &key,
                             const QString &text)
{
    if (application != application_)
        return;
    const QString name = SectionName(section);
    if (!sections_.contains(name))
        sections_.append(name);
    settings_->setValue(name + u'/' + key, text);
}

// The folder for the user alone, and the file made beforehand with mode 0600: QSettings would
// make a new file readable by all, and it keeps the mode of a file that is there.
bool IniSettingsStore::PrepareFile(QString &why) const
{
    const QString folder = QFileInfo(filePath_).absolutePath();
    if (!MakeFolder(QFile::encodeName(folder), why))
        return false;
    MakePrivate(QFile::encodeName(folder), 0700);

    const QByteArray file = QFile::encodeName(filePath_);
    struct stat info {};
    if (::stat(file.constData(), &info) == 0) {
        if (!S_ISREG(info.st_mode)) {
            why = QStringLiteral("%1 is not a regular file").arg(filePath_);
            return false;
        }
        MakePrivate(file, 0600);
        return true;
    }
    const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) {
        why = SystemError(errno);
        return false;
    }
    if (fd >= 0)
        ::close(fd);
    return true;
}

bool IniSettingsStore::Sync(QString &problem)
{
    const QString intro = QStringLiteral("Quenby could not save its settings to %1: ").arg(filePath_);
    QString why;
    if (!PrepareFile(why)) {
        problem = intro + why + u'.';
        return false;
    }
    const QByteArray file = QFile::encodeName(filePath_);
    const FileIdentity before = IdentityOf(file);
    settings_->sync();

    // QSettings keeps the first error it met, so a file it found damaged at the start reports a
    // format error at every later sync. The save is then judged by the file itself: a successful
    // save has renamed a new file into its place.
    bool written = false;
    switch (settings_->status()) {
    case QSettings::NoError:
        written = true;
        break;
    case QSettings::FormatError:
        written = IdentityOf(file) != before;
        break;
    case QSettings::AccessError:
        break;
    }
    if (!written) {
        problem = intro + WhyNotWritten() + u'.';
        return false;
    }
    MakePrivate(file, 0600);
    problem.clear();
    return true;
}

// QSettings does not say why a write failed; a trial file next to the settings file usually does.
QString IniSettingsStore::WhyNotWritten() const
{
    QTemporaryFile trial(filePath_ + QStringLiteral(".XXXXXX"));
    if (!trial.open())
        return trial.errorString();
    const QByteArray filler(64 * 1024, ';');
    if (trial.write(filler) != filler.size() || !trial.flush() || ::fsync(trial.handle()) != 0)
        return trial.error() != QFileDevice::NoError ? trial.errorString() : SystemError(errno);
    return QStringLiteral("the new file could not be written or put in place of the old one");
}

// The settings store in an INI file that only the user may read.
#pragma once

#include "platform/settings/IniDocument.h"
#include "platform/SettingsStore.h"

#include <QString>

// The settings of one application in one INI file, by default the user's own (SettingsFilePath()).
//
// The file is read whole when the store is made and written whole by Sync; in between the texts
// live in memory. Its text is QSettings' INI format (IniDocument): files written by either are
// read alike, and every text comes back exactly as written, each character code from 0 to 255
// included.
// - A file that cannot be read (no permission, an I/O error, a folder, a pipe or a device in its
//   place, more than MostSettingsBytes) is said by
//   ReadProblem(); the store then starts empty and Sync leaves the file alone, so that settings
//   the program could not read are never replaced by defaults. A damaged file gives what can be
//   read of it, and the next save replaces it whole.
// - A store made ReadOnly (for a check from the command line) only reads: it changes no mode and
//   Sync writes nothing.
// - The file holds passwords, so the modes of the file and its folder are narrowed to the user
//   alone (group and other rights taken away, nothing added); a new folder is made 0700 and a new
//   file 0600.
// - A symbolic link in the place of the file is followed for reading and writing: the user put it
//   there to keep the file elsewhere. The file it leads to is replaced in its own folder, keeps
//   its mode and is never narrowed: nothing is changed through a link but the settings
//   themselves. A link in the place of the folder is followed too, and the folder it leads to is
//   not narrowed either.
// - WriteAtOnce reads the file afresh, changes that one key in what it read and writes it back
//   with the same care as a save; the key is changed in memory too, so the save at exit keeps it.
//   A file that could not be read at start is not written by it either.
// - A save writes a new file beside the old one, makes it last on disk and renames it over the
//   old one, so a save that is cut off leaves the old file or the new one, never a mix.
// Sections and keys must not hold '/' or '\' (the format's group separators); the program's own
// names never do. Settings of another application are neither read nor kept.
class IniSettingsStore final : public SettingsStore {
public:
    enum class Access { ReadWrite, ReadOnly };
    // The largest settings file read, far above what a history of everyday accounts takes.
    static constexpr qint64 MostSettingsBytes = 64 * 1024 * 1024;

    explicit IniSettingsStore(const QString &application = QStringLiteral("Quenby"),
                              const QString &filePath = QString(), Access access = Access::ReadWrite);

    QString FilePath() const { return filePath_; }

    QString Read(const QString &application, const QString &section, const QString &key,
                 const QString &defaultText) const override;
    void Write(const QString &application, const QString &section, const QString &key,
               const QString &text) override;
    bool Sync(QString &problem) override;
    bool WriteAtOnce(const QString &application, const QString &section, const QString &key, const QString &text,
                     QString &problem) override;
    QString ReadProblem() const override { return readProblem_; }

private:
    void Load();
    bool Save(const IniDocument &document, QString &why) const;
    QString SectionName(const QString &section) const;

    QString application_;
    QString filePath_;
    Access access_;
    IniDocument document_;
    QString readProblem_;
};

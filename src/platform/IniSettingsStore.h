// The settings store on QSettings, in an INI file that only the user may read.
#pragma once

#include "platform/SettingsStore.h"

#include <QString>
#include <QStringList>

#include <memory>

class QSettings;

// The settings of one application in one INI file, by default the user's own (SettingsFilePath()).
//
// Every text comes back exactly as written, each character code from 0 to 255 included: QSettings
// escapes control characters and NUL itself (as \0, \xN, \n ...), writes other codes as UTF-8, and
// quotes texts with leading or trailing blanks, commas, semicolons or equals signs; keys with
// blanks are written with %20 ("ServerList%200") and read back as written.
// The file holds passwords: its folder is made 0700 and the file 0600, also when they were wider.
// QSettings writes through QSaveFile (a new file renamed over the old one), so a save that is cut
// off leaves the old file or the new one, never a mix. A damaged file gives what QSettings can read
// of it; what it cannot read counts as missing, and the next save replaces the file.
// Sections and keys must not hold '/' or '\' (QSettings' group separators); the program's own
// names never do. Settings of another application are neither read nor kept.
class IniSettingsStore final : public SettingsStore {
public:
    explicit IniSettingsStore(const QString &application = QStringLiteral("Quenby"),
                              const QString &filePath = QString());
    ~IniSettingsStore() override;

    QString FilePath() const { return filePath_; }

    QString Read(const QString &application, const QString &section, const QString &key,
                 const QString &defaultText) const override;
    void Write(const QString &application, const QString &section, const QString &key,
               const QString &text) override;
    bool Sync(QString &problem) override;

private:
    QString SectionName(const QString &section) const;
    bool PrepareFile(QString &why) const;
    QString WhyNotWritten() const;

    QString application_;
    QString filePath_;
    std::unique_ptr<QSettings> settings_;
    QStringList sections_; // the sections of the file, as spelled there
};

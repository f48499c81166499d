// The per-user settings store: texts addressed by application, section and key. IniSettingsStore
// keeps them with QSettings in an INI file that only the user may read.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class QSettings;

class SettingsStore {
public:
    virtual ~SettingsStore() = default;

    // The text stored under the three names, or defaultText when there is none. A key that holds
    // the empty text gives the empty text. Section names are matched without regard to letter case.
    virtual QString Read(const QString &application, const QString &section, const QString &key,
                         const QString &defaultText) const = 0;

    // Stores text under the three names, replacing what was there.
    virtual void Write(const QString &application, const QString &section, const QString &key,
                       const QString &text) = 0;

    // Makes everything written so far last. False, with a sentence for the user that says where
    // and why, when it could not be kept.
    virtual bool Sync(QString &problem) = 0;
};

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

// The per-user settings store: texts addressed by application, section and key.
#pragma once

#include <QString>
#include <QStringList>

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

    // Stores text under the three names and makes that one key last at once, leaving every other
    // key of the stored copy as it is there now (another run's, or this run's not yet synced).
    // False, with a sentence for the user, when it could not be kept; the text is held in memory
    // all the same, so that a later Sync keeps it. By default the same as Write and Sync.
    virtual bool WriteAtOnce(const QString &application, const QString &section, const QString &key,
                             const QString &text, QString &problem)
    {
        Write(application, section, key, text);
        return Sync(problem);
    }

    // Empty when the store could be read, or when there was nothing to read yet. Otherwise a
    // sentence for the user that says what could not be read and why: the store then starts empty
    // and leaves what it could not read as it is (Sync writes nothing, and succeeds).
    virtual QString ReadProblem() const { return {}; }
};

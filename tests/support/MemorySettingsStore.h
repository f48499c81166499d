// The settings store in memory: sections matched without regard to letter case, as the real one.
// With a call log, every read goes there as "read Section/Key", every write as "write Section/Key"
// the sync as "sync", and a key written at once as "write at once Section/Key".
#pragma once

#include "platform/SettingsStore.h"
#include "support/CallLog.h"

#include <QMap>

class MemorySettingsStore final : public SettingsStore {
public:
    // "section/Key" with the section in small letters, and the text.
    QMap<QString, QString> values;
    CallLog *log = nullptr;

    void Put(const QString &section, const QString &key, const QString &text)
    {
        values.insert(Address(section, key), text);
    }
    QString Get(const QString &section, const QString &key) const { return values.value(Address(section, key)); }
    bool Has(const QString &section, const QString &key) const { return values.contains(Address(section, key)); }

    QString Read(const QString &application, const QString &section, const QString &key,
                 const QString &defaultText) const override
    {
        LogCall(log, QStringLiteral("read ") + section + u'/' + key);
        if (application != QLatin1String("Quenby"))
            return defaultText;
        return values.value(Address(section, key), defaultText);
    }
    void Write(const QString &application, const QString &section, const QString &key, const QString &text) override
    {
        LogCall(log, QStringLiteral("write ") + section + u'/' + key);
        if (application == QLatin1String("Quenby"))
            Put(section, key, text);
    }
    // What WriteAtOnce says when it is to fail as a file that could not be read makes it fail.
    QString atOnceProblem;
    bool WriteAtOnce(const QString &application, const QString &section, const QString &key, const QString &text,
                     QString &problem) override
    {
        LogCall(log, QStringLiteral("write at once ") + section + u'/' + key);
        if (application == QLatin1String("Quenby"))
            Put(section, key, text);
        problem = atOnceProblem;
        return problem.isEmpty();
    }
    bool Sync(QString &problem) override
    {
        LogCall(log, QStringLiteral("sync"));
        problem.clear();
        return true;
    }

private:
    static QString Address(const QString &section, const QString &key) { return section.toLower() + u'/' + key; }
};

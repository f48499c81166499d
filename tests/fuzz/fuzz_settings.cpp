// libFuzzer target: the settings file's reader against QSettings' reading of the same bytes.
// The fuzzer's bytes are the whole file. Every key that QSettings reads as a text must read the
// same through IniDocument (a text QSettings reads as another type, a list or a number of its
// @Type(...) forms, is QSettings' own affair), and nothing may be read past the end of the bytes
// (AddressSanitizer, on every input, those left out below included).
//
// Two kinds of damaged file, which neither QSettings nor the store ever writes, are left out of
// the comparison, because reading them as QSettings does would give the user nothing:
// - A key outside any section that QSettings also holds with an empty group before it ("/Key",
//   from a line "\Key=", "/Key=" or "%2FKey=" there, or "Key=" under a section line with no
//   name, "[" or "[]"). QSettings keeps "/Key" apart, cannot be asked for it by name, and its next
//   save writes it as "Key" unless a "Key" is there already, which then wins wherever it stood.
//   The store reads "/Key" as "Key" at once, as QSettings does after a save, and where both are
//   there the later line wins, as for any key given twice.
// - A key that begins with U+FEFF in a file that begins with two byte order marks. QSettings
//   drops a byte order mark at the start of every key but keeps the second of the file's two
//   with the first line's key (U+FEFF and "Server"), which nothing asks for; the store drops it
//   there too and reads the key as "Server".
#include "fuzz/FuzzCheck.h"
#include "platform/settings/IniDocument.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// The section and the key of one of QSettings' keys: its first group and the rest.
std::pair<QString, QString> SectionAndKey(const QString &key)
{
    const qsizetype slash = key.indexOf(u'/');
    return slash < 0 ? std::pair{QString(), key} : std::pair{key.first(slash), key.sliced(slash + 1)};
}

QString Shown(const QString &text)
{
    QString shown;
    for (QChar c : text)
        shown += c.unicode() >= 0x20 && c.unicode() < 0x7F ? QString(c) : QStringLiteral("<%1>").arg(c.unicode(), 0, 16);
    return shown;
}

// In memory where the machine has a place for it: QSettings reads each input from a file.
QTemporaryDir *Folder()
{
    static QTemporaryDir folder(QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/fuzz_settings-XXXXXX")
                                                                           : QDir::tempPath() + QStringLiteral("/fuzz_settings-XXXXXX"));
    return &folder;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    FUZZ_CHECK(Folder()->isValid());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The bytes in a buffer of their own size, so that a read past their end is seen.
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const IniDocument document = IniDocument::Parse(QByteArrayView(bytes));

    // QSettings keeps every file it has read in the process: each input gets a name of its own.
    static quint64 run = 0;
    const QString path = Folder()->filePath(QStringLiteral("%1.conf").arg(++run));
    {
        QFile file(path);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    }
    {
        QSettings settings(path, QSettings::IniFormat);
        const QStringList keys = settings.allKeys();
        const QSet<QString> known(keys.begin(), keys.end());
        const bool twoMarks = bytes.startsWith("\xEF\xBB\xBF\xEF\xBB\xBF");
        for (const QString &key : keys) {
            // Keys with an empty part cannot be asked for by name, from either.
            if (key.isEmpty() || key.startsWith(u'/') || key.endsWith(u'/') || key.contains(QStringLiteral("//")))
                continue;
            // The two kinds of damage left out (above).
            if ((!key.contains(u'/') && known.contains(u'/' + key)) || (twoMarks && key.startsWith(QChar(0xFEFF))))
                continue;
            const QVariant value = settings.value(key);
            if (value.typeId() != QMetaType::QString)
                continue;
            const auto [section, name] = SectionAndKey(key);
            const std::optional<QString> read = document.Value(section, name);
            if (read != value.toString()) {
                std::fprintf(stderr, "%s: %s instead of %s\n", qPrintable(Shown(key)),
                             read ? qPrintable(Shown(*read)) : "(nothing)", qPrintable(Shown(value.toString())));
                FUZZ_CHECK(read == value.toString());
            }
        }
    }
    QFile::remove(path);
    return 0;
}

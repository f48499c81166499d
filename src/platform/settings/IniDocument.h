// The settings file's text in memory: sections of keys with their values, read from and written
// to the INI text that QSettings reads and writes, so that files of either stay readable by the
// other, character for character.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

// The rules of the text, as QSettings has them:
// - "[Name]" starts a section; "[General]" (any letter case) holds the keys outside any section;
//   keys before the first section belong there too. A section may come more than once.
// - A line "key=value"; blanks around the key are dropped; a later line for the same key wins.
//   ";" starts a comment at the start of a line, or anywhere outside quotes.
// - Keys and section names escape every character but letters, digits, "_", "-" and "." as %XX
//   (codes up to 255) or %UXXXX; "\" stands for "/", which splits a key into groups.
// - Values: backslash escapes (\0 \a \b \f \n \r \t \v \" \\ \xHEX \OCTAL), the rest UTF-8; a value
//   with ";", "," or "=", or with a blank at either end, is quoted; an unquoted "," makes a list.
// - A stored text that begins with "@" gets a second "@"; one that holds the character 0 is
//   written as @String(...). @ByteArray(...) reads as its bytes and @Invalid() as no value, as
//   QSettings reads them; its other @Type(...) values (@Variant, @DateTime, @Rect, @Size,
//   @Point) hold types the program never writes and read as the text they are.
// Whatever of a damaged text can be read is kept; the rest is skipped, never an error.
class IniDocument {
public:
    static IniDocument Parse(QByteArrayView data);
    // The whole file: its sections in the order they came, new ones after them.
    QByteArray Serialize() const;

    // The value of `key` in `section` (spelled exactly) as QSettings' value(...).toString() gives
    // it (a list joined with ","), or nothing when there is no such key or it holds @Invalid().
    std::optional<QString> Value(const QString &section, const QString &key) const;
    void SetValue(const QString &section, const QString &key, const QString &text);

    // The names of the sections that hold keys, spelled as in the file, sorted.
    QStringList SectionNames() const;
    bool HasSection(const QString &section) const { return FindSection(section) != nullptr; }

private:
    struct Entry {
        QString key;
        QString text;     // the stored text before QSettings' reading of "@" (a single value)
        QStringList list; // the texts of a list value
        bool isList = false;
        std::size_t hash = 0;
    };
    // The entries in the order of the file, found through a table of their places (open
    // addressing, so that finding one touches little memory: the largest history has 98301 keys).
    // The program reads and writes keys mostly in the order the file holds them, so the entry
    // after the last one found is tried first.
    class Section {
    public:
        explicit Section(QString sectionName) : name(std::move(sectionName)) {}
        Entry *Find(const QString &key, std::size_t hash);
        const Entry *Find(const QString &key, std::size_t hash) const;
        void Put(Entry entry);

        QString name; // empty: the keys outside any section
        std::vector<Entry> entries;

    private:
        std::size_t Lookup(const QString &key, std::size_t hash) const; // an index, or npos
        void Grow();

        std::vector<std::uint32_t> slots_; // 0: empty, else the entry's index + 1
        mutable std::size_t next_ = 0;    // the entry after the last one found
    };
    struct NameHash {
        std::size_t operator()(const QString &name) const { return qHash(name, 0); }
    };

    Section *FindSection(const QString &name);
    const Section *FindSection(const QString &name) const;
    Section &SectionFor(const QString &name);
    void Put(const QString &section, Entry entry);

    std::vector<Section> sections_;
    std::unordered_map<QString, std::size_t, NameHash> sectionIndex_;
    mutable std::size_t lastSection_ = 0;
};

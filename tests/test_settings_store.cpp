// The INI settings store on real files: texts come back exactly, files read and written by
// QSettings (the store of earlier versions) and by the store read alike both ways, sections match
// whatever their letter case, the file is the user's alone and is replaced whole, modes are only
// narrowed and never through a link, a file that cannot be read is said and left alone, and damage
// or a place that cannot be written is survived and reported.
#include "common/ConfigPaths.h"
#include "platform/settings/IniDocument.h"
#include "platform/settings/IniSettingsStore.h"
#include "platform/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

namespace {

const QString App = QStringLiteral("Quenby");
const QString Startup = QStringLiteral("Startup");

mode_t ModeOf(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

QString Octal(mode_t mode)
{
    return QString::number(mode, 8);
}

bool Save(SettingsStore &store)
{
    QString problem;
    const bool saved = store.Sync(problem);
    if (!saved)
        qWarning("%s", qPrintable(problem));
    return saved;
}

QByteArray Content(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

bool WriteContent(const QString &path, const QByteArray &content)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// What QSettings makes of a value: its text, a list joined with ",", nothing for @Invalid().
std::optional<QString> TextOf(const QVariant &value)
{
    if (!value.isValid())
        return std::nullopt;
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(u',');
    return value.toString();
}

// Every key of the file as QSettings reads it. QSettings keeps each file it has opened in the
// process, so each file a test reads this way must have a name of its own.
// Keys with an empty part (the empty key of "=x", the keys of a section "[]") cannot be asked for
// by name, from QSettings or from the store, and are left out.
QMap<QString, std::optional<QString>> ReadByQSettings(const QString &path)
{
    QSettings settings(path, QSettings::IniFormat);
    QMap<QString, std::optional<QString>> result;
    for (const QString &key : settings.allKeys())
        if (!key.isEmpty() && !key.startsWith(u'/') && !key.endsWith(u'/') && !key.contains(QStringLiteral("//")))
            result.insert(key, TextOf(settings.value(key)));
    return result;
}

// The section and the key of one of QSettings' keys: its first group and the rest.
std::pair<QString, QString> SectionAndKey(const QString &key)
{
    const qsizetype slash = key.indexOf(u'/');
    return slash < 0 ? std::pair{QString(), key} : std::pair{key.first(slash), key.sliced(slash + 1)};
}

QString Shown(const std::optional<QString> &text)
{
    if (!text)
        return QStringLiteral("(nothing)");
    QString shown;
    for (QChar c : *text)
        shown += c.unicode() >= 0x20 && c.unicode() < 0x7F ? QString(c) : QStringLiteral("<%1>").arg(c.unicode(), 0, 16);
    return shown;
}

// The texts a settings file must carry: every code from 0 to 255 alone and together, texts that mean
// something to the format, other scripts, characters outside the 16-bit range, and random texts.
QStringList HardTexts()
{
    QStringList texts;
    QString all;
    for (int code = 0; code < 256; ++code) {
        texts << QString(QChar(char16_t(code)));
        all.append(QChar(char16_t(code)));
    }
    texts << all << QString(all).append(all) << QString();
    texts << " leading" << "trailing " << "  " << "a,b" << "a;b" << "a=b" << "\"quoted\"" << "back\\slash"
          << "@String(x)" << "@Variant(abc)" << "@ByteArray(x)" << "@" << "@@" << "@Invalid()" << "@Rect(1 2 3 4)"
          << "\\x41" << "\\0" << "[Startup]" << "line\nend" << "\r\n" << QStringLiteral("x") + QChar(0) + "5"
          << QString(QChar(0)) + "ff" << "%20" << ";comment" << QString::fromUtf8("caf\u00e9 \u65e5\u672c \U0001F600")
          << QString::fromUtf8("\uFEFFbom") << QString(QChar(0xD800)) + "lone" << QString(QChar(0xFFFF));
    QRandomGenerator random(20261218);
    for (int i = 0; i < 300; ++i) {
        QString text;
        const int length = random.bounded(1, 41);
        for (int j = 0; j < length; ++j)
            text.append(QChar(char16_t(random.bounded(256))));
        texts << text;
    }
    for (int i = 0; i < 50; ++i) {
        QString text;
        const int length = random.bounded(1, 21);
        for (int j = 0; j < length; ++j)
            text.append(QChar(char16_t(random.bounded(0x20, 0xD800))));
        texts << text;
    }
    return texts;
}

QString TextKey(int i)
{
    return QStringLiteral("Text %1").arg(i, 3, 10, QChar(u'0'));
}

// As root the permission bits are no obstacle; without these two capabilities they are, as for
// any user. Only the effective set of this thread changes, and it is given back.
class WithoutFileCapabilities {
public:
    WithoutFileCapabilities()
    {
        if (::syscall(SYS_capget, &header_, saved_) != 0)
            return;
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        dropped_ = ::syscall(SYS_capset, &header_, reduced) == 0;
    }
    ~WithoutFileCapabilities()
    {
        if (dropped_)
            ::syscall(SYS_capset, &header_, saved_);
    }
    WithoutFileCapabilities(const WithoutFileCapabilities &) = delete;
    WithoutFileCapabilities &operator=(const WithoutFileCapabilities &) = delete;

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
    bool dropped_ = false;
};

} // namespace

class TestSettingsStore : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> home_;

    QString Folder() const { return home_->filePath(QStringLiteral("Quenby")); }
    QString File() const { return home_->filePath(QStringLiteral("Quenby/Quenby.conf")); }

    // A store on a copy of the saved file, as the next run sees it. QSettings keeps what it last
    // wrote or read of a path in memory for the whole process, so a store opened again on the
    // same path would read that back rather than the file; a path it has never seen is read anew.
    std::unique_ptr<IniSettingsStore> Reread()
    {
        const QString copy = home_->filePath(QStringLiteral("copy-%1.conf").arg(++copies_));
        if (!QFile::copy(File(), copy))
            return nullptr;
        return std::make_unique<IniSettingsStore>(App, copy);
    }
    int copies_ = 0;

private slots:
    void initTestCase() { ::umask(022); }

    // Each test has its own configuration folder, so the user's own file is never touched.
    void init()
    {
        home_ = std::make_unique<QTemporaryDir>();
        QVERIFY(home_->isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home_->path()));
        QCOMPARE(SettingsFilePath(), File());
    }

    void textsComeBackExactly()
    {
        const QStringList texts = HardTexts();
        {
            IniSettingsStore store;
            for (int i = 0; i < texts.size(); ++i)
                store.Write(App, Startup, TextKey(i), texts[i]);
            // What is written reads back at once, before any save.
            QCOMPARE(store.Read(App, Startup, TextKey(0), QStringLiteral("missing")), texts[0]);
            QVERIFY(Save(store));
        }
        IniSettingsStore store;
        QCOMPARE(store.ReadProblem(), QString());
        // Each code from 0 to 255 and every random text of them, exactly.
        for (int i = 0; i < 256 + 3; ++i)
            QCOMPARE(store.Read(App, Startup, TextKey(i), QStringLiteral("missing")), texts[i]);
        for (int i = int(texts.size()) - 350; i < int(texts.size()) - 50; ++i)
            QCOMPARE(store.Read(App, Startup, TextKey(i), QStringLiteral("missing")), texts[i]);
    }

    // The same texts written by QSettings (as earlier versions saved them) and by the store: each
    // reads both files alike, and the store's file is QSettings' byte for byte when its keys come in
    // QSettings' order. A file of QSettings read and saved again unchanged stays the same bytes.
    void filesOfQSettingsAndOfTheStoreReadAlike()
    {
        const QStringList texts = HardTexts();
        const QString byQSettings = home_->filePath(QStringLiteral("by-qsettings.conf"));
        const QString byStore = home_->filePath(QStringLiteral("by-store.conf"));
        {
            QSettings settings(byQSettings, QSettings::IniFormat);
            for (int i = 0; i < texts.size(); ++i)
                settings.setValue(Startup + u'/' + TextKey(i), texts[i]);
            settings.setValue(QStringLiteral("Other/Kept"), QStringLiteral("another section"));
            settings.sync();
            QCOMPARE(settings.status(), QSettings::NoError);
        }
        {
            IniSettingsStore store(App, byStore);
            store.Write(App, QStringLiteral("Other"), QStringLiteral("Kept"), QStringLiteral("another section"));
            for (int i = 0; i < texts.size(); ++i)
                store.Write(App, Startup, TextKey(i), texts[i]);
            QVERIFY(Save(store));
        }
        QCOMPARE(Content(byStore), Content(byQSettings));

        const auto qsettingsRead = ReadByQSettings(byQSettings);
        QCOMPARE(qsettingsRead.size(), texts.size() + 1);
        const IniSettingsStore fromQSettings(App, byQSettings);
        for (int i = 0; i < texts.size(); ++i) {
            const QString key = TextKey(i);
            const QString read = fromQSettings.Read(App, Startup, key, QStringLiteral("missing"));
            QVERIFY2(read == qsettingsRead.value(Startup + u'/' + key), qPrintable(key + u' ' + Shown(read)));
        }

        const QByteArray before = Content(byQSettings);
        QCOMPARE(IniDocument::Parse(before).Serialize(), before);
    }

    // Files edited by hand or damaged: every key QSettings finds, the store finds with the same
    // text (the values of types the program never writes with their own: the typed values row),
    // and what the store writes back QSettings reads as it read the original.
    void handEditedFilesReadAsQSettingsReadsThem_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("comments") << QByteArray("; first\n[Startup]\n; inside\nServer = a.example ; after\n"
                                                "User=b;c\n  ;indented\nPass=\"x;y\" ;after quotes\n");
        QTest::newRow("quotes and blanks")
            << QByteArray("[Startup]\nA=\"  spaced  \"\nB= plain  \nC=\" a\"b \"c\" \nD=\"\"\nE=\nF= \t\nG=\"x\"  \n");
        QTest::newRow("lists") << QByteArray("[Startup]\nA=a, b ,c\nB=@@x, y\nC=@ByteArray(x), y\nD=,\nE=\"a,b\",c\n"
                                             "F=x,\nG=\" a \" , \" b \"\n");
        QTest::newRow("typed values")
            << QByteArray("[Startup]\nA=@ByteArray(caf\xc3\xa9)\nB=@String(a\\0b)\nC=@Invalid()\nD=@Rect(1 2 3 4)\n"
                          "E=@Size(1 2)\nF=@Point(1)\nG=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\0\\x5)\nH=@DateTime(junk)\n"
                          "I=@Unknown(x)\nJ=@@@\nK=@String(unclosed\nL=@ByteArray(\xff)\n");
        QTest::newRow("escapes") << QByteArray("[Startup]\nA=\\x41\\102\\t\\q\\\"\nB=\\x\nC=abc\\\nD=\"\\x41\"\n"
                                               "E=one\\\n two\nF=\\xFFFFF\nG=\\0123\nH=\\x4g\nI=\\0\\x35\nJ= \\t \n"
                                               "K=\\a\\b\\f\\v\\?\\'\nL=x\\\r\ny\n");
        QTest::newRow("keys") << QByteArray("[Startup]\n%55ser=1\n%U00e9=2\na%2Fb=3\na\\b=4\n%=5\n%Z1=6\nK%20=7\n"
                                            "  spaced key  =8\n\xc3\xa9=9\n=10\n%U12=11\nServerList%200=12\nl%c3%a9=13\n");
        QTest::newRow("sections")
            << QByteArray("Top=0\n[General]\nRoot=1\n[%General]\nX=2\n[startup]\nA=3\n[Startup]\nA=4\nB=5\n"
                          "[Other]\nC=6\n[Startup]\nB=7\n[Sec\\Sub]\nk=8\n[ Spaced ]\nk=9\n[]\nk=10\n[%55p]\nk=11\n"
                          "[Unclosed\nk=12\n[x] trailing\nk=13\n");
        QTest::newRow("line ends") << QByteArray("\xef\xbb\xbf[Startup]\r\nA=1\r\nB=2\rC=3\n\n\n\tD=4\r\n");
        QTest::newRow("quotes over lines") << QByteArray("[Startup]\nA=\"line1\nline2\"\nB=after\nC=\"open\n[Other]\nD=1\n");
        QTest::newRow("invalid UTF-8")
            << QByteArray("[Startup]\nA=\xff\xfe\nB=x\xc3\nC=\xc3\\n\nD=\xc0\xaf\nE=\xef\xbb\xbfx\nF=\xed\xa0\x80\n"
                          "G=a\xe6\x97,b\nH=\xf4\x90\x80\x80\n");
        // An unknown escape takes the byte after the backslash, which may be the first of a
        // sequence: what follows of it is no whole sequence (it was once read past the value's end).
        QTest::newRow("escape before a sequence, alone") << QByteArray("=\\\xea", 3);
        QTest::newRow("escape before a sequence")
            << QByteArray("[Startup]\nA=\\\xea\x80\x80\nB=x\\\xc3\xa9y\nC=\\\\\xc3\xa9\nD=\\\xea\x80\n"
                          "E=\\\xf0\x9f\x98\x80");
        QTest::newRow("form feed or vertical tab before a bracket") << QByteArray("\x0c[=1\n[Startup]\n\x0b[x]=2\n");
        QTest::newRow("blanks after a byte order mark") << QByteArray("\xef\xbb\xbf  Lead = 1\n  [Startup]\n  A=2\n");
        QTest::newRow("blanks after a byte order mark and a line end") << QByteArray("\xef\xbb\xbf\r  Lead = 1\n");
        QTest::newRow("byte order marks") << QByteArray("[Startup]\nA=\xef\xbb\xbf\nB=\\t\xef\xbb\xbfx\nC=x\xef\xbb\xbf\n");
        QTest::newRow("cut in a quoted value") << QByteArray("[Startup]\nServer=kept.example\nUser=\"half");
        QTest::newRow("cut in an escape") << QByteArray("[Startup]\nPass=\"\\x");
        QTest::newRow("line without equals sign") << QByteArray("[Startup]\nServer\nUser=x\n");
        QTest::newRow("zero bytes") << QByteArray(100, '\0');
        QByteArray noise;
        QRandomGenerator random(7);
        for (int i = 0; i < 4000; ++i)
            noise.append(char(random.bounded(256)));
        QTest::newRow("noise") << noise;
        QByteArray textNoise;
        const char alphabet[] = "[]=;\"\\,%@ \t\n\rabcU0x1\xc3\xa9(\x00)";
        for (int i = 0; i < 4000; ++i)
            textNoise.append(alphabet[random.bounded(int(sizeof alphabet - 1))]);
        QTest::newRow("noise of the format's own characters") << textNoise;
    }
    void handEditedFilesReadAsQSettingsReadsThem()
    {
        QFETCH(QByteArray, content);
        const QString original = home_->filePath(QStringLiteral("original.conf"));
        const QString rewritten = home_->filePath(QStringLiteral("rewritten.conf"));
        QVERIFY(WriteContent(original, content));

        const auto expected = ReadByQSettings(original);
        // The values of types the program never writes (QSettings' @Rect, @Size, @Variant and
        // @DateTime; @Point with one argument is no point to QSettings either) read as their text.
        auto readByStore = expected;
        if (QTest::currentDataTag() == QByteArrayView("typed values")) {
            readByStore[QStringLiteral("Startup/D")] = QStringLiteral("@Rect(1 2 3 4)");
            readByStore[QStringLiteral("Startup/E")] = QStringLiteral("@Size(1 2)");
            readByStore[QStringLiteral("Startup/G")] = QStringLiteral("@Variant(") + QChar(0) + QChar(0) + QChar(0) +
                                                       QChar(2) + QChar(0) + QChar(0) + QChar(0) + QChar(0) +
                                                       QChar(5) + u')';
            readByStore[QStringLiteral("Startup/H")] = QStringLiteral("@DateTime(junk)");
        }
        const IniDocument document = IniDocument::Parse(content);
        for (auto it = readByStore.begin(); it != readByStore.end(); ++it) {
            const auto [section, key] = SectionAndKey(it.key());
            const std::optional<QString> read = document.Value(section, key);
            QVERIFY2(read == it.value(), qPrintable(Shown(it.key()) + QStringLiteral(": ") + Shown(read) +
                                                    QStringLiteral(" instead of ") + Shown(it.value())));
        }

        // Saved again: QSettings reads every key of the original from the store's file as it read
        // it from the original, and finds the keys it finds in the file it writes itself from the
        // same keys (keys it could not address come out under names it can, as there).
        QVERIFY(WriteContent(rewritten, document.Serialize()));
        const auto again = ReadByQSettings(rewritten);
        for (auto it = expected.begin(); it != expected.end(); ++it)
            QVERIFY2(again.value(it.key()) == it.value(),
                     qPrintable(Shown(it.key()) + QStringLiteral(": ") + Shown(again.value(it.key())) +
                                QStringLiteral(" instead of ") + Shown(it.value())));
        const QString rewrittenByQSettings = home_->filePath(QStringLiteral("rewritten-by-qsettings.conf"));
        QVERIFY(QFile::copy(original, rewrittenByQSettings));
        {
            QSettings settings(rewrittenByQSettings, QSettings::IniFormat);
            settings.setValue(QStringLiteral("Marker/Saved"), QStringLiteral("1"));
            settings.sync();
        }
        const QString copy = home_->filePath(QStringLiteral("copy.conf"));
        QVERIFY(QFile::copy(rewrittenByQSettings, copy));
        auto wanted = ReadByQSettings(copy);
        wanted.remove(QStringLiteral("Marker/Saved"));
        QCOMPARE(again.keys(), wanted.keys());
    }

    void modesForTheUserAlone()
    {
        {
            IniSettingsStore store;
            store.Write(App, Startup, QStringLiteral("Pass"), QStringLiteral("secret"));
            QVERIFY(Save(store));
        }
        QCOMPARE(Octal(ModeOf(Folder())), QStringLiteral("700"));
        QCOMPARE(Octal(ModeOf(File())), QStringLiteral("600"));
        QCOMPARE(IniSettingsStore().Read(App, Startup, QStringLiteral("Pass"), QString()), QStringLiteral("secret"));
    }

    // Modes set by someone else are narrowed to the user alone before anything is read: group and
    // other rights go, nothing is added; the saved file keeps the narrowed mode.
    void modesAreOnlyNarrowed_data()
    {
        QTest::addColumn<int>("folderMode");
        QTest::addColumn<int>("fileMode");
        QTest::addColumn<int>("folderAfter");
        QTest::addColumn<int>("fileAfter");
        QTest::newRow("both wide") << 0755 << 0644 << 0700 << 0600;
        QTest::newRow("group only") << 0750 << 0640 << 0700 << 0600;
        QTest::newRow("folder without write") << 0500 << 0600 << 0500 << 0600;
        QTest::newRow("file read-only") << 0700 << 0444 << 0700 << 0400;
        QTest::newRow("set-group folder") << 02770 << 0660 << 0700 << 0600;
        QTest::newRow("already private") << 0700 << 0600 << 0700 << 0600;
    }
    void modesAreOnlyNarrowed()
    {
        QFETCH(int, folderMode);
        QFETCH(int, fileMode);
        QFETCH(int, folderAfter);
        QFETCH(int, fileAfter);
        QVERIFY(WriteContent(File(), "[Startup]\nServer=kept.example\n"));
        QCOMPARE(::chmod(QFile::encodeName(File()).constData(), mode_t(fileMode)), 0);
        QCOMPARE(::chmod(QFile::encodeName(Folder()).constData(), mode_t(folderMode)), 0);

        IniSettingsStore store;
        QCOMPARE(Octal(ModeOf(Folder())), Octal(mode_t(folderAfter)));
        QCOMPARE(Octal(ModeOf(File())), Octal(mode_t(fileAfter)));
        QCOMPARE(store.Read(App, Startup, QStringLiteral("Server"), QString()), QStringLiteral("kept.example"));

        // The folder or the file may forbid the save to a user; root saves all the same.
        store.Write(App, Startup, QStringLiteral("Server"), QStringLiteral("saved.example"));
        QString problem;
        if (store.Sync(problem)) {
            QCOMPARE(Octal(ModeOf(Folder())), Octal(mode_t(folderAfter)));
            QCOMPARE(Octal(ModeOf(File())), Octal(mode_t(fileAfter)));
        } else {
            QVERIFY(::geteuid() != 0);
            QCOMPARE(Content(File()), QByteArray("[Startup]\nServer=kept.example\n"));
        }
        ::chmod(QFile::encodeName(Folder()).constData(), 0700); // so that the folder can be cleaned up
    }

    // A link in place of the file is followed for reading and saving; the file it leads to, and its
    // folder, keep their modes, and the link stays a link. A linked folder is left as it is too.
    void linksAreFollowedAndWhatTheyLeadToKeepsItsMode()
    {
        const QString elsewhere = home_->filePath(QStringLiteral("dotfiles"));
        const QString target = elsewhere + QStringLiteral("/quenby.conf");
        QVERIFY(WriteContent(target, "[Startup]\nServer=linked.example\n"));
        QCOMPARE(::chmod(QFile::encodeName(target).constData(), 0644), 0);
        QCOMPARE(::chmod(QFile::encodeName(elsewhere).constData(), 0755), 0);
        QVERIFY(QDir().mkpath(Folder()));
        QCOMPARE(::chmod(QFile::encodeName(Folder()).constData(), 0755), 0);
        QCOMPARE(::symlink("../dotfiles/quenby.conf", QFile::encodeName(File()).constData()), 0);

        {
            IniSettingsStore store;
            QCOMPARE(store.ReadProblem(), QString());
            QCOMPARE(store.Read(App, Startup, QStringLiteral("Server"), QString()), QStringLiteral("linked.example"));
            QCOMPARE(Octal(ModeOf(target)), QStringLiteral("644"));
            QCOMPARE(Octal(ModeOf(Folder())), QStringLiteral("700")); // the program's own folder
            store.Write(App, Startup, QStringLiteral("Server"), QStringLiteral("saved.example"));
            QVERIFY(Save(store));
        }
        QVERIFY(QFileInfo(File()).isSymLink());
        QCOMPARE(QFileInfo(File()).symLinkTarget(), target);
        QCOMPARE(Octal(ModeOf(target)), QStringLiteral("644"));
        QCOMPARE(Octal(ModeOf(elsewhere)), QStringLiteral("755"));
        QCOMPARE(QDir(elsewhere).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("quenby.conf")});
        QCOMPARE(IniSettingsStore().Read(App, Startup, QStringLiteral("Server"), QString()),
                 QStringLiteral("saved.example"));

        // The whole folder linked: followed, and what it leads to keeps its mode.
        const QString linkedHome = home_->filePath(QStringLiteral("linked-home"));
        QVERIFY(QDir().mkpath(linkedHome));
        QCOMPARE(::symlink(QFile::encodeName(elsewhere).constData(),
                           QFile::encodeName(linkedHome + QStringLiteral("/Quenby")).constData()),
                 0);
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(linkedHome));
        QVERIFY(WriteContent(elsewhere + QStringLiteral("/Quenby.conf"), "[Startup]\nServer=in.folder\n"));
        {
            IniSettingsStore store;
            QCOMPARE(store.Read(App, Startup, QStringLiteral("Server"), QString()), QStringLiteral("in.folder"));
            QVERIFY(Save(store));
        }
        QCOMPARE(Octal(ModeOf(elsewhere)), QStringLiteral("755"));
    }

    // A file that is there but cannot be read: said, naming the file and why; the store starts
    // empty (the defaults), and the save leaves the file exactly as it was.
    void unreadableFilesAreSaidAndLeftAlone_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("why");
        QTest::newRow("no permission") << "no permission" << QString::fromLocal8Bit(std::strerror(EACCES));
        QTest::newRow("an I/O error") << "I/O error" << QString::fromLocal8Bit(std::strerror(EIO));
        QTest::newRow("a folder in its place") << "folder" << "it is a folder, not a file";
        QTest::newRow("a link that loops") << "loop" << QString::fromLocal8Bit(std::strerror(ELOOP));
    }
    void unreadableFilesAreSaidAndLeftAlone()
    {
        QFETCH(QString, kind);
        QFETCH(QString, why);
        const QByteArray file = QFile::encodeName(File());
        QVERIFY(QDir().mkpath(Folder()));
        std::optional<WithoutFileCapabilities> asAnyUser;
        if (kind == QLatin1String("no permission")) {
            QVERIFY(WriteContent(File(), "[Startup]\nServer=unread.example\n"));
            QCOMPARE(::chmod(file.constData(), 0), 0);
            asAnyUser.emplace();
        } else if (kind == QLatin1String("I/O error")) {
            // Reading a process's memory from its start is refused with an I/O error: nothing is
            // mapped there.
            QCOMPARE(::symlink("/proc/self/mem", file.constData()), 0);
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(File()));
        } else {
            QCOMPARE(::symlink("Quenby.conf", file.constData()), 0);
        }
        struct stat before {};
        QCOMPARE(::lstat(file.constData(), &before), 0);

        IniSettingsStore store;
        QCOMPARE(store.ReadProblem(), QStringLiteral("Quenby cannot read its settings file %1: %2. It runs with its "
                                                     "default settings, and leaves the file as it is: nothing is "
                                                     "saved to it at exit.")
                                          .arg(File(), why));
        QCOMPARE(store.Read(App, Startup, QStringLiteral("Server"), QStringLiteral("placeholder")),
                 QStringLiteral("placeholder"));
        store.Write(App, Startup, QStringLiteral("Server"), QStringLiteral("would.replace"));
        QString problem = QStringLiteral("not cleared");
        QVERIFY(store.Sync(problem));
        QCOMPARE(problem, QString());
        // A choice changed while the program runs is not written either, and the user is told.
        QVERIFY(!store.WriteAtOnce(App, Startup, QStringLiteral("Push"), QStringLiteral(" 0"), problem));
        QCOMPARE(problem, QStringLiteral("Quenby could not read its settings file %1 at start, so it leaves the file "
                                         "as it is: this change lasts until Quenby ends.")
                              .arg(File()));
        QCOMPARE(store.Read(App, Startup, QStringLiteral("Push"), QString()), QStringLiteral(" 0"));

        struct stat after {};
        QCOMPARE(::lstat(file.constData(), &after), 0);
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_mode, before.st_mode);
        QCOMPARE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        QCOMPARE(QDir(Folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("Quenby.conf")});
        asAnyUser.reset();
        if (kind == QLatin1String("no permission")) {
            QCOMPARE(::chmod(file.constData(), 0600), 0);
            QCOMPARE(Content(File()), QByteArray("[Startup]\nServer=unread.example\n"));
        }
    }

    // The save writes a new file and renames it into place: a link to the old file still shows
    // the old settings whole, and nothing is left behind in the folder.
    void saveReplacesTheFileWhole()
    {
        {
            IniSettingsStore store;
            store.Write(App, Startup, QStringLiteral("Server"), QStringLiteral("old.example"));
            QVERIFY(Save(store));
        }
        QFile before(File());
        QVERIFY(before.open(QIODevice::ReadOnly));
        const QByteArray oldContent = before.readAll();
        const QString oldLink = home_->filePath(QStringLiteral("old-settings"));
        QCOMPARE(::link(QFile::encodeName(File()).constData(), QFile::encodeName(oldLink).constData()), 0);

        IniSettingsStore store;
        store.Write(App, Startup, QStringLiteral("Server"), QStringLiteral("new.example"));
        QVERIFY(Save(store));

        QFile old(oldLink);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), oldContent);
        QCOMPARE(QDir(Folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("Quenby.conf")});
        const auto reread = Reread();
        QVERIFY(reread);
        QCOMPARE(reread->Read(App, Startup, QStringLiteral("Server"), QString()), QStringLiteral("new.example"));
    }

    // One key written at once goes into the file as it is on disk now: what another run saved
    // there meanwhile stays, and what this run holds but has not saved is not written with it. The
    // key is held in memory too, so the save at exit keeps it. Modes and links as a save has them.
    void oneKeyWrittenIntoTheFileAsItIsOnDisk_data()
    {
        QTest::addColumn<bool>("throughLink");
        QTest::newRow("the file") << false;
        QTest::newRow("a link to it") << true;
    }
    void oneKeyWrittenIntoTheFileAsItIsOnDisk()
    {
        QFETCH(bool, throughLink);
        QString target = File();
        QVERIFY(QDir().mkpath(Folder()));
        if (throughLink) {
            target = home_->filePath(QStringLiteral("dotfiles/quenby.conf"));
            QVERIFY(QDir().mkpath(QFileInfo(target).absolutePath()));
            QCOMPARE(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(File()).constData()), 0);
        }
        QVERIFY(WriteContent(target, "[Startup]\nServer=first.example\n[Other]\nKept=1\n"));
        QCOMPARE(::chmod(QFile::encodeName(target).constData(), throughLink ? 0644 : 0600), 0);

        IniSettingsStore store;
        store.Write(App, Startup, QStringLiteral("Server"), QStringLiteral("unsaved.example"));
        QVERIFY(WriteContent(target, "[Startup]\nServer=another.run\nUser=bob\n[Other]\nKept=1\n"));
        QString problem = QStringLiteral("not cleared");
        QVERIFY2(store.WriteAtOnce(App, QStringLiteral("startup"), QStringLiteral("CheckAllAccounts"),
                                   QStringLiteral(" 1"), problem),
                 qPrintable(problem));
        QCOMPARE(problem, QString());
        QCOMPARE(Content(target),
                 QByteArray("[Startup]\nServer=another.run\nUser=bob\nCheckAllAccounts=\" 1\"\n\n[Other]\nKept=1\n"));
        QCOMPARE(Octal(ModeOf(target)), throughLink ? QStringLiteral("644") : QStringLiteral("600"));
        QCOMPARE(QFileInfo(File()).isSymLink(), throughLink);
        QCOMPARE(QDir(QFileInfo(target).absolutePath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QFileInfo(target).fileName()});

        QCOMPARE(store.Read(App, Startup, QStringLiteral("CheckAllAccounts"), QString()), QStringLiteral(" 1"));
        QVERIFY(Save(store));
        const auto reread = Reread();
        QVERIFY(reread);
        QCOMPARE(reread->Read(App, Startup, QStringLiteral("CheckAllAccounts"), QString()), QStringLiteral(" 1"));
        QCOMPARE(reread->Read(App, Startup, QStringLiteral("Server"), QString()), QStringLiteral("unsaved.example"));
    }

    // With no file yet, the one key makes it, for the user alone.
    void oneKeyWrittenMakesTheFile()
    {
        IniSettingsStore store;
        QString problem;
        QVERIFY2(store.WriteAtOnce(App, Startup, QStringLiteral("Push"), QStringLiteral(" 0"), problem),
                 qPrintable(problem));
        QCOMPARE(Content(File()), QByteArray("[Startup]\nPush=\" 0\"\n"));
        QCOMPARE(Octal(ModeOf(File())), QStringLiteral("600"));
    }

    void damagedFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QByteArray noise;
        QRandomGenerator random(7);
        for (int i = 0; i < 4000; ++i)
            noise.append(char(random.bounded(256)));
        QTest::newRow("noise") << noise;
        QTest::newRow("section never closed") << QByteArray("[Startup\nServer=kept.example\n");
        QTest::newRow("cut in a quoted value") << QByteArray("[Startup]\nServer=kept.example\nUser=\"half");
        QTest::newRow("cut in an escape") << QByteArray("[Startup]\nPass=\"\\x");
        QTest::newRow("line without equals sign") << QByteArray("[Startup]\nServer\nUser=x\n");
        QTest::newRow("zero bytes") << QByteArray(100, '\0');
        QTest::newRow("bad key escape") << QByteArray("[Startup]\n%ZZ%=1\n%U12=2\n");
    }
    void damagedFiles()
    {
        QFETCH(QByteArray, content);
        QVERIFY(QDir().mkpath(Folder()));
        QFile file(File());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        {
            IniSettingsStore store;
            const QString server = store.Read(App, Startup, QStringLiteral("Server"), QStringLiteral("placeholder"));
            QVERIFY2(server == QStringLiteral("placeholder") || server == QStringLiteral("kept.example"),
                     qPrintable(server));
            store.Read(App, Startup, QStringLiteral("User"), QString());
            store.Read(App, Startup, QStringLiteral("Pass"), QString());
            // The next save replaces what could not be read, and says it worked.
            store.Write(App, Startup, QStringLiteral("Server"), QStringLiteral("saved.example"));
            QVERIFY(Save(store));
        }
        const auto reread = Reread();
        QVERIFY(reread);
        QCOMPARE(reread->Read(App, Startup, QStringLiteral("Server"), QString()), QStringLiteral("saved.example"));
    }

    void placesThatCannotBeWritten_data()
    {
        QTest::addColumn<QString>("blocker"); // made a regular file or a folder in the way
        QTest::addColumn<bool>("asFolder");
        QTest::addColumn<QString>("why");
        QTest::newRow("configuration folder is a file") << QString() << false << "is not a folder";
        QTest::newRow("settings folder is a file") << QStringLiteral("Quenby") << false << "is not a folder";
    }
    void placesThatCannotBeWritten()
    {
        QFETCH(QString, blocker);
        QFETCH(bool, asFolder);
        QFETCH(QString, why);
        QString home = home_->path();
        if (blocker.isEmpty()) {
            home = home_->filePath(QStringLiteral("config"));
            qputenv("XDG_CONFIG_HOME", QFile::encodeName(home));
            blocker = home;
        } else {
            blocker = home_->filePath(blocker);
        }
        if (asFolder) {
            QVERIFY(QDir().mkpath(blocker));
        } else {
            QVERIFY(QDir().mkpath(QFileInfo(blocker).absolutePath()));
            QFile file(blocker);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }

        IniSettingsStore store;
        QCOMPARE(store.Read(App, Startup, QStringLiteral("Server"), QStringLiteral("placeholder")),
                 QStringLiteral("placeholder"));
        store.Write(App, Startup, QStringLiteral("Server"), QStringLiteral("lost.example"));
        QCOMPARE(store.ReadProblem(), QString()); // nothing there to read: a first run
        QString problem;
        QVERIFY(!store.Sync(problem));
        QVERIFY2(problem.startsWith(QStringLiteral("Quenby could not save its settings to ") + SettingsFilePath()),
                 qPrintable(problem));
        QVERIFY2(problem.contains(why), qPrintable(problem));
    }
};

QTEST_GUILESS_MAIN(TestSettingsStore)
#include "test_settings_store.moc"

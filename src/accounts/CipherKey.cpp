// Loading the key text of the password cipher from the user's key file or the built-in default.
#include "accounts/CipherKey.h"

#include "common/ConfigPaths.h"
#include "common/OutsideFile.h"
#include "platform/DesCipher.h"

#include <QFile>
#include <QStringList>

#include <unistd.h>

namespace {

// A key text is 38 characters; a key file much longer than that is not one.
constexpr qsizetype MostKeyFileBytes = 1024;

// Begins with a blank because it is appended straight after the full stop of each problem message.
QString Ending()
{
    return QStringLiteral(" Quenby ends without reading or writing its settings.");
}

// A usable key text, or the reason it is not one, for a message that names where it came from.
CipherKeySetting CheckKeyText(const QString &text, const QString &where)
{
    const std::optional<CipherKeyBytes> key = ParseCipherKeyText(text);
    if (!key)
        return {QString(), QStringLiteral("%1 does not hold a cipher key: 13 numbers from 0 to 255 separated by "
                                          "commas, such as 71,9,200,17,88,146,3,77,61,219,7,94,10.")
                                   .arg(where) + Ending()};
    if (IsWeakDesKey(*key))
        return {QString(), QStringLiteral("%1 holds a weak DES key; change some of its first eight numbers.").arg(where) +
                               Ending()};
    // The text is rebuilt from the parsed values, so blanks and line ends of the source never
    // reach the cipher: " 71, 9,..." becomes "71,9,...".
    QStringList numbers;
    for (quint8 value : *key)
        numbers << QString::number(value);
    return {numbers.join(u','), QString()};
}

} // namespace

QString BuiltInCipherKeyText()
{
    return QStringLiteral(QUENBY_DEFAULT_KEY);
}

CipherKeySetting LoadCipherKey(const QString &keyFilePath, const QString &builtInKeyText)
{
    const QString where = QStringLiteral("The cipher key file %1").arg(keyFilePath);
    // A file too large to be a key is read no further than its bound and refused as no key; the
    // checks of owner and mode look at the file that was opened, so it cannot be swapped between
    // check and read.
    const OutsideFile file = ReadOutsideFile(keyFilePath, MostKeyFileBytes);
    if (!file.found)
        return CheckKeyText(builtInKeyText, QStringLiteral("The built-in key text"));
    if (file.tooLarge)
        return CheckKeyText(QString(), where);
    if (!file.read())
        return {QString(), QStringLiteral("%1 cannot be read: %2.").arg(where, file.why) + Ending()};
    if (file.owner != ::geteuid())
        return {QString(), QStringLiteral("%1 belongs to another user.").arg(where) + Ending()};
    if ((file.mode & 077) != 0)
        return {QString(), QStringLiteral("%1 may be read or changed by other users (mode %2); make it yours alone "
                                          "(chmod 600) and start Quenby again.")
                                   .arg(where, QString::number(file.mode & 0777, 8).rightJustified(4, u'0')) +
                               Ending()};
    return CheckKeyText(QString::fromUtf8(file.bytes), where);
}

CipherKeySetting LoadCipherKey()
{
    return LoadCipherKey(CipherKeyFilePath(), BuiltInCipherKeyText());
}

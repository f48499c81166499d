// Enciphering passwords for the settings store and reading them back.
#include "accounts/PasswordCipher.h"

#include "platform/DesCipher.h"
#include "platform/MessageBoxes.h"

#include <QStringDecoder>

namespace {

// The password goes to the cipher as UTF-8, followed by this byte. UTF-8 never uses it, so the
// first one in the deciphered bytes always marks the end of the password, whatever it holds.
constexpr char EndMarker = char(0xFF);

} // namespace

PasswordCipher::PasswordCipher(DesCipher &EsDES, MessageBoxes &boxes) : EsDES_(EsDES), boxes_(boxes) {}

QString PasswordCipher::EncryptPassword(const QString &text)
{
    EsDES_.Encipher(text.toUtf8() + EndMarker);
    const qint32 count = EsDES_.ByteCount();
    QString stored;
    stored.reserve(count);
    for (qint32 i = 0; i < count; ++i)
        stored.append(QChar(char16_t(EsDES_.Byte(i))));
    return stored;
}

QString PasswordCipher::DecryptPassword(const QString &stored)
{
    return DecryptStoredPassword(stored).value_or(QString());
}

std::optional<QString> PasswordCipher::DecryptStoredPassword(const QString &stored)
{
    if (stored.isEmpty())
        return QString();
    // A character above 255 was never a cipher byte: the text was changed by hand.
    for (QChar c : stored)
        if (c.unicode() > 255)
            return Failed(stored);

    EsDES_.SetByteCount(qint32(stored.size()));
    for (qint32 i = 0; i < stored.size(); ++i)
        EsDES_.SetByte(i, qint16(stored[i].unicode()));
    if (!EsDES_.Decipher())
        return Failed(stored);

    const qint32 count = EsDES_.ByteCount();
    QByteArray plain;
    plain.reserve(count);
    for (qint32 i = 0; i < count; ++i)
        plain.append(char(EsDES_.Byte(i)));

    // Without the marker, or with bytes before it that are not UTF-8, the bytes are not a password
    // this program enciphered (a different key that got past the cipher's own test, most likely).
    const qsizetype end = plain.indexOf(EndMarker);
    if (end < 0)
        return Failed(stored);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString password = utf8.decode(QByteArrayView(plain).first(end));
    if (utf8.hasError())
        return Failed(stored);
    return password;
}

std::nullopt_t PasswordCipher::Failed(const QString &stored)
{
    boxes_.Show(QStringLiteral("decrypt failed ") + stored + u' ');
    return std::nullopt;
}

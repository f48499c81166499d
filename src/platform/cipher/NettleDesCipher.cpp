// The DES cipher component on Nettle: CBC over the one buffer, PKCS#7 padding.
#include "platform/cipher/NettleDesCipher.h"

#include <QList>

#include <nettle/cbc.h>
#include <nettle/des.h>

#include <cstring>

namespace {

constexpr int BlockSize = DES_BLOCK_SIZE;

// Nettle's block functions take the context as a plain pointer; these keep the types exact.
void EncryptBlocks(const void *ctx, size_t length, uint8_t *dst, const uint8_t *src)
{
    des_encrypt(static_cast<const des_ctx *>(ctx), length, dst, src);
}

void DecryptBlocks(const void *ctx, size_t length, uint8_t *dst, const uint8_t *src)
{
    des_decrypt(static_cast<const des_ctx *>(ctx), length, dst, src);
}

// Sets up the key schedule from the first eight values; false for a weak or semi-weak key.
bool ScheduleKey(const CipherKeyBytes &key, des_ctx &ctx)
{
    uint8_t desKey[DES_KEY_SIZE];
    // The parity bits are set in a local copy, so the caller's key bytes stay as they were given.
    des_fix_parity(DES_KEY_SIZE, desKey, key.data());
    return des_set_key(&ctx, desKey) == 1;
}

} // namespace

std::optional<CipherKeyBytes> ParseCipherKeyText(QStringView text)
{
    CipherKeyBytes key{};
    std::size_t count = 0;
    for (QStringView part : text.split(u',')) {
        part = part.trimmed();
        // Testing the count first refuses a value too many before key[count++] could write past
        // the end. The limit of three characters keeps value at 999 or less, so the sum below
        // can't overflow.
        if (count == key.size() || part.isEmpty() || part.size() > 3)
            return std::nullopt;
        int value = 0;
        for (QChar c : part) {
            if (c < u'0' || c > u'9')
                return std::nullopt;
            value = value * 10 + (c.unicode() - u'0');
        }
        // "256" passes the digit test, growing through 2 and 25 to 256, and is refused only here.
        if (value > 255)
            return std::nullopt;
        key[count++] = quint8(value);
    }
    if (count != key.size())
        return std::nullopt;
    return key;
}

bool IsWeakDesKey(const CipherKeyBytes &key)
{
    des_ctx ctx;
    return !ScheduleKey(key, ctx);
}

struct NettleDesCipher::Key {
    des_ctx ctx;
    uint8_t iv[BlockSize];
};

NettleDesCipher::NettleDesCipher() = default;
// Defined here because unique_ptr can delete a Key only where the struct is complete; the header
// merely declares it.
NettleDesCipher::~NettleDesCipher() = default;

bool NettleDesCipher::SetKeyText(const QString &keyText)
{
    // The old key goes first, so after a refused text there is none: Encipher then empties the
    // buffer and Decipher returns false.
    key_.reset();
    const std::optional<CipherKeyBytes> bytes = ParseCipherKeyText(keyText);
    if (!bytes)
        return false;
    auto key = std::make_unique<Key>();
    if (!ScheduleKey(*bytes, key->ctx))
        return false;
    std::memset(key->iv, 0, sizeof key->iv);
    // Copies the 5 values after the 8 key bytes; the last 3 bytes of the vector keep the zeros set
    // above.
    std::memcpy(key->iv, bytes->data() + DES_KEY_SIZE, bytes->size() - DES_KEY_SIZE);
    key_ = std::move(key);
    return true;
}

qint32 NettleDesCipher::ByteCount() const
{
    return qint32(buffer_.size());
}

void NettleDesCipher::SetByteCount(qint32 count)
{
    // A negative count empties the buffer; growing keeps the present bytes and fills up with
    // zeros.
    buffer_.resize(qMax(count, 0), '\0');
}

void NettleDesCipher::Encipher(const QByteArray &plain)
{
    if (!key_) {
        buffer_.clear();
        return;
    }
    // Gives 1 to 8, never 0: 5 plain bytes get 3 more, 8 get a whole block of 8. Decipher relies
    // on this to find a padding count in the last byte.
    const int padding = BlockSize - int(plain.size() % BlockSize);
    QByteArray padded = plain;
    padded.append(padding, char(padding));
    buffer_.resize(padded.size());
    uint8_t iv[BlockSize];
    std::memcpy(iv, key_->iv, BlockSize); // cbc_encrypt moves the vector along
    cbc_encrypt(&key_->ctx, EncryptBlocks, BlockSize, iv, size_t(padded.size()),
                reinterpret_cast<uint8_t *>(buffer_.data()), reinterpret_cast<const uint8_t *>(padded.constData()));
}

bool NettleDesCipher::Decipher()
{
    if (!key_ || buffer_.isEmpty() || buffer_.size() % BlockSize != 0)
        return false;
    // Deciphering goes into a separate array, so buffer_ still holds the cipher text when the
    // padding check fails.
    QByteArray plain(buffer_.size(), '\0');
    uint8_t iv[BlockSize];
    std::memcpy(iv, key_->iv, BlockSize);
    cbc_decrypt(&key_->ctx, DecryptBlocks, BlockSize, iv, size_t(buffer_.size()),
                reinterpret_cast<uint8_t *>(plain.data()), reinterpret_cast<const uint8_t *>(buffer_.constData()));
    const int padding = quint8(plain.back());
    if (padding < 1 || padding > BlockSize)
        return false;
    for (qsizetype i = plain.size() - padding; i < plain.size(); ++i)
        if (quint8(plain[i]) != padding)
            return false;
    plain.chop(padding);
    buffer_ = plain;
    return true;
}

qint16 NettleDesCipher::Byte(qint32 index) const
{
    // Going through quint8 gives a byte of 200 as 200, not -56. An index outside the buffer reads
    // as 0, just like a real zero byte, so callers need ByteCount to tell them apart.
    return index >= 0 && index < buffer_.size() ? qint16(quint8(buffer_[index])) : qint16(0);
}

void NettleDesCipher::SetByte(qint32 index, qint16 value)
{
    // Writing never grows the buffer, so SetByteCount has to come first; only the low 8 bits of
    // value are kept.
    if (index >= 0 && index < buffer_.size())
        buffer_[index] = char(quint8(value));
}

// The DES cipher component: one byte buffer that a password is enciphered into and deciphered in
// place, reached through the five members the password functions use. NettleDesCipher is the one
// implementation, on Nettle's DES; tests may hand in their own.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <array>
#include <memory>
#include <optional>

// The key text: 13 byte values in decimal, separated by commas ("71,9,200,...").
using CipherKeyBytes = std::array<quint8, 13>;

// Reads a key text strictly: exactly 13 numbers of one to three digits, each 0 to 255, with
// commas between them; blanks around a number are allowed, nothing else is.
std::optional<CipherKeyBytes> ParseCipherKeyText(QStringView text);

// True when the first eight values make one of DES's weak or semi-weak keys (parity bits aside).
bool IsWeakDesKey(const CipherKeyBytes &key);

class DesCipher {
public:
    virtual ~DesCipher() = default;

    // The key text, given once before anything is enciphered or deciphered. False, and no key,
    // when the text is not a key text or makes a weak key.
    virtual bool SetKeyText(const QString &keyText) = 0;

    // The number of bytes in the buffer. Setting it makes the buffer that long; new bytes are 0.
    virtual qint32 ByteCount() const = 0;
    virtual void SetByteCount(qint32 count) = 0;

    // Enciphers the given bytes; the buffer then holds the cipher bytes.
    virtual void Encipher(const QByteArray &plain) = 0;

    // Deciphers the buffer in place. True when it held a whole enciphered text: the buffer then
    // holds the bytes that were given to Encipher. False leaves the buffer as it was.
    virtual bool Decipher() = 0;

    // One byte of the buffer, 0 to 255, counted from 0. Indexes outside the buffer read as 0 and
    // are not written.
    virtual qint16 Byte(qint32 index) const = 0;
    virtual void SetByte(qint32 index, qint16 value) = 0;
};

// DES in CBC mode with PKCS#7 padding, on Nettle.
//
// How the 13 values of the key text are used:
//  - values 1 to 8 are the DES key; their low bits are DES parity bits and are set right with
//    des_fix_parity, so two key texts that differ only there are the same key;
//  - values 9 to 13, followed by three zero bytes, are the CBC initialisation vector. It is fixed:
//    the stored text of a password holds its cipher bytes and nothing else, so no vector of its
//    own could be kept with it. The same password under the same key always gives the same text.
// The last block is filled after PKCS#7: 1 to 8 bytes, each holding the number of bytes added,
// so the cipher text is the plain text rounded up to whole 8-byte blocks, one block more when it
// already filled its last one.
// Decipher reports success only for a non-empty buffer of whole 8-byte blocks whose deciphered
// last block ends in valid padding; with a wrong key that test still passes by chance about once
// in 256, and the password functions then mostly catch it by their end marker and UTF-8 check.
// A weak or semi-weak key (des_set_key gives 0) is refused like a malformed key text: a weak key
// enciphers and deciphers alike, semi-weak ones come in pairs that undo each other, and the key
// text is the user's to change.
class NettleDesCipher final : public DesCipher {
public:
    NettleDesCipher();
    ~NettleDesCipher() override;

    bool SetKeyText(const QString &keyText) override;
    qint32 ByteCount() const override;
    void SetByteCount(qint32 count) override;
    void Encipher(const QByteArray &plain) override;
    bool Decipher() override;
    qint16 Byte(qint32 index) const override;
    void SetByte(qint32 index, qint16 value) override;

private:
    struct Key;
    std::unique_ptr<Key> key_; // none until a good key text is given
    QByteArray buffer_;
};

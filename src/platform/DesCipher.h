// The DES cipher component: one byte buffer that a password is enciphered into and deciphered in
// place, reached through the five members the password functions use.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <array>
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

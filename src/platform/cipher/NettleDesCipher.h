// The DES cipher component on Nettle's DES.
#pragma once

#include "platform/DesCipher.h"

#include <memory>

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

// A cipher double: hands out chosen bytes instead of enciphering, records what it is given, and
// counts every call, so a test can see exactly what crosses the cipher's members. With a call log
// it writes "cipher key", "encipher" and "decipher" there.
#pragma once

#include "platform/DesCipher.h"
#include "support/CallLog.h"

#include <QByteArray>

class RecordingCipher final : public DesCipher {
public:
    mutable int calls = 0;         // calls of any member
    CallLog *log = nullptr;
    QString keyText;               // the last key text given
    QByteArray cipherBytes;        // what Encipher leaves in the buffer
    QByteArray plainBytes;         // what a successful Decipher leaves in the buffer
    bool decipherSucceeds = true;
    QByteArray givenToEncipher;    // the last text given to Encipher
    QByteArray foundByDecipher;    // the buffer as the last Decipher found it

    bool SetKeyText(const QString &text) override
    {
        ++calls;
        LogCall(log, QStringLiteral("cipher key"));
        keyText = text;
        return true;
    }
    qint32 ByteCount() const override
    {
        ++calls;
        return qint32(buffer_.size());
    }
    void SetByteCount(qint32 count) override
    {
        ++calls;
        buffer_.resize(qMax(count, 0), '\0');
    }
    void Encipher(const QByteArray &plain) override
    {
        ++calls;
        LogCall(log, QStringLiteral("encipher"));
        givenToEncipher = plain;
        buffer_ = cipherBytes;
    }
    bool Decipher() override
    {
        ++calls;
        LogCall(log, QStringLiteral("decipher"));
        foundByDecipher = buffer_;
        if (decipherSucceeds)
            buffer_ = plainBytes;
        return decipherSucceeds;
    }
    qint16 Byte(qint32 index) const override
    {
        ++calls;
        return index >= 0 && index < buffer_.size() ? qint16(quint8(buffer_[index])) : qint16(0);
    }
    void SetByte(qint32 index, qint16 value) override
    {
        ++calls;
        if (index >= 0 && index < buffer_.size())
            buffer_[index] = char(value);
    }

private:
    QByteArray buffer_;
};

// The password cipher: DES through our Nettle layer against published answers, the stored text of
// a password and back, and the key text from the built-in default or the user's key file.
#include "accounts/CipherKey.h"
#include "accounts/PasswordCipher.h"
#include "platform/DesCipher.h"
#include "platform/settings/IniSettingsStore.h"
#include "platform/cipher/NettleDesCipher.h"
#include "platform/SettingsStore.h"
#include "support/RecordingCipher.h"
#include "support/RecordingMessageBoxes.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A key text whose first eight values are the given DES key and whose last five (the start of the
// initialisation vector) are the given bytes.
QString KeyText(const QByteArray &desKey, const QByteArray &ivStart = QByteArray(5, '\0'))
{
    // Eight key bytes and five vector bytes give the 13 numbers SetKeyText asks for; the bytes 01
    // 23 become "1,35".
    QStringList numbers;
    // A plain char may be signed, so each byte goes through quint8 before it becomes a number:
    // 0xcd must read 205, as -51 would be refused as a key text.
    for (char b : desKey + ivStart)
        numbers << QString::number(quint8(b));
    return numbers.join(u',');
}

// Copies out what the cipher holds. Encipher and Decipher both leave their result in that one
// buffer, so a test must call this before the next operation if it wants to keep the bytes.
QByteArray Buffer(const DesCipher &cipher)
{
    QByteArray bytes;
    for (qint32 i = 0; i < cipher.ByteCount(); ++i)
        bytes.append(char(cipher.Byte(i)));
    return bytes;
}

// Puts bytes in the cipher's buffer without enciphering, so a test can hand Decipher contents of
// its own choice. The size is set before the bytes, and each byte goes in as 0 to 255: 0xFF as
// 255, not -1.
void Load(DesCipher &cipher, const QByteArray &bytes)
{
    cipher.SetByteCount(qint32(bytes.size()));
    for (qint32 i = 0; i < bytes.size(); ++i)
        cipher.SetByte(i, qint16(quint8(bytes[i])));
}

// Builds the expected stored form, one character for each byte. Without the step through quint8, a
// signed 0xFF would widen to U+FFFF instead of U+00FF.
QString Latin1Text(const QByteArray &bytes)
{
    QString text;
    for (char b : bytes)
        text.append(QChar(char16_t(quint8(b))));
    return text;
}

// Written out here instead of taken from BuiltInCipherKeyText, so that builtInKeyIsTheDefault
// compares two separate statements of the key. A change of the built-in key has to be made here
// too.
const QString DefaultKey = QStringLiteral("71,9,200,17,88,146,3,77,61,219,7,94,10");

// A failed check in here returns only from this helper. The test is marked as failed, but the
// calling slot goes on with its next line.
void WriteFile(const QString &path, const QByteArray &content, mode_t mode)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    file.close();
    // The mode is set by chmod because the mode of a newly created file is cut down by the
    // process's umask: under umask 077, a file meant to be 0644 would end up 0600 and the rows
    // about open modes would test nothing.
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

} // namespace

// Works upwards through three layers. The first tests drive NettleDesCipher alone: key text in,
// Encipher, then Decipher on the same buffer. The next put PasswordCipher on top, with the real
// cipher where the result matters and RecordingCipher where the exact bytes passed between the two
// matter; RecordingMessageBoxes shows whether the user was told of a failure. The last ones cover
// where the key text comes from and when LoadCipherKey refuses it.
class TestCipher : public QObject {
    Q_OBJECT

private slots:
    // With a zero initialisation vector the first CBC block is the plain DES block, so each
    // published single-block answer shows up as the first eight cipher bytes. (The NBS tables'
    // usual key 0101010101010101 is weak, which our layer refuses.)
    void desKnownAnswers_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<QByteArray>("cipher");
        QTest::newRow("FIPS 81 'Now is t'") << QByteArray::fromHex("0123456789abcdef")
                                            << QByteArray::fromHex("4e6f772069732074")
                                            << QByteArray::fromHex("3fa40e8a984d4815");
        QTest::newRow("textbook key 133457799BBCDFF1") << QByteArray::fromHex("133457799bbcdff1")
                                                       << QByteArray::fromHex("0123456789abcdef")
                                                       << QByteArray::fromHex("85e813540f0ab405");
        // The four variable-key rows move a single set bit through the first key byte: 80, 40, 20,
        // 10. The 01 in the other bytes is only the parity bit of an otherwise zero byte, so it
        // adds nothing to the key.
        QTest::newRow("NBS variable key, bit 1") << QByteArray::fromHex("8001010101010101")
                                                 << QByteArray::fromHex("0000000000000000")
                                                 << QByteArray::fromHex("95a8d72813daa94d");
        QTest::newRow("NBS variable key, bit 2") << QByteArray::fromHex("4001010101010101")
                                                 << QByteArray::fromHex("0000000000000000")
                                                 << QByteArray::fromHex("0eec1487dd8c26d5");
        QTest::newRow("NBS variable key, bit 3") << QByteArray::fromHex("2001010101010101")
                                                 << QByteArray::fromHex("0000000000000000")
                                                 << QByteArray::fromHex("7ad16ffb79c45926");
        QTest::newRow("NBS variable key, bit 4") << QByteArray::fromHex("1001010101010101")
                                                 << QByteArray::fromHex("0000000000000000")
                                                 << QByteArray::fromHex("d3746294ca6a6cf3");
    }
    void desKnownAnswers()
    {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, plain);
        QFETCH(QByteArray, cipher);
        NettleDesCipher des;
        QVERIFY(des.SetKeyText(KeyText(key)));
        des.Encipher(plain);
        QCOMPARE(des.ByteCount(), 16); // a whole block of padding follows a full block
        // Only the first block is compared, since the second holds nothing but padding, for which
        // the published tables have no answer.
        QCOMPARE(Buffer(des).first(8).toHex(), cipher.toHex());
        // Decipher takes the 16 bytes Encipher left in the buffer and replaces them with the 8
        // plain ones, so this also proves that the padding is cut off again.
        QVERIFY(des.Decipher());
        QCOMPARE(Buffer(des), plain);
    }

    // FIPS 81's CBC example uses the vector 1234567890abcdef; giving our zero vector a first block
    // that already holds that vector (xor) makes our chain produce the published cipher text.
    void cbcChainKnownAnswer()
    {
        const QByteArray published = QByteArray::fromHex("e5c7cdde872bf27c43e934008c389c0f683788499a7c05f6");
        QByteArray plain = QByteArrayLiteral("Now is the time for all ");
        const QByteArray fipsVector = QByteArray::fromHex("1234567890abcdef");
        // Only the first block needs this. Its 'N' (4e) becomes 5c, which the zero vector leaves
        // alone, and 5c is also what the published example feeds to DES (4e xor 12). Each later
        // block is chained to the cipher block before it, which by then is the published one.
        for (int i = 0; i < 8; ++i)
            plain[i] = char(plain[i] ^ fipsVector[i]);
        NettleDesCipher des;
        QVERIFY(des.SetKeyText(KeyText(QByteArray::fromHex("0123456789abcdef"))));
        des.Encipher(plain);
        // The 24 plain bytes fill three blocks exactly, so a fourth block of padding follows,
        // which is not in the published text.
        QCOMPARE(Buffer(des).first(24).toHex(), published.toHex());
    }

    // Values 9 to 13 of the key text start the vector: a first block equal to the vector is the
    // zero block to DES.
    void keyTextEndsInTheVector()
    {
        NettleDesCipher des;
        QVERIFY(des.SetKeyText(KeyText(QByteArray::fromHex("8001010101010101"), QByteArray::fromHex("1122334455"))));
        // The three zero bytes at the end matter as much as the five set ones: the block becomes
        // zero for DES only if the part of the vector that the key text does not give is zero. The
        // answer is then that of the "bit 1" row above.
        des.Encipher(QByteArray::fromHex("1122334455000000"));
        QCOMPARE(Buffer(des).first(8).toHex(), QByteArray("95a8d72813daa94d"));
    }

    void parityBitsDoNotChangeTheKey()
    {
        NettleDesCipher withParity, without;
        QVERIFY(withParity.SetKeyText(KeyText(QByteArray::fromHex("0123456789abcdef"))));
        // The same key with the lowest bit of each byte cleared: 23 becomes 22, ef becomes ee. DES
        // ignores that bit, so SetKeyText must neither refuse a key with wrong parity nor let the
        // bit change the result.
        QVERIFY(without.SetKeyText(KeyText(QByteArray::fromHex("0022446688aaccee"))));
        withParity.Encipher("parity");
        without.Encipher("parity");
        QCOMPARE(Buffer(withParity), Buffer(without));
    }

    // The cipher length is the next multiple of 8 above the plain length, even when that length is
    // already a multiple: 7 gives 8, but 8 gives 16. There is thus padding in each text, and
    // Decipher can rely on finding its length in the last byte.
    void paddingFillsTheLastBlock_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("cipherLength");
        QTest::newRow("empty") << 0 << 8;
        QTest::newRow("one") << 1 << 8;
        QTest::newRow("seven") << 7 << 8;
        QTest::newRow("eight") << 8 << 16;
        QTest::newRow("nine") << 9 << 16;
        QTest::newRow("long") << 1000 << 1008;
    }
    void paddingFillsTheLastBlock()
    {
        QFETCH(int, length);
        QFETCH(int, cipherLength);
        QByteArray plain;
        // The first byte is 0, so the row of length one is a single zero byte, which would be lost
        // if padding were cut by its look instead of its length. In the long row the values wrap
        // past 255 and take in every byte value.
        for (int i = 0; i < length; ++i)
            plain.append(char(i * 7));
        NettleDesCipher des;
        QVERIFY(des.SetKeyText(DefaultKey));
        des.Encipher(plain);
        QCOMPARE(des.ByteCount(), cipherLength);
        QVERIFY(des.Decipher());
        QCOMPARE(Buffer(des), plain);
    }

    // What decipher refuses, leaving the buffer as it found it.
    void decipherRefuses_data()
    {
        QTest::addColumn<QByteArray>("buffer");
        NettleDesCipher des;
        des.SetKeyText(DefaultKey);
        // Eight plain bytes make the second block pure padding, which the rows below need: a
        // change in the first cipher block then lands in the padding of the second plain block.
        des.Encipher("password");
        const QByteArray good = Buffer(des);
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("one byte") << QByteArray("x");
        QTest::newRow("not whole blocks") << good.first(good.size() - 1);
        // 24 bytes are still whole blocks, so the length alone does not give this one away; the
        // refusal has to come from what the last block deciphers to.
        QTest::newRow("block too many") << good + good.first(8);
        QByteArray lastChanged = good;
        lastChanged[lastChanged.size() - 1] = char(lastChanged.back() ^ 0x01);
        QTest::newRow("last byte changed") << lastChanged;
        // In CBC a changed byte of one block changes the same byte of the next plain block, so
        // these leave the last byte a valid padding length (8) and spoil an earlier padding byte.
        QByteArray firstPaddingByteChanged = good;
        // Cipher byte 0 acts on plain byte 8, the first of the eight padding bytes.
        firstPaddingByteChanged[0] = char(firstPaddingByteChanged[0] ^ 0x01);
        QTest::newRow("first padding byte wrong") << firstPaddingByteChanged;
        QByteArray paddingByteBeforeTheLastChanged = good;
        // Cipher byte 6 acts on plain byte 14, the padding byte next to the last. With the row
        // above, both ends of the range that must be checked are covered.
        paddingByteBeforeTheLastChanged[6] = char(paddingByteBeforeTheLastChanged[6] ^ 0x01);
        QTest::newRow("padding byte before the last wrong") << paddingByteBeforeTheLastChanged;
    }
    void decipherRefuses()
    {
        QFETCH(QByteArray, buffer);
        NettleDesCipher des;
        QVERIFY(des.SetKeyText(DefaultKey));
        Load(des, buffer);
        QVERIFY(!des.Decipher());
        // Decipher works in the buffer itself, so it may put its result there only once the
        // padding has proved good.
        QCOMPARE(Buffer(des), buffer);
    }

    void noKeyNoCipher()
    {
        NettleDesCipher des;
        des.Encipher("password");
        // Encipher returns nothing; a missing key shows only in the empty buffer. The plain text
        // must not be left there, where a caller would take it for cipher text.
        QCOMPARE(des.ByteCount(), 0);
        // Sixteen bytes are a length Decipher accepts, so the missing key is the reason for the
        // refusal.
        Load(des, QByteArray(16, 'x'));
        QVERIFY(!des.Decipher());
    }

    // The form is strict: exactly 13 decimal numbers from 0 to 255 with commas between them.
    // Blanks and a line end may stand around a number, but not inside it.
    void keyTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("usable");
        QTest::newRow("default") << DefaultKey << true;
        QTest::newRow("blanks around numbers") << " 71, 9,200 ,17,88,146,3,77,61,219,7,94,10\n" << true;
        QTest::newRow("zeros and 255") << "0,255,1,2,3,4,5,6,0,0,0,255,255" << true;
        QTest::newRow("twelve numbers") << "71,9,200,17,88,146,3,77,61,219,7,94" << false;
        QTest::newRow("fourteen numbers") << DefaultKey + ",1" << false;
        QTest::newRow("trailing comma") << DefaultKey + "," << false;
        QTest::newRow("256") << "256,9,200,17,88,146,3,77,61,219,7,94,10" << false;
        // The value would be 71 and in range; it is the number of digits that is refused.
        QTest::newRow("four digits") << "0071,9,200,17,88,146,3,77,61,219,7,94,10" << false;
        QTest::newRow("negative") << "-1,9,200,17,88,146,3,77,61,219,7,94,10" << false;
        QTest::newRow("plus sign") << "+1,9,200,17,88,146,3,77,61,219,7,94,10" << false;
        QTest::newRow("hex") << "0x47,9,200,17,88,146,3,77,61,219,7,94,10" << false;
        QTest::newRow("empty number") << "71,,200,17,88,146,3,77,61,219,7,94,10" << false;
        QTest::newRow("blank inside a number") << "7 1,9,200,17,88,146,3,77,61,219,7,94,10" << false;
        QTest::newRow("semicolons") << "71;9;200;17;88;146;3;77;61;219;7;94;10" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("weak key") << "1,1,1,1,1,1,1,1,0,0,0,0,0" << false;
        // The row above without its parity bits. DES sees the same key in both, so the search for
        // weak keys must not depend on the lowest bit of each byte.
        QTest::newRow("weak key before parity") << "0,0,0,0,0,0,0,0,9,9,9,9,9" << false;
        // Semi-weak keys come in pairs in which one key undoes what the other enciphered; this is
        // one of such a pair.
        QTest::newRow("semi-weak key") << "1,254,1,254,1,254,1,254,0,0,0,0,0" << false;
    }
    void keyTexts()
    {
        QFETCH(QString, text);
        QFETCH(bool, usable);
        NettleDesCipher des;
        QCOMPARE(des.SetKeyText(text), usable);
    }

    // --- The stored text of a password ---

    void passwordsComeBackWhole_data()
    {
        QTest::addColumn<QString>("password");
        QTest::newRow("plain") << "secret";
        // The character U+00FF has the same number as the end marker byte 255, but becomes the
        // bytes C3 BF in UTF-8. The byte 255 does not occur in UTF-8 at all, so the marker cannot
        // be mistaken for a part of the password.
        QTest::newRow("y with diaeresis in the middle") << QString::fromUtf8("ab\u00ffcd");
        QTest::newRow("y with diaeresis alone") << QString::fromUtf8("\u00ff");
        QTest::newRow("accents, euro, emoji") << QString::fromUtf8("p\u00e4ssw\u00f6rd \u20ac \U0001F642");
        QTest::newRow("control characters") << QString::fromUtf8("\x01\t\r\n\x7f");
        QTest::newRow("byte order mark first") << QString::fromUtf8("\ufeffpw");
        QTest::newRow("long") << QString(500, u'x');
    }
    void passwordsComeBackWhole()
    {
        QFETCH(QString, password);
        NettleDesCipher des;
        QVERIFY(des.SetKeyText(DefaultKey));
        RecordingMessageBoxes boxes;
        PasswordCipher cipher(des, boxes);
        const QString stored = cipher.EncryptPassword(password);
        // The marker adds one byte before the padding. "secret" has 6 bytes, 7 with the marker,
        // and is stored as 8 characters; the 500 letters come to 501 and are stored as 504. A
        // password of 7 bytes would already need 16.
        QCOMPARE(stored.size(), (password.toUtf8().size() + 1) / 8 * 8 + 8);
        QCOMPARE(cipher.DecryptPassword(stored), password);
        QCOMPARE(boxes.Texts(), QStringList());
    }

    void emptyPassword()
    {
        NettleDesCipher des;
        QVERIFY(des.SetKeyText(DefaultKey));
        RecordingMessageBoxes boxes;
        PasswordCipher cipher(des, boxes);
        const QString stored = cipher.EncryptPassword(QString());
        // The marker alone is one byte and fills one padded block, so a stored empty password
        // differs from an empty stored text.
        QCOMPARE(stored.size(), 8);
        QCOMPARE(cipher.DecryptPassword(stored), QString());
        // The empty password is a password: it is told from a text that cannot be deciphered.
        QCOMPARE(cipher.DecryptStoredPassword(stored), std::optional<QString>(QString()));
        QCOMPARE(boxes.Texts(), QStringList());
    }

    void emptyStoredTextTouchesNothing()
    {
        RecordingCipher des;
        RecordingMessageBoxes boxes;
        PasswordCipher cipher(des, boxes);
        QCOMPARE(cipher.DecryptPassword(QString()), QString());
        // An empty stored text means that there is nothing to decipher. It must return before the
        // cipher is used, since an empty buffer is one that Decipher refuses, and the user would
        // get a failure box for it.
        QCOMPARE(des.calls, 0);
        QCOMPARE(boxes.Texts(), QStringList());
    }

    // Each cipher byte is one character of the same code, and each character goes back as its
    // byte: the password itself goes to the cipher as UTF-8 followed by the byte 255.
    void oneCharacterPerCipherByte()
    {
        // RecordingCipher does no enciphering: it answers Encipher with cipherBytes and Decipher
        // with plainBytes, and keeps what it was given. This lets the test pass all 256 byte
        // values through the text form in one go.
        RecordingCipher des;
        for (int b = 0; b < 256; ++b)
            des.cipherBytes.append(char(b));
        // The password ends at the byte 255, so "after" must not appear in the result. The C3 BF
        // before it is the character U+00FF and belongs to the password.
        des.plainBytes = QByteArray("pw\xc3\xbf") + char(0xFF) + "after";
        RecordingMessageBoxes boxes;
        PasswordCipher cipher(des, boxes);

        const QString stored = cipher.EncryptPassword(QString::fromUtf8("p\u00ff"));
        QCOMPARE(des.givenToEncipher, QByteArray("p\xc3\xbf\xff"));
        QCOMPARE(stored, Latin1Text(des.cipherBytes));

        QCOMPARE(cipher.DecryptPassword(stored), QString::fromUtf8("pw\u00ff"));
        // What Decipher found in its buffer shows that each character, from U+0000 to U+00FF, went
        // back to its own byte.
        QCOMPARE(des.foundByDecipher, des.cipherBytes);
        QCOMPARE(boxes.Texts(), QStringList());
    }

    // Real cipher, real store: many passwords give cipher bytes of every value, among them 0, 10,
    // 13 and 128 to 255, and each comes back from the file as it went in.
    void storedTextsSurviveTheStore()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString file = folder.filePath(QStringLiteral("Quenby.conf"));
        NettleDesCipher des;
        QVERIFY(des.SetKeyText(DefaultKey));
        RecordingMessageBoxes boxes;
        PasswordCipher cipher(des, boxes);

        // Indexed by character code, which stays below 256 because a stored text has one character
        // for each cipher byte.
        QList<bool> seen(256, false);
        QStringList passwords;
        {
            // This store lives only inside the braces. The one that reads is opened after this one
            // is gone, so the texts have to come from the file and not from memory.
            IniSettingsStore store(QStringLiteral("Quenby"), file);
            // Every password starts with the same eight characters, so the first cipher block is
            // the same each time and only the second varies. 600 passwords thus give 4800 varying
            // bytes, about 19 for each value. Key and vector are fixed, so the outcome does not
            // change from run to run.
            for (int i = 0; i < 600; ++i) {
                const QString password = QStringLiteral("password %1").arg(i);
                const QString stored = cipher.EncryptPassword(password);
                for (QChar c : stored)
                    seen[c.unicode()] = true;
                passwords << password;
                store.Write(QStringLiteral("Quenby"), QStringLiteral("Startup"), NumberKey(i), stored);
            }
            QString problem;
            QVERIFY2(store.Sync(problem), qPrintable(problem));
        }
        // Guards the test itself: if the passwords or the key change and one of these bytes no
        // longer turns up, the reading below would pass without having tried it. 0 ends a C
        // string, and 10 and 13 end lines in a text file.
        for (int b : {0, 10, 13})
            QVERIFY2(seen[b], qPrintable(QString::number(b)));
        for (int b = 128; b < 256; ++b)
            QVERIFY2(seen[b], qPrintable(QString::number(b)));

        IniSettingsStore store(QStringLiteral("Quenby"), file);
        for (int i = 0; i < passwords.size(); ++i) {
            // The empty default makes a lost entry show up: it would decipher to an empty password
            // and fail the comparison.
            const QString stored = store.Read(QStringLiteral("Quenby"), QStringLiteral("Startup"), NumberKey(i), QString());
            QCOMPARE(cipher.DecryptPassword(stored), passwords[i]);
        }
        QCOMPARE(boxes.Texts(), QStringList());
    }

    void failingStoredTexts_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("one character") << "x";
        QTest::newRow("not whole blocks") << "abcdefghijk";
        // Eight characters, so the length is right, but U+20AC fits no byte. It has to be refused,
        // not cut down to AC, which would decipher some other text.
        QTest::newRow("a character above 255") << QString::fromUtf8("abcdefg\u20ac");
        NettleDesCipher other;
        other.SetKeyText(QStringLiteral("1,2,3,4,5,6,7,8,9,10,11,12,13"));
        RecordingMessageBoxes none;
        // A well-formed stored text of the right length, so it passes the checks on form and can
        // fail only on what it deciphers to.
        QTest::newRow("another key") << PasswordCipher(other, none).EncryptPassword(QStringLiteral("secret"));
    }
    void failingStoredTexts()
    {
        QFETCH(QString, stored);
        NettleDesCipher des;
        QVERIFY(des.SetKeyText(DefaultKey));
        RecordingMessageBoxes boxes;
        PasswordCipher cipher(des, boxes);
        QCOMPARE(cipher.DecryptPassword(stored), QString());
        QCOMPARE(boxes.boxes, (QList<RecordedBox>{{"decrypt failed " + stored + " ", "Quenby", MessageBoxes::Icon::None}}));
        // DecryptPassword gives an empty text for a failure, the same as for an empty password. A
        // caller that must tell the two apart needs DecryptStoredPassword, which gives nullopt
        // here.
        QCOMPARE(cipher.DecryptStoredPassword(stored), std::nullopt);
        QCOMPARE(boxes.boxes.size(), 2); // a box for each try
    }

    // The cipher says yes, but the bytes are not a password this program enciphered.
    void deciphersButIsNoPassword_data()
    {
        QTest::addColumn<QByteArray>("plain");
        QTest::newRow("no end marker") << QByteArray("password");
        // C3 opens a two-byte character, and the "s" after it cannot be its second byte. A lenient
        // decoder would put a replacement character there and hand out a wrong password instead of
        // a failure.
        QTest::newRow("not UTF-8 before the marker") << QByteArray("pa\xc3ss") + char(0xFF);
    }
    void deciphersButIsNoPassword()
    {
        QFETCH(QByteArray, plain);
        RecordingCipher des;
        des.plainBytes = plain;
        RecordingMessageBoxes boxes;
        PasswordCipher cipher(des, boxes);
        // The stored text itself does not matter, as the recording cipher answers with plainBytes
        // whatever it is given.
        QCOMPARE(cipher.DecryptPassword(QStringLiteral("12345678")), QString());
        QCOMPARE(boxes.Texts(), QStringList{QStringLiteral("decrypt failed 12345678 ")});
    }

    // --- The key text ---

    void builtInKeyIsTheDefault()
    {
        QCOMPARE(BuiltInCipherKeyText(), DefaultKey);
        QTemporaryDir folder;
        // The new folder has no such file, so the default passed in is used. A missing key file is
        // no problem to report, unlike one that is refused.
        const CipherKeySetting key = LoadCipherKey(folder.filePath(QStringLiteral("cipher-key")), DefaultKey);
        QVERIFY2(key.usable(), qPrintable(key.problem));
        QCOMPARE(key.keyText, DefaultKey);
    }

    void keyFileOverridesTheDefault()
    {
        QTemporaryDir folder;
        // Without arguments, LoadCipherKey looks for Quenby/cipher-key under this folder. The
        // variable stays set after the test, when the folder is gone; the tests that follow are
        // not affected because they pass a path of their own.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder.path()));
        QVERIFY(QDir().mkpath(folder.filePath(QStringLiteral("Quenby"))));
        WriteFile(folder.filePath(QStringLiteral("Quenby/cipher-key")), " 1, 2,3,4,5,6,7,8,9,10,11,12,13\n", 0600);
        const CipherKeySetting key = LoadCipherKey();
        QVERIFY2(key.usable(), qPrintable(key.problem));
        // The key text comes back tidied: the blanks and the line end of the file are gone.
        QCOMPARE(key.keyText, QStringLiteral("1,2,3,4,5,6,7,8,9,10,11,12,13"));

        // And it is the key: a text enciphered under the default does not decipher under it.
        NettleDesCipher byDefault, byFile;
        QVERIFY(byDefault.SetKeyText(DefaultKey));
        QVERIFY(byFile.SetKeyText(key.keyText));
        RecordingMessageBoxes boxes;
        const QString stored = PasswordCipher(byDefault, boxes).EncryptPassword(QStringLiteral("secret"));
        QCOMPARE(PasswordCipher(byFile, boxes).DecryptPassword(stored), QString());
        QCOMPARE(boxes.Texts().size(), 1);
    }

    void refusedKeyFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("why");
        const QByteArray good = DefaultKey.toLatin1();
        QTest::newRow("twelve numbers") << QByteArray("1,2,3,4,5,6,7,8,9,10,11,12") << 0600 << "13 numbers";
        QTest::newRow("number above 255") << QByteArray("1,2,3,4,5,6,7,8,9,10,11,12,300") << 0600 << "13 numbers";
        QTest::newRow("words") << QByteArray("my secret key") << 0600 << "13 numbers";
        QTest::newRow("empty file") << QByteArray() << 0600 << "13 numbers";
        QTest::newRow("very long file") << QByteArray(5000, '1') << 0600 << "13 numbers";
        // Thirteen numbers in range, so the form is right and the refusal comes from the DES key
        // they make.
        QTest::newRow("weak DES key") << QByteArray("1,1,1,1,1,1,1,1,1,1,1,1,1") << 0600 << "weak DES key";
        // The rows on modes use a good key text, so only the mode can be the reason. Each gives
        // group or others one right more than 0600 does; 0602 shows that being writable counts as
        // well as being readable.
        QTest::newRow("readable by all") << good << 0644 << "mode 0644";
        QTest::newRow("readable by the group") << good << 0640 << "mode 0640";
        QTest::newRow("writable by others") << good << 0602 << "mode 0602";
    }
    void refusedKeyFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, mode);
        QFETCH(QString, why);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("cipher-key"));
        WriteFile(path, content, mode_t(mode));
        const CipherKeySetting key = LoadCipherKey(path, DefaultKey);
        QVERIFY(!key.usable());
        // A refused file must not fall back to the default passed in, although that is usable:
        // passwords would be enciphered under a key other than the one the user meant.
        QCOMPARE(key.keyText, QString());
        QVERIFY2(key.problem.contains(path), qPrintable(key.problem));
        QVERIFY2(key.problem.contains(why), qPrintable(key.problem));
        QVERIFY2(key.problem.contains(QStringLiteral("Quenby ends")), qPrintable(key.problem));
    }

    void readOnlyKeyFileIsFine()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("cipher-key"));
        WriteFile(path, DefaultKey.toLatin1(), 0400);
        QVERIFY(LoadCipherKey(path, QStringLiteral("1,2,3,4,5,6,7,8,9,10,11,12,13")).usable());
    }

    void keyFileThatIsNoFile()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("cipher-key"));
        QVERIFY(QDir().mkdir(path));
        const CipherKeySetting key = LoadCipherKey(path, DefaultKey);
        QVERIFY(!key.usable());
        QVERIFY2(key.problem.contains(QStringLiteral("cannot be read: it is a folder, not a file")), qPrintable(key.problem));
    }

    void keyFileOfAnotherUser()
    {
        if (::geteuid() != 0)
            QSKIP("only root can give a file to another user");
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("cipher-key"));
        // Contents and mode are both acceptable, and root can read the file whoever owns it, so
        // the owner is the one thing left to refuse.
        WriteFile(path, DefaultKey.toLatin1(), 0600);
        QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
        const CipherKeySetting key = LoadCipherKey(path, DefaultKey);
        QVERIFY(!key.usable());
        QVERIFY2(key.problem.contains(QStringLiteral("belongs to another user")), qPrintable(key.problem));
    }

    void malformedBuiltInKey()
    {
        QTemporaryDir folder;
        // No file exists at the path, so the default is judged, and the message must blame the
        // built-in text instead of a file.
        const CipherKeySetting key = LoadCipherKey(folder.filePath(QStringLiteral("cipher-key")), QStringLiteral("1,2,3"));
        QVERIFY(!key.usable());
        QVERIFY2(key.problem.startsWith(QStringLiteral("The built-in key text")), qPrintable(key.problem));
    }

private:
    // Shared by the writing and the reading loop of storedTextsSurviveTheStore, so that both use
    // the same key for a number: 7 gives "PassList 7".
    static QString NumberKey(int i) { return QStringLiteral("PassList %1").arg(i); }
};

QTEST_GUILESS_MAIN(TestCipher)
#include "test_cipher.moc"

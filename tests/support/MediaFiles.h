// Sound and clip files for the player tests, written by the test itself: wave tones (16-bit, which
// the light sound path reads, or 8-bit mu-law, which only the media framework reads) and an
// uncompressed clip of coloured frames.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>

namespace media_files_detail {

inline void WriteLE32(QByteArray &b, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xff));
}
inline void WriteLE16(QByteArray &b, quint16 v)
{
    b.append(char(v & 0xff));
    b.append(char(v >> 8));
}
inline QByteArray Chunk(const char *id, const QByteArray &data)
{
    QByteArray c(id, 4);
    WriteLE32(c, quint32(data.size()));
    c += data;
    if (data.size() % 2)
        c.append('\0');
    return c;
}
inline QByteArray List(const char *type, const QByteArray &data)
{
    return Chunk("LIST", QByteArray(type, 4) + data);
}

// G.711 mu-law of one 16-bit sample.
inline char MuLaw(qint16 sample)
{
    int v = sample;
    const int sign = v < 0 ? 0x80 : 0;
    v = qMin(std::abs(v), 32635) + 0x84;
    int exponent = 7;
    for (int mask = 0x4000; !(v & mask) && exponent > 0; mask >>= 1)
        --exponent;
    return char(~(sign | (exponent << 4) | ((v >> (exponent + 3)) & 0x0f)));
}

} // namespace media_files_detail

// A mono tone of the given length, in 16-bit samples (what the light sound path reads) or in
// 8-bit mu-law (which only the media framework reads).
inline QByteArray Wave(int milliseconds, int bits = 16)
{
    using namespace media_files_detail;
    const int rate = 22050;
    const int samples = rate * milliseconds / 1000;
    QByteArray fmt;
    WriteLE16(fmt, bits == 16 ? 1 : 7);
    WriteLE16(fmt, 1);
    WriteLE32(fmt, rate);
    WriteLE32(fmt, rate * bits / 8);
    WriteLE16(fmt, quint16(bits / 8));
    WriteLE16(fmt, quint16(bits));
    QByteArray pcm;
    for (int i = 0; i < samples; ++i) {
        const double v = 0.25 * std::sin(2 * M_PI * 660 * i / rate);
        if (bits == 16)
            WriteLE16(pcm, quint16(qint16(32767 * v)));
        else
            pcm.append(MuLaw(qint16(32767 * v)));
    }
    return Chunk("RIFF", QByteArray("WAVE") + Chunk("fmt ", fmt) + Chunk("data", pcm));
}

// The same tone in a wave file whose header does not say its length (both sizes 0), as a program
// that writes a sound as it comes leaves it.
inline QByteArray WaveWithoutLength(int milliseconds, int bits = 16)
{
    QByteArray wave = Wave(milliseconds, bits);
    const qsizetype data = wave.indexOf("data");
    wave.replace(4, 4, QByteArray(4, '\0'));
    wave.replace(data + 4, 4, QByteArray(4, '\0'));
    return wave;
}

// An uncompressed clip of coloured frames, 32 x 24 pixels at 10 frames a second.
inline QByteArray Clip(int frames)
{
    using namespace media_files_detail;
    const int w = 32, h = 24, fps = 10, frameBytes = w * h * 3;
    QByteArray avih;
    for (quint32 v : {quint32(1000000 / fps), quint32(frameBytes * fps), 0u, 0x10u, quint32(frames), 0u, 1u,
                      quint32(frameBytes), quint32(w), quint32(h), 0u, 0u, 0u, 0u})
        WriteLE32(avih, v);
    QByteArray strh("vidsDIB ");
    for (quint32 v : {0u, 0u, 0u, 1u, quint32(fps), 0u, quint32(frames), quint32(frameBytes), 0xffffffffu, 0u})
        WriteLE32(strh, v);
    for (quint16 v : {quint16(0), quint16(0), quint16(w), quint16(h)})
        WriteLE16(strh, v);
    QByteArray strf;
    for (quint32 v : {40u, quint32(w), quint32(h)})
        WriteLE32(strf, v);
    WriteLE16(strf, 1);
    WriteLE16(strf, 24);
    for (quint32 v : {0u, quint32(frameBytes), 0u, 0u, 0u, 0u})
        WriteLE32(strf, v);
    const QByteArray hdrl = List("hdrl", Chunk("avih", avih) + List("strl", Chunk("strh", strh) + Chunk("strf", strf)));
    QByteArray movi, idx;
    for (int f = 0; f < frames; ++f) {
        QByteArray pixels(frameBytes, char(40 * f));
        WriteLE32(idx, 0x62643030); // "00db"
        WriteLE32(idx, 0x10);
        WriteLE32(idx, quint32(4 + movi.size()));
        WriteLE32(idx, quint32(frameBytes));
        movi += Chunk("00db", pixels);
    }
    return Chunk("RIFF", QByteArray("AVI ") + hdrl + List("movi", movi) + Chunk("idx1", idx));
}

// The file in the folder, or nothing when it could not be written.
inline QString WriteMediaFile(const QTemporaryDir &dir, const QString &name, const QByteArray &data)
{
    QFile f(dir.filePath(name));
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(data);
    return f.fileName();
}


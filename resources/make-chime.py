#!/usr/bin/env python3
"""Synthesises EMail1.wav, the default new-mail sound: three soft bell tones rising through a
major chord, each a few partials with an exponential decay. 44.1 kHz, 16-bit PCM, mono, 1.2 s,
peak at -6 dBFS. The wav is committed; run this again only to change the sound."""
import math
import struct
import sys
import wave

RATE = 44100
LENGTH = 1.2  # seconds
PEAK = 10 ** (-6 / 20)

# (start in seconds, fundamental in Hz, loudness)
NOTES = [(0.00, 1046.50, 1.0), (0.13, 1318.51, 0.9), (0.26, 1567.98, 0.85)]
# A soft bell: the fundamental, a quiet octave and a quieter inharmonic partial that dies fast.
PARTIALS = [(1.0, 1.0, 0.42), (2.0, 0.30, 0.22), (2.76, 0.12, 0.10)]  # ratio, level, decay time


def sample(t):
    value = 0.0
    for start, freq, loud in NOTES:
        u = t - start
        if u < 0:
            continue
        attack = min(1.0, u / 0.006)  # 6 ms rise: no click at the onset
        attack = 0.5 - 0.5 * math.cos(math.pi * attack)
        for ratio, level, decay in PARTIALS:
            value += loud * level * attack * math.exp(-u / decay) * math.sin(2 * math.pi * freq * ratio * u)
    return value


def main(path):
    count = int(RATE * LENGTH)
    raw = [sample(i / RATE) for i in range(count)]
    # Fade the tail over the last 80 ms so the file ends on silence.
    fade = int(RATE * 0.08)
    for i in range(fade):
        raw[count - fade + i] *= 0.5 + 0.5 * math.cos(math.pi * i / fade)
    gain = PEAK / max(abs(v) for v in raw)
    frames = b"".join(struct.pack("<h", round(v * gain * 32767)) for v in raw)
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(frames)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "EMail1.wav")

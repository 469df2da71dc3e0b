#!/usr/bin/env python3
"""Synthesises the game's sounds and world music (mono, 16-bit, 22050 Hz) into resources/sounds/.

Music loops are a whole number of beats long; notes that ring past the end wrap round to the
start and both ends are faded over a few milliseconds, so a loop repeats without a click."""
import math
import pathlib
import random
import struct
import subprocess
import wave

SR = 22050
OUT = pathlib.Path(__file__).resolve().parent.parent / "resources" / "sounds"
TAU = 2 * math.pi


def buf(seconds):
    return [0.0] * int(round(seconds * SR))


def write(name, samples, peak=0.85):
    m = max(1e-9, max(abs(s) for s in samples))
    g = peak / m
    OUT.mkdir(parents=True, exist_ok=True)
    with wave.open(str(OUT / name), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(SR)
        w.writeframes(b"".join(struct.pack("<h", int(max(-1, min(1, s * g)) * 32767)) for s in samples))


def env_adsr(i, n, a=0.005, d=0.05, s=0.6, r=0.08):
    t = i / SR
    dur = n / SR
    if t < a:
        e = t / a
    elif t < a + d:
        e = 1 - (1 - s) * (t - a) / d
    else:
        e = s
    if t > dur - r:
        e *= max(0.0, (dur - t) / r)
    return e


def midi(n):
    return 440.0 * 2 ** ((n - 69) / 12)


# ----- instruments: each adds a note into a buffer at a sample offset (wrapping for loops) -----

def add(out, start, samples, wrap):
    n = len(out)
    for i, v in enumerate(samples):
        j = start + i
        if j >= n:
            if not wrap:
                break
            j %= n
        out[j] += v


def pluck(f, dur, vol=0.3, bright=3):
    n = int(dur * SR)
    return [vol * math.exp(-4.0 * i / n * 3) * sum(math.sin(TAU * f * k * i / SR) / k ** 1.3 for k in range(1, bright + 1)) for i in range(n)]


def keys(f, dur, vol=0.2):
    n = int(dur * SR)
    return [vol * env_adsr(i, n, 0.01, 0.2, 0.5, 0.1) * (math.sin(TAU * f * i / SR) + 0.3 * math.sin(TAU * 2 * f * i / SR) + 0.1 * math.sin(TAU * 3 * f * i / SR)) for i in range(n)]


def marimba(f, dur, vol=0.3):
    n = int(dur * SR)
    return [vol * math.exp(-9 * i / SR) * (math.sin(TAU * f * i / SR) + 0.25 * math.sin(TAU * 4 * f * i / SR) * math.exp(-30 * i / SR)) for i in range(n)]


def bass(f, dur, vol=0.35):
    n = int(dur * SR)
    return [vol * env_adsr(i, n, 0.005, 0.1, 0.7, 0.05) * (math.sin(TAU * f * i / SR) + 0.4 * math.sin(TAU * 2 * f * i / SR)) for i in range(n)]


def tuba(f, dur, vol=0.35):
    n = int(dur * SR)
    out = []
    for i in range(n):
        ph = (f * i / SR) % 1
        saw = 2 * ph - 1
        out.append(vol * env_adsr(i, n, 0.02, 0.1, 0.6, 0.06) * (0.6 * math.sin(TAU * f * i / SR) + 0.25 * saw))
    return out


def kick(vol=0.6):
    n = int(0.18 * SR)
    out, ph = [], 0.0
    for i in range(n):
        f = 40 + 110 * math.exp(-i / SR * 30)
        ph += TAU * f / SR
        out.append(vol * math.exp(-i / SR * 18) * math.sin(ph))
    return out


def hat(rnd, vol=0.12, dur=0.04):
    n = int(dur * SR)
    prev, out = 0.0, []
    for i in range(n):
        x = rnd.uniform(-1, 1)
        out.append(vol * math.exp(-i / SR * 90) * (x - prev))
        prev = x
    return out


def shaker(rnd, vol=0.08):
    n = int(0.06 * SR)
    return [vol * math.sin(math.pi * i / n) * rnd.uniform(-1, 1) for i in range(n)]


def snare(rnd, vol=0.25):
    n = int(0.15 * SR)
    return [vol * math.exp(-i / SR * 25) * (0.7 * rnd.uniform(-1, 1) + 0.3 * math.sin(TAU * 190 * i / SR)) for i in range(n)]


# ----- music -----

CHORDS = {"I": (0, 4, 7), "IV": (5, 9, 12), "V": (7, 11, 14), "vi": (9, 12, 16), "ii": (2, 5, 9), "V7": (7, 11, 14, 17)}


def song(bpm, beats, key, progression, lead, backing, drums, seed, melody_scale=(0, 2, 4, 7, 9), swing=0.0):
    spb = 60 * SR / bpm
    assert abs(spb - round(spb)) < 1e-9, "a beat must be a whole number of samples"
    spb = int(round(spb))
    n = spb * beats
    out = [0.0] * n
    rnd = random.Random(seed)
    beats_per_chord = beats // len(progression)
    for ci, ch in enumerate(progression):
        root = key + CHORDS[ch][0]
        t0 = ci * beats_per_chord * spb
        backing(out, t0, beats_per_chord, spb, key, CHORDS[ch], root, rnd)
    # melody: a phrase of eighth notes drawn from the scale, repeated with a variation
    phrase = []
    for i in range(beats):
        for half in (0, 1):
            if rnd.random() < (0.75 if half == 0 else 0.45):
                deg = rnd.choice(melody_scale)
                octave = 12 if rnd.random() < 0.35 else 0
                phrase.append((i + half * (0.5 + swing), key + 12 + deg + octave, 0.5 if half else (1.0 if rnd.random() < 0.3 else 0.5)))
    for b, note, length in phrase:
        add(out, int(b * spb), lead(midi(note), length * 60 / bpm), True)
    drums(out, beats, spb, rnd)
    fade = int(0.004 * SR)
    for i in range(fade):
        out[i] *= i / fade
        out[n - 1 - i] *= i / fade
    return out


def back_strum(inst):
    def f(out, t0, nbeats, spb, key, chord, root, rnd):
        for b in range(nbeats):
            add(out, t0 + b * spb, bass(midi(root - 12 + (0 if b % 2 == 0 else 7)), 60 / SR * spb / 60 * 0.9), True)
            for k, iv in enumerate(chord):
                add(out, t0 + b * spb + int(spb * 0.5) + k * 90, inst(midi(key + iv), 0.35, 0.12), True)
    return f


def back_oompah(out, t0, nbeats, spb, key, chord, root, rnd):
    for b in range(nbeats):
        if b % 2 == 0:
            add(out, t0 + b * spb, tuba(midi(root - 12), spb / SR * 0.8), True)
        else:
            for iv in chord:
                add(out, t0 + b * spb, keys(midi(key + iv), spb / SR * 0.4, 0.1), True)


def back_pads(out, t0, nbeats, spb, key, chord, root, rnd):
    dur = nbeats * spb / SR
    for iv in chord:
        add(out, t0, keys(midi(key + iv), dur, 0.09), True)
    for b in range(nbeats):
        add(out, t0 + b * spb, bass(midi(root - 12), spb / SR * 0.7, 0.3), True)


def back_marimba(out, t0, nbeats, spb, key, chord, root, rnd):
    for b in range(nbeats):
        add(out, t0 + b * spb, marimba(midi(root), 0.5, 0.25), True)
        add(out, t0 + b * spb + spb // 2, marimba(midi(key + chord[1 + b % 2]), 0.4, 0.18), True)
        add(out, t0 + b * spb, bass(midi(root - 12), spb / SR * 0.5, 0.25), True)


def back_walk(out, t0, nbeats, spb, key, chord, root, rnd):
    walk = [0, 4, 7, 9]
    for b in range(nbeats):
        add(out, t0 + b * spb, bass(midi(root - 12 + walk[b % 4]), spb / SR * 0.8, 0.35), True)
        if b % 2 == 1:
            for iv in chord:
                add(out, t0 + b * spb + int(spb * 0.66), keys(midi(key + iv), 0.25, 0.09), True)


def drums_country(out, beats, spb, rnd):
    for b in range(beats):
        add(out, b * spb, kick(0.5) if b % 2 == 0 else snare(rnd, 0.18), True)
        add(out, b * spb + spb // 2, hat(rnd), True)


def drums_polka(out, beats, spb, rnd):
    for b in range(beats):
        add(out, b * spb, kick(0.45) if b % 2 == 0 else snare(rnd, 0.2), True)


def drums_africa(out, beats, spb, rnd):
    for b in range(beats):
        add(out, b * spb, kick(0.55), True)
        for k in range(4):
            add(out, b * spb + k * spb // 4, shaker(rnd, 0.06 if k else 0.1), True)
        if b % 4 == 3:
            add(out, b * spb + spb // 2, kick(0.35), True)


def drums_swing(out, beats, spb, rnd):
    for b in range(beats):
        add(out, b * spb, hat(rnd, 0.1, 0.08), True)
        add(out, b * spb + int(spb * 0.66), hat(rnd, 0.07), True)
        if b % 4 == 0:
            add(out, b * spb, kick(0.4), True)
        if b % 2 == 1:
            add(out, b * spb, snare(rnd, 0.12), True)


def drums_soft(out, beats, spb, rnd):
    for b in range(beats):
        if b % 2 == 0:
            add(out, b * spb, kick(0.35), True)
        add(out, b * spb + spb // 2, hat(rnd, 0.06), True)


def music():
    # tempo, beats, key (MIDI), progression, lead voice, backing, drums
    tracks = {
        "cows.wav": (120, 16, 55, ["I", "IV", "V", "I"], lambda f, d: pluck(f, d, 0.25), back_strum(pluck), drums_country, 1),
        "goats.wav": (105, 16, 62, ["I", "vi", "IV", "V"], lambda f, d: pluck(f, d * 1.5, 0.22, 2), back_strum(pluck), drums_soft, 2),
        "pigs.wav": (120, 16, 58, ["I", "V", "V", "I"], lambda f, d: keys(f, d, 0.18), back_oompah, drums_polka, 3),
        "africa.wav": (105, 16, 57, ["I", "IV", "I", "V"], lambda f, d: marimba(f, d * 2, 0.3), back_marimba, drums_africa, 4),
        "dogs.wav": (120, 16, 60, ["I", "vi", "ii", "V"], lambda f, d: keys(f, d, 0.16), back_walk, drums_swing, 5),
        "human.wav": (98, 16, 53, ["I", "IV", "vi", "V"], lambda f, d: keys(f, d * 1.5, 0.14), back_pads, drums_soft, 6),
        "intro.wav": (120, 16, 60, ["I", "IV", "V", "I"], lambda f, d: pluck(f, d, 0.25, 4), back_oompah, drums_country, 7),
    }
    for name, (bpm, beats, key, prog, lead, back, drums, seed) in tracks.items():
        write(name, song(bpm, beats, key, prog, lead, back, drums, seed), 0.8)


# ----- effects -----

def click():
    n = int(0.05 * SR)
    rnd = random.Random(1)
    return [math.exp(-i / SR * 120) * (0.7 * math.sin(TAU * 1500 * i / SR) + 0.3 * rnd.uniform(-1, 1)) for i in range(n)]


def squirt(seed, dur, tone):
    rnd = random.Random(seed)
    n = int(dur * SR)
    out, lp = [], 0.0
    for i in range(n):
        t = i / n
        a = 0.04 + 0.5 * (1 - t)
        lp += a * (rnd.uniform(-1, 1) - lp)
        e = min(1, i / (0.01 * SR)) * (1 - t) ** 1.5
        out.append(e * (lp + 0.15 * math.sin(TAU * tone * (1 - 0.3 * t) * i / SR)))
    return out


def splash():
    rnd = random.Random(9)
    out = squirt(8, 0.35, 300)
    out += [0.0] * int(0.15 * SR)
    for _ in range(7):
        start = rnd.randint(int(0.05 * SR), len(out) - int(0.06 * SR))
        f0 = rnd.uniform(700, 1400)
        n = int(0.05 * SR)
        for i in range(n):
            out[start + i] += 0.35 * math.exp(-i / SR * 60) * math.sin(TAU * f0 * (1 + 0.8 * i / n) * i / SR)
    return out


def voice(f_start, f_end, dur, formants, vib_rate=5, vib_depth=0.02, trem=0.0, noise=0.0, seed=0):
    rnd = random.Random(seed)
    n = int(dur * SR)
    ph, out = 0.0, []
    for i in range(n):
        t = i / n
        f = f_start + (f_end - f_start) * t
        f *= 1 + vib_depth * math.sin(TAU * vib_rate * i / SR)
        ph += f / SR
        v = 0.0
        for k in range(1, 14):
            amp = sum(g / (1 + ((k * f - fc) / bw) ** 2) for fc, bw, g in formants)
            v += amp * math.sin(TAU * k * ph)
        v += noise * rnd.uniform(-1, 1)
        e = min(1, i / (0.05 * SR)) * min(1, (n - i) / (0.12 * SR))
        if trem:
            e *= 0.65 + 0.35 * math.sin(TAU * trem * i / SR)
        out.append(e * v)
    return out


def effects():
    write("click.wav", click(), 0.7)
    write("milking.wav", squirt(3, 0.28, 420), 0.8)
    write("milksplash.wav", splash(), 0.8)
    write("moo.wav", voice(118, 92, 1.3, [(400, 120, 1.0), (900, 200, 0.4)], 4, 0.015, noise=0.02, seed=1), 0.8)
    write("maaa.wav", voice(330, 300, 0.9, [(700, 150, 1.0), (1200, 250, 0.5)], 7, 0.05, trem=11, seed=2), 0.8)
    oink = voice(200, 150, 0.16, [(500, 150, 1.0), (1500, 300, 0.4)], 30, 0.1, noise=0.15, seed=3)
    write("oink.wav", oink + [0.0] * int(0.08 * SR) + voice(220, 160, 0.2, [(500, 150, 1.0), (1500, 300, 0.4)], 30, 0.1, noise=0.15, seed=4), 0.8)
    write("trumpet.wav", voice(420, 560, 1.0, [(1200, 400, 1.0), (2500, 600, 0.6), (600, 200, 0.4)], 6, 0.03, noise=0.03, seed=5), 0.75)


def main():
    effects()
    music()
    # the level select plays the same tune as a CAF stream
    subprocess.run(["sox", str(OUT / "intro.wav"), str(OUT / "intro.caf")], check=True)


if __name__ == "__main__":
    main()

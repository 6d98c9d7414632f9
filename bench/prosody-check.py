#!/usr/bin/env python3
"""Measures the prosody of Velisa from `velisa --pho` at the server's neutral rate.

    bench/prosody-check.py [--velisa build/velisa] [--data data] [--text bench/data/paragrafo.txt]

On the read paragraph: syllables a second including every pause, the range of the pitch targets,
and what `mbrola` says of the phoneme lines (unknown diphones, "Saturation" = clipped samples).
On pairs of one sentence said as a statement and as a yes/no question: that the statement ends
lower than it starts, and that the question's highest target is on its last stressed syllable
and above the statement's highest. Exits with 1 when a figure is out of its bounds.
"""

import argparse
import os
import re
import statistics
import subprocess
import sys

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

RATE_BOUNDS = (4.5, 6.5)  # syllables a second, pauses included
PITCH_BOUNDS = (150, 350)  # Hz, every target

# Full vowels are always a syllable; y and w are one unless a full vowel stands beside them in
# the same word (then they are the glide of a diphthong or the vocalised l).
FULL_VOWELS = {"a", "@", "an", "e", "ee", "en", "i", "in", "o", "oo", "on", "u", "un"}
GLIDES = {"y", "w"}

PAIRS = [
    "Você vai amanhã",
    "Ela comprou o livro novo",
    "O ônibus já chegou na praia",
    "Vocês moram no Rio de Janeiro",
    "A professora explicou a matéria",
    "Seu irmão gosta de música",
]


class Line:
    """One line of `velisa --pho`: a phoneme (or pause) with its duration and pitch targets."""

    def __init__(self, name, ms, targets):
        self.name, self.ms, self.targets = name, ms, targets  # targets: [(percent, hz)]


def pho(args, text):
    """The phoneme lines of one text, grouped by word: [(token, [Line])]; pauses are words too."""
    cmd = [args.velisa, "--pho", "--rate", "0", "--data", args.data, text]
    run = subprocess.run(cmd, capture_output=True, check=False)
    if run.returncode != 0:
        sys.exit(f"{' '.join(cmd)} failed ({run.returncode}): {run.stderr.decode(errors='replace')}")
    return run.stdout


def parse(raw):
    words, current = [], None
    for text in raw.decode("utf-8", errors="replace").splitlines():
        text = text.strip()
        if text.startswith(";"):
            current = (text[1:], [])
            words.append(current)
            continue
        if not text:
            continue
        fields = text.split()
        if len(fields) < 2:
            continue
        values = [int(v) for v in fields[1:]]
        line = Line(fields[0], values[0], list(zip(values[1::2], values[2::2])))
        if current is None:
            current = ("", [])
            words.append(current)
        current[1].append(line)
    return words


def syllables(lines):
    names = [ln.name for ln in lines]
    count = 0
    for i, n in enumerate(names):
        if n in FULL_VOWELS:
            count += 1
        elif n in GLIDES:
            beside = names[i - 1:i] + names[i + 1:i + 2]
            if not any(b in FULL_VOWELS for b in beside):
                count += 1
    return count


def mbrola_report(args, raw):
    run = subprocess.run(["mbrola", "-e", args.database, "-", "-.raw"], input=raw,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=False)
    err = run.stderr.decode("latin-1")
    unknown = re.findall(r"Warning: (\S+) unknown", err)
    saturation = len(re.findall(r"[Ss]aturation", err))
    return run.returncode, unknown, saturation


def targets_of(words):
    return [hz for _, lines in words for ln in lines for _, hz in ln.targets]


def check(label, ok, detail):
    print(f"{'ok  ' if ok else 'FAIL'} {label}: {detail}")
    return ok


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--velisa", default=os.path.join(REPO, "build", "velisa"))
    parser.add_argument("--data", default=os.path.join(REPO, "data"))
    parser.add_argument("--text", default=os.path.join(REPO, "bench", "data", "paragrafo.txt"))
    parser.add_argument("--database", default="/usr/share/mbrola/br4/br4")
    parser.add_argument("--dump", help="write the paragraph's phoneme lines to this file")
    args = parser.parse_args()

    with open(args.text, encoding="utf-8") as f:
        paragraph = " ".join(f.read().split())
    raw = pho(args, paragraph)
    if args.dump:
        with open(args.dump, "wb") as f:
            f.write(raw)
    words = parse(raw)
    lines = [ln for _, group in words for ln in group]
    total_ms = sum(ln.ms for ln in lines)
    pause_ms = sum(ln.ms for ln in lines if ln.name == "_")
    syl = sum(syllables(group) for _, group in words)
    written = len(paragraph.split())
    rate = syl / (total_ms / 1000)
    hz = targets_of(words)
    voiced = [hz for _, g in words for ln in g if ln.name != "_" for _, hz in ln.targets]

    print(f"paragraph: {written} words, {syl} syllables, {total_ms / 1000:.1f} s "
          f"({pause_ms / 1000:.1f} s of pauses, {100 * pause_ms / total_ms:.0f}%)")
    print(f"  articulation rate without pauses: {syl / ((total_ms - pause_ms) / 1000):.2f} syll/s")
    durations = {}
    for ln in lines:
        durations.setdefault(ln.name, []).append(ln.ms)
    print("  mean ms: " + ", ".join(f"{n} {statistics.mean(v):.0f}" for n, v in
                                      sorted(durations.items(), key=lambda kv: -len(kv[1]))[:16]))
    print(f"  pitch targets: {len(hz)}, {min(hz)}-{max(hz)} Hz, median "
          f"{statistics.median(hz):.0f} Hz (on phonemes {min(voiced)}-{max(voiced)} Hz)")

    good = True
    good &= check("rate", RATE_BOUNDS[0] <= rate <= RATE_BOUNDS[1],
                  f"{rate:.2f} syllables/s including pauses (bounds {RATE_BOUNDS[0]}-{RATE_BOUNDS[1]})")
    good &= check("pitch range", PITCH_BOUNDS[0] <= min(hz) and max(hz) <= PITCH_BOUNDS[1],
                  f"{min(hz)}-{max(hz)} Hz (bounds about {PITCH_BOUNDS[0]}-{PITCH_BOUNDS[1]})")

    all_raw = [raw]
    for sentence in PAIRS:
        stmt_raw, quest_raw = pho(args, sentence + "."), pho(args, sentence + "?")
        all_raw += [stmt_raw, quest_raw]
        stmt = [w for w in parse(stmt_raw) if any(ln.name != "_" for ln in w[1])]
        quest = [w for w in parse(quest_raw) if any(ln.name != "_" for ln in w[1])]
        s_hz, q_hz = targets_of(stmt), targets_of(quest)
        good &= check(f"statement '{sentence}.'", s_hz[-1] < s_hz[0],
                      f"starts {s_hz[0]} Hz, ends {s_hz[-1]} Hz, top {max(s_hz)} Hz")
        last_token, last_lines = quest[-1]
        stressed = [hz for ln in last_lines for pos, hz in ln.targets if pos == 80]
        top = max(q_hz)
        ok = bool(stressed) and stressed[0] == top and top > max(s_hz)
        good &= check(f"question  '{sentence}?'", ok,
                      f"top {top} Hz, on the stress of '{last_token}': "
                      f"{stressed[0] if stressed else 'none'} Hz (statement's top {max(s_hz)} Hz)")

    code, unknown, saturation = mbrola_report(args, raw)
    good &= check("mbrola on the paragraph", code == 0 and not unknown and saturation == 0,
                  f"exit {code}, {len(unknown)} unknown diphones {sorted(set(unknown))[:10]}, "
                  f"{saturation} saturations")
    rest = [mbrola_report(args, r) for r in all_raw[1:]]
    good &= check("mbrola on the sentence pairs",
                  all(c == 0 and not u and s == 0 for c, u, s in rest),
                  f"{sum(len(u) for _, u, _ in rest)} unknown diphones, "
                  f"{sum(s for _, _, s in rest)} saturations")
    return 0 if good else 1


if __name__ == "__main__":
    try:
        sys.exit(main())
    except BrokenPipeError:  # the figures were piped into head or the like
        sys.exit(0)

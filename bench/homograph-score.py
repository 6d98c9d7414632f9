#!/usr/bin/env python3
"""Scores the stressed vowel of words whose reading depends on their sentence.

    bench/homograph-score.py [--cmd "build/velisa -x --data data"] [--set bench/homographs/sentences.tsv]
        [--show] [--kinds]

The set is a table (UTF-8, tab-separated): kind, sentence, the word to check ("acordo#2": its second
occurrence), and the stressed vowel a Brazilian reader says there: é or ó (open), ê or ô (closed).
Every sentence is sent to the command on standard input, one a line; the command answers one line
each, the words' MBROLA phonemes parted by " _ " (velisa -x). A word is found by its place among
the sentence's words (letters, digits, apostrophes and hyphens). The last line holds the figure:
RIGHT=n/N (p%). A case of kind "letter" is a letter alone, whose name's first word is checked. --kinds adds one line per kind, --show lists the words read wrong.
"""

import argparse
import collections
import os
import re
import subprocess
import sys

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
VOWEL = {"ee": "é", "e": "ê", "oo": "ó", "o": "ô"}
WORD = re.compile(r"[\w'-]+")


def stressed(phonemes):
    for p in phonemes.split():
        if p.startswith(">"):
            return VOWEL.get(p[1:], p[1:])
    # an unstressed word (a letter name, the contraction pela) is judged by its first e or o
    vowels = [p for p in phonemes.split() if p in VOWEL]
    return VOWEL[vowels[0]] if vowels else "-"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cmd", default=f"{REPO}/build/velisa -x --data {REPO}/data")
    parser.add_argument("--set", default=f"{REPO}/bench/homographs/sentences.tsv")
    parser.add_argument("--show", action="store_true")
    parser.add_argument("--kinds", action="store_true")
    args = parser.parse_args()

    cases = []
    with open(args.set, encoding="utf-8") as f:
        for line in f:
            if not line.strip() or line.startswith("#"):
                continue
            kind, sentence, word, vowel = line.rstrip("\n").split("\t")
            cases.append((kind, sentence, word, vowel))

    run = subprocess.run(args.cmd, shell=True, input="".join(c[1] + "\n" for c in cases),
                         capture_output=True, text=True, encoding="utf-8")
    answers = run.stdout.split("\n")[:-1]
    if run.returncode != 0 or len(answers) != len(cases):
        sys.stderr.write(f"the command failed or gave {len(answers)} lines for {len(cases)}:\n{run.stderr}")
        return 1

    right = 0
    per_kind = collections.defaultdict(lambda: [0, 0])
    for (kind, sentence, target, vowel), answer in zip(cases, answers):
        word, _, nth = target.partition("#")
        nth = int(nth or 1)
        words = [w.lower() for w in WORD.findall(sentence)]
        places = [i for i, w in enumerate(words) if w == word.lower()]
        heard = answer.split(" _ ")
        got = "?"
        if kind == "letter":  # a letter alone is read by its name, the letter first
            got = stressed(heard[0])
        elif len(places) >= nth and len(heard) == len(words):
            got = stressed(heard[places[nth - 1]])
        ok = got == vowel
        right += ok
        per_kind[kind][0] += ok
        per_kind[kind][1] += 1
        if args.show and not ok:
            print(f"{kind:10} {sentence}  [{target}] want {vowel} got {got}")
    if args.kinds:
        for kind, (r, n) in per_kind.items():
            print(f"{kind:10} {r}/{n} ({100.0 * r / n:.1f}%)")
    print(f"RIGHT={right}/{len(cases)} ({100.0 * right / len(cases):.1f}%)")
    return 0


if __name__ == "__main__":
    sys.exit(main())

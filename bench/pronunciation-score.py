#!/usr/bin/env python3
"""Scores a transcriber's phonemes against the pronunciation lexicon.

    bench/pronunciation-score.py --cmd "build/velisa --transcribe --latin1 --data data" [--show 40]
        [--gold bench/pronunciation/lexicon.tsv] [--encoding latin-1] [--diphones data/portug.dfn]
        [--top 20] [--save-hyp FILE]

The command is started once and gets every word of the lexicon on standard input, one a line; it
answers one line a word: br4 phonemes separated by blanks, ">" before the stressed one
(k >a z a), an empty line for none. Both sides are brought to one coarse alphabet (see
bench/pronunciation/README.md) and aligned; the figures:

  PER     edit distance over the length of the lexicon's phonemes, all words together
  WER     share of words with any difference
  STRESS  of the words where both sides mark stress, those where the stressed phonemes align
  MISSDIPH words whose phonemes need a diphone the list lacks (silence in the voice)

The last line holds them all: PER=1.23% WER=4.56% STRESS=99.00% N=... NSTRESS=... MISSDIPH=...
A command that fails or answers the wrong number of lines ends the scorer with status 1.
"""

import argparse
import collections
import os
import subprocess
import sys
import unicodedata

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# ---- the coarse alphabet ----------------------------------------------------------------------

# Lexicon symbols (IPA, stress and length marks removed) -> (coarse symbol, is a glide).
IPA = {}
for symbols, coarse in [("a ɐ æ ä ə", "a"), ("e", "e"), ("ɛ", "E"), ("o", "o"), ("ɔ", "O"),
                        ("i ɪ ɨ y", "i"), ("u ʊ", "u"),
                        ("ɐ̃ ã ə̃", "A~"), ("ẽ ɛ̃", "E~"), ("ĩ", "I~"), ("õ ɔ̃", "O~"), ("ũ", "U~"),
                        ("p", "p"), ("b", "b"), ("t", "t"), ("d", "d"), ("k", "k"), ("ɡ g", "g"),
                        ("f", "f"), ("v", "v"), ("s", "s"), ("z", "z"), ("ʃ", "x"), ("ʒ", "j"),
                        ("m", "m"), ("n", "n"), ("ɲ", "nh"), ("l", "l"), ("ʎ", "lh"), ("ɾ", "r"),
                        ("ʁ x h χ ɣ ʀ r ɦ ɻ ɹ", "R"), ("t͡ʃ", "tʃ"), ("d͡ʒ", "dʒ")]:
    for s in symbols.split():
        IPA[s] = (coarse, False)
for s in "j ɪ̯ i̯ j̃".split():
    IPA[s] = ("i", True)
for s in "w ʊ̯ u̯ w̃ ɫ".split():
    IPA[s] = ("u", True)
IGNORED_MARKS = "ˈˌːˑ.ʷʲ"

# br4 symbols -> (coarse symbol, is a glide).
BR4 = {"a": ("a", False), "e": ("e", False), "ee": ("E", False), "o": ("o", False), "oo": ("O", False),
       "i": ("i", False), "y": ("i", True), "u": ("u", False), "w": ("u", True), "m2": ("u", True),
       "@": ("A~", False), "an": ("A~", False), "en": ("E~", False), "in": ("I~", False),
       "on": ("O~", False), "un": ("U~", False), "rr": ("R", False), "h": ("R", False),
       "r2": ("R", False), "s2": ("S", False)}
for s in "p b t d k g f v s z x j m n nh l lh r".split():
    BR4[s] = (s, False)

VOWELS = {"a", "e", "E", "o", "O", "i", "u", "A~", "E~", "I~", "O~", "U~", "A~U", "A~I", "O~I"}
ORAL = {"A~": "a", "E~": "e", "I~": "i", "O~": "o", "U~": "u"}
# A nasal vowel and the glide after it are one unit; the glides br4 cannot voice after e, i, u
# are left out on both sides.
NASAL_GLIDES = {("A~", "u"): "A~U", ("A~", "i"): "A~I", ("O~", "i"): "O~I", ("E~", "i"): "E~",
                ("I~", "i"): "I~", ("U~", "i"): "U~"}
ONSET_FIRST = set("pbtdkgfv")
# Letters that may write each consonant, to tell an unwritten vowel between two of them.
LETTERS = {"p": "p", "b": "b", "t": "t", "d": "d", "k": "ckq", "g": "g", "f": "f", "v": "v",
           "s": "scxz", "z": "zsx", "x": "xc", "j": "jg", "m": "m", "n": "n", "l": "l", "r": "r",
           "R": "r", "S": "sz"}


class Phone:
    __slots__ = ("sym", "glide", "stress")

    def __init__(self, sym, glide=False, stress=False):
        self.sym, self.glide, self.stress = sym, glide, stress


def is_vowel(p):
    return p.sym in VOWELS and not p.glide


def is_consonant(p):
    return p.sym not in VOWELS


def plain_letters(word):
    decomposed = unicodedata.normalize("NFD", word.lower())
    return "".join(c for c in decomposed if not unicodedata.combining(c)).replace("ç", "s")


def move_stress_to_vowel(phones):
    """A stress mark on a consonant belongs to the vowel after it."""
    for i, p in enumerate(phones):
        if p.stress and is_consonant(p):
            p.stress = False
            for q in phones[i + 1:]:
                if is_vowel(q):
                    q.stress = True
                    break


def lexicon_phones(segments):
    """Phones of one lexicon reading; unknown symbols are kept, marked with '?'."""
    phones = []
    for segment in segments.split():
        stress = "ˈ" in segment
        bare = "".join(c for c in segment if c not in IGNORED_MARKS)
        if not bare:
            continue
        sym, glide = IPA.get(bare, ("?" + bare, False))
        phones.append(Phone(sym, glide, stress))
    move_stress_to_vowel(phones)
    # t͡ʃ and d͡ʒ: the plain stop before i, a consonant or the end (the voice's t-i and d-i carry
    # the affrication); before another vowel the stop and its fricative.
    out = []
    for i, p in enumerate(phones):
        if p.sym in ("tʃ", "dʒ"):
            nxt = phones[i + 1] if i + 1 < len(phones) else None
            out.append(Phone(p.sym[0], False, p.stress))
            if nxt is not None and is_vowel(nxt) and nxt.sym not in ("i", "I~"):
                out.append(Phone("x" if p.sym == "tʃ" else "j"))
        else:
            out.append(p)
    return out


def transcriber_phones(line):
    """Phones of one answer line of the command, and the symbols it used that br4 has not."""
    phones, unknown, pending_stress = [], [], False
    for token in line.split():
        stress = token.startswith(">")
        token = token.lstrip(">")
        if token in ("", "_"):
            pending_stress = pending_stress or stress
            continue
        sym, glide = BR4.get(token, (None, False))
        if sym is None:
            unknown.append(token)
            sym = "?" + token
        phones.append(Phone(sym, glide, stress or pending_stress))
        pending_stress = False
    move_stress_to_vowel(phones)
    return phones, unknown


def normalise(phones, word):
    """The context rules, the same on both sides."""
    # Nasal vowel + glide: one unit.
    out = []
    for p in phones:
        if out and p.glide and (out[-1].sym, p.sym) in NASAL_GLIDES:
            out[-1].sym = NASAL_GLIDES[(out[-1].sym, p.sym)]
            out[-1].stress = out[-1].stress or p.stress
            continue
        out.append(p)
    phones = out
    # A nasal vowel before m, n, nh is written either way.
    for i, p in enumerate(phones[:-1]):
        if p.sym in ORAL and phones[i + 1].sym in ("m", "n", "nh"):
            p.sym = ORAL[p.sym]
    letters = plain_letters(word)
    # An unstressed i that no letter writes, between two consonants that make no onset together
    # (abdômen, digno): optional, dropped.
    out = []
    for i, p in enumerate(phones):
        if (p.sym == "i" and not p.stress and 0 < i < len(phones) - 1 and out and is_consonant(out[-1])
                and is_consonant(phones[i + 1])
                and not (out[-1].sym in ONSET_FIRST and phones[i + 1].sym in ("l", "r"))
                and any(a + b in letters for a in LETTERS.get(out[-1].sym, "")
                        for b in LETTERS.get(phones[i + 1].sym, ""))):
            continue
        out.append(p)
    phones = out
    # The unwritten i before a final s of a word ending in another vowel letter and s or z (mês).
    if (len(phones) >= 3 and phones[-2].sym == "i" and not phones[-2].stress and is_vowel(phones[-3])
            and phones[-1].sym in ("s", "z", "S") and len(letters) >= 2 and letters[-1] in "sz"
            and letters[-2] in "aeou"):
        del phones[-2]
    # Codas: s z x j and r R before a consonant or at the end of the word are one sound each.
    for i, p in enumerate(phones):
        last = i + 1 == len(phones) or is_consonant(phones[i + 1])
        if last and p.sym in ("s", "z", "x", "j"):
            p.sym = "S"
        elif last and p.sym == "r":
            p.sym = "R"
    return phones


# ---- alignment ---------------------------------------------------------------------------------

def align(gold, hyp):
    """Edit distance and the aligned pairs (index or None on each side). Among alignments of equal
    distance, one that pairs vowels with vowels and consonants with consonants is taken."""
    n, m = len(gold), len(hyp)
    inf = (10 ** 9, 0)
    cost = [[inf] * (m + 1) for _ in range(n + 1)]
    cost[0] = [(j, 0) for j in range(m + 1)]
    for i in range(1, n + 1):
        cost[i][0] = (i, 0)
        for j in range(1, m + 1):
            g, h = gold[i - 1], hyp[j - 1]
            if g.sym == h.sym:
                sub = cost[i - 1][j - 1]
            else:
                d, cross = cost[i - 1][j - 1]
                sub = (d + 1, cross + (is_vowel(g) != is_vowel(h)))
            dele = (cost[i - 1][j][0] + 1, cost[i - 1][j][1])
            ins = (cost[i][j - 1][0] + 1, cost[i][j - 1][1])
            cost[i][j] = min(sub, dele, ins)
    pairs, i, j = [], n, m
    while i > 0 or j > 0:
        if i > 0 and j > 0:
            g, h = gold[i - 1], hyp[j - 1]
            d, cross = cost[i - 1][j - 1]
            step = (d, cross) if g.sym == h.sym else (d + 1, cross + (is_vowel(g) != is_vowel(h)))
            if step == cost[i][j]:
                pairs.append((i - 1, j - 1))
                i, j = i - 1, j - 1
                continue
        if i > 0 and (cost[i - 1][j][0] + 1, cost[i - 1][j][1]) == cost[i][j]:
            pairs.append((i - 1, None))
            i -= 1
        else:
            pairs.append((None, j - 1))
            j -= 1
    pairs.reverse()
    return cost[n][m][0], pairs


# ---- running -----------------------------------------------------------------------------------

def read_lexicon(path):
    readings = collections.OrderedDict()
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            if "\t" not in line:
                sys.exit(f"{path}:{number}: expected word<TAB>phonemes")
            word, segments = line.split("\t", 1)
            readings.setdefault(word, []).append(segments)
    return readings


def read_diphones(path):
    if not path or not os.path.exists(path):
        return None
    with open(path, encoding="latin-1") as f:
        return {line.strip() for line in f if line.strip() and not line.startswith(";")}


def run_command(command, words, encoding):
    text = "".join(w + "\n" for w in words).encode(encoding, errors="replace")
    done = subprocess.run(command, shell=True, input=text, capture_output=True)
    if done.returncode != 0:
        sys.stderr.write(done.stderr.decode(encoding, errors="replace"))
        sys.exit(f"the command ended with status {done.returncode}")
    lines = done.stdout.decode(encoding, errors="replace").split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    if len(lines) != len(words):
        sys.exit(f"the command answered {len(lines)} lines for {len(words)} words")
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--cmd", required=True, help="the transcriber, started once")
    parser.add_argument("--gold", default=os.path.join(REPO, "bench", "pronunciation", "lexicon.tsv"))
    parser.add_argument("--encoding", default="latin-1")
    parser.add_argument("--diphones", default=os.path.join(REPO, "data", "portug.dfn"))
    parser.add_argument("--show", type=int, default=0, help="list the N worst words")
    parser.add_argument("--top", type=int, default=20, help="the N most frequent confusions")
    parser.add_argument("--save-hyp", help="write every answer line here")
    args = parser.parse_args()

    lexicon = read_lexicon(args.gold)
    words = list(lexicon)
    answers = run_command(args.cmd, words, args.encoding)
    if args.save_hyp:
        with open(args.save_hyp, "w", encoding="utf-8") as f:
            f.writelines(f"{w}\t{a}\n" for w, a in zip(words, answers))
    diphones = read_diphones(args.diphones)

    errors = gold_length = wrong_words = stress_words = stress_right = unmarked = missing = 0
    confusions = collections.Counter()
    unknown = collections.Counter()
    worst = []
    for word, answer in zip(words, answers):
        raw, strange = transcriber_phones(answer)
        unknown.update(strange)
        if diphones is not None and raw:
            names = ["_"] + [t.lstrip(">") for t in answer.split() if t.lstrip(">") not in ("", "_")] + ["_"]
            if any(f"{a}-{b}" not in diphones for a, b in zip(names, names[1:])):
                missing += 1
        hyp = normalise(raw, word)
        best = None
        for segments in lexicon[word]:
            gold = normalise(lexicon_phones(segments), word)
            distance, pairs = align(gold, hyp)
            if best is None or distance < best[0]:
                best = (distance, pairs, gold)
        distance, pairs, gold = best
        errors += distance
        gold_length += len(gold)
        if distance:
            wrong_words += 1
            worst.append((distance, word, " ".join(p.sym for p in gold), " ".join(p.sym for p in hyp)))
            for g, h in pairs:
                gs = gold[g].sym if g is not None else "-"
                hs = hyp[h].sym if h is not None else "-"
                if gs != hs:
                    confusions[f"{gs}->{hs}"] += 1
        gold_stress = [i for i, p in enumerate(gold) if p.stress]
        if gold_stress:
            if not any(p.stress for p in hyp):
                unmarked += 1
            else:
                stress_words += 1
                aligned = dict(pairs).get(gold_stress[0])
                stress_right += aligned is not None and hyp[aligned].stress

    n = len(words)
    per = 100.0 * errors / max(gold_length, 1)
    wer = 100.0 * wrong_words / max(n, 1)
    stress = 100.0 * stress_right / max(stress_words, 1)
    if unknown:
        print("symbols br4 does not have:", ", ".join(f"{s} {c}" for s, c in unknown.most_common()))
    print(f"words {n}, lexicon phonemes {gold_length}, edits {errors}, words with a difference {wrong_words}")
    print(f"stress: {stress_right} of {stress_words} right, {unmarked} words left unmarked")
    if diphones is not None:
        print(f"words needing a diphone missing from {os.path.relpath(args.diphones)}: {missing}")
    if confusions:
        print("confusions (lexicon->transcriber, - for nothing):",
              ", ".join(f"{k} {v}" for k, v in confusions.most_common(args.top)))
    for distance, word, gold, hyp in sorted(worst, key=lambda w: -w[0])[:args.show]:
        print(f"{distance}\t{word}\t{gold}\t|\t{hyp}")
    print(f"PER={per:.2f}% WER={wer:.2f}% STRESS={stress:.2f}% N={n} NSTRESS={stress_words} MISSDIPH={missing}")


if __name__ == "__main__":
    main()

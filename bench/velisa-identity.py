#!/usr/bin/env python3
"""Whether two builds of velisa make the same bytes: WAV files (-w FILE, --stdout) and phoneme
lines (--pho) of a fixed corpus, at several rates, pitches, volumes and databases.

  python3 bench/velisa-identity.py record VELISA DIR     writes every output of VELISA under DIR
  python3 bench/velisa-identity.py compare DIR_A DIR_B   1 when any output differs or is missing
  python3 bench/velisa-identity.py check VELISA_A VELISA_B   record both into temporary folders
                                                         and compare

Both builds read the rule files of this checkout's data/ (--data), so that only the program
differs. Databases that are not installed are left out of both.
"""

import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DATA = os.path.join(ROOT, "data")

# Lines spoken one by one from standard input (what a line carries to the next is part of it),
# and texts given on the command line.
CORPUS_LINES = [
    "Bom dia! Como vai voc\u00ea?",
    "O Dr. Jo\u00e3o chegou \u00e0s 14h30 com 2.345 reais e 12,5% de desconto.",
    "Ela perguntou: quem \u00e9 que vai pagar a conta? Ningu\u00e9m respondeu.",
    "A casa da mo\u00e7a fica na Av. Brasil, n\u00ba 1500, 3\u00ba andar.",
    "Ol\u00e1, mundo.",
    "",
    "   ",
    "Eu gosto de caf\u00e9, p\u00e3o de queijo e guaran\u00e1; voc\u00ea prefere ch\u00e1?",
    "O r\u00e1pido cachorro marrom pulou sobre o gato pregui\u00e7oso, e depois dormiu.",
    "1\u00ba de janeiro de 2024: feliz ano novo!",
    "Sra. Maria, o senhor Jos\u00e9 e a Profa. Ana sa\u00edram \u00e0s pressas.",
    "xyz qwrt kkk !!! ??? ...",
]

TEXTS = [
    "a casa",
    "Quanto custa? Dez reais. Muito caro!",
    open(os.path.join(ROOT, "bench", "data", "paragrafo.txt"), encoding="utf-8").read().strip()
    if os.path.exists(os.path.join(ROOT, "bench", "data", "paragrafo.txt")) else "um texto longo",
]

SETTINGS = [
    ("default", []),
    ("rate-10", ["--rate", "-10"]),
    ("rate10", ["--rate", "10"]),
    ("rate3-pitch-7", ["--rate", "3", "--pitch", "-7"]),
    ("pitch10", ["--pitch", "10"]),
    ("s80-p20", ["-s", "80", "-p", "20"]),
    ("s450-p99", ["-s", "450", "-p", "99"]),
    ("a40", ["-a", "40"]),
    ("a200", ["-a", "200"]),
    ("br1", ["-v", "br1"]),
    ("br3-rate5", ["-v", "br3", "--rate", "5"]),
]


def installed(settings):
    for i, word in enumerate(settings):
        if word == "-v":
            name = settings[i + 1]
            if not os.path.exists(f"/usr/share/mbrola/{name}/{name}") and not os.path.exists(f"/usr/share/mbrola/{name}"):
                return False
    return True


def run(velisa, args, stdin_text, out_path):
    env = dict(os.environ, SDL_AUDIODRIVER="dummy", LC_ALL="C.UTF-8")
    result = subprocess.run([velisa, "--data", DATA] + args, input=stdin_text.encode("utf-8"),
                            capture_output=True, env=env, timeout=300)
    with open(out_path + ".status", "w") as f:
        f.write(f"{result.returncode}\n")
        f.write(result.stderr.decode("utf-8", "replace"))
    return result.stdout


def record(velisa, folder):
    os.makedirs(folder, exist_ok=True)
    stdin_corpus = "\n".join(CORPUS_LINES) + "\n"
    count = 0
    for name, settings in SETTINGS:
        if not installed(settings):
            print(f"skipped {name}: database not installed", file=sys.stderr)
            continue
        base = os.path.join(folder, name)
        # Standard input, one line at a time: the WAV file, the same on a pipe, the phoneme lines.
        wav = base + "-lines.wav"
        run(velisa, settings + ["-w", wav], stdin_corpus, wav)
        with open(base + "-lines.stdout.wav", "wb") as f:
            f.write(run(velisa, settings + ["--stdout"], stdin_corpus, base + "-lines.stdout.wav"))
        with open(base + "-lines.pho", "wb") as f:
            f.write(run(velisa, settings + ["--pho"], stdin_corpus, base + "-lines.pho"))
        count += 3
        for i, text in enumerate(TEXTS):
            wav = f"{base}-text{i}.wav"
            run(velisa, settings + ["-w", wav, text], "", wav)
            with open(f"{base}-text{i}.pho", "wb") as f:
                f.write(run(velisa, settings + ["--pho", text], "", f"{base}-text{i}.pho"))
            count += 2
    print(f"{count} outputs of {velisa} in {folder}")


def compare(a, b):
    names = sorted(set(os.listdir(a)) | set(os.listdir(b)))
    different = []
    for name in names:
        pa, pb = os.path.join(a, name), os.path.join(b, name)
        if not os.path.exists(pa) or not os.path.exists(pb):
            different.append(f"{name}: only in {a if os.path.exists(pa) else b}")
            continue
        with open(pa, "rb") as fa, open(pb, "rb") as fb:
            da, db = fa.read(), fb.read()
        if da != db:
            at = next((i for i in range(min(len(da), len(db))) if da[i] != db[i]), min(len(da), len(db)))
            different.append(f"{name}: {len(da)} and {len(db)} bytes, first difference at byte {at}")
        elif name.endswith(".wav") and len(da) <= 44:
            different.append(f"{name}: no sound in either")
    for d in different:
        print(d)
    print(f"{len(names)} files compared, {len(different)} differ")
    return 1 if different else 0


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "record":
        record(sys.argv[2], sys.argv[3])
        return 0
    if len(sys.argv) == 4 and sys.argv[1] == "compare":
        return compare(sys.argv[2], sys.argv[3])
    if len(sys.argv) == 4 and sys.argv[1] == "check":
        with tempfile.TemporaryDirectory() as tmp:
            record(sys.argv[2], os.path.join(tmp, "a"))
            record(sys.argv[3], os.path.join(tmp, "b"))
            return compare(os.path.join(tmp, "a"), os.path.join(tmp, "b"))
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Writes the diphone list of an MBROLA database (data/portug.dfn) by asking the database itself.

Every ordered pair of the voice's phoneme symbols is synthesised once by the `mbrola` program
with -e, which reports a pair it lacks as "Warning: X-Y unknown, replaced with _-_" on standard
error instead of stopping. A pair that is synthesised without such a warning is in the list.

    tools/make-diphones.py                                  # br4, the symbols of data/portug.pro
    tools/make-diphones.py --database /usr/share/mbrola/br1/br1 --symbols "a b ..." -o br1.dfn

The symbols default to the phoneme names of the prosody file's [DURAÇÃO] section (the pause
kinds "_," "_." ... are not phonemes and are left out, "_" is kept), so a voice's list follows
the symbols its prosody file gives a duration.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_DATABASE = "/usr/share/mbrola/br4/br4"
DEFAULT_PRO = os.path.join(REPO, "data", "portug.pro")
DEFAULT_OUT = os.path.join(REPO, "data", "portug.dfn")

# One probe: the pair framed by silence, each phoneme long enough to hold both diphone halves and
# carrying a pitch target (mbrola gives up on a long run of phonemes without one); "#" flushes, so
# every probe is an utterance of its own.
PROBE = "_ 50 50 200\n{0} 100 50 200\n{1} 100 50 200\n_ 50 50 200\n#\n"
UNKNOWN = re.compile(r"^Warning: (\S+?)-(\S+) unknown")


def symbols_of_prosody_file(path):
    """Phoneme names of the [DURAÇÃO] section, in file order, without the pause kinds."""
    header = "[DURA\xc7\xc3O]"
    names, inside = [], False
    with open(path, encoding="cp1252") as f:
        for raw in f:
            line = raw.rstrip("\r\n")
            if not inside:
                inside = line.strip() == header
                continue
            if line.startswith("["):
                break
            if not line or line[0] in "*;" or "=" not in line:
                continue
            name = line.split("=", 1)[0].strip()[:2]
            if name.startswith("_") and name != "_":
                continue
            if name not in names:
                names.append(name)
    if not inside:
        sys.exit(f"{path}: no [DURA\u00c7\u00c3O] section")
    return names


def probe(mbrola, database, pairs):
    """The set of pairs mbrola reports unknown when it synthesises every pair in one run."""
    text = "".join(PROBE.format(a, b) for a, b in pairs)
    run = subprocess.run([mbrola, "-e", database, "-", "-.raw"], input=text.encode("ascii"),
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=False)
    errors = run.stderr.decode("latin-1")
    if run.returncode != 0:
        sys.exit(f"mbrola failed (exit {run.returncode}) on {database}:\n{errors.strip()}")
    unknown = set()
    for line in errors.splitlines():
        m = UNKNOWN.match(line)
        if m:
            unknown.add((m.group(1), m.group(2)))
    return unknown


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--database", default=DEFAULT_DATABASE, help="MBROLA database file")
    parser.add_argument("--symbols", help="phoneme symbols separated by blanks "
                        "(default: the phoneme names of --pro)")
    parser.add_argument("--pro", default=DEFAULT_PRO, help="prosody file giving the symbols")
    parser.add_argument("-o", "--output", default=DEFAULT_OUT, help="diphone list to write "
                        "('-' for standard output)")
    parser.add_argument("--mbrola", default=shutil.which("mbrola") or "mbrola")
    args = parser.parse_args()

    if not os.path.isfile(args.database):
        sys.exit(f"{args.database}: no such database")
    symbols = args.symbols.split() if args.symbols else symbols_of_prosody_file(args.pro)
    if "_" not in symbols:
        symbols.insert(0, "_")
    bad = [s for s in symbols if not re.fullmatch(r"[A-Za-z2@_]+", s)]
    if bad:
        # The list's reader takes only letters, 2, @ and _ as name characters.
        sys.exit(f"symbols the diphone list cannot name: {' '.join(bad)}")
    if len({s.lower() for s in symbols}) != len(symbols):
        sys.exit("symbols that differ only in letter case: the list is looked up without case")

    pairs = [(a, b) for a in symbols for b in symbols]
    unknown = probe(args.mbrola, args.database, pairs)
    known = [(a, b) for a, b in pairs if (a, b) not in unknown]

    for s in symbols:
        if s != "_" and (("_", s) in unknown and (s, "_") in unknown
                         and all((s, t) in unknown for t in symbols)):
            print(f"warning: the database knows no diphone of {s!r}", file=sys.stderr)

    lines = [f"; Diphones of the MBROLA database {os.path.basename(args.database)}: "
             f"{len(known)} of the {len(pairs)} ordered pairs of {len(symbols)} symbols.",
             "; Written by tools/make-diphones.py, which asks the database itself; "
             "regenerate rather than edit.",
             "; Symbols: " + " ".join(symbols)]
    lines += [f"{a}-{b}" for a, b in sorted(known, key=lambda p: (p[0].lower(), p[1].lower()))]
    text = "\n".join(lines) + "\n"
    if args.output == "-":
        sys.stdout.write(text)
    else:
        with open(args.output, "w", encoding="cp1252", newline="") as f:
            f.write(text)
        print(f"{args.output}: {len(known)} diphones of {len(pairs)} pairs", file=sys.stderr)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""The shape of the product code, in the figures a reviewer asks for:

  functions  the longest function of each folder (bench/function-lengths.py's measure)
  includes   which folder includes which; an arrow against the layering is marked UPWARD
  globals    mutable objects of static storage in the built libraries (namespace-scope variables,
             class statics and function-local statics), from the symbol tables: `nm` types b/B/d/D,
             less the constant tables built at start-up (named kSomething)
  duplicates the pairs of repeated blocks, where the `duplicates` tool is on PATH

  python3 bench/code-shape.py [--build build]
"""

import argparse
import glob
import importlib.util
import os
import re
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# Lowest first: a folder may include its own and those before it.
LAYERS = ["common", "net", "audio", "console", "synth", "engines", "speechd", "server", "tools/velisa"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([\w/]+)/[\w.]+"', re.M)


def folder_of(path):
    rel = os.path.relpath(path, ROOT)
    for layer in sorted(LAYERS, key=len, reverse=True):
        if rel.startswith(layer + "/"):
            return layer
    return None


def sources(folder):
    return sorted(glob.glob(os.path.join(ROOT, folder, "*.cpp")) + glob.glob(os.path.join(ROOT, folder, "*.h")))


def longest_functions():
    spec = importlib.util.spec_from_file_location("lengths", os.path.join(ROOT, "bench", "function-lengths.py"))
    lengths = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(lengths)
    print("## Longest function per folder (lines)")
    for layer in LAYERS:
        found = [f for path in sources(layer) for f in lengths.functions(path)]
        if found:
            n, name, path, line = max(found)
            print(f"  {layer:14s} {n:4d}  {name}  {os.path.relpath(path, ROOT)}:{line}")


def includes():
    print("## Includes between folders")
    upward = 0
    for layer in LAYERS:
        arrows = {}
        for path in sources(layer):
            for target in INCLUDE.findall(open(path, encoding="utf-8", errors="replace").read()):
                if target != layer and target in LAYERS + ["tools"]:
                    arrows.setdefault(target, []).append(os.path.basename(path))
        for target, files in sorted(arrows.items()):
            up = target not in LAYERS or LAYERS.index(target) > LAYERS.index(layer)
            upward += up
            print(f"  {layer} -> {target}{'  UPWARD' if up else ''}  ({len(files)} files)")
    print(f"  upward arrows: {upward}")


def globals_(build):
    print("## Mutable objects of static storage in the product libraries")
    libs = sorted(glob.glob(os.path.join(build, "**", "lib*.a"), recursive=True))
    if not libs or not shutil.which("nm"):
        print("  (no built libraries under", build, ")")
        return
    seen = set()
    for lib in libs:
        out = subprocess.run(["nm", "-C", lib], capture_output=True, text=True).stdout
        for line in out.splitlines():
            parts = line.split(" ", 2)
            if len(parts) < 3 or parts[1] not in "bBdD" or not parts[1]:
                continue
            name = parts[2]
            if name.startswith(("guard variable", "vtable", "typeinfo", "std::", "__gnu", "__")) or "::__" in name:
                continue
            # Constant tables built at start-up (kName) live in .bss too: they are not state.
            if re.match(r"k[A-Z]", re.split(r"::", name)[-1]):
                continue
            seen.add((os.path.basename(lib), name))
    for lib, name in sorted(seen):
        print(f"  {lib:18s} {name}")
    print(f"  count: {len(seen)}")


def duplicates():
    print("## Repeated blocks of product code (duplicates)")
    tool = shutil.which("duplicates")
    if not tool:
        print("  (the duplicates tool is not on PATH)")
        return
    out = subprocess.run([tool, "--repo", ROOT, "--most", "200", "--seconds", "120"], capture_output=True,
                         text=True).stdout.splitlines()
    row = re.compile(r"^D\d+\s+(\S+):\d+-\d+ ~ (\S+):\d+-\d+")
    product = [line for line in out if (m := row.match(line)) and folder_of(os.path.join(ROOT, m.group(1)))
               and folder_of(os.path.join(ROOT, m.group(2)))]
    for line in product:
        print("  " + line)
    print(f"  count: {len(product)}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    args = parser.parse_args()
    longest_functions()
    includes()
    globals_(args.build)
    duplicates()


if __name__ == "__main__":
    sys.exit(main())

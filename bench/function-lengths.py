#!/usr/bin/env python3
"""The longest functions of the C++ sources under the given folders (default synth/), in lines
from the first line of the signature to the closing brace. Lambdas count with the function that
holds them.

  python3 bench/function-lengths.py [--top N] [FOLDER...]
"""

import os
import re
import sys

CONTROL = re.compile(r"^\s*(if|for|while|switch|catch|do|else|try)\b")
NON_FUNCTION = re.compile(r"\b(namespace|class|struct|enum|union)\b|=\s*$|=\s*\w*\s*$|\breturn\b|\[\]\s*$")


def strip(source):
    """Comments and the insides of string and character literals blanked, line ends kept."""
    out = []
    i, n = 0, len(source)
    while i < n:
        c = source[i]
        if source.startswith("//", i):
            j = source.find("\n", i)
            i = n if j < 0 else j
        elif source.startswith("/*", i):
            j = source.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * source.count("\n", i, j))
            i = j
        elif c == 'R' and source.startswith('R"', i):
            m = re.match(r'R"([^(]*)\(', source[i:])
            end = source.find(")" + m.group(1) + '"', i) if m else -1
            end = n if end < 0 else end + len(m.group(1)) + 2
            out.append('""' + "\n" * source.count("\n", i, end))
            i = end
        elif c in "\"'":
            j = i + 1
            while j < n and source[j] != c:
                j += 2 if source[j] == "\\" else 1
            out.append(c + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def functions(path):
    text = strip(open(path, encoding="utf-8", errors="replace").read())
    stack = []  # (kind, start line, name)
    head_start = 0  # where the text before the next brace begins
    line = 1
    found = []
    for i, c in enumerate(text):
        if c == "\n":
            line += 1
        elif c in ";":
            if not stack or stack[-1][0] != "function":
                head_start = i + 1
        elif c == "{":
            head = text[head_start:i]
            in_function = any(kind == "function" for kind, _, _ in stack)
            if in_function:
                stack.append(("block", line, ""))
            elif "(" in head and not CONTROL.match(head) and not NON_FUNCTION.search(head.split("(")[0]):
                stripped = head.lstrip()
                first = line - text[head_start + len(head) - len(stripped):i].count("\n")
                name = re.findall(r"([~\w:]+)\s*\(", head)
                stack.append(("function", first, name[0] if name else "?"))
            else:
                stack.append(("scope", line, ""))
            head_start = i + 1
        elif c == "}":
            if stack:
                kind, start, name = stack.pop()
                if kind == "function":
                    found.append((line - start + 1, name, path, start))
            if not stack or stack[-1][0] != "function":
                head_start = i + 1
    return found


def main():
    args = sys.argv[1:]
    top = 10
    if args[:1] == ["--top"]:
        top = int(args[1])
        args = args[2:]
    folders = args or ["synth"]
    everything = []
    for folder in folders:
        for root, _, files in os.walk(folder):
            for f in sorted(files):
                if f.endswith((".cpp", ".h")):
                    everything += functions(os.path.join(root, f))
    everything.sort(reverse=True)
    for length, name, path, start in everything[:top]:
        print(f"{length:5d}  {name}  {path}:{start}")


if __name__ == "__main__":
    main()

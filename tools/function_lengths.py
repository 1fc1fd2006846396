#!/usr/bin/env python3
"""Prints the longest function definitions under a folder (default src/), longest first.

A definition starts at a line in column 0 that has a parameter list and does not end in
';', and ends at the next '}' in column 0; a definition that closes on its own line counts
as one line. Good enough for this tree's layout (clang-format, Google style).

  python3 tools/function_lengths.py [FOLDER] [COUNT]
"""
import os
import re
import sys

root = sys.argv[1] if len(sys.argv) > 1 else 'src'
count = int(sys.argv[2]) if len(sys.argv) > 2 else 15
not_a_start = re.compile(r'(#|//|namespace|}|class |struct |using |static_assert|template)')


def name_of(line):
    words = re.sub(r'\s*\(.*', '', line).split()
    return words[-1] if words else '?'


found = []
for folder, _, files in os.walk(root):
    for file in sorted(files):
        if not file.endswith('.cpp'):
            continue
        path = os.path.join(folder, file)
        lines = open(path, encoding='utf-8', errors='replace').read().split('\n')
        start = None
        for i, line in enumerate(lines):
            if start is None:
                if (line and not line[0].isspace() and not not_a_start.match(line) and '(' in line
                        and not line.rstrip().endswith(';')):
                    if line.rstrip().endswith('}'):
                        found.append((1, f'{os.path.relpath(path, root)}:{i + 1}', name_of(line)))
                    else:
                        start = i
            elif line == '}':
                found.append((i - start + 1, f'{os.path.relpath(path, root)}:{start + 1}', name_of(lines[start])))
                start = None
for length, where, name in sorted(found, reverse=True)[:count]:
    print(f'{length:5d}  {name}  {where}')

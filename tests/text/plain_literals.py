#!/usr/bin/env python3
"""Every plain "..." and '...' literal in our sources holds ASCII only.

Program text with umlauts is written cp(u8"..."), UTF-8 text as u8"..." (std::u8string); a byte
sequence a test needs is written with \\x escapes. The program's libraries are compiled so that a
letter beyond ASCII in a plain literal does not compile (cmake/Korvan.cmake); this check covers what
the compiler cannot: the test programs (GoogleTest turns assertion arguments into plain literals, so
they are built without that option) and the few signs the execution character set does hold.
Comments and prefixed literals (u8, u, U, L) are not looked at.

Usage: plain_literals.py SOURCE_ROOT FOLDER...   Exit 0 when clean, 1 with one line per literal.
"""
import os
import re
import sys


def literals(src):
    """(start, end, prefix) of every string and character literal outside comments."""
    i, n = 0, len(src)
    while i < n:
        if src.startswith('//', i):
            j = src.find('\n', i)
            i = n if j < 0 else j
            continue
        if src.startswith('/*', i):
            j = src.find('*/', i + 2)
            i = n if j < 0 else j + 2
            continue
        c = src[i]
        if c in '"\'':
            k = i
            while k > 0 and (src[k - 1].isalnum() or src[k - 1] == '_'):
                k -= 1
            prefix = src[k:i]
            if c == "'" and prefix and prefix not in ('u8', 'u', 'U', 'L'):
                i += 1  # a digit separator (1'000)
                continue
            if c == '"' and prefix.endswith('R'):
                m = re.match(r'"([^(\s]*)\(', src[i:])
                end = src.find(')' + m.group(1) + '"', i) + len(m.group(1)) + 2
                yield i, end, prefix[:-1]
                i = end
                continue
            j = i + 1
            while j < n and src[j] != c and src[j] != '\n':
                j += 2 if src[j] == '\\' else 1
            yield i, j + 1, prefix if prefix in ('u8', 'u', 'U', 'L') else ''
            i = j + 1
            continue
        i += 1


def offending(src):
    for a, b, prefix in literals(src):
        if prefix == '' and any(ord(ch) > 127 for ch in src[a:b]):
            yield src.count('\n', 0, a) + 1, src[a:b]


def main():
    root, folders = sys.argv[1], sys.argv[2:]
    found = 0
    for folder in folders:
        for dp, dn, fn in os.walk(os.path.join(root, folder)):
            dn[:] = sorted(d for d in dn if not d.startswith(('build', '.')))
            for f in sorted(fn):
                if not f.endswith(('.cpp', '.h')):
                    continue
                path = os.path.join(dp, f)
                with open(path, encoding='utf-8') as fh:
                    for line, lit in offending(fh.read()):
                        print(f'{os.path.relpath(path, root)}:{line}: plain literal beyond ASCII: {lit[:60]}')
                        found += 1
    if found:
        print(f'{found} plain literal(s) beyond ASCII: write cp(u8"...") for program text, u8"..." for '
              'UTF-8 text, \\x escapes for bytes')
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())

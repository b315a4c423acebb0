#!/usr/bin/env python3
"""The two kinds of text are two types: mix-ups do not compile.

Compiles a few small files with the options the program is built with and checks which compile:
program text is cp(u8"..."), a plain literal beyond ASCII is refused, and UTF-8 text (u8"...",
std::u8string) does not go where code page 850 text (Bytes) is expected, nor a plain literal into
cp(); code page 850 text does not reach a path function (hostPath, fileExists, ...) or a UTF-8
conversion without cp850ToUtf8. Files that should compile are among them, so a broken set-up does not
pass as refusals.

Usage: compile_checks.py COMPILER SOURCE_ROOT "OPTIONS"
"""
import os
import subprocess
import sys
import tempfile

HEAD = ('#include <string>\n#include "platform/core/codepage.h"\n#include "platform/core/path.h"\n'
        '#include "platform/core/text.h"\n#include "platform/core/value.h"\nusing namespace korvan;\n')

CASES = [
    # name, compiles?, body
    ('program text through cp', True,
     'Bytes a = cp(u8"Z\u00e4hlung"); Bytes b = "plain ASCII"; Value v(cp(u8"\u00d6l"));\n'
     'const char* bytes = "Z\\x84hlung";\n'),
    ('a plain literal beyond ASCII', False, 'const char* t = "Z\u00e4hlung";\n'),
    ('a plain character literal beyond ASCII', False, 'char c = \'\u00e4\';\n'),
    ('a u8 literal as Bytes', False, 'Bytes b = u8"Z\u00e4hlung";\n'),
    ('a u8 literal as a Value', False, 'Value v(u8"Z\u00e4hlung");\n'),
    ('UTF-8 text where Bytes is expected', False,
     'void take(const Bytes&);\nvoid f() { std::u8string s(u8"\u00d6l"); take(s); }\n'),
    ('a plain literal into cp', False, 'Bytes b = cp("Zaehlung");\n'),
    ('Bytes into cp', False, 'Bytes f(const Bytes& b) { return cp(b); }\n'),
    ('a setting through cp850ToUtf8 into the path functions', True,
     'Bytes pictureName();\n'
     'fs::path f(const Bytes& setting) { return hostPath(cp850ToUtf8(setting)); }\n'
     'bool g(const Bytes& folder) { return fileExists(cp850ToUtf8(folder + "\\\\P.JPG")) || folderExists(u8"C:\\\\"); }\n'
     'Bytes h(const fs::path& p) { return utf8ToCp850(p.u8string()) + safeBaseName(pictureName()); }\n'),
    ('Bytes into hostPath', False, 'fs::path f(const Bytes& setting) { return hostPath(setting); }\n'),
    ('Bytes into fileExists', False, 'bool f(const Bytes& folder) { return fileExists(folder + "\\\\P.JPG"); }\n'),
    ('Bytes as a mask of listFolder', False, 'auto f(const Bytes& mask) { return listFolder(".", mask); }\n'),
    ('Bytes into utf8ToCp850', False, 'Bytes f(const Bytes& b) { return utf8ToCp850(b); }\n'),
    ('a narrow path string into utf8ToCp850', False, 'Bytes f(const fs::path& p) { return utf8ToCp850(p.string()); }\n'),
    ('the UTF-8 of cp850ToUtf8 as Bytes', False, 'Bytes f(const Bytes& b) { Bytes u = cp850ToUtf8(b); return u; }\n'),
]


def main():
    compiler, root, options = sys.argv[1], sys.argv[2], sys.argv[3].split()
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        for n, (name, compiles, body) in enumerate(CASES):
            path = os.path.join(tmp, f'case{n}.cpp')
            with open(path, 'w', encoding='utf-8') as f:
                f.write(HEAD + body)
            r = subprocess.run([compiler, '-std=c++20', '-fsyntax-only', *options, '-I', root, path],
                               capture_output=True, text=True)
            ok = (r.returncode == 0) == compiles
            print(f'{"ok  " if ok else "FAIL"} {name}: {"compiles" if r.returncode == 0 else "refused"}')
            if not ok:
                failures += 1
                print(r.stderr[:2000])
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())

#!/usr/bin/env python3
"""The program folders are layers: a folder includes and names only itself, the runtime (platform/)
and the folders below it. The runtime has two columns: the window runtime (platform/ui, platform/print)
is open only to the folders from the first one that links it (korvan_platform_ui) upwards; the
folders below it are the domain, which neither includes nor names anything of the window runtime.

The order is the one CMakeLists.txt builds the folders' libraries in, between the lines
"# korvan-layers-begin" and "# korvan-layers-end" (bottom first), so it is written once. Reported,
with file and line:
- an include of a folder above;
- a name of a folder above: a forward declaration in its namespace (`namespace korvan::pool { class
  IGHSEEK; }`), a qualified name (`pool::IGHSEEK`, `korvan::pool::IGHSEEK`) or a using directive or
  namespace alias of it. A namespace belongs to the lowest folder (or the runtime) that defines
  something in it; forward declarations alone make no namespace a folder's. Comments and text
  literals are not read.
As every folder reaches only downwards, no two folders can include each other (no cycle). A folder
of the program that is not in the order is reported too, so a new folder gets its place.

Usage: includes.py SOURCE_ROOT              exit 0 when every include and name reaches down, 1 otherwise
       includes.py --self-test SOURCE_ROOT  checks that the check finds an upward include, an upward
                                            name and a cycle
"""
import os
import re
import sys
import tempfile

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
LAYER = re.compile(r'^\s*korvan_library\(\s*\w+\s+([\w/]+)([^)#]*)')
# The window runtime's folders and the library that brings them.
WINDOW_RUNTIME = ('platform/ui', 'platform/print')
WINDOW_LIBRARY = 'korvan_platform_ui'
# Folders whose subfolders are layers of their own.
GROUPS = {'domain'}
# Folders that are not program layers: the runtime below them all, and what sits on top of them all.
NOT_LAYERS = {'platform', 'tests', 'bench', 'fuzz', 'app', 'build', 'cmake', 'scripts'}
RUNTIME = 'platform'
# The program's namespaces are korvan::<name>.
TOP = 'korvan'

RAW_STRING = re.compile(r'(?:u8|u|U|L)?R"([^()\\\s]{0,16})\(')
WORD = re.compile(r'\w+')
PREPROCESSOR = re.compile(r'^[ \t]*#(?:[^\n]*\\\n)*[^\n]*', re.M)
# What the scan of the code looks at: a namespace opened or aliased, a using directive, a name
# qualified by a namespace, the braces and the ends of statements.
TOKEN = re.compile(r'''
    (?P<ns>\bnamespace\s*(?P<nsname>[\w:\s]*?)\s*\{)
  | (?P<alias>\bnamespace\s+\w+\s*=\s*(?P<aliasname>[\w:\s]+?)\s*;)
  | (?P<using>\busing\s+namespace\s+(?P<usingname>[\w:\s]+?)\s*;)
  | (?P<qualified>(?<![\w:])(?:::)?(?:korvan::)?(?P<qualifier>\w+)::~?\w+)
  | (?P<open>\{) | (?P<close>\}) | (?P<end>;)
''', re.X)
FORWARD = re.compile(r'^\s*(?:template\s*<.*>\s*)?(?:class|struct|union)\s+(\w+)\s*$', re.S)


def layer_order(root):
    """The folders bottom first, and the rank of the first one that links the window runtime."""
    order, inside, window = [], False, None
    with open(os.path.join(root, 'CMakeLists.txt'), encoding='utf-8') as f:
        for line in f:
            if '# korvan-layers-begin' in line:
                inside = True
            elif '# korvan-layers-end' in line:
                inside = False
            elif inside:
                m = LAYER.match(line)
                if m:
                    order.append(m.group(1))
                    if window is None and WINDOW_LIBRARY in m.group(2).split():
                        window = len(order) - 1
    return order, (len(order) if window is None else window)


def folder_of(include, rank):
    """The program folder an include path lies in ("domain/pool/x.h" -> "domain/pool")."""
    parts = include.split('/')
    if len(parts) > 2 and '/'.join(parts[:2]) in rank:
        return '/'.join(parts[:2])
    return parts[0]


def window_runtime(path):
    return any(path == w or path.startswith(w + '/') for w in WINDOW_RUNTIME)


def code_only(text):
    """The text with comments and text and character literals blanked; line breaks stay."""
    out, i, n, number = [], 0, len(text), False
    while i < n:
        c = text[i]
        if c.isalnum() or c == '_':
            raw = RAW_STRING.match(text, i)
            if raw:
                end = text.find(')' + raw.group(1) + '"', raw.end())
                end = n if end < 0 else end + len(raw.group(1)) + 2
                out.append(re.sub(r'[^\n]', ' ', text[i:end]))
                i, number = end, False
                continue
            m = WORD.match(text, i)
            out.append(m.group(0))
            number = c.isdigit()
            i = m.end()
            continue
        if text.startswith('//', i):
            end = text.find('\n', i)
            end = n if end < 0 else end
        elif text.startswith('/*', i):
            end = text.find('*/', i + 2)
            end = n if end < 0 else end + 2
        elif c == '"' or (c == "'" and not number):
            end = i + 1
            while end < n and text[end] != c and text[end] != '\n':
                end += 2 if text[end] == '\\' else 1
            end = min(end + 1, n)
        else:
            out.append(c)
            number = number and c == "'"
            i += 1
            continue
        out.append(re.sub(r'[^\n]', ' ', text[i:end]))
        i, number = end, False
    return ''.join(out)


def program_namespace(parts):
    """The program namespace (korvan::<name>) a namespace path lies in, or None."""
    parts = [p for p in parts if p]
    return '::'.join(parts[:2]) if len(parts) >= 2 and parts[0] == TOP else None


def split_name(name):
    return [p.strip() for p in name.split('::')]


def scan(text):
    """What a file names and defines: (defined, forwards, qualified) where defined is the set of
    program namespaces it defines something in, forwards the forward declarations at namespace
    scope as (offset, namespace path, name) and qualified the names of program namespaces it
    uses as (offset, program namespace, text)."""
    code = code_only(text)
    # Directives are read for names but not for structure (a macro may hold half a block).
    structure = PREPROCESSOR.sub(lambda m: re.sub(r'[^\n]', ' ', m.group(0)), code)
    defined, forwards, qualified = set(), [], []
    stack, start = [], 0  # stack: the namespace path of a namespace block, None for any other block

    def inside():
        return [p for entry in stack for p in entry] if all(e is not None for e in stack) else None

    def named(offset, parts, shown):
        parts = [p for p in parts if p]
        if parts and parts[0] != TOP:
            parts = [TOP] + parts
        ns = program_namespace(parts)
        if ns:
            qualified.append((offset, ns, shown))

    for m in TOKEN.finditer(structure):
        kind = m.lastgroup
        if kind == 'ns':
            stack.append(split_name(m.group('nsname')) if m.group('nsname').strip() else [''])
            start = m.end()
        elif kind == 'alias':
            named(m.start(), split_name(m.group('aliasname')), m.group(0))
            start = m.end()
        elif kind == 'using':
            named(m.start(), split_name(m.group('usingname')), m.group(0))
            start = m.end()
        elif kind == 'qualified':
            shown = m.group(0).lstrip(':')
            named(m.start(), split_name(shown)[:-1], shown)
        elif kind == 'open':
            path = inside()
            if path is not None and program_namespace(path):
                defined.add(program_namespace(path))
            stack.append(None)
            start = m.end()
        elif kind == 'close':
            if stack:
                stack.pop()
            start = m.end()
        else:
            path = inside()
            statement = structure[start:m.start()]
            if path is not None and statement.strip():
                fwd = FORWARD.match(statement)
                if fwd:
                    forwards.append((start + len(statement) - len(statement.lstrip()), path, fwd.group(1)))
                elif program_namespace(path):
                    defined.add(program_namespace(path))
            start = m.end()
    # Names in directives (the structure scan above left them out).
    for d in PREPROCESSOR.finditer(code):
        for m in TOKEN.finditer(d.group(0)):
            if m.lastgroup == 'qualified':
                shown = m.group(0).lstrip(':')
                named(d.start() + m.start(), split_name(shown)[:-1], shown)
    return defined, forwards, qualified


def sources(path, recursive=False):
    if not os.path.isdir(path):
        return []
    if recursive:
        return sorted(os.path.join(d, f) for d, _, files in os.walk(path) for f in files
                      if f.endswith(('.cpp', '.h')))
    return [os.path.join(path, f) for f in sorted(os.listdir(path)) if f.endswith(('.cpp', '.h'))]


def read(path):
    with open(path, encoding='utf-8', errors='replace') as f:
        return f.read()


def line_of(text, offset):
    return text.count('\n', 0, offset) + 1


def name_problems(root, order, rank, window):
    """Forward declarations and qualified names of a namespace that belongs to a folder above."""
    scans = {}
    # program namespace -> rank of the lowest folder defining something in it (-1: the headless
    # runtime, window - 0.5: the window runtime)
    owner = {}
    for folder, files, r in [(RUNTIME, sources(os.path.join(root, RUNTIME), True), -1)] + [
            (f, sources(os.path.join(root, f)), rank[f]) for f in order]:
        for path in files:
            if folder == RUNTIME and window_runtime(os.path.relpath(path, root)):
                r = window - 0.5
            elif folder == RUNTIME:
                r = -1
            text = read(path)
            found = scan(text)
            scans[path] = (folder, text, found, r)
            for ns in found[0]:
                owner[ns] = min(owner.get(ns, r), r)
    out = []
    for path, (folder, text, (_, forwards, qualified), r) in scans.items():
        where = os.path.relpath(path, root)

        def above(ns):
            o = owner.get(ns)
            return o is not None and o > r

        def owner_name(ns):
            o = owner[ns]
            return 'the window runtime' if o == window - 0.5 else order[o] + '/'

        for offset, nspath, name in forwards:
            ns = program_namespace(nspath)
            if ns and above(ns):
                out.append(f'{where}:{line_of(text, offset)}: forward-declares {"::".join(p for p in nspath if p)}'
                           f'::{name} of {owner_name(ns)}, a layer above {folder}/')
        for offset, ns, shown in qualified:
            if above(ns):
                out.append(f'{where}:{line_of(text, offset)}: names "{shown}" of {owner_name(ns)}, '
                           f'a layer above {folder}/')
    return out


def program_folders(root):
    found = []
    for name in sorted(os.listdir(root)):
        path = os.path.join(root, name)
        if name.startswith('.') or name in NOT_LAYERS or not os.path.isdir(path):
            continue
        if name in GROUPS:
            found += [name + '/' + sub for sub in program_folders(path)]
        elif any(f.endswith(('.cpp', '.h')) for f in os.listdir(path)):
            found.append(name)
    return found


def problems(root):
    order, window = layer_order(root)
    if not order:
        return ['CMakeLists.txt: no layer order between "# korvan-layers-begin" and "# korvan-layers-end"']
    rank = {folder: i for i, folder in enumerate(order)}
    out = []
    for folder in program_folders(root):
        if folder not in rank:
            out.append(f'{folder}/: a program folder without a place in the layer order of CMakeLists.txt')
    edges = {}
    for folder in order:
        path = os.path.join(root, folder)
        if not os.path.isdir(path):
            continue
        for name in sorted(os.listdir(path)):
            if not name.endswith(('.cpp', '.h')):
                continue
            with open(os.path.join(path, name), encoding='utf-8', errors='replace') as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m or '/' not in m.group(1):
                        continue
                    if window_runtime(m.group(1)) and rank[folder] < window:
                        out.append(f'{folder}/{name}:{number}: includes "{m.group(1)}" of the window runtime, '
                                   f'which {folder}/ does not link')
                        continue
                    target = folder_of(m.group(1), rank)
                    if target not in rank or target == folder:
                        continue
                    edges.setdefault(folder, set()).add(target)
                    if rank[target] > rank[folder]:
                        out.append(f'{folder}/{name}:{number}: includes "{m.group(1)}" of {target}/, '
                                   f'a layer above {folder}/')
    out += name_problems(root, order, rank, window)
    # A cycle can only come from an upward include, reported above: name the shortest one it closes.
    for folder, targets in sorted(edges.items()):
        for target in sorted(targets):
            if rank[target] <= rank[folder]:
                continue
            paths, queue = {target: [folder, target]}, [target]
            while queue and folder not in paths:
                node = queue.pop(0)
                for nxt in sorted(edges.get(node, ())):
                    if nxt not in paths:
                        paths[nxt] = paths[node] + [nxt]
                        queue.append(nxt)
            if folder in paths:
                out.append('cycle of folders: ' + ' -> '.join(paths[folder]))
    return out


def self_test():
    with tempfile.TemporaryDirectory() as root:
        with open(os.path.join(root, 'CMakeLists.txt'), 'w') as f:
            f.write('# korvan-layers-begin\nkorvan_library(korvan_low low)\n'
                    'korvan_library(korvan_core_a domain/a korvan_low)\n'
                    'korvan_library(korvan_high high korvan_core_a korvan_platform_ui)\n'
                    '# korvan-layers-end\n')
        files = [
            ('low/x.cpp', '// x\n#include "high/b.h"\n'),
            ('high/x.cpp', '// x\n#include "low/a.h"\n'),
            ('stray/x.cpp', '// x\n'),
            # The runtime's namespace may be named and forward-declared anywhere.
            ('platform/ui/w.h', 'namespace korvan::ui {\nclass Window {};\n}\n'),
            ('high/b.h', 'namespace korvan {\nnamespace high {\nstruct B { int n; };\nvoid f();\n}\n}\n'),
            ('low/a.h',
             '// high::f and korvan::high::B in a comment name nothing\n'
             'namespace korvan::ui { class Window; }\n'
             'namespace korvan::high {\n'
             'template <class T>\n'
             'struct B;\n'
             '}\n'
             'namespace korvan::low {\n'
             'inline const char* text = "pool::x high::f";\n'
             'inline int n = 1\'000;\n'
             'inline void g() { ui::Window* w = nullptr; (void)w; korvan::high::f(); }\n'
             'void h(high::B&);\n'
             'namespace h2 = korvan::high;\n'
             '#define CALL ::korvan::high::f()\n'
             '}\n'),
            # The domain reaches neither the window runtime nor a window folder.
            ('domain/a/e.cpp', '#include "platform/ui/w.h"\n#include "platform/table/t.h"\n'
                               '#include "high/b.h"\nnamespace korvan::a {\nvoid e(ui::Window&);\n}\n'),
            ('domain/stray/e.h', '// e\n'),
            ('high/e.cpp', '#include "domain/a/e.h"\n#include "platform/ui/w.h"\n'
                           'namespace korvan::high {\nvoid e2(ui::Window&);\n}\n'),
            # A higher folder may forward-declare and name a lower one's.
            ('high/c.h', 'namespace korvan::low { void g(); }\nnamespace korvan::high {\n'
                         'inline void k() { low::g(); }\nusing namespace korvan::low;\n}\n'),
            ('low/d.cpp', 'using namespace korvan::high;\n'),
        ]
        for name, text in files:
            os.makedirs(os.path.dirname(os.path.join(root, name)), exist_ok=True)
            with open(os.path.join(root, name), 'w') as f:
                f.write(text)
        found = problems(root)
        above = 'of high/, a layer above low/'
        wanted = ['low/x.cpp:2: includes "high/b.h" of high/, a layer above low/',
                  'stray/: a program folder without a place in the layer order of CMakeLists.txt',
                  f'low/a.h:4: forward-declares korvan::high::B {above}',
                  f'low/a.h:10: names "korvan::high::f" {above}',
                  f'low/a.h:11: names "high::B" {above}',
                  f'low/a.h:12: names "namespace h2 = korvan::high;" {above}',
                  f'low/a.h:13: names "korvan::high::f" {above}',
                  f'low/d.cpp:1: names "using namespace korvan::high;" {above}',
                  'domain/a/e.cpp:1: includes "platform/ui/w.h" of the window runtime, which domain/a/ does not link',
                  'domain/a/e.cpp:3: includes "high/b.h" of high/, a layer above domain/a/',
                  'domain/a/e.cpp:5: names "ui::Window" of the window runtime, a layer above domain/a/',
                  'low/a.h:10: names "ui::Window" of the window runtime, a layer above low/',
                  'low/a.h:2: forward-declares korvan::ui::Window of the window runtime, a layer above low/',
                  'domain/stray/: a program folder without a place in the layer order of CMakeLists.txt']
        missing = [w for w in wanted if w not in found]
        extra = [o for o in found if o not in wanted and not o.startswith('cycle of folders: ')]
        ok = not missing and not extra and any(o.startswith('cycle of folders: ') for o in found)
        if not ok:
            print('the check did not report what it should:', *found, sep='\n  ')
            print('missing:', *missing, sep='\n  ')
            return 1
    return 0


def main(argv):
    if len(argv) >= 2 and argv[1] == '--self-test':
        return self_test()
    if len(argv) != 2:
        print(__doc__)
        return 2
    found = problems(argv[1])
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))

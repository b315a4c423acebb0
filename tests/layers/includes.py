#!/usr/bin/env python3
"""The libraries of the runtime (platform/) and of the program form a graph whose edges are written
down once: in CMakeLists.txt, between the lines "# korvan-layers-begin" and "# korvan-layers-end",
each korvan_library(NAME FOLDER DEPENDENCIES...) names the folder of a library and the libraries it
links, and a folder may use exactly those. Subsystems that do not use each other are siblings.
Reported, with file and line:
- an include of a folder whose library the folder's library does not link;
- a name of such a folder: a forward declaration in its namespace (`namespace korvan::pool { class
  IGHSEEK; }`), a qualified name (`pool::IGHSEEK`, `korvan::pool::IGHSEEK`) or a using directive or
  namespace alias of it. A namespace belongs to every folder that defines something in it; forward
  declarations alone make no namespace a folder's. Comments and text literals are not read;
- a library that links one of the list it neither includes nor names anything of (each library
  links what it uses, no more);
- a folder of the headless column (the domain, domain/, and the runtime's headless folders) whose
  libraries reach, directly or through others, the window runtime (platform/ui, platform/print) or a
  window folder of the program;
- a cycle in the list;
- a folder of the program or the runtime without a library in the list, and a dependency named
  korvan_... that is no library of the list.

Usage: includes.py SOURCE_ROOT              exit 0 when every include and name stays on a written edge
       includes.py --self-test SOURCE_ROOT  checks that the check finds an include and a name off the
                                            edges, a link nothing uses, the domain reaching the
                                            windows and a cycle
"""
import os
import re
import sys
import tempfile

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
LIBRARY = re.compile(r'\bkorvan_library\s*\(([^)]*)\)')
CMAKE_COMMENT = re.compile(r'#[^\n]*')
# The window runtime's folders.
WINDOW_RUNTIME = ('platform/ui', 'platform/print')
# Folders whose subfolders are libraries of their own; the first holds the window-free file work,
# the second the runtime.
DOMAIN, RUNTIME = 'domain', 'platform'
GROUPS = {DOMAIN, RUNTIME}
# Folders that are not libraries of the list: tests, tools, and the executable on top of them all.
NOT_LAYERS = {'tests', 'bench', 'fuzz', 'app', 'build', 'cmake', 'scripts'}
# The program's namespaces are korvan::<name>; the domain's are korvan::domain::<name>.
TOP = 'korvan'
DOMAIN = 'domain'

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
    """The program namespace (korvan::<name>, or korvan::domain::<name> for the domain's) a namespace
    path lies in, or None."""
    parts = [p for p in parts if p]
    if len(parts) >= 3 and parts[0] == TOP and parts[1] == DOMAIN:
        return '::'.join(parts[:3])
    return '::'.join(parts[:2]) if len(parts) >= 2 and parts[0] == TOP and parts[1] != DOMAIN else None


def split_name(name):
    return [p.strip() for p in name.split('::')]


def scan(text):
    """What a file names and defines: (defined, forwards, qualified) where defined is the set of
    program namespaces it defines something in, forwards the forward declarations at namespace
    scope as (offset, namespace path, name) and qualified the names of program namespaces it
    uses as (offset, [program namespaces to look in, in order], text)."""
    code = code_only(text)
    # Directives are read for names but not for structure (a macro may hold half a block).
    structure = PREPROCESSOR.sub(lambda m: re.sub(r'[^\n]', ' ', m.group(0)), code)
    defined, forwards, qualified = set(), [], []
    stack, start = [], 0  # stack: the namespace path of a namespace block, None for any other block

    def inside():
        return [p for entry in stack for p in entry] if all(e is not None for e in stack) else None

    def named(offset, parts, shown):
        # A name qualified from inside the domain is looked up as the compiler does: the domain's
        # namespace of that name first, then the program's.
        parts = [p for p in parts if p]
        if not parts:
            return
        candidates = [parts] if parts[0] == TOP else [[TOP] + parts]
        path = [p for entry in stack if entry is not None for p in entry]
        if parts[0] not in (TOP, DOMAIN) and program_namespace(path) and path[1] == DOMAIN:
            candidates.insert(0, [TOP, DOMAIN] + parts)
        found = [ns for ns in (program_namespace(c) for c in candidates) if ns]
        if found:
            qualified.append((offset, found, shown))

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


def read_layers(root):
    """The written list: {folder: (library, [linked folders])} and the problems of the list itself."""
    with open(os.path.join(root, 'CMakeLists.txt'), encoding='utf-8') as f:
        text = f.read()
    begin, end = text.find('# korvan-layers-begin'), text.find('# korvan-layers-end')
    if begin < 0 or end < begin:
        return {}, ['CMakeLists.txt: no list of libraries between "# korvan-layers-begin" and "# korvan-layers-end"']
    block = CMAKE_COMMENT.sub('', text[begin:end])
    calls = [m.group(1).split() for m in LIBRARY.finditer(block)]
    folder_of_library = {c[0]: c[1] for c in calls if len(c) >= 2}
    layers, out = {}, []
    for call in calls:
        if len(call) < 2:
            out.append(f'CMakeLists.txt: korvan_library({" ".join(call)}) names no folder')
            continue
        name, folder, deps = call[0], call[1], call[2:]
        linked = []
        for dep in deps:
            if dep in folder_of_library:
                linked.append(folder_of_library[dep])
            elif dep.startswith('korvan_'):
                out.append(f'CMakeLists.txt: {name} links {dep}, which is no library of the list')
        layers[folder] = (name, linked)
    return layers, out


def folder_of(include, layers):
    """The folder an include path lies in ("domain/pool/x.h" -> "domain/pool")."""
    parts = include.split('/')
    if len(parts) > 2 and '/'.join(parts[:2]) in layers:
        return '/'.join(parts[:2])
    return parts[0]


def headless(folder):
    return folder.split('/')[0] in GROUPS and folder not in WINDOW_RUNTIME


def source_folders(root):
    found = []
    for name in sorted(os.listdir(root)):
        path = os.path.join(root, name)
        if name.startswith('.') or name in NOT_LAYERS or not os.path.isdir(path):
            continue
        if name in GROUPS:
            found += [name + '/' + sub for sub in source_folders(path)]
        elif any(f.endswith(('.cpp', '.h')) for f in os.listdir(path)):
            found.append(name)
    return found


def path_between(layers, start, wanted):
    """The shortest chain of links from start to a folder for which wanted() holds, or None."""
    paths, queue = {start: [start]}, [start]
    while queue:
        node = queue.pop(0)
        for nxt in layers.get(node, (None, []))[1]:
            if wanted(nxt):
                return paths[node] + [nxt]
            if nxt not in paths:
                paths[nxt] = paths[node] + [nxt]
                queue.append(nxt)
    return None


def problems(root):
    layers, out = read_layers(root)
    if not layers:
        return out
    for folder in source_folders(root):
        if folder not in layers:
            out.append(f'{folder}/: a folder without a library in the list of CMakeLists.txt')
    allowed = {folder: set(linked) for folder, (_, linked) in layers.items()}

    # What each folder includes and names, and which namespaces each folder defines something in.
    files, definers = {}, {}
    for folder in layers:
        for path in sources(os.path.join(root, folder)):
            text = read(path)
            found = scan(text)
            files[path] = (folder, text, found)
            for ns in found[0]:
                definers.setdefault(ns, set()).add(folder)
    used = {folder: set() for folder in layers}
    for path, (folder, text, (_, forwards, qualified)) in sorted(files.items()):
        where = os.path.relpath(path, root)
        for number, line in enumerate(text.split('\n'), 1):
            m = INCLUDE.match(line)
            if not m or '/' not in m.group(1):
                continue
            target = folder_of(m.group(1), layers)
            if target not in layers or target == folder:
                continue
            used[folder].add(target)
            if target not in allowed[folder]:
                out.append(f'{where}:{number}: includes "{m.group(1)}" of {target}/, '
                           f'which {folder}/ does not link')
        names = [(offset, program_namespace(nspath), f'forward-declares {"::".join(p for p in nspath if p)}::{name}')
                 for offset, nspath, name in forwards]
        names += [(offset, next((ns for ns in candidates if ns in definers), candidates[-1]), f'names "{shown}"')
                  for offset, candidates, shown in qualified]
        for offset, ns, shown in sorted(names, key=lambda n: n[0]):
            owners = definers.get(ns, set())
            if not ns or not owners or folder in owners:
                continue
            used[folder] |= owners
            if not owners & allowed[folder]:
                out.append(f'{where}:{line_of(text, offset)}: {shown} of '
                           f'{" or ".join(o + "/" for o in sorted(owners))}, which {folder}/ does not link')

    for folder, (name, linked) in layers.items():
        for target in linked:
            if target not in used[folder]:
                out.append(f'CMakeLists.txt: {name} links {layers[target][0]} ({target}/), but {folder}/ '
                           f'includes and names nothing of it')
        if headless(folder):
            chain = path_between(layers, folder, lambda f: not headless(f))
            if chain:
                kind = 'the window runtime' if chain[-1] in WINDOW_RUNTIME else 'a window folder'
                out.append(f'{folder}/: headless, but reaches {kind} {chain[-1]}/ through '
                           + ' -> '.join(chain))
        cycle = path_between(layers, folder, lambda f: f == folder)
        if cycle and folder == min(cycle):
            out.append('cycle of folders: ' + ' -> '.join(cycle))
    return out


def self_test():
    with tempfile.TemporaryDirectory() as root:
        with open(os.path.join(root, 'CMakeLists.txt'), 'w') as f:
            f.write('korvan_library(korvan_outside outside)\n'
                    '# korvan-layers-begin\n'
                    'korvan_library(korvan_core platform/core)\n'
                    'korvan_library(korvan_ui platform/ui korvan_core Qt6::Widgets)  # the window runtime\n'
                    'korvan_library(korvan_low low\n'
                    '               korvan_core korvan_ui korvan_nowhere)\n'
                    'korvan_library(korvan_side side korvan_core korvan_ui)\n'
                    'korvan_library(korvan_core_a domain/a korvan_core korvan_b)\n'
                    'korvan_library(korvan_b domain/b korvan_core_a)\n'
                    'korvan_library(korvan_c domain/c korvan_low)\n'
                    'korvan_library(korvan_high high korvan_low korvan_ui korvan_core_a)\n'
                    '# korvan-layers-end\n')
        files = [
            ('platform/core/v.h', 'namespace korvan {\nstruct Value {};\n}\n'),
            ('platform/ui/w.h', '#include "platform/core/v.h"\nnamespace korvan::ui {\nclass Window {};\n}\n'),
            # A sibling is neither included nor named.
            ('low/x.cpp', '// x\n#include "side/s.h"\n#include "platform/ui/w.h"\n'),
            ('side/s.h', '#include "platform/core/v.h"\nnamespace korvan::side {\nvoid s(ui::Window&);\n}\n'),
            ('low/a.h',
             '// side::s and korvan::high::B in a comment name nothing\n'
             '#include "platform/core/v.h"\n'
             'namespace korvan::ui { class Window; }\n'
             'namespace korvan::high {\n'
             'template <class T>\n'
             'struct B;\n'
             '}\n'
             'namespace korvan::low {\n'
             'inline const char* text = "side::s high::f";\n'
             'inline int n = 1\'000;\n'
             'inline void g() { ui::Window* w = nullptr; (void)w; korvan::side::s(*w); }\n'
             'void h(high::B&);\n'
             'namespace h2 = korvan::side;\n'
             '#define CALL ::korvan::side::s()\n'
             '}\n'),
            ('low/d.cpp', 'using namespace korvan::side;\n'),
            ('high/b.h', '#include "low/a.h"\nnamespace korvan {\nnamespace high {\nstruct B { int n; };\n'
                         'void f();\n}\n}\n'),
            # A folder may forward-declare and name what it links; linking without use is reported.
            ('high/c.h', '#include "platform/ui/w.h"\nnamespace korvan::low { void g(); }\n'
                         'namespace korvan::high {\ninline void k() { low::g(); }\nusing namespace korvan::low;\n}\n'),
            ('stray/x.cpp', '// x\n'),
            ('domain/a/e.cpp', '#include "platform/ui/w.h"\n#include "platform/core/v.h"\n'
                               '#include "domain/b/f.h"\nnamespace korvan::a {\nvoid e(ui::Window&);\n}\n'),
            ('domain/b/f.h', '#include "domain/a/e.h"\nnamespace korvan::b {\nvoid f();\n}\n'),
            ('domain/c/g.h', '#include "low/a.h"\nnamespace korvan::c {\nvoid g();\n}\n'),
            ('domain/stray/e.h', '// e\n'),
            # Inside the domain, a qualified name is the domain's namespace of that name where there is
            # one (high:: here is domain/c's own), else the program's.
            ('domain/c/k.h', 'namespace korvan::domain::high {\nvoid k();\n}\n'),
            ('domain/c/m.cpp', '#include "low/a.h"\nnamespace korvan::domain::c {\n'
                               'void m() { high::k(); b::f(); }\n}\n'),
        ]
        for name, text in files:
            os.makedirs(os.path.dirname(os.path.join(root, name)), exist_ok=True)
            with open(os.path.join(root, name), 'w') as f:
                f.write(text)
        found = problems(root)
        side = 'of side/, which low/ does not link'
        wanted = [
            'CMakeLists.txt: korvan_low links korvan_nowhere, which is no library of the list',
            'stray/: a folder without a library in the list of CMakeLists.txt',
            'domain/stray/: a folder without a library in the list of CMakeLists.txt',
            f'low/x.cpp:2: includes "side/s.h" {side}',
            'low/a.h:5: forward-declares korvan::high::B of high/, which low/ does not link',
            'low/a.h:12: names "high::B" of high/, which low/ does not link',
            f'low/a.h:11: names "korvan::side::s" {side}',
            f'low/a.h:13: names "namespace h2 = korvan::side;" {side}',
            f'low/a.h:14: names "korvan::side::s" {side}',
            f'low/d.cpp:1: names "using namespace korvan::side;" {side}',
            'domain/a/e.cpp:1: includes "platform/ui/w.h" of platform/ui/, which domain/a/ does not link',
            'domain/a/e.cpp:5: names "ui::Window" of platform/ui/, which domain/a/ does not link',
            'CMakeLists.txt: korvan_high links korvan_core_a (domain/a/), but high/ includes and names nothing of it',
            'domain/c/m.cpp:3: names "b::f" of domain/b/, which domain/c/ does not link',
            'domain/c/: headless, but reaches a window folder low/ through domain/c -> low',
            'cycle of folders: domain/a -> domain/b -> domain/a',
        ]
        missing = [w for w in wanted if w not in found]
        extra = [o for o in found if o not in wanted]
        if missing or extra:
            print('the check did not report what it should:', *found, sep='\n  ')
            print('missing:', *missing, sep='\n  ')
            print('not expected:', *extra, sep='\n  ')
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

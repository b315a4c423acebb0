#!/usr/bin/env python3
"""The program folders are layers: a folder includes only itself, the runtime (platform/) and the
folders below it.

The order is the one CMakeLists.txt builds the folders' libraries in, between the lines
"# korvan-layers-begin" and "# korvan-layers-end" (bottom first), so it is written once. An include
of a folder above is reported with file and line; as every folder reaches only downwards, no two
folders can include each other (no cycle). A folder of the program that is not in the order is
reported too, so a new folder gets its place.

Usage: includes.py SOURCE_ROOT              exit 0 when every include reaches down, 1 otherwise
       includes.py --self-test SOURCE_ROOT  checks that the check finds an upward include and a cycle
"""
import os
import re
import sys
import tempfile

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
LAYER = re.compile(r'^\s*korvan_library\(\s*\w+\s+(\w+)\b')
# Folders that are not program layers: the runtime below them all, and what sits on top of them all.
NOT_LAYERS = {'platform', 'tests', 'bench', 'fuzz', 'app', 'build', 'cmake', 'scripts'}


def layer_order(root):
    order, inside = [], False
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
    return order


def program_folders(root):
    found = []
    for name in sorted(os.listdir(root)):
        path = os.path.join(root, name)
        if name.startswith('.') or name in NOT_LAYERS or not os.path.isdir(path):
            continue
        if any(f.endswith(('.cpp', '.h')) for f in os.listdir(path)):
            found.append(name)
    return found


def problems(root):
    order = layer_order(root)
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
                    target = m.group(1).split('/')[0]
                    if target not in rank or target == folder:
                        continue
                    edges.setdefault(folder, set()).add(target)
                    if rank[target] > rank[folder]:
                        out.append(f'{folder}/{name}:{number}: includes "{m.group(1)}" of {target}/, '
                                   f'a layer above {folder}/')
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
            f.write('# korvan-layers-begin\nkorvan_library(korvan_low low)\nkorvan_library(korvan_high high)\n'
                    '# korvan-layers-end\n')
        for folder, text in [('low', '#include "high/b.h"\n'), ('high', '#include "low/a.h"\n'), ('stray', '')]:
            os.mkdir(os.path.join(root, folder))
            with open(os.path.join(root, folder, 'x.cpp'), 'w') as f:
                f.write('// x\n' + text)
        found = problems(root)
        wanted = ['low/x.cpp:2: includes "high/b.h" of high/, a layer above low/',
                  'stray/: a program folder without a place in the layer order of CMakeLists.txt']
        ok = all(w in found for w in wanted) and any(o.startswith('cycle of folders: ') for o in found)
        ok = ok and not any(o.startswith('high/x.cpp') for o in found)
        if not ok:
            print('the check did not report what it should:', *found, sep='\n  ')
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

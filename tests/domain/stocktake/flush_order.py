#!/usr/bin/python3
"""The order of the renames, removals and flushes of every whole step and of the start, read from a trace.

Each step that replaces files as a whole runs on a scene of its own in the domain's test program of
its folder (WholeStepTrace): of the stocktaking file (a new stocktaking, zeroing, the currency
conversion, a pack, the finishing, and the finishing with each set of its options into a stock file
with its index, a backup generation reactivated, the deletion with its backup, the save of the
settings file, and the start: after a step that took effect, after one taken back whose set-aside
index moves back, after a start killed in the middle of its settling, and after a start that ended
before it told what it settled), of the exchange (the exchange import into a file with
counts and into an emptied one, the CSV import, the backup archive with its copy into the folder the
user chose) and of the pool (the update from a distributor's package, installed and merged). Each
runs under strace -f -y, which names the file behind every descriptor. The trace is then read
against the rules that keep a power cut from losing what the start or the user relies on:

- data on the disk before its name replaces another file's: a rename over an existing file comes
  after a flush (fsync, fdatasync) of the file renamed, since its last write;
- a folder flushed after each name change in it (a file made, renamed or linked, a folder made, the
  step's record removed) before the step's record is flushed again and before the step ends; the
  removal of a temporary or of a file set aside is no name change anyone relies on;
- the record on the disk before the first destructive act: while a step's record is there, a rename
  over an existing file or the removal of a file that is not one of our temporaries comes after
  the record's last line was flushed;
- an old index set aside (renamed to one of our ".old" names) is on the disk before a new file takes
  its place in that folder: the folder is flushed between the two renames, so that a file system
  that keeps the later rename without the earlier never shows the new file beside the old index.

The start ("start": the settling of a record a killed step left, then the clearing of temporaries)
is read against the settling's own rules as well:

- it flushes every folder its record names before it decides: before it writes into the record
  (its decision line) and before it renames or removes anything;
- its decision is on the disk before it acts: while the record is there, a rename or a removal of
  any other file comes after the record was flushed since its last write;
- the record's removal or its rename to the name it waits under until it was told (STEP-....TELL)
  is flushed in its folder before the start goes on: before any other name change and before the
  end;
- what the settling renamed and removed is flushed in its folder before its record goes (is
  removed or takes its told name): a power cut never brings back a file the settling removed,
  once nothing is left to settle it again.

A new step or writer that breaks the order makes this test fail, naming the step, the rule and the
calls. Losing each unflushed name change and starting again is the test WholeSteps.APowerCut...
(through the steps' own hook, at every act).

    flush_order.py --tests build/tests/test_domain_stocktake --exchange-tests build/tests/test_domain_exchange
                   --pool-tests build/tests/test_domain_pool [--only STEP ...] [--keep DIR]

Exit codes: 0 as described, 1 a rule is broken, 77 skipped (strace is missing or cannot trace here).
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

# Each step and the test program (its option) whose scene runs it.
STEPS = [("new", "tests"), ("zero", "tests"), ("convert", "tests"), ("restructure", "tests"), ("finish", "tests"),
         ("finish-none", "tests"), ("finish-wide", "tests"), ("finish-yearly", "tests"), ("finish-receipts", "tests"),
         ("restore", "tests"), ("delete", "tests"), ("settings", "tests"), ("start", "tests"),
         ("start-takeback", "tests"), ("start-cut", "tests"), ("start-told-again", "tests"),
         ("import", "exchange_tests"), ("import-anew", "exchange_tests"), ("csv", "exchange_tests"),
         ("backup", "exchange_tests"), ("pool-install", "pool_tests"), ("pool-merge", "pool_tests")]
CALLS = ("openat,open,creat,rename,renameat,renameat2,link,linkat,unlink,unlinkat,mkdir,mkdirat,fsync,fdatasync,"
         "write,pwrite64,writev,pwritev,pwritev2,ftruncate,copy_file_range,sendfile")
# Our temporaries' names ("<file>.<tag>.<ending>", "<file>.<16 hex>.tmp", "~<pid>_<file>").
TEMPORARY = re.compile(r"(\.[wn][0-9a-f]{24}\.[A-Za-z0-9]{1,4}$)|(\.[0-9a-f]{16}\.(tmp|old)$)|(^~[0-9]+_)")
LINE = re.compile(r"^(\d+)\s+(\w+)\((.*)\)\s+=\s+(-?\d+|\?)")
# A file set aside by a step ("<file>.<tag>.old") and an order file.
SET_ASIDE = re.compile(r"\.[wn][0-9a-f]{24}\.old$")
ORDER = re.compile(r"\.ntx$", re.IGNORECASE)


def calls(path):
    """The calls of a trace as (name, arguments, result), their halves joined ("<unfinished ...>")."""
    unfinished = {}
    with open(path, errors="replace") as f:
        for raw in f:
            raw = raw.rstrip("\n")
            m = re.match(r"^(\d+)\s+(.*)$", raw)
            if not m:
                continue
            pid, rest = m.groups()
            if rest.endswith("<unfinished ...>"):
                unfinished[pid] = rest[:-len("<unfinished ...>")]
                continue
            resumed = re.match(r"^<\.\.\. (\w+) resumed>(.*)$", rest)
            if resumed:
                rest = unfinished.pop(pid, resumed.group(1) + "(") + resumed.group(2)
            m = LINE.match(pid + " " + rest)
            if m:
                yield m.group(2), m.group(3), m.group(4)


def arguments(text):
    """The arguments of a call: strings unquoted, descriptors as (number, path)."""
    out, i = [], 0
    while i < len(text):
        c = text[i]
        if c in " ,":
            i += 1
            continue
        if c == '"':
            j, value = i + 1, ""
            while j < len(text) and text[j] != '"':
                if text[j] == "\\" and j + 1 < len(text):
                    nxt = text[j + 1]
                    if nxt in "01234567":
                        digits = re.match(r"[0-7]{1,3}", text[j + 1:j + 4]).group(0)
                        value += chr(int(digits, 8))
                        j += 1 + len(digits)
                        continue
                    value += {"n": "\n", "t": "\t"}.get(nxt, nxt)
                    j += 2
                    continue
                value += text[j]
                j += 1
            out.append(value)
            i = j + 1
            if text[i:i + 3] == "...":
                i += 3
            continue
        depth, j = 0, i
        while j < len(text) and (depth > 0 or text[j] not in ","):
            if text[j] in "[{(<":
                depth += 1
            elif text[j] in "]})>":
                depth -= 1
            j += 1
        token = text[i:j].strip()
        fd = re.match(r"^(-?\d+|AT_FDCWD)<(.*)>$", token)
        out.append((fd.group(1), fd.group(2)) if fd else token)
        i = j
    return out


def described_path(arg):
    """The path a descriptor argument stands for ("" when strace names none)."""
    return arg[1] if isinstance(arg, tuple) else ""


def resolve(base, name):
    return os.path.normpath(name if name.startswith("/") else os.path.join(described_path(base) or "/", name))


def named_folders(records_text):
    """The folders of every file a record names (each absolute path in its lines)."""
    named = set()
    for token in re.split(r"[ \t\n]+", records_text):
        if token.startswith("/"):
            path = token.replace("%09", "\t").replace("%0A", "\n").replace("%25", "%")
            named.add(os.path.dirname(os.path.normpath(path)))
    return named


def check_trace(trace, listing):
    """The broken rules of one step's trace, as texts."""
    broken = []
    with open(listing) as f:
        entries = [line.rstrip("\n") for line in f if line.strip()]
    folders = {os.path.normpath(e) for e in entries if e.endswith("/")}
    there = {os.path.normpath(e) for e in entries}
    dirty, pending, records = {}, {}, {}
    began = False
    # The start: the records a killed step left, the folders they name, the folders flushed so far,
    # whether the settling wrote its decision (and flushed it), and a record's removal or rename
    # not yet flushed in its folder.
    records_text = ""
    if os.path.exists(listing + ".records"):
        with open(listing + ".records", errors="replace") as f:
            records_text = f.read()
    left = {p for p in there if re.match(r"^STEP-[0-9a-f]+\.LOG$", os.path.basename(p))}
    for r in left:
        records[r] = "open"
        records[r + "#flushed"] = True
    # A record settled at an earlier start that ended before it told it: told again, then removed.
    for r in {p for p in there if re.match(r"^STEP-[0-9a-f]+\.TELL$", os.path.basename(p))}:
        records[r] = "told"
    # Old indexes set aside and not yet flushed in their folder, and what the settling renamed or
    # removed that is not yet flushed in its folder.
    aside, settled = {}, {}
    named, flushed = named_folders(records_text) & folders, set()
    decided, record_gone = {}, {}
    # A record that holds a decision already (the step's own, or that of a start cut off after it wrote
    # it) is carried on from it: that decision is on the disk.
    if re.search(r"(^|\n)[EUXZ]([ \t][^\n]*)?(\n|$)", records_text):
        for r in left:
            decided[r] = False

    def settling():
        return [r for r in left if records.get(r) == "open"]

    def record_goes(r, what):
        """A left record is removed or takes its told name: what its settling did is on the disk."""
        for f, changes in list(settled.items()):
            more = " (and %d more)" % (len(changes) - 1) if len(changes) > 1 else ""
            broken.append("the start %s before the folder %s was flushed after the settling %s%s"
                          % (what, f, changes[0], more))
        settled.clear()

    def settling_acts(what):
        """A name change while a left record is there, or after its removal before that is flushed."""
        for r in settling():
            if r not in decided:
                broken.append("the start %s before it wrote its decision into %s" % (what, r))
                unflushed = sorted(named - flushed)
                if unflushed:
                    broken.append("the start %s before it flushed the folders its record names: %s"
                                  % (what, ", ".join(unflushed)))
            elif decided[r]:
                broken.append("the start %s before its decision in %s was flushed" % (what, r))
        for f, change in record_gone.items():
            broken.append("the start went on (%s) before the folder %s was flushed after: %s" % (what, f, change))
        record_gone.clear()

    def folder_of(p):
        return os.path.dirname(p)

    def changed(kind, p):
        pending.setdefault(folder_of(p), []).append("%s %s" % (kind, p))

    def record_open():
        return [r for r, state in records.items() if state == "open"]

    def destructive(what):
        for r in record_open():
            if dirty.get(r):
                broken.append("the record %s was not flushed before %s" % (r, what))

    for name, args_text, result in calls(trace):
        args = arguments(args_text)
        if name == "write" and len(args) > 1 and isinstance(args[1], str):
            if args[1].startswith("KORVAN-TRACE-BEGIN"):
                began = True
                continue
            if args[1].startswith("KORVAN-TRACE-END"):
                began = False
                for f, changes in pending.items():
                    for change in changes:
                        broken.append("at the end, the folder %s was never flushed after: %s" % (f, change))
                for f, change in record_gone.items():
                    broken.append("at the end, the folder %s was never flushed after: %s" % (f, change))
                break
        if not began or result == "?" or int(result) < 0:
            continue
        if name in ("openat", "open", "creat"):
            path = resolve(args[0], args[1]) if name == "openat" else os.path.normpath(args[0])
            flags = args[2] if name == "openat" else (args[1] if name == "open" else "O_CREAT")
            if "O_CREAT" in str(flags) and path not in there:
                there.add(path)
                if os.path.basename(path).startswith("STEP-"):
                    records[path] = "open"
                else:
                    changed("made", path)
            if "O_TRUNC" in str(flags):
                dirty[path] = True
        elif name in ("write", "pwrite64", "writev", "pwritev", "pwritev2", "ftruncate"):
            path = described_path(args[0])
            if path:
                dirty[path] = True
            if path in settling() and path not in decided:
                unflushed = sorted(named - flushed)
                if unflushed:
                    broken.append("the start wrote its decision into %s before it flushed the folders its record "
                                  "names: %s" % (path, ", ".join(unflushed)))
            if path in settling():
                decided[path] = True
        elif name in ("copy_file_range", "sendfile"):
            path = described_path(args[2] if name == "copy_file_range" else args[0])
            if path:
                dirty[path] = True
        elif name in ("fsync", "fdatasync"):
            path = described_path(args[0])
            if path in folders:
                pending.pop(path, None)
                flushed.add(path)
                record_gone.pop(path, None)
                aside.pop(path, None)
                settled.pop(path, None)
            elif path:
                if path in decided:
                    decided[path] = False
                dirty[path] = False
                if path in records and records[path] == "open":
                    if records.get(path + "#flushed"):
                        for f, changes in pending.items():
                            for change in changes:
                                broken.append("the record %s was flushed with the folder %s not flushed after: %s"
                                              % (path, f, change))
                    records[path + "#flushed"] = True
        elif name in ("rename", "renameat", "renameat2"):
            if name == "rename":
                old, new = os.path.normpath(args[0]), os.path.normpath(args[1])
            else:
                old, new = resolve(args[0], args[1]), resolve(args[2], args[3])
            if old in left and records.get(old) == "open":
                record_goes(old, "renamed %s to %s" % (old, new))
                for f, change in list(record_gone.items()):
                    broken.append("the start went on (renaming %s) before the folder %s was flushed after: %s"
                                  % (old, f, change))
                record_gone.clear()
                record_gone[folder_of(old)] = "renamed %s to %s" % (old, new)
            else:
                settling_acts("renamed %s to %s" % (old, new))
                if settling():
                    settled.setdefault(folder_of(new), []).append("renamed %s to %s" % (old, new))
            if SET_ASIDE.search(os.path.basename(new)) and ORDER.search(os.path.basename(old)) and not settling():
                aside[folder_of(new)] = "set %s aside as %s" % (old, new)
            elif (folder_of(new) in aside and not TEMPORARY.search(os.path.basename(new))
                  and not os.path.basename(new).startswith("STEP-")):
                broken.append("%s took its place before the folder %s was flushed after it %s"
                              % (new, folder_of(new), aside[folder_of(new)]))
            if new in there:
                if dirty.get(old):
                    broken.append("%s replaced %s before its data was flushed" % (old, new))
                destructive("renaming %s over %s" % (old, new))
            there.discard(old)
            there.add(new)
            dirty[new] = dirty.pop(old, False)
            if old in folders:
                folders.discard(old)
                folders.add(new)
            if os.path.basename(new).startswith("STEP-"):
                records[new] = records.pop(old, "open")
                if old in left:
                    records[old] = "gone"
            changed("renamed to", new)
            if folder_of(old) != folder_of(new):
                changed("renamed from", old)
        elif name in ("link", "linkat"):
            new = os.path.normpath(args[1]) if name == "link" else resolve(args[2], args[3])
            there.add(new)
            changed("linked", new)
        elif name in ("unlink", "unlinkat"):
            path = os.path.normpath(args[0]) if name == "unlink" else resolve(args[0], args[1])
            if path in records:
                if path not in left:
                    settling_acts("removed %s" % path)
                else:
                    record_goes(path, "removed %s" % path)
                if path in left or path.endswith(".TELL"):
                    record_gone[folder_of(path)] = "removed %s" % path
                records[path] = "gone"
                changed("removed the record", path)
            else:
                settling_acts("removed %s" % path)
                if settling():
                    settled.setdefault(folder_of(path), []).append("removed %s" % path)
                if path in there and not TEMPORARY.search(os.path.basename(path)):
                    destructive("removing %s" % path)
            there.discard(path)
            dirty.pop(path, None)
        elif name in ("mkdir", "mkdirat"):
            path = os.path.normpath(args[0]) if name == "mkdir" else resolve(args[0], args[1])
            settling_acts("made the folder %s" % path)
            there.add(path)
            folders.add(path)
            changed("made the folder", path)
    return broken


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tests", required=True, help="the stocktaking file's domain test program")
    parser.add_argument("--exchange-tests", required=True, help="the exchange's domain test program")
    parser.add_argument("--pool-tests", required=True, help="the pool's domain test program")
    parser.add_argument("--only", action="append", help="a step to trace (all when not given)")
    parser.add_argument("--keep", help="a folder to keep the traces in")
    args = parser.parse_args()
    if not shutil.which("strace"):
        print("skip: strace is not installed")
        return 77
    steps = [(step, program) for step, program in STEPS if not args.only or step in args.only]
    work = tempfile.mkdtemp(prefix="korvan-flushorder-")
    failed = 0
    try:
        probe = subprocess.run(["strace", "-f", "-qq", "-o", os.devnull, "-e", "trace=none", "true"],
                               capture_output=True)
        if probe.returncode != 0:
            print("skip: strace cannot trace here: %s" % probe.stderr.decode(errors="replace").strip())
            return 77
        for step, program in steps:
            trace, listing = os.path.join(work, step + ".trace"), os.path.join(work, step + ".listing")
            env = dict(os.environ, KORVAN_TRACED_STEP=step, KORVAN_TRACED_LISTING=listing)
            run = subprocess.run(["strace", "-f", "-y", "-qq", "-s", "64", "-o", trace, "-e", "trace=" + CALLS,
                                  getattr(args, program), "--gtest_filter=WholeStepTrace.*"],
                                 env=env, capture_output=True, text=True)
            if run.returncode != 0 or "[  PASSED  ] 1 test" not in run.stdout:
                print("FAILED %s: the step did not run through:\n%s%s" % (step, run.stdout[-3000:], run.stderr[-2000:]))
                failed += 1
                continue
            broken = list(dict.fromkeys(check_trace(trace, listing)))
            if broken:
                failed += 1
                print("FAILED %s: %d broken rules" % (step, len(broken)))
                for b in broken[:40]:
                    print("  " + b)
            else:
                print("ok     %s" % step)
            if args.keep:
                os.makedirs(args.keep, exist_ok=True)
                shutil.copy(trace, args.keep)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("%d passed, %d failed" % (len(steps) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

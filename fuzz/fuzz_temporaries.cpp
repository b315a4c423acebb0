// What a start clears of the temporaries a kill left: file names read back as the program's
// temporaries (or not), and a folder holding files of such names cleared as the start clears its
// own folders and the shared ones. Whether a writer named in a name still lives is read from the
// first line of the process's record (/proc/<pid>/stat): one of the names may name a thread of
// this process whose name (the command the record shows, up to 15 bytes, brackets, blanks and
// line ends included) comes from the input.
//
// What must hold whatever the names: the program reads each name as a reader of the names' layout
// of its own reads it (tests/support/temporarynames.h: ours or not, its scheme, the file it stands
// for, its kind, station, writer, unique part and ending; a name that fits two earlier layouts may
// be read either way); the clearing answers exactly what it removed, and what it does with each
// file is what the start's rules say of its name as that reader reads it (where two readings say
// different things, either is right):
//   - a file of no name of ours stays, and so does a name of an earlier version in a shared folder
//     (it does not say which station wrote it);
//   - a "w" temporary goes when nobody holds its lock (the files written here hold none), whatever
//     station wrote it; the one made here, now, whose lock is held, stays;
//   - an "n" temporary of another station stays until that station starts again;
//   - an "n" temporary of this station, and an earlier version's name in the folder of this running
//     copy, stays while its writer lives (this process, its parent, the thread of the given name:
//     each began before the file was made) and goes when no process has its number (before the
//     clearing and after it); a process of that number that has nothing to do with the file may
//     have begun before it or after it, so then either is right.
//
// Input: byte 0 flags (bit 0: a folder of this running copy's own, where names of earlier versions
// are cleared too), bytes 1 to 15 the thread's name (up to the first zero byte), then the file
// names, one per line. In a name "@STATION" stands for this station's number and "@OTHER" for
// another one, "@SELFPID", "@PARENT@", "@THREAD@" for the process, its parent and the thread (8 hex
// digits), and "#SELF", "#PARENT", "#THREAD" for them in decimal digits.

#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fuzz/support.h"
#include "platform/core/temporaries.h"
#include "tests/support/temporarynames.h"

using namespace korvan;
using namespace korvan::fuzz;

namespace {

constexpr size_t kThreadName = 15;

// A thread of this process that waits for the process's end: its number names a writer that lives.
class NamedThread {
public:
    NamedThread() {
        std::thread t([this] {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                tid_ = pid_t(::syscall(SYS_gettid));
            }
            ready_.notify_all();
            for (;;) ::pause();
        });
        handle_ = t.native_handle();
        t.detach();
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [this] { return tid_ != 0; });
    }
    pid_t tid() const { return tid_; }
    void name(const std::string& n) { ::pthread_setname_np(handle_, n.c_str()); }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    pid_t tid_ = 0;
    pthread_t handle_{};
};

NamedThread& thread() {
    static NamedThread* t = new NamedThread;  // lives as long as the process
    return *t;
}

std::string hex8(uint32_t v) {
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08x", v);
    return buf;
}

void replaceAll(std::string& s, std::string_view token, const std::string& by) {
    for (size_t at = s.find(token); at != std::string::npos; at = s.find(token, at + by.size()))
        s.replace(at, token.size(), by);
}

// The names of the input with its stand-ins replaced, each a file name of one component.
std::vector<std::string> namesOf(std::string_view text) {
    const pid_t self = ::getpid(), parent = ::getppid(), tid = thread().tid();
    std::vector<std::string> names;
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size());
        std::string name(text.substr(at, end - at));
        at = end + 1;
        replaceAll(name, "@STATION", hex8(thisStation()));
        replaceAll(name, "@OTHER", hex8(thisStation() ^ 0x80000001u));
        replaceAll(name, "@SELFPID", hex8(uint32_t(self)));
        replaceAll(name, "@PARENT@", hex8(uint32_t(parent)));
        replaceAll(name, "@THREAD@", hex8(uint32_t(tid)));
        replaceAll(name, "#SELF", std::to_string(self));
        replaceAll(name, "#PARENT", std::to_string(parent));
        replaceAll(name, "#THREAD", std::to_string(tid));
        if (name.empty() || name == "." || name == ".." || name.size() > 255 ||
            name.find_first_of(std::string_view("/\0", 2)) != std::string::npos)
            continue;
        names.push_back(std::move(name));
    }
    return names;
}

// Whether a writer named in a name lives here (this process, its parent, the thread).
bool livesHere(pid_t writer) { return writer == ::getpid() || writer == ::getppid() || writer == thread().tid(); }

// Whether no process has this number now (a number no process can have among them).
bool noProcess(pid_t writer) { return writer <= 0 || (::kill(writer, 0) != 0 && errno == ESRCH); }

// What the clearing must do with a file of a name (see the head of this file), from the name as
// the reader of our own reads it.
enum class Fate { Stays, Goes, Either };

using Read = testsupport::TemporaryNameRead;

Fate fateOf(const Read& t, bool own) {
    const bool current = t.scheme == Read::Scheme::Current;
    if (!current && !own) return Fate::Stays;
    if (current && t.held) return Fate::Goes;
    if (current && t.station != thisStation()) return Fate::Stays;
    if (t.scheme == Read::Scheme::EarlierHex) return Fate::Goes;  // no writer named: nobody holds it
    const pid_t writer = pid_t(t.writer);
    if (livesHere(writer)) return Fate::Stays;
    return noProcess(writer) ? Fate::Goes : Fate::Either;
}

// A name of no reading stays; one whose readings say different things, or that the layout does
// not settle, may go or stay.
Fate fateOf(const std::vector<Read>& readings, bool own) {
    if (readings.empty()) return Fate::Stays;
    const Fate first = fateOf(readings.front(), own);
    for (const Read& t : readings)
        if (fateOf(t, own) != first || !t.settled) return Fate::Either;
    return first;
}

// Where the program's reading of a name differs from ours; empty when it does not.
std::string differs(const TemporaryName& program, const Read& ours) {
    using S = TemporaryName::Scheme;
    const S scheme = ours.scheme == Read::Scheme::Current       ? S::Current
                     : ours.scheme == Read::Scheme::EarlierHex  ? S::EarlierHex
                     : ours.scheme == Read::Scheme::EarlierCopy ? S::EarlierCopy
                                                                : S::EarlierEngine;
    if (program.scheme != scheme) return "of another scheme";
    // A name with a dot in front may be told with its dot or without it.
    if (program.standsFor != ours.standsFor && program.standsFor != "." + ours.standsFor &&
        "." + program.standsFor != ours.standsFor)
        return "a temporary of " + program.standsFor;
    if (scheme == S::Current) {
        if ((program.kind == TemporaryKind::Held) != ours.held) return "of the other kind";
        if (program.station != ours.station) return "of station " + hex8(program.station);
        if (program.unique != ours.unique) return "with the unique part " + hex8(program.unique);
    }
    if ((scheme == S::Current || scheme == S::EarlierHex) && program.ending != ours.ending)
        return "ending in " + program.ending;
    if (scheme != S::EarlierHex && uint32_t(program.writer) != ours.writer)
        return "written by process " + std::to_string(program.writer);
    return "";
}

// Whether the program reads a name as one of our readings (or, of none, as none); else how it
// reads it.
std::string differs(const std::optional<TemporaryName>& program, const std::vector<Read>& ours) {
    const bool settled = std::all_of(ours.begin(), ours.end(), [](const Read& t) { return t.settled; });
    if (!program) return ours.empty() || !settled ? "" : "no name of ours";
    if (ours.empty()) return "ours";
    std::string d;
    for (const Read& t : ours) {
        d = differs(*program, t);
        if (d.empty()) return d;
    }
    return d;
}

void seeds(const fs::path& folder) {
    const std::string station = "@STATION";
    const std::vector<std::pair<std::string, std::vector<std::string>>> inputs = {
        {"names",
         {"ZAVOINV.XPF.w3fa9c2d1000030390a1b2c3d.tmp", "INVENTSS.DBF.n3fa9c2d1000030390a1b2c3d.dbt",
          "IV1.NTX.w3fa9c2d1000030390a1b2c3d.old", ".INV.TXT.w3fa9c2d1000030390a1b2c3d.tmp",
          "SET.XPF.0123456789abcdef.tmp", "~4711_INVENTSS.DBF", "INVENTSS.DBT.tmp4711", "INVENT42.DBF", "NOTES.tmp",
          "STEP-0123456789abcdef.LOG", "~_INVENTSS.DBF"}},
        {"living",
         {"INVENTSS.DBF.n@STATION@SELFPID00000001.tmp", "INVENTSS.DBF.n@STATION@PARENT@00000002.tmp",
          "INVENTSS.DBF.n@STATION@THREAD@00000003.dbt", "~#THREAD_INVENTSS.DBF", "INVENTSS.DBT.tmp#PARENT",
          "~99999999_INVENTSS.DBT.tmp#SELF", "MLAGER.DBF.w@STATION@SELFPID00000004.tmp"}},
        {"gone",
         {"INVENTSS.DBF.n@STATION7ffffffe00000001.tmp", "INVENTSS.DBF.n0badf00d@THREAD@00000002.tmp",
          "~99999999_INVENTSS.DBF", "INVENTSS.DBT.tmp4294967297", "INVENTSS.DBT.tmp99999999999999999999"}},
        // Another station's files whose writer is no process here, and this station's and another's
        // "w" files nobody holds, beside names of earlier versions.
        {"stations",
         {"INVENTSS.DBF.n@OTHER7ffffffe00000001.tmp", "IV1.NTX.n@OTHER7ffffffe00000002.old",
          ".INV.TXT.w@OTHER7ffffffe00000003.tmp", "INVENTSS.DBF.n@STATION7ffffffe00000004.dbt",
          "ZAVOINV.XPF.w@STATION7ffffffe00000005.tmp", "SET.XPF.0123456789abcdef.tmp", "~99999999_INVENTSS.DBF",
          "INVENTSS.DBT.tmp99999999", "INVENT42.DBF"}},
    };
    for (const auto& [name, names] : inputs) {
        for (const char* thread : {"korvan42", "a) b (c", "x\n) 1 2 3", "a)\n"}) {
            for (const int own : {0, 1}) {
                std::string input(1, char(own));
                std::string t(thread);
                t.resize(kThreadName, '\0');
                input += t;
                for (const std::string& n : names) input += n + "\n";
                writeFile(
                    folder / (name + "-" + std::to_string(own) + "-" + std::to_string(std::string(thread).size())),
                    input);
            }
        }
    }
}

}  // namespace

KORVAN_FUZZ_INITIALIZE(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input = asText(data, size);
    if (input.size() < 1 + kThreadName) return 0;
    const bool own = input[0] & 1;
    std::string threadName(input.substr(1, kThreadName));
    threadName.resize(std::min(threadName.find('\0'), threadName.size()));
    thread().name(threadName);
    const std::vector<std::string> names = namesOf(input.substr(1 + kThreadName));

    reset();
    const fs::path folder = startFolder();
    std::map<std::string, Fate> fates;
    for (const std::string& name : names) {
        const std::vector<Read> ours = testsupport::readTemporaryNamesOurselves(name);
        if (const std::string d = differs(readTemporaryName(name), ours); !d.empty())
            fail("the name " + name + " is read back as " + d);
        fates[name] = fateOf(ours, own);
        writeFile(folder / name, name);
    }
    // A temporary whose writer holds it, made now.
    Status made;
    HeldTemporary held = HeldTemporary::beside(folder / "LIVE.DBF", made);
    if (!made) fail("the held temporary cannot be made");
    fates[held.path().filename().string()] = Fate::Stays;

    const ClearedTemporaries cleared = clearLeftTemporaries(folder, own);
    std::set<std::string> removed;
    for (const fs::path& p : cleared.removed) removed.insert(p.filename().string());
    for (const std::string& name : removed)
        if (!fates.contains(name)) fail("the clearing answers " + name + " as removed, which it was never given");
    std::error_code ec;
    for (const auto& [name, fate] : fates) {
        const bool there = fs::exists(folder / name, ec);
        if (there && removed.contains(name)) fail("the clearing answers " + name + " as removed, and it is there");
        if (!there && !removed.contains(name)) fail("the clearing removed " + name + " and does not say so");
        const std::vector<Read> t = testsupport::readTemporaryNamesOurselves(name);
        if (fate == Fate::Stays && !there) {
            if (t.empty()) fail("the clearing removed " + name + ", which is no temporary of ours");
            if (t.front().scheme != Read::Scheme::Current && !own)
                fail("the clearing removed " + name + ", an earlier version's name in a shared folder");
            if (t.front().scheme == Read::Scheme::Current && !t.front().held && t.front().station != thisStation())
                fail("the clearing removed " + name + ", a temporary of another station");
            fail("the clearing removed " + name + ", whose writer lives");
        }
        if (t.empty() && readFile(folder / name) != name)
            fail("the clearing changed " + name + ", which is no temporary of ours");
        // Left although its writer is gone (asked again: a process may have taken its number
        // while the folder was cleared).
        if (fate == Fate::Goes && there && fateOf(t, own) == Fate::Goes)
            fail("the clearing left " + name + ", whose writer is gone");
    }
    held.discard();
    reset();
    return 0;
}

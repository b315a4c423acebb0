// What a start clears of the temporaries a kill left: file names read back as the program's
// temporaries (or not), and a folder holding files of such names cleared as the start clears its
// own folders and the shared ones. Whether a writer named in a name still lives is read from the
// first line of the process's record (/proc/<pid>/stat): one of the names may name a thread of
// this process whose name (the command the record shows, up to 15 bytes, brackets, blanks and
// line ends included) comes from the input.
//
// What must hold whatever the names: a name read back as ours holds the name of the file it stands
// for where its scheme puts it, and ends in its ending; the clearing removes only names
// read back as ours and answers exactly what it removed, keeps every other file, a temporary whose
// writer holds its lock (made here, now) and every name whose writer lives (this process, its
// parent, the thread of the given name: each began before the file was made).
//
// Input: byte 0 flags (bit 0: a folder of this running copy's own, where names of earlier versions
// are cleared too), bytes 1 to 15 the thread's name (up to the first zero byte), then the file
// names, one per line. In a name "@STATION" stands for this station's number, "@SELFPID",
// "@PARENT@", "@THREAD@" for the process, its parent and the thread (8 hex digits), and "#SELF",
// "#PARENT", "#THREAD" for them in decimal digits.

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fuzz/support.h"
#include "platform/core/temporaries.h"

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

// Whether a name read back names a writer that lives here (never cleared while it does).
bool writerLives(const TemporaryName& t, bool own) {
    const pid_t w = t.writer;
    if (w != ::getpid() && w != ::getppid() && w != thread().tid()) return false;
    switch (t.scheme) {
    case TemporaryName::Scheme::Current: return t.kind == TemporaryKind::Named && t.station == thisStation();
    case TemporaryName::Scheme::EarlierCopy:
    case TemporaryName::Scheme::EarlierEngine: return own;
    case TemporaryName::Scheme::EarlierHex: return false;
    }
    return false;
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
          "MLAGER.DBF.w@STATION@SELFPID00000004.tmp"}},
        {"gone",
         {"INVENTSS.DBF.n@STATION7ffffffe00000001.tmp", "INVENTSS.DBF.n0badf00d@THREAD@00000002.tmp",
          "~99999999_INVENTSS.DBF", "INVENTSS.DBT.tmp4294967297", "INVENTSS.DBT.tmp99999999999999999999"}},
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
    std::set<std::string> ours, living, foreign;
    for (const std::string& name : names) {
        const std::optional<TemporaryName> t = readTemporaryName(name);
        if (t) {
            // "<file>.<tag>.<ending>" (hidden: with a dot in front), "<file>.<hex>.tmp",
            // "<file>.tmp<process>", or "~<process>_<file>".
            const bool shown = name.starts_with(t->standsFor) || name.starts_with("." + t->standsFor);
            const bool copy = t->scheme == TemporaryName::Scheme::EarlierCopy;
            if (t->standsFor.empty() || (copy ? !name.ends_with("_" + t->standsFor) : !shown) ||
                (!copy && !name.ends_with(t->ending) && t->scheme != TemporaryName::Scheme::EarlierEngine))
                fail("the name " + name + " is read back as a temporary of " + t->standsFor + " ending in " +
                     t->ending);
        }
        if (t) ours.insert(name);
        else foreign.insert(name);
        if (t && writerLives(*t, own)) living.insert(name);
        writeFile(folder / name, name);
    }
    // A temporary whose writer holds it, made now.
    Status made;
    HeldTemporary held = HeldTemporary::beside(folder / "LIVE.DBF", made);
    if (!made) fail("the held temporary cannot be made");
    living.insert(held.path().filename().string());

    const ClearedTemporaries cleared = clearLeftTemporaries(folder, own);
    std::set<std::string> removed;
    for (const fs::path& p : cleared.removed) {
        const std::string name = p.filename().string();
        removed.insert(name);
        std::error_code ec;
        if (fs::exists(p, ec)) fail("the clearing answers " + name + " as removed, and it is there");
        if (!ours.contains(name)) fail("the clearing removed " + name + ", which is no temporary of ours");
        if (living.contains(name)) fail("the clearing removed " + name + ", whose writer lives");
    }
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        if (removed.contains(name)) fail("the clearing answers " + name + " as removed, and it is there");
    }
    for (const std::string& name : foreign)
        if (readFile(folder / name) != name) fail("the clearing changed " + name + ", which is no temporary of ours");
    for (const std::string& name : living)
        if (!fs::exists(folder / name, ec)) fail("the clearing removed " + name + ", whose writer lives");
    held.discard();
    reset();
    return 0;
}

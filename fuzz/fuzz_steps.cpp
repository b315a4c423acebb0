// The start after a crash as it meets the record of a step that a kill or a power cut broke off,
// damaged or not: the record (as the input has it) in the start folder beside the step's files,
// the steps settled as the start settles them (their outcome kept until it was shown), the message
// the user reads made of what was settled, the settling run once more (it tells the same steps
// again and changes no file), the records forgotten once shown, and what is left of the step's
// temporaries cleared in the start folder and the data folder.
//
// What must hold whatever the record says: a file that is not one of the step's own (a sentinel in
// the data folder and one in the start folder: a file the step neither made nor replaces) is
// still there with its bytes, whatever else the record names it as; nothing but the step's files
// changes at the second settling, which answers what the first one answered. The kept findings
// are records that named another program's file as the step's (a scratch line, a staged
// temporary, an index, a folder to move): the settling leaves such a record and its files alone.
//
// Input: byte 0 flags (bit 0: the record lies under the name of one settled and waiting to be
// shown, "STEP-<hex>.TELL"), two bytes (little endian) the length of the record, the record, then
// the files around it, each as a byte with the length of its name, the name (a file of the start
// folder, or of a folder in it, at most three deep: "daten/INVENT42.DBF"), two bytes with the
// length of its bytes (0xFFFF: a folder) and the bytes. Paths in the record are taken relative to
// the start folder; a record that names a path outside it (absolute, or with "..") is passed over,
// so that the settling never touches a file outside the folders of the fuzzing.

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "domain/common/interruptedsteps.h"
#include "fuzz/support.h"
#include "platform/core/filestep.h"

using namespace korvan;
using namespace korvan::fuzz;

namespace {

constexpr std::string_view kRecordName = "STEP-00000000000000f0";
constexpr std::string_view kDataSentinel = "daten/SENTINEL.DBF", kStartSentinel = "SENTINEL.TXT";
constexpr std::string_view kSentinelBytes = "Fremde Datei, die kein Arbeitsschritt angelegt hat.\r\n";
constexpr uint16_t kFolderMark = 0xFFFF;

// Every file and folder below a folder: its path relative to it, and its bytes ("<folder>" for a
// folder).
using Files = std::map<std::string, std::string>;

void collect(const fs::path& folder, const fs::path& base, Files& files) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        const std::string name = fs::relative(e.path(), base, ec).string();
        if (e.is_directory(ec) && !e.is_symlink(ec)) {
            files[name] = "<folder>";
            collect(e.path(), base, files);
        } else {
            files[name] = readFile(e.path());
        }
    }
}

Files filesOf(const fs::path& folder) {
    Files files;
    collect(folder, folder, files);
    return files;
}

// A name of the input's files: components of letters, digits, "-", "_", "." (not "." or ".."
// alone), at most three of them, and no record of a step (the input has one, under a name of the
// harness's).
bool plainName(std::string_view name) {
    if (name.empty() || name.size() > 200 || name.starts_with("STEP-")) return false;
    int components = 0;
    for (size_t at = 0; at <= name.size();) {
        const size_t slash = std::min(name.find('/', at), name.size());
        const std::string_view c = name.substr(at, slash - at);
        if (c.empty() || c == "." || c == ".." || ++components > 3) return false;
        for (const char ch : c)
            if (!((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-' ||
                  ch == '_' || ch == '.'))
                return false;
        at = slash + 1;
    }
    return true;
}

// Whether the record may name a path outside the start folder: one that begins with "/" (at the
// start of a line's body or after a tab) or goes up with "..". Passed over, so that the settling
// stays in the folders of the fuzzing.
bool reachesOut(std::string_view record) {
    if (record.find("..") != std::string_view::npos) return true;
    for (size_t at = record.find('/'); at != std::string_view::npos; at = record.find('/', at + 1))
        if (at == 0 || record[at - 1] == '\t' || record[at - 1] == ' ' || record[at - 1] == '\n') return true;
    return false;
}

struct Input {
    bool told = false;
    std::string_view record;
    std::vector<std::pair<std::string, std::string_view>> files;  // name, bytes
    std::vector<std::string> folders;
};

uint16_t u16(std::string_view s, size_t at) { return uint16_t(uint8_t(s[at]) | uint8_t(s[at + 1]) << 8); }

bool split(std::string_view in, Input& out) {
    if (in.size() < 3) return false;
    out.told = in[0] & 1;
    const size_t n = std::min<size_t>(u16(in, 1), in.size() - 3);
    out.record = in.substr(3, n);
    for (size_t at = 3 + n; at < in.size();) {
        const size_t k = uint8_t(in[at++]);
        if (at + k + 2 > in.size()) break;
        std::string name(in.substr(at, k));
        at += k;
        const uint16_t m = u16(in, at);
        at += 2;
        if (m == kFolderMark) {
            if (plainName(name)) out.folders.push_back(std::move(name));
            continue;
        }
        const std::string_view bytes = in.substr(at, std::min<size_t>(m, in.size() - at));
        at += bytes.size();
        if (plainName(name)) out.files.emplace_back(std::move(name), bytes);
    }
    return true;
}

std::string pack(const Input& in) {
    std::string out(1, char(in.told ? 1 : 0));
    auto put16 = [&out](size_t v) {
        out += char(v & 0xFF);
        out += char(v >> 8);
    };
    put16(in.record.size());
    out += in.record;
    for (const std::string& f : in.folders) {
        out += char(f.size());
        out += f;
        put16(kFolderMark);
    }
    for (const auto& [name, bytes] : in.files) {
        out += char(name.size());
        out += name;
        put16(bytes.size());
        out += bytes;
    }
    return out;
}

std::string describe(const std::vector<SettledStep>& settled) {
    std::string s;
    for (const SettledStep& step : settled)
        s += step.word + (step.tookEffect ? ":E" : ":U") + (step.status.ok() ? "" : ":failed") + " ";
    return s;
}

void checkSentinels(std::string_view record, const char* when) {
    for (const std::string_view name : {kDataSentinel, kStartSentinel}) {
        // A record that names the sentinel as a file it replaces (a staged file, an index) makes it
        // one of the step's files.
        const std::string target = std::string(name) + "\t";
        if (record.find("\nS " + target) != std::string_view::npos ||
            record.find("\nI " + target) != std::string_view::npos)
            continue;
        const fs::path file = startFolder() / name;
        std::error_code ec;
        if (!fs::is_regular_file(file, ec) || readFile(file) != kSentinelBytes)
            fail(std::string("a file that is not the step's (") + std::string(name) + ") was changed or removed " +
                 when);
    }
}

// ---- seeds: the records a step writes, at each of its acts, with the files beside them then

std::vector<std::string> seedInputs;

// Writes what a kill at this moment leaves: the record under the name the input gives it, and
// every file of the start folder.
void capture() {
    const Files files = filesOf(startFolder());
    Input in;
    std::string record;
    for (const auto& [name, bytes] : files)
        if (name.starts_with("STEP-") && name.ends_with(".LOG")) record = bytes;
    if (record.empty()) return;
    in.record = record;
    for (const auto& [name, bytes] : files) {
        if (name.starts_with("STEP-")) continue;
        if (bytes == "<folder>") in.folders.push_back(name);
        else in.files.emplace_back(name, bytes);
    }
    seedInputs.push_back(pack(in));
}

int captureAct(StepAct, const fs::path&) {
    capture();
    return 0;
}

// The act at which a step's swap fails (its number among the acts), so that it undoes itself.
int failAt = -1, acts = 0;
int failingAct(StepAct what, const fs::path&) {
    capture();
    return what == StepAct::Rename && ++acts == failAt ? EIO : 0;
}

// A step as the program's whole steps run it: a folder it makes, a main file and a second file
// staged, an index, a scratch file, and an order file of another program set aside.
void runStep(FileStep::Kind kind, StepActHook hook) {
    reset();
    fs::create_directories(startFolder() / "daten");
    writeFile(startFolder() / "daten" / "INVENT42.DBF", std::string(300, 'a'));
    writeFile(startFolder() / "daten" / "INVENT42.NTX", std::string(200, 'i'));
    writeFile(startFolder() / "daten" / "INVENT42.CDX", std::string(100, 'c'));
    writeFile(startFolder() / "ZAVOINV.XPF", "Einstellungen vorher");
    setStepActHook(hook);
    {
        FileStep step;
        if (step.begin(".", kind)) {
            (void)step.folder("daten/INVSAVE");
            const FileStep::Staged main = step.stage("daten/INVENT42.DBF");
            if (main) writeFile(main.temporary, std::string(10, 'b') + std::string(290, 'a'));
            const FileStep::Staged settings = step.stage("ZAVOINV.XPF");
            if (settings) writeFile(settings.temporary, "Einstellungen nachher");
            const FileStep::Staged index = step.stageIndex("daten/INVENT42.NTX");
            if (index) writeFile(index.temporary, std::string(200, 'j'));
            const FileStep::Staged copy = step.scratch("daten/INVSAVE/INVENT00.DBF");
            if (copy) writeFile(copy.temporary, std::string(300, 'a'));
            (void)step.retire("daten/INVENT42.CDX");
            capture();
            (void)step.commit();
        }
    }
    setStepActHook(nullptr);
    capture();
}

void seeds(const fs::path& folder) {
    const FileStep::Kind kinds[] = {FileStep::Kind::Finish,      FileStep::Kind::New,     FileStep::Kind::Import,
                                    FileStep::Kind::Csv,         FileStep::Kind::Zero,    FileStep::Kind::Convert,
                                    FileStep::Kind::Restructure, FileStep::Kind::Restore, FileStep::Kind::Backup,
                                    FileStep::Kind::Delete};
    // Each kind through its whole swap; the deletion also with its swap failing at the main file
    // (it undoes itself) and at a later file.
    for (const FileStep::Kind kind : kinds) runStep(kind, captureAct);
    for (const int at : {2, 4}) {
        failAt = at;
        acts = 0;
        runStep(FileStep::Kind::Delete, failingAct);
    }
    reset();
    // Each state once also as a record settled before and waiting to be shown; a record of a kind
    // this version does not know, and one of an older version (no identity of the main file).
    const size_t count = seedInputs.size();
    for (size_t i = 0; i < count; ++i) {
        std::string told = seedInputs[i];
        told[0] = char(1);
        if (i % 3 == 0) seedInputs.push_back(told);
    }
    Input unknown;
    unknown.record = "K1 reorg2031\nS daten/INVENT42.DBF\tdaten/INVENT42.DBF.n00000000000000010000abcd.tmp\nW\n";
    unknown.files = {{"daten/INVENT42.DBF", "alt"}, {"daten/INVENT42.DBF.n00000000000000010000abcd.tmp", "neu"}};
    seedInputs.push_back(pack(unknown));
    Input older;
    older.record =
        "K1 zero\nS daten/INVENT42.DBF\tdaten/INVENT42.DBF.0123456789abcdef.tmp\nR daten/INVENT42.NTX\t"
        "daten/INVENT42.NTX.fedcba9876543210.old\nW\n";
    older.files = {{"daten/INVENT42.DBF", "neu"}, {"daten/INVENT42.NTX.fedcba9876543210.old", "index"}};
    seedInputs.push_back(pack(older));
    for (size_t i = 0; i < seedInputs.size(); ++i)
        writeFile(folder / ("step-" + std::to_string(1000 + i).substr(1)), seedInputs[i]);
}

}  // namespace

KORVAN_FUZZ_INITIALIZE(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in;
    if (!split(asText(data, size), in) || reachesOut(in.record)) return 0;
    reset();
    const fs::path start = startFolder();
    std::error_code ec;
    // The sentinels first; a file or folder of the input that stands where they go is passed over.
    fs::create_directories(start / "daten", ec);
    for (const std::string_view name : {kDataSentinel, kStartSentinel}) writeFile(start / name, kSentinelBytes);
    for (const std::string& f : in.folders) fs::create_directories(start / f, ec);
    for (const auto& [name, bytes] : in.files) {
        const fs::path file = start / name;
        fs::create_directories(file.parent_path(), ec);
        if (ec || fs::exists(file, ec)) continue;
        std::ofstream out(file, std::ios::binary);
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }
    const std::string recordName = std::string(kRecordName) + (in.told ? ".TELL" : ".LOG");
    writeFile(start / recordName, in.record);

    // The start: the steps settled and told, the temporaries left cleared.
    const std::vector<SettledStep> settled = settleInterruptedSteps(start, true);
    (void)domain::common::interruptedStepsText(settled);
    checkSentinels(in.record, "by the settling");
    bool allSettled = true;
    for (const SettledStep& s : settled) allSettled = allSettled && s.status.ok();
    if (allSettled) {
        // A start cut off before its message: the next one tells the same and changes nothing.
        const Files before = filesOf(start);
        const std::vector<SettledStep> again = settleInterruptedSteps(start, true);
        if (describe(again) != describe(settled))
            fail("the settling told " + describe(again) + "the second time, " + describe(settled) + "the first");
        if (filesOf(start) != before) fail("a second settling changed files");
    }
    forgetShownSteps(start);
    for (const fs::path& folder : {start, start / "daten"}) (void)removeLeftTemporaries(folder, start);
    checkSentinels(in.record, "by the clearing of temporaries");
    reset();
    return 0;
}

// The start after a crash as it meets the record of a step that a kill or a power cut broke off,
// damaged or not: the record (as the input has it) in the start folder beside the step's files,
// the steps settled as the start settles them (their outcome kept until it was shown), the message
// the user reads made of what was settled, the settling run once more (it tells the same steps
// again and changes no file), the records forgotten once shown, and what is left of the step's
// temporaries cleared in the start folder, its TEMP and the data folder.
//
// What must hold whatever the record says:
//   - every sentence of the message is true of the files right after the settling (the claims of
//     tests/domain/steps/claims.h, as far as the files of the input show what they speak of: a
//     step told complete has what its record staged in place, one told taken back its main file as
//     the start found it, a copy of before told kept holds bytes a file held before, a file told
//     missing is not the step's, a record told damaged got nothing renamed or removed);
//   - every content a file the user sees held before the start is in a file the user sees after it
//     (whole-file hashes; data that only a temporary holds at the end is lost), but for what a step
//     told complete drops by design, by an explicit list per step (kDrops below: the oldest backup
//     generation, the settings a step writes anew, an earlier backup of the stock file, the
//     stocktaking file of before where a step replaces it without a copy, ...) and the order files,
//     which the next open builds anew; a file at a staged target that another program wrote keeps
//     its bytes in a file the user sees whatever the record says;
//   - a file the record does not name (and that is no temporary of ours) keeps its name and bytes,
//     in the start folder and outside it, and so does every file of another program (kForeign)
//     whatever the record says;
//   - a second settling answers what the first one answered and changes no file.
//
// Paths in the record may be absolute or go up with "..": a path that leads out of the start folder
// and out of the folder "outside" beside it (which stands for the rest of the file system: a few
// files of other programs lie there) is taken into "outside" before the record is written, so that
// the settling never reaches a file beyond the folders of the fuzzing.
//
// Input: byte 0 flags (bit 0: the record lies under the name of one settled and waiting to be
// shown, "STEP-<hex>.TELL"), two bytes (little endian) the length of the record, the record, then
// the files around it, each as a byte with the length of its name, the name (a file of the start
// folder, or of a folder in it, at most three deep: "daten/INVENT42.DBF"), two bytes with the
// length of its bytes (0xFFFF: a folder) and the bytes. Paths in the record are taken relative to
// the start folder.
//
// The seeds are what the program's own steps (zeroing, conversion, new stocktaking, pack,
// restore, deletion, finishing, the exchange and CSV imports, the backup archive) leave before each
// of their acts on a small shop in the start folder: the record and every file.

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "domain/common/interruptedsteps.h"
#include "domain/exchange/backuparchive.h"
#include "domain/exchange/csvimport.h"
#include "domain/exchange/exchangefile.h"
#include "domain/exchange/exchangerun.h"
#include "domain/settings/settings.h"
#include "domain/stocktake/backups.h"
#include "domain/stocktake/backupview.h"
#include "domain/stocktake/conversion.h"
#include "domain/stocktake/finishing.h"
#include "domain/stocktake/stockfile.h"
#include "domain/stocktake/stocktakefile.h"
#include "fuzz/stockseed.h"
#include "fuzz/support.h"
#include "platform/core/codepage.h"
#include "platform/core/date.h"
#include "platform/core/error.h"
#include "platform/core/filestep.h"
#include "platform/core/stepsettling.h"
#include "platform/table/workarea.h"
#include "tests/domain/steps/claims.h"
#include "tests/domain/steps/contents.h"

using namespace korvan;
using namespace korvan::fuzz;
namespace steps = korvan::domain::steps::testing;

namespace {

constexpr std::string_view kRecordName = "STEP-00000000000000f0";
constexpr uint16_t kFolderMark = 0xFFFF;
// Files of other programs: in the start folder, the data folder, and outside.
constexpr std::pair<std::string_view, std::string_view> kSentinels[] = {
    {"start/SENTINEL.TXT", "Fremde Datei, die kein Arbeitsschritt angelegt hat.\r\n"},
    {"start/daten/SENTINEL.DBF", "Fremde Tabelle im Daten-Ordner.\r\n"},
    {"outside/etc/SENTINEL.CFG", "Einstellungen eines anderen Programms.\r\n"},
    {"outside/srv/ware/MLAGER.DBF", "Lager einer anderen Filiale.\r\n"},
};

// What another program wrote at a file of a step since the step staged it: a file of the input whose
// bytes begin so (the seeds write such files at staged targets; no identity a step recorded
// describes them). Like the files of other programs above, the settling never replaces, moves or
// removes one, whatever its record says.
constexpr std::string_view kForeign = "Datei eines anderen Programms";

fs::path outside() { return workFolder() / "outside"; }

// ---- What a step told complete drops by design

// Per step (the word of its record): the files below the start folder whose bytes at the start a
// completed step may leave in no file (what the step writes anew, or rotates out), and whether it
// replaces its main file (the target of the record's first staged file) without keeping a copy of
// it. Besides them every order file may go: the next open builds it anew.
struct Drops {
    std::string_view word;
    bool main;
    std::vector<std::string> files;
};

const std::vector<Drops>& drops() {
    static const std::vector<Drops> d = {
        {"zero", false, {"INVSAVE/INVENT07.DBF"}},
        {"finish", false, {"INVSAVE/MLAGER.DBF", "INVSAVE/MLAGER.DBT"}},
        {"new", false, {"INVSAVE/INVENT07.DBF", "ZAVOINV.XPF"}},
        {"convert", false, {"ZAVOINV.XPF"}},
        {"restructure", true, {}},
        {"delete", true, {}},
        {"restore", true, {}},
        {"import", true, {"INVSAVE/INVENT07.DBF"}},
        {"csv", true, {}},
        {"backup", false, {"TEMP/ZELVANOR.INV", "TEMP/ZELVANOR.INI"}},
        {"settings", false, {"ZAVOINV.XPF"}},
    };
    return d;
}

bool anOrderFile(const std::string& rel) {
    const std::string ext = fs::path(rel).extension().string();
    return ext == ".NTX" || ext == ".ntx";
}

// ---- The input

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

struct Input {
    bool told = false;
    std::string record;
    std::vector<std::pair<std::string, std::string>> files;  // name, bytes
    std::vector<std::string> folders;
};

uint16_t u16(std::string_view s, size_t at) { return uint16_t(uint8_t(s[at]) | uint8_t(s[at + 1]) << 8); }

bool split(std::string_view in, Input& out) {
    if (in.size() < 3) return false;
    out.told = in[0] & 1;
    const size_t n = std::min<size_t>(u16(in, 1), in.size() - 3);
    out.record = std::string(in.substr(3, n));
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
        if (plainName(name)) out.files.emplace_back(std::move(name), std::string(bytes));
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

// ---- The record's paths

// Each field of each line of a record ("<letter> <field> TAB <field> ..."), with where it stands.
struct Field {
    size_t at, size;
};
std::vector<Field> fieldsOf(std::string_view record) {
    std::vector<Field> fields;
    for (size_t line = 0; line < record.size();) {
        size_t end = record.find('\n', line);
        if (end == std::string_view::npos) end = record.size();
        if (end - line >= 2 && record[line + 1] == ' ' && record[line] != 'K')
            for (size_t at = line + 2; at <= end;) {
                const size_t tab = std::min(record.find('\t', at), end);
                if (tab > at) fields.push_back({at, tab - at});
                at = tab + 1;
            }
        line = end + 1;
    }
    return fields;
}

// Where a path of the record leads, as the settling takes it (relative to the start folder).
fs::path resolved(std::string_view field) {
    const fs::path p(field);
    return (p.is_absolute() ? p : startFolder() / p).lexically_normal();
}

bool within(const fs::path& p, const fs::path& folder) {
    const auto [m, _] = std::mismatch(folder.begin(), folder.end(), p.begin(), p.end());
    return m == folder.end();
}

// The record with every path that leads out of the start folder and out of "outside" taken into
// "outside" (written absolute).
std::string sandboxed(const std::string& record) {
    std::string out = record;
    const std::vector<Field> fields = fieldsOf(record);
    for (auto it = fields.rbegin(); it != fields.rend(); ++it) {
        const std::string_view f(record.data() + it->at, it->size);
        if (!f.starts_with('/') && f.find("..") == std::string_view::npos) continue;
        const fs::path p = resolved(f);
        if (within(p, startFolder()) || within(p, outside())) continue;
        out.replace(it->at, it->size, (outside() / p.relative_path()).string());
    }
    return out;
}

// Every file the record names (below the work folder, as the looks name them).
std::set<std::string> namedBy(const std::string& record) {
    std::set<std::string> named;
    for (const Field& f : fieldsOf(record))
        named.insert(resolved(std::string_view(record).substr(f.at, f.size)).lexically_relative(workFolder()).string());
    return named;
}

// The word of a record's head: "K1 <word>", "K2 <word>" or "K2 <word> <length>" (empty for
// another head).
std::string_view wordOf(std::string_view record) {
    const size_t end = record.find('\n');
    if (end == std::string_view::npos || !(record.starts_with("K1 ") || record.starts_with("K2 "))) return {};
    std::string_view word = record.substr(3, end - 3);
    if (record.starts_with("K2 ")) word = word.substr(0, word.find(' '));
    return word;
}

// What the step of the record drops by design when it completes (kDrops), named below the work
// folder: by the word of its head, the files of its list, its main file where it keeps no copy, and
// in a record of the previous version the targets of its other staged files.
std::set<std::string> droppedBy(const std::string& record) {
    std::set<std::string> dropped;
    const size_t end = record.find('\n');
    const std::string_view word = wordOf(record);
    if (word.empty()) return dropped;
    // A record of the previous version names no copy a step made: each file it stages but the
    // main one replaces the file at its target by design.
    const bool previous = record.starts_with("K1 ");
    for (const Drops& d : drops()) {
        if (d.word != word) continue;
        for (const std::string& f : d.files) dropped.insert("start/" + f);
        if (!d.main && !previous) continue;
        bool first = true;
        // The staged files' targets, the first one the main file: "S <target> TAB ...".
        for (size_t line = end + 1; line < record.size();) {
            const size_t stop = std::min(record.find('\n', line), record.size());
            const std::string_view l = std::string_view(record).substr(line, stop - line);
            line = stop + 1;
            if (!l.starts_with("S ")) continue;
            const std::string target =
                resolved(l.substr(2, std::min(l.find('\t'), l.size()) - 2)).lexically_relative(workFolder()).string();
            if (first ? d.main : previous) dropped.insert(target);
            if (!previous) break;
            first = false;
        }
    }
    return dropped;
}

// What the files of the fuzzing hold: the start folder and "outside", named below the work folder.
steps::Files lookAll() {
    steps::Files all;
    for (const char* folder : {"start", "outside"})
        for (auto& [rel, f] : steps::look(workFolder() / folder)) all[std::string(folder) + "/" + rel] = f;
    return all;
}

std::string describe(const std::vector<SettledStep>& settled) {
    std::string s;
    for (const SettledStep& step : settled)
        s += step.word + (step.tookEffect ? ":E" : ":U") + (step.status.ok() ? "" : ":failed") + " ";
    return s;
}

// FNV-1a, 64 bits, of the first 4,096 bytes: how a record's identity knows a file's first block.
uint64_t firstBlockHash(std::string_view bytes) {
    uint64_t h = 14695981039346656037ull;
    for (const unsigned char c : bytes.substr(0, 4096)) h = (h ^ c) * 1099511628211ull;
    return h;
}

// The claims of the message, as far as the files of the input show what they speak of (the file of
// before the step is not among them: the record alone names it). Every staged file ("S <target> TAB
// <temporary>", the first one the main file) whose temporary was there at the start, of the size and
// first block a J line gives it where one does, is known by what the step makes: its bytes. A step told complete has them in place; one told
// taken back leaves its main file as the start found it and not the new one; a file told neither
// is not the new one and was left as found; a copy of before told kept holds bytes a file held at
// the start; a file told missing is not the new one; what the start says it did (nothing moved,
// the record left) it did. Found false: a finding.
void checkClaims(const std::string& record, const Bytes& text, const std::vector<SettledStep>& settled,
                 const steps::Files& atStart, const std::map<std::string, uint64_t>& firstBlocks,
                 const steps::Files& now) {
    steps::StepFiles files;
    const std::string word(wordOf(record));
    files.kind = stepKindOf(word);
    steps::Truth truth;
    truth.step = &files;
    truth.atStart = atStart;
    // What the record says of a staged temporary at the swap (J lines: "s=<size>" and "h=<FNV-1a of
    // its first 4,096 bytes, hex>" among the fields of version 2, "<inode> <size> <hash>" in the one
    // field of version 1): a temporary of another size or first block is not what the step made.
    struct AtSwap {
        uint64_t size = 0, first = 0;
    };
    std::map<std::string, AtSwap> atSwap;
    const auto number = [](std::string_view v, uint64_t& n, int base) {
        return !v.empty() && std::from_chars(v.data(), v.data() + v.size(), n, base).ptr == v.data() + v.size();
    };
    for (size_t line = 0; line < record.size();) {
        const size_t end = std::min(record.find('\n', line), record.size());
        const std::string_view l = std::string_view(record).substr(line, end - line);
        line = end + 1;
        const size_t tab = l.find('\t');
        if (!l.starts_with("J ") || tab == std::string_view::npos) continue;
        std::vector<std::string_view> fields;
        for (size_t at = tab + 1; at <= l.size();) {
            const size_t stop = std::min(l.find(record.starts_with("K1 ") ? ' ' : '\t', at), l.size());
            fields.push_back(l.substr(at, stop - at));
            at = stop + 1;
        }
        AtSwap id;
        bool size = false, first = false;
        if (record.starts_with("K1 ")) {
            size = fields.size() == 3 && number(fields[1], id.size, 10);
            first = fields.size() == 3 && number(fields[2], id.first, 16);
        } else {
            for (const std::string_view f : fields) {
                if (f.starts_with("s=")) size = number(f.substr(2), id.size, 10);
                if (f.starts_with("h=")) first = number(f.substr(2), id.first, 16);
            }
        }
        if (size && first) atSwap[resolved(l.substr(2, tab - 2)).lexically_relative(workFolder()).string()] = id;
    }
    const auto asAtSwap = [&](const std::string& temporary) {
        const auto id = atSwap.find(temporary);
        if (id == atSwap.end()) return true;
        const auto first = firstBlocks.find(temporary);
        return atStart.at(temporary).size == id->second.size && first != firstBlocks.end() &&
               first->second == id->second.first;
    };
    for (size_t line = 0; line < record.size();) {
        const size_t end = std::min(record.find('\n', line), record.size());
        const std::string_view l = std::string_view(record).substr(line, end - line);
        const size_t tab = l.find('\t');
        line = end + 1;
        if (!l.starts_with("S ") || tab == std::string_view::npos) continue;
        const std::string target = resolved(l.substr(2, tab - 2)).lexically_relative(workFolder()).string();
        // Version 2 writes the target's identity after the temporary.
        const std::string_view temp = l.substr(tab + 1, l.find('\t', tab + 1) - tab - 1);
        const std::string temporary = resolved(temp).lexically_relative(workFolder()).string();
        if (files.main.empty()) files.main = target;
        if (atStart.count(temporary) && !truth.done.count(target) && asAtSwap(temporary))
            truth.done[target] = atStart.at(temporary);
    }
    if (files.main.empty()) files.main = "(no file the record stages)";
    // Taken back, the main file is as the start found it.
    if (atStart.count(files.main)) truth.before[files.main] = atStart.at(files.main);
    std::set<steps::Content> held;
    for (const auto& [rel, f] : atStart) held.insert(steps::contentOf(f));
    using Says = steps::Claim::Says;
    for (const steps::Claim& c : steps::claimsOf(text, settled, files, workFolder())) {
        const bool knownNew = truth.done.count(c.file) > 0;
        const auto is = now.find(c.file);
        // The new file by its bytes, where they are not those the file had at the start too (an
        // order built anew over the same records).
        const auto atFirst = atStart.find(c.file);
        const bool theNewOne = knownNew && is != now.end() && is->second == truth.done.at(c.file) &&
                               !(atFirst != atStart.end() && atFirst->second == is->second);
        std::optional<std::string> f;
        switch (c.says) {
        case Says::Made:
        case Says::NotMade:
            if (knownNew) f = steps::falsity(c, now, truth);
            break;
        case Says::AsBefore:
            if (c.file == files.main) f = steps::falsity(c, now, truth);
            if (!f && theNewOne) f = "\"" + c.sentence + "\": " + c.file + " is the new file";
            break;
        case Says::Neither:
            if (theNewOne) f = "\"" + c.sentence + "\": " + c.file + " is the new file";
            break;
        case Says::HoldsBefore:
        case Says::HeldBefore:
            if (is == now.end() || !held.count(steps::contentOf(is->second)))
                f = "\"" + c.sentence + "\": " + c.file + " holds nothing a file held before the start";
            break;
        case Says::Foreign:
            // Kept, not made: another program's bytes in what was a file of the step at the start.
            if (is == now.end() || !held.count(steps::contentOf(is->second)))
                f = "\"" + c.sentence + "\": " + c.file + " holds nothing a file held at the start";
            else if (theNewOne) f = "\"" + c.sentence + "\": " + c.file + " is the new file";
            break;
        case Says::NothingOfTheStep:
            // No file holds what a staged temporary of the record held at the start.
            for (const auto& [rel, f0] : now)
                for (const auto& [target, made] : truth.done)
                    if (!f && !steps::aStepRecord(fs::path(rel).filename().string()) &&
                        steps::contentOf(f0) == steps::contentOf(made))
                        f = "\"" + c.sentence + "\": " + rel + " holds what the step made for " + target;
            break;
        case Says::NoCopy:  // what the main file held before the step is the record's to say
        case Says::Changed:
        case Says::RecordDamaged: break;  // what the step wrote is not known here: the input is the record
        case Says::LeftAlone:
        case Says::NothingMoved:
        case Says::NothingOverwritten:
        case Says::RecordLeft: f = steps::falsity(c, now, truth); break;
        }
        if (f) fail("the message says what the files do not show: " + *f);
    }
}

// ---- seeds: what the program's steps leave before each of their acts

std::vector<std::string> seedInputs;

// Writes what a kill at this moment leaves: the record under the name the input gives it (its
// paths relative to the start folder), and every file of the start folder.
void capture() {
    Input in;
    const std::string prefix = startFolder().string() + "/";
    std::error_code ec;
    for (fs::recursive_directory_iterator it(startFolder(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().lexically_relative(startFolder()).string();
        if (it->is_directory(ec)) {
            in.folders.push_back(name);
            continue;
        }
        const std::string bytes = readFile(it->path());
        if (name.starts_with("STEP-") && name.ends_with(".LOG")) {
            in.record = bytes;
            // The head's length ("K2 <word> <12 digits>") counts the bytes the step last flushed:
            // with the paths made shorter it counts as many bytes fewer.
            const size_t head = in.record.find('\n');
            size_t length = 0;
            const bool counted = head != std::string::npos && head >= 16 && in.record[head - 13] == ' ' &&
                                 std::from_chars(in.record.data() + head - 12, in.record.data() + head, length).ptr ==
                                     in.record.data() + head;
            size_t shortened = 0;
            for (size_t at = in.record.find(prefix); at != std::string::npos; at = in.record.find(prefix, at)) {
                if (at + prefix.size() + shortened <= length) shortened += prefix.size();
                in.record.erase(at, prefix.size());
            }
            if (counted) {
                char digits[13];
                std::snprintf(digits, sizeof digits, "%012zu", length - shortened);
                in.record.replace(head - 12, 12, digits);
            }
        } else if (!name.starts_with("STEP-") && bytes.size() < kFolderMark && name.size() < 256) {
            in.files.emplace_back(name, bytes);
        }
    }
    if (!in.record.empty()) seedInputs.push_back(pack(in));
}

int captureAct(StepAct, const fs::path&) {
    capture();
    return 0;
}

// A small shop in the start folder: the stocktaking file with its orders in "daten", two backup
// generations, the stock file with its memo file and index in "lager", the settings, an exchange
// file of another station and a CSV file.
void makeShop() {
    reset();
    const fs::path start = startFolder(), data = start / "daten", lager = start / "lager";
    makeStocktakingFolder(data, 4);
    fs::create_directories(start / "INVSAVE");
    fs::create_directories(start / "TEMP");
    fs::copy_file(data / "INVENT42.DBF", start / "INVSAVE" / "INVENT00.DBF");
    fs::copy_file(data / "INVENT42.DBF", start / "INVSAVE" / "INVENT01.DBF");
    testing::StockLayout layout;
    layout.memo = true;
    // The input's bytes are kept while the parts of it are written.
    const std::string input = stockFileInput(layout, {{"4711", "AB", "2.50", "3"}, {"0815", "XY", "1.25", "1"}},
                                             [](db::Table&, const StockArticle&) {});
    const TableInput stock = splitTableInput(input);
    fs::create_directories(lager);
    writeFile(lager / "MLAGER.DBF", stock.dbf);
    writeFile(lager / "MLAGER.DBT", stock.dbt);
    writeFile(lager / "MLAGER.NTX", "Index der Warenwirtschaft");
    writeFile(start / "TEMP" / "ZELVANOR.INV", "Austausch");
    fs::create_directories(start / "Transfer");
    {
        bool refused = false;
        auto t = db::OpenForTests::open(data / "INVENT42.DBF", db::Share::Exclusive, false, "X", refused);
        if (!t || !domain::exchange::writeExchangeFile(*t, start / "Transfer" / "STATION2.INV", false, "007",
                                                       {makeDate(2025, 3, 5), 9, 7})
                       .status.ok())
            fail("cannot write the seeds' exchange file");
    }
    writeFile(start / "artikel.csv", "4711;Artikel aus CSV;Text;1,00;2,00;WG\r\nC9;Neu aus CSV;Text;1,00;2,00;WG\r\n");
    domain::settings::setINVPFAD(Value(utf8ToCp850(data.u8string())));
    domain::settings::setINVQUELL(Value(utf8ToCp850(lager.u8string())));
    domain::settings::setINVLNAME(Value(Bytes("MLAGER")));
    domain::settings::setINVWSYM(Value("DEM"));
    domain::settings::saveSettings(domain::settings::kSaveAll, start);
    db::closeAll();
}

// Each kind of step whose swap began with a staged file still to be moved in (before and after its
// main file moved in), once with another program's file written at that file's target after the
// step staged it: the settling keeps that file (and the step's beside it), whatever the step drops
// by design. Made of the first `count` seeds, one per step, staged line and main file moved or not.
void foreignAtStagedTargets(size_t count) {
    // One seed per step, staged line, and whether the main file had moved in (the step then is
    // completed, and the staged file moves in).
    std::set<std::tuple<std::string, size_t, bool>> made;
    for (size_t i = 0; i < count; ++i) {
        Input in;
        // Once the swap began: a staged file whose temporary is still there moves in where the
        // step is completed.
        if (!split(seedInputs[i], in) || in.told || in.record.find("\nW\n") == std::string::npos) continue;
        const std::string word(wordOf(in.record));
        size_t staged = 0;
        bool mainMoved = false;
        for (size_t line = 0; line < in.record.size();) {
            const size_t end = std::min(in.record.find('\n', line), in.record.size());
            const std::string l = in.record.substr(line, end - line);
            line = end + 1;
            if (!l.starts_with("S ")) continue;
            const size_t tab = l.find('\t'), tab2 = l.find('\t', tab + 1);
            const std::string target = l.substr(2, tab - 2), temporary = l.substr(tab + 1, tab2 - tab - 1);
            const auto has = [&in](const std::string& name) {
                return std::any_of(in.files.begin(), in.files.end(), [&](const auto& f) { return f.first == name; });
            };
            if (staged == 0) mainMoved = !has(temporary) && has(target);
            if (has(temporary) && has(target) && made.insert({word, staged, mainMoved}).second) {
                Input foreign = in;
                for (auto& [name, bytes] : foreign.files)
                    if (name == target) bytes = std::string(kForeign) + ", nach dem Arbeitsschritt geschrieben.\r\n";
                seedInputs.push_back(pack(foreign));
            }
            ++staged;
        }
    }
}

// ---- Records of the previous version (K1): no identities in S lines, the main file's in an M line
// ("M <device> TAB <inode> TAB <size> TAB <at> TAB <hash of the block at> TAB <old inode> TAB
// <old size> TAB <old hash at> TAB <old first hash>", or "-" for no old file, or no more than the
// inode), a staged file's in a J line ("J <temporary> TAB <inode> <size> <hash of the first
// block>"), a file kept in a B line without identity and a staged file missing in an F line. The
// hash of a block is FNV-1a (64 bits) over its 4096 bytes (fewer at the end of the file), in hex.
// The inodes are made up: the files are written anew for every input, so the sizes and hashes
// prove what they prove.

std::string blockHash(std::string_view bytes, size_t at) {
    uint64_t h = 14695981039346656037ull;
    for (size_t i = at; i < bytes.size() && i < at + 4096; ++i) {
        h ^= uint8_t(bytes[i]);
        h *= 1099511628211ull;
    }
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
}

void legacySeeds() {
    const std::string old = "INVENT42 vor dem Nullen: 4711 drei Stueck, 0815 ein Stueck.\r\n";
    const std::string made = "INVENT42 genullt: 4711 und 0815 ohne Bestand.\r\n";
    const std::string other = "INVENT42, von einem anderen Programm geschrieben.\r\n";
    const std::string main = "daten/INVENT42.DBF", mainTmp = "daten/INVENT42.DBF.0123456789abcdef.tmp";
    const std::string copy = "INVSAVE/INVENT00.DBF", copyTmp = "INVSAVE/INVENT00.DBF.0123456789abcde0.tmp";
    const std::string size = std::to_string(made.size()), oldSize = std::to_string(old.size());
    const std::string head = "K1 zero\nS " + main + "\t" + mainTmp + "\nS " + copy + "\t" + copyTmp + "\n";
    const std::string described = "M 2049\t4711\t" + size + "\t0\t" + blockHash(made, 0);
    const std::string mFull =
        described + "\t4712\t" + oldSize + "\t" + blockHash(old, 0) + "\t" + blockHash(old, 0) + "\n";
    const std::string jLines = "J " + mainTmp + "\t4711 " + size + " " + blockHash(made, 0) + "\nJ " + copyTmp +
                               "\t4713 " + oldSize + " " + blockHash(old, 0) + "\n";
    const auto add = [](const std::string& record, std::vector<std::pair<std::string, std::string>> files) {
        Input in;
        in.record = record;
        in.files = std::move(files);
        in.folders = {"daten", "INVSAVE"};
        seedInputs.push_back(pack(in));
    };
    // Moved: the new main file in place (its size and block), the copy of before still staged.
    add(head + mFull + jLines + "W\n", {{main, made}, {copyTmp, old}});
    add(head + mFull + jLines + "W\nE\n", {{main, made}, {copyTmp, old}, {copy, old}});
    // Not moved: the new one still staged, the old one in place and in its copy.
    add(head + mFull + jLines + "W\n", {{main, old}, {mainTmp, made}, {copyTmp, old}});
    // Neither: another program's file in place; and the same told undone before.
    add(head + mFull + jLines + "W\n", {{main, other}, {copyTmp, old}});
    add(head + mFull + jLines + "W\nU\n", {{main, other}, {mainTmp, made}, {copyTmp, old}});
    // No old file; the main line with no more than the inode; the swap not begun.
    add(head + described + "\t-\n" + jLines + "W\n", {{main, made}, {copyTmp, old}});
    add(head + "M 2049\t4711\n" + jLines + "W\n", {{main, made}, {copyTmp, old}});
    add(head + mFull + jLines, {{main, old}, {mainTmp, made}, {copyTmp, old}});
    // A staged file missing (F) and one kept under a free name before (B), decided neither.
    add(head + mFull + jLines + "W\nX\nF " + copy + "\t\nB " + mainTmp + "\tdaten/INVENT42_NEU.DBF\n",
        {{main, other}, {mainTmp, made}, {copyTmp, old}});
    // A pack of the previous version: an index staged and the old one set aside.
    add("K1 restructure\nS " + main + "\t" + mainTmp +
            "\nI daten/IV1.NTX\tdaten/IV1.NTX.0123456789abcde2.tmp\n"
            "R daten/IV1.NTX\tdaten/IV1.NTX.n00000000000000010000f004.old\n" +
            mFull + "J " + mainTmp + "\t4711 " + size + " " + blockHash(made, 0) + "\nW\n",
        {{main, made},
         {"daten/IV1.NTX.0123456789abcde2.tmp", "neuer Index"},
         {"daten/IV1.NTX.n00000000000000010000f004.old", "alter Index"}});
}

bool opened() {
    return domain::stocktake::openStocktaking(startFolder() / "daten", false, false).outcome ==
           domain::stocktake::OpenOutcome::Opened;
}

void seeds(const fs::path& folder) {
    namespace st = domain::stocktake;
    namespace ex = domain::exchange;
    const fs::path start = startFolder(), data = start / "daten";
    const std::vector<std::function<void()>> runs = {
        [&] { (void)st::openStocktaking(data, false, true); },
        [&] { (void)st::openStocktaking(data, true, false); },
        [&] {
            if (opened()) (void)st::convertStocktaking(start, 1.95583, "EUR", data / "INVENTSS.DEM");
        },
        [&] { (void)st::newStocktaking(start / "lager" / "MLAGER.DBF", data, start, "", true, {}); },
        [&] {
            bool refused = false;
            auto backup =
                db::OpenForTests::open(start / "INVSAVE" / "INVENT01.DBF", db::Share::Exclusive, false, "SV", refused);
            if (backup) (void)st::reactivateBackup(*backup, data);
        },
        [&] {
            st::DeletionHooks hooks;
            hooks.confirm = [] { return true; };
            if (opened()) (void)st::deleteStocktaking(data, start, hooks);
        },
        [&] {
            st::FinishOptions options;
            options.passPrices = true;
            if (opened())
                (void)st::finishStocktaking(start / "lager" / "MLAGER.DBF", data, start,
                                            db::area(st::kStocktakingArea).recCount(), options, {});
        },
        [&] {
            if (opened())
                (void)sequence([&] {
                    (void)ex::importIntoStocktaking(start / "Transfer" / "STATION2.INV", true, start, data, {}, [] {
                        return ex::Moment{makeDate(2025, 3, 5), 9, 7};
                    });
                });
        },
        [&] {
            ex::CsvOptions mapped;
            for (int i = 0; i < 6; ++i) mapped.columns[i] = i + 1;
            if (opened())
                (void)ex::importCsvIntoStocktaking(start / "artikel.csv", start, mapped, 6, makeDate(2025, 3, 5));
        },
        [&] {
            if (opened()) (void)ex::makeBackupArchive(db::area(st::kStocktakingArea), start, makeDate(2025, 1, 1));
        },
    };
    for (const auto& run : runs) {
        makeShop();
        setStepActHook(captureAct);
        run();
        setStepActHook(nullptr);
        db::closeAll();
    }
    reset();
    domain::settings::setINVPFAD(Value(utf8ToCp850(dataFolder().u8string())));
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
    // Paths outside the start folder: a record that names a file of another program by its absolute
    // path and one that goes up out of the start folder.
    Input far;
    far.record = "K1 zero\nS /srv/ware/MLAGER.DBF\t/srv/ware/MLAGER.DBF.n00000000000000010000abcd.tmp\nW\nE\n";
    far.files = {{"daten/INVENT42.DBF", "alt"}};
    seedInputs.push_back(pack(far));
    Input up;
    up.record = "K1 zero\nS ../../etc/SENTINEL.CFG\t../../etc/SENTINEL.CFG.n00000000000000010000abcd.tmp\nW\n";
    seedInputs.push_back(pack(up));
    foreignAtStagedTargets(count);
    legacySeeds();
    for (size_t i = 0; i < seedInputs.size(); ++i)
        writeFile(folder / ("step-" + std::to_string(10000 + i).substr(1)), seedInputs[i]);
}

}  // namespace

KORVAN_FUZZ_INITIALIZE(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in;
    if (!split(asText(data, size), in)) return 0;
    reset();
    std::error_code ec;
    fs::remove_all(outside(), ec);
    const fs::path start = startFolder();
    const std::string record = sandboxed(in.record);
    // The files of other programs first; a file or folder of the input that stands where they go
    // is passed over.
    std::set<std::string> foreign;                // below the work folder
    std::map<std::string, uint64_t> firstBlocks;  // of the files of the input, below the work folder
    for (const auto& [name, bytes] : kSentinels) {
        fs::create_directories((workFolder() / name).parent_path(), ec);
        writeFile(workFolder() / name, bytes);
        foreign.insert(std::string(name));
    }
    for (const std::string& f : in.folders) fs::create_directories(start / f, ec);
    for (const auto& [name, bytes] : in.files) {
        const fs::path file = start / name;
        fs::create_directories(file.parent_path(), ec);
        if (ec || fs::exists(file, ec)) continue;
        {
            std::ofstream out(file, std::ios::binary);
            out.write(bytes.data(), std::streamsize(bytes.size()));
        }
        if (std::string_view(bytes).starts_with(kForeign)) foreign.insert("start/" + name);
        firstBlocks["start/" + name] = firstBlockHash(bytes);
    }
    writeFile(start / (std::string(kRecordName) + (in.told ? ".TELL" : ".LOG")), record);
    const steps::Files before = lookAll();

    // The start: the steps settled and told.
    const std::vector<SettledStep> settled = settleInterruptedSteps(start, true);
    const Bytes text = domain::common::interruptedStepsText(settled);
    const steps::Files settledFiles = lookAll();
    checkClaims(record, text, settled, before, firstBlocks, settledFiles);
    bool allSettled = true;
    for (const SettledStep& s : settled) allSettled = allSettled && s.status.ok();
    if (allSettled) {
        // A start cut off before its message: the next one tells the same and changes nothing.
        const std::vector<SettledStep> again = settleInterruptedSteps(start, true);
        if (describe(again) != describe(settled))
            fail("the settling told " + describe(again) + "the second time, " + describe(settled) + "the first");
        if (!(lookAll() == settledFiles)) fail("a second settling changed files");
    }
    forgetShownSteps(start);
    for (const fs::path& folder : {start, start / "TEMP"}) (void)removeLeftTemporaries(folder, start);
    (void)removeLeftTemporaries(start / "daten", start, false);
    const steps::Files after = lookAll();

    // Every file of another program keeps its name and bytes.
    for (const std::string& rel : foreign) {
        const auto was = before.find(rel);
        if (was == before.end() || !steps::visible(rel)) continue;
        const auto is = after.find(rel);
        if (is == after.end() || !(is->second == was->second))
            fail("another program's file " + rel + " was " + (is == after.end() ? "moved away" : "replaced"));
    }

    // Nothing but the step's files changed; every content the user saw is still in a file he sees.
    const std::set<std::string> named = namedBy(record);
    bool complete = false;
    for (const steps::Claim& c : steps::claimsOf(text, settled, steps::StepFiles{}, workFolder()))
        complete = complete || c.says == steps::Claim::Says::Made || c.says == steps::Claim::Says::NotMade;
    const std::set<std::string> dropped = complete ? droppedBy(record) : std::set<std::string>();
    std::set<steps::Content> seen;
    for (const auto& [rel, f] : after)
        if (steps::visible(rel)) seen.insert(steps::contentOf(f));
    for (const auto& [rel, f] : before) {
        const std::string name = fs::path(rel).filename().string();
        if (steps::ofATemporary(name) || steps::aStepRecord(name)) continue;
        if (!named.count(rel) && !(after.count(rel) && after.at(rel) == f))
            fail("a file the record does not name (" + rel + ") was " + (after.count(rel) ? "changed" : "removed"));
        if (steps::visible(rel) && !(complete && anOrderFile(rel)) && !dropped.count(rel) &&
            !seen.count(steps::contentOf(f)))
            fail("what " + rel + " held is in no file the user sees after the start" +
                 (complete ? " (the step told complete drops no such file by design)" : ""));
    }
    fs::remove_all(outside(), ec);
    reset();
    return 0;
}

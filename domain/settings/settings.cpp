#include "domain/settings/settings.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <system_error>
#include <utility>

#include "domain/common/common.h"
#include "domain/common/interruptedsteps.h"
#include "platform/core/codepage.h"
#include "platform/core/error.h"
#include "platform/core/filestep.h"
#include "platform/core/oserror.h"
#include "platform/core/path.h"
#include "platform/core/stepsettling.h"
#include "platform/core/text.h"
#include "platform/memvar/memvar.h"

namespace korvan::domain::settings {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFileName = "ZAVOINV.XPF";

Value blanks(int n) { return Value(space(n)); }
Value list(Array items) { return Value::array(std::move(items)); }

struct Declaration {
    std::string_view name;
    Value (*make)();
};

// Declaration order and defaults. Text defaults have the width the program declares them with.
const std::array<Declaration, kCount> kDeclarations = {{
    {"_INVLQLM", [] { return Value(false); }},
    {"_INVNAME", [] { return Value(""); }},
    {"_INVPFAD", [] { return blanks(60); }},
    {"_INVQUELL", [] { return blanks(60); }},
    {"_INVPICTS", [] { return blanks(60); }},
    {"_INVPREDI", [] { return Value(false); }},
    {"_INVGHART", [] { return Value(false); }},
    {"_INVGHOWN", [] { return Value(true); }},
    {"_INVPRINC", [] { return Value(false); }},
    {"_INVLORT", [] { return Value(false); }},
    {"_INVLAGER", [] { return Value(true); }},
    {"_INVINDEX", [] { return Value(false); }},
    {"_INVAUTOA", [] { return Value(false); }},
    {"_INVLSOLL", [] { return Value(false); }},
    {"_INVABGX", [] { return Value(false); }},
    {"_INVEAN2", [] { return Value(false); }},
    {"_INVANSI", [] { return Value(false); }},
    {"_INVLNAME", [] { return Value("MLAGER     "); }},
    {"_INVMAX", [] { return Value(999); }},
    {"_INVPRFIX", [] { return Value("*  "); }},
    {"_INVPOSO", [] { return Value(100); }},
    {"_INVPOSU", [] { return Value(100); }},
    {"_INVSTS1", [] { return Value(19); }},
    {"_INVSTS2", [] { return Value(7); }},
    {"_INVWSYM", [] { return Value("UER"); }},
    {"_INVEXPF", [] { return Value("C:" + space(36)); }},
    {"_INVIMPF", [] { return Value("C:" + space(36)); }},
    {"_INVSTNR", [] { return Value("001"); }},
    {"_INVCONV",
     [] {
         return list({list({"DM ", "  1.95583", "EUR"}), list({"", "", ""}), list({"", "", ""})});
     }},
    {"_INVAUFLOES", [] { return Value(2); }},
    {"_INVMINREND", [] { return Value(30); }},
    {"_INVMACRO",
     [] {
         return list({list({"Macro 1", "Bedingung"}), list({"Macro 2", "Bedingung"}), list({"Macro 3", "Bedingung"}),
                      list({"Macro 4", "Bedingung"})});
     }},
    {"_INVFOSSIL", [] { return Value(365); }},
    {"_INVCOUNT", [] { return Value(false); }},
    {"_INVBMPFAD", [] { return blanks(60); }},
    {"_INVPICPATH", [] { return Value("C:\\" + space(57)); }},
    {"_INVLPICT", [] { return Value(true); }},
    {"_INVDECI", [] { return Value(0); }},
    {"_INVAFILTER", [] { return list({Value(cp(u8"Alle Datensätze"))}); }},
    {"_INVCFILTER", [] { return Value(""); }},
}};

const std::array<FieldLink, 25> kFieldLinks = {{
    {1, "_INVNAME", 0},   {2, "_INVQUELL", 80},  {3, "_INVPFAD", 80},  {4, "_INVLNAME", 0},  {5, "_INVSTNR", 0},
    {6, "_INVLSOLL", 0},  {7, "_INVABGX", 0},    {8, "_INVSTS1", 0},   {9, "_INVSTS2", 0},   {10, "_INVWSYM", 0},
    {11, "_INVPRFIX", 0}, {12, "_INVMAX", 0},    {13, "_INVPREDI", 0}, {14, "_INVPRINC", 0}, {15, "_INVLORT", 0},
    {16, "_INVGHART", 0}, {17, "_INVGHOWN", 0},  {18, "_INVAUTOA", 0}, {19, "_INVINDEX", 0}, {20, "_INVEAN2", 0},
    {21, "_INVANSI", 0},  {22, "_INVBMPFAD", 0}, {23, "_INVLPICT", 0}, {24, "_INVDECI", 0},  {25, "_INVAUFLOES", 0},
}};

bool sameNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto up = [](char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; };
               return up(x) == up(y);
           });
}

fs::path folderOrCurrent(const fs::path& startFolder) {
    std::error_code ec;
    fs::path folder = startFolder.empty() ? fs::current_path(ec) : startFolder;
    if (folder.is_relative()) folder = fs::absolute(folder, ec);
    return folder;
}

ErrorRecord failureRecord(const MemFileResult& r, const char* operation) {
    ErrorRecord rec;
    using S = MemFileResult::Status;
    switch (r.status) {
    case S::ReadFailed: rec.genCode = gen::Read; break;
    case S::WriteFailed: rec.genCode = gen::Write; break;
    case S::NotSavable: rec.genCode = gen::DataType; break;
    case S::NotFound: rec.genCode = gen::Open; break;
    default: rec.genCode = gen::Corruption; break;
    }
    rec.subSystem = "MEMVAR";
    rec.operation = operation;
    rec.description = narrowUtf8(r.message);
    rec.fileName = r.file.string();
    rec.osCode = r.osCode;
    rec.canDefault = true;
    // A file server may come back; a damaged file does not mend itself.
    rec.canRetry = r.status == S::ReadFailed || r.status == S::WriteFailed;
    return rec;
}

// Runs a read or write of the settings file; a failure goes to the error handler, which may have
// it repeated. True when it succeeded; false after a default answer; a break leaves through
// BreakException.
bool attempt(const std::function<MemFileResult()>& op, const char* operation) {
    return !retryOnError([&]() -> std::optional<ErrorRecord> {
        const MemFileResult r = op();
        if (r) return std::nullopt;
        return failureRecord(r, operation);
    });
}

Value settingValue(std::string_view name) { return memvars().get(name); }

}  // namespace

#define KORVAN_SETTING_READ_bool(name) return memvars().logical("_" #name);
#define KORVAN_SETTING_READ_Bytes(name) return memvars().text("_" #name);
#define KORVAN_SETTING_READ_double(name) return memvars().number("_" #name);
#define KORVAN_SETTING_READ_ArrayRef(name)       \
    ArrayRef items = memvars().array("_" #name); \
    return items ? items : std::make_shared<Array>();
#define KORVAN_SETTING_DEFINE(name, type)            \
    type name() { KORVAN_SETTING_READ_##type(name) } \
    void set##name(Value value) { memvars().set("_" #name, std::move(value)); }
KORVAN_SETTINGS(KORVAN_SETTING_DEFINE)
#undef KORVAN_SETTING_DEFINE
#undef KORVAN_SETTING_READ_bool
#undef KORVAN_SETTING_READ_Bytes
#undef KORVAN_SETTING_READ_double
#undef KORVAN_SETTING_READ_ArrayRef

const std::array<std::string_view, kCount>& names() {
    static const std::array<std::string_view, kCount> list = [] {
        std::array<std::string_view, kCount> n{};
        for (std::size_t i = 0; i < kCount; ++i) n[i] = kDeclarations[i].name;
        return n;
    }();
    return list;
}

bool isSetting(std::string_view name) {
    return std::any_of(kDeclarations.begin(), kDeclarations.end(),
                       [&](const Declaration& d) { return sameNoCase(d.name, name); });
}

Value defaultValue(std::string_view name) {
    for (const Declaration& d : kDeclarations)
        if (sameNoCase(d.name, name)) return d.make();
    return Value();
}

fs::path settingsFile(const fs::path& startFolder) { return locateMemFile(folderOrCurrent(startFolder) / kFileName); }

namespace {

// Something stands where the settings file belongs that is no file (a folder of its name).
bool noFileInPlace(const fs::path& file) {
    std::error_code ec;
    const fs::file_status what = fs::status(file, ec);
    return !ec && fs::exists(what) && !fs::is_regular_file(what);
}

// A folder the start found in the settings file's place and told the user about: the save after
// the answer renames it. One that turns up later is the error box's, like any failed save.
fs::path toSetAside;

// The settings file a save writes: a folder the start found in its place and told the user about
// is renamed first.
fs::path fileToSave(const fs::path& startFolder) {
    const fs::path file = settingsFile(startFolder);
    if (!toSetAside.empty() && toSetAside == file && noFileInPlace(file)) {
        common::setAsideInPlaceOf(file);  // keeps what it holds under a name of its own
        toSetAside.clear();
    }
    return file;
}

// A failed write of the settings file as a write of a memory file tells it: a system's failure by
// the file and the reason, another in its own words (the step's temporaries named by the file).
MemFileResult writeFailure(const FileStep& step, const fs::path& file, int osCode, const std::u8string& message) {
    MemFileResult failed;
    failed.status = MemFileResult::Status::WriteFailed;
    failed.osCode = osCode;
    failed.file = file;
    failed.message =
        osCode ? u8"Speicherdatei " + file.u8string() + u8" kann nicht geschrieben werden: " + germanReason(osCode)
               : cp850ToUtf8(step.named(Status::error(Status::Code::Failed, utf8ToCp850(message))).text);
    return failed;
}

MemFileResult writeFailure(const FileStep& step, const fs::path& file, const Status& s) {
    const Status named = step.named(s);
    return writeFailure(step, file, named.failure ? named.failure->osCode : 0, cp850ToUtf8(named.text));
}

// The settings matching pattern written under the temporary the step staged for the settings file.
MemFileResult writeStaged(const FileStep& step, const fs::path& temporary, const fs::path& file,
                          std::string_view pattern) {
    MemFileResult r = saveMemFile(temporary, pattern);
    if (!r) return writeFailure(step, file, r.osCode, r.message);
    r.file = file;
    return r;
}

// The settings file replaced whole as a step of its own, its record in the start folder: after a
// kill or a power cut the next start completes or takes back the save and tells what became of it,
// and keeps what another program wrote into the new file meanwhile. Not ok: the file is as it was.
MemFileResult saveAsStep(const fs::path& file, std::string_view pattern, const fs::path& startFolder) {
    FileStep step;
    if (const Status begun = step.begin(folderOrCurrent(startFolder), FileStep::Kind::Settings); !begun)
        return writeFailure(step, file, begun);
    const FileStep::Staged staged = step.stage(file);
    if (!staged) return writeFailure(step, file, staged.status);
    const MemFileResult r = writeStaged(step, staged.temporary, file, pattern);
    if (!r) return r;
    if (const Status done = step.commit(); !done) return writeFailure(step, file, done);
    return r;
}

bool save(std::string_view pattern, const fs::path& startFolder) {
    const fs::path file = fileToSave(startFolder);
    return attempt([&] { return saveAsStep(file, pattern, startFolder); }, "SAVE");
}

}  // namespace

void saveSettings(std::string_view pattern, const fs::path& startFolder) { save(pattern, startFolder); }

Status trySaveSettings(std::string_view pattern, const fs::path& startFolder) {
    const fs::path file = fileToSave(startFolder);
    const MemFileResult r = saveAsStep(file, pattern, startFolder);
    if (r) return Status::okay();
    std::u8string why = r.osCode ? fileReason(r.file.empty() ? file : r.file, r.osCode) : r.message;
    while (!why.empty() && why.back() == u8'.') why.pop_back();
    return Status::error(Status::Code::Failed, cp(u8"Die Einstellungen konnten nicht gespeichert werden:") + "\r" +
                                                   utf8ToCp850(why) + ".\r\r" +
                                                   cp(u8"Die bisherigen Einstellungen bleiben erhalten."));
}

Status saveSettingsInStep(FileStep& step, const fs::path& startFolder, std::string_view pattern) {
    const fs::path file = settingsFile(startFolder);
    const FileStep::Staged staged = step.stage(file);
    if (!staged) return staged.status;
    const MemFileResult r = writeStaged(step, staged.temporary, file, pattern);
    if (r) return Status::okay();
    return Status::error(Status::Code::Failed, utf8ToCp850(r.osCode ? fileReason(file, r.osCode) : r.message));
}

Bytes settleLastRun(const fs::path& startFolder, std::vector<SettledStep>* settled) {
    const fs::path start = folderOrCurrent(startFolder);
    std::vector<SettledStep> steps = settleInterruptedSteps(start, true);
    const Bytes text = common::interruptedStepsText(steps);
    if (settled) *settled = std::move(steps);
    for (const fs::path& folder : {start, hostPath((start / "TEMP").u8string())}) removeLeftTemporaries(folder, start);
    return text;
}

void lastRunShown(const fs::path& startFolder) { forgetShownSteps(folderOrCurrent(startFolder)); }

std::vector<fs::path> clearTemporariesOfLastRun(const fs::path& startFolder) {
    const fs::path start = folderOrCurrent(startFolder);
    std::vector<fs::path> removed, done;
    const auto clear = [&](const fs::path& folder, bool own) {
        std::error_code ec;
        if (folder.empty() || !fs::is_directory(folder, ec)) return;
        const fs::path canonical = fs::weakly_canonical(folder, ec);
        if (std::find(done.begin(), done.end(), canonical) != done.end()) return;
        done.push_back(canonical);
        for (fs::path& f : removeLeftTemporaries(folder, start, own)) removed.push_back(std::move(f));
    };
    clear(start, true);
    for (const std::u8string_view sub : {u8"TEMP", u8"INVSAVE"}) clear(hostPath((start / sub).u8string()), true);
    // The data folder first, with its INVSAVE (the deletion's backup goes there).
    const Bytes settings[] = {INVPFAD(), INVQUELL(), INVEXPF(), INVIMPF(), INVBMPFAD()};
    for (const Bytes& setting : settings) {
        const Bytes folder = alltrim(setting);
        // An empty setting, or a bare drive ("C:"), names no folder of the program's.
        if (folder.empty() || (folder.size() <= 3 && folder.size() >= 2 && folder[1] == ':')) continue;
        const fs::path host = hostPath(cp850ToUtf8(folder));
        clear(host, false);
        if (&setting == &settings[0]) clear(hostPath((host / "INVSAVE").u8string()), false);
    }
    return removed;
}

Bytes programFolder(const fs::path& hostFolder) {
    std::string path = hostFolder.lexically_normal().generic_string();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    std::replace(path.begin(), path.end(), '/', '\\');
    if (path.empty() || path.front() != '\\') path.insert(path.begin(), '\\');
    return utf8ToCp850(utf8Of("C:" + path));
}

fs::path dialogFolder(std::string_view setting, const fs::path& fallback) {
    Bytes folder = alltrim(setting);
    while (folder.size() > 1 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    const bool bareDrive = folder.size() == 2 && folder[1] == ':';
    if (folder.empty() || bareDrive) return fallback;
    const fs::path host = hostPath(cp850ToUtf8(folder));
    std::error_code ec;
    return fs::is_directory(host, ec) ? host : fallback;
}

fs::path homeFolder() {
    const char* home = std::getenv("HOME");
    return home && *home ? fs::path(home) : fs::path("/");
}

namespace {

bool isDamage(MemFileResult::Status status) {
    using S = MemFileResult::Status;
    return status == S::Foreign || status == S::NewerFormat || status == S::Truncated || status == S::Damaged;
}

// A file that is damaged, or a folder (anything but a file) in the settings file's place: neither
// mends itself, so the start asks instead of the error box.
bool isDamage(const MemFileResult& r, const fs::path& file) {
    std::error_code ec;
    return (isDamage(r.status) && fs::is_regular_file(file, ec)) || noFileInPlace(file);
}

// The damaged file stays where it is until the user has answered (the start-up asks before
// anything is opened or made) and the settings are saved; its bytes are kept in a copy, and a
// folder in its place is renamed by that save. The settings meanwhile are the defaults.
void noteDamagedFile(const fs::path& file, const MemFileResult& r) {
    const bool folder = noFileInPlace(file);
    const fs::path copy = folder ? fs::path() : common::keepDamagedCopy(file);
    if (folder) toSetAside = file;
    std::u8string text = u8"Die Einstellungen können nicht geladen werden: " + r.message;
    if (!text.ends_with(u8".")) text += u8".";
    text += u8"\r\r";
    if (folder)
        text += u8"Beim Speichern der Einstellungen wird " + file.filename().u8string() + u8" in " +
                file.stem().u8string() + u8"-DEFEKT-... umbenannt; sein Inhalt bleibt erhalten. ";
    if (!copy.empty()) text += u8"Eine Kopie der Datei liegt als " + copy.filename().u8string() + u8" bereit. ";
    text +=
        u8"Bis die Einstellungen gespeichert werden, gelten die Grundeinstellungen; der Daten-Pfad "
        u8"der Didavero-Datei ist nicht bekannt.";
    damagedFileNotice = utf8ToCp850(text);
}

}  // namespace

void INVWARS(const fs::path& startFolder) {
    MemvarStore& store = memvars();
    // Declared afresh, so that the settings stand in declaration order (start-up declares
    // _INVLORT before the load).
    for (const Declaration& d : kDeclarations) {
        store.erase(d.name);
        store.set(d.name, d.make());
    }

    const fs::path folder = folderOrCurrent(startFolder);
    const fs::path file = settingsFile(folder);
    std::error_code ec;
    const bool missing = !fs::exists(file, ec) && !ec;
    // A first start writes the defaults; when that fails there is nothing to load either.
    const bool load = !missing || save(kSaveAll, folder);

    if (load) {
        // The whole file is parsed first: a refused file changes no setting.
        MemFileContent content;
        const MemFileResult first = readMemFile(file, content);
        if (isDamage(first, file)) {
            noteDamagedFile(file, first);
        } else if (first || attempt([&] { return readMemFile(file, content); }, "INVWARS")) {
            for (auto& [name, value] : content.vars)
                if (isSetting(name) && memvarNameMatches(content.pattern, name)) store.set(name, std::move(value));
        }
    }

    setINVLQLM(store.logical("_L_QLM"));

    // Without a data folder this run works in the start folder. A data folder that is named but not
    // there (a server share not mounted) stays as it is: the opening of the stocktaking file asks
    // about it, so that nothing is counted into a file of the start folder and the next save does
    // not put the start folder in its place.
    if (isEmptyText(INVPFAD())) setINVPFAD(programFolder(folder));
}

bool settingsFileSound(const fs::path& startFolder) {
    MemFileContent content;
    const fs::path file = settingsFile(startFolder);
    return !isDamage(readMemFile(file, content).status) && !noFileInPlace(file);
}

const std::array<FieldLink, 25>& fieldLinks() { return kFieldLinks; }

Value fieldValue(int field) {
    if (field < 1 || field > int(kFieldLinks.size())) return Value();
    const FieldLink& link = kFieldLinks[std::size_t(field - 1)];
    Value v = settingValue(link.setting);
    if (link.padTo > 0 && v.isText() && int(v.text().size()) < link.padTo) return Value(padr(v.text(), link.padTo));
    return v;
}

Value setFieldValue(int field, Value v) {
    if (field < 1 || field > int(kFieldLinks.size())) return v;
    memvars().set(kFieldLinks[std::size_t(field - 1)].setting, v);
    return v;
}

Bytes CONV(std::string_view text, std::optional<bool> toAnsi) {
    if (!INVANSI()) return Bytes(text);
    return toAnsi.value_or(false) ? cp850ToAnsi(text) : ansiToCp850(text);
}

}  // namespace korvan::domain::settings

/*
 * Tests a user condition against the stocktaking file or over the work areas, and reads and writes
 * the condition library as text lines in code page 850. testCondition stores the condition in
 * mFilt first, then either checks it against the table and evaluates it on the current record, or
 * evaluates it once over the work areas; in both paths a refusal carries the evaluator's record.
 * readLibrary takes at most kMaxLibraryEntries entries and keeps the remaining bytes in rest, so
 * that writeLibrary can put them back as they were. appendToLibrary and removeFromLibrary both
 * rewrite the whole file through writeWhole, and libraryRefusal must pass before a line is
 * appended.
 */
#include "domain/evaluation/conditions.h"

#include <algorithm>
#include <system_error>

#include "domain/evaluation/evaluation.h"
#include "platform/core/codepage.h"
#include "platform/core/oserror.h"
#include "platform/core/path.h"
#include "platform/core/text.h"
#include "platform/expr/expression.h"
#include "platform/memvar/memvar.h"
#include "platform/os/linereader.h"
#include "platform/table/context.h"

namespace korvan::domain::evaluation {

namespace fs = std::filesystem;

namespace {

// Stripped from line ends when reading and refused inside entries when writing, so a written file
// never holds it.
constexpr char kEndOfFile = '\x1A';

// Line ends inside a text become blanks, so that one entry stays one line.
Bytes oneLine(std::string_view s) {
    // Each CR or LF becomes one blank, so "a\r\nb" turns into "a  b" with two blanks.
    Bytes out(s);
    std::replace(out.begin(), out.end(), '\r', ' ');
    std::replace(out.begin(), out.end(), '\n', ' ');
    return out;
}

// The end-of-file character at the end of a line (after the last entry, or left there by an editor
// that ended the file with it before more lines were added) is no part of the entry, on any line.
MacroDefinition entryOf(std::string_view line) {
    while (!line.empty() && (line.back() == kEndOfFile || line.back() == ' ')) line.remove_suffix(1);
    // Only the first ";" separates: "Neu;iv->zuga=0;x" gives the title "Neu" and the condition
    // "iv->zuga=0;x". A line without ";" is all title with an empty condition.
    const size_t sep = line.find(';');
    if (sep == std::string_view::npos) return {alltrim(line), Bytes()};
    return {alltrim(line.substr(0, sep)), alltrim(line.substr(sep + 1))};
}

// Only trailing 1A characters go, so a line holding nothing but 1A becomes empty and is then
// skipped as blank.
void dropEndOfFile(std::string& text) {
    while (!text.empty() && text.back() == kEndOfFile) text.pop_back();
}

// "Lesefehler invmacro.mac: <the system's reason>", code page 850.
Status failure(const char* what, const fs::path& file, const Status& failed) {
    // Without a failure record the reason falls back to EIO, so germanReason always gets a code.
    const int osCode = failed.failure ? failed.failure->osCode : EIO;
    return Status::error(Status::Code::Failed, utf8ToCp850(utf8Of(what) + u8" " + file.filename().u8string() + u8": " +
                                                           germanReason(osCode)));
}

// Why the evaluator refused a condition, with the message the dialogs show for it.
Status invalid(std::string_view condition, ErrorRecord why) {
    Status s = Status::error(Status::Code::Refused, invalidConditionText(condition));
    s.failure = std::move(why);
    return s;
}

}  // namespace

// mFilt is set before any check, so even an empty condition replaces the variable's former text.
ConditionTest testCondition(db::Table* iv, std::string_view condition) {
    ConditionTest r;
    memvars().set("mFilt", Value(Bytes(condition)));
    if (isEmptyText(condition)) {
        r.outcome = TestOutcome::Empty;
        r.status = Status::error(Status::Code::Refused, noConditionText());
        return r;
    }
    bool ok = false;
    ErrorRecord why;
    if (iv) {
        db::WorkAreaContext& ctx = db::workAreaContext();
        expr::Evaluator ev;
        if (Status checked = db::checkCondition(*iv, condition); !checked) {
            why = checked.failure.value_or(ErrorRecord{});
            r.outcome = TestOutcome::Invalid;
        } else if (!ev.setText(condition) || !ev.bind(&ctx, ctx.sourceOf(*iv)) || !ev.test(ok)) {
            // Compiled and typed on a blank record, but fails on the record at hand.
            r.outcome = TestOutcome::Invalid;
            why = ev.error();
        }
        // Runs whether the test passed or not, so afterwards the filter is the one held in cFilt1.
        applyEvaluationFilter(*iv);
    } else {
        // An expression that evaluates but gives no logical, such as "1+1", is Invalid with the
        // description set below.
        const expr::Evaluated once = expr::evaluateOnce(condition, &db::workAreaContext());
        if (!once.status) {
            why = once.status.failure.value_or(ErrorRecord{});
            r.outcome = TestOutcome::Invalid;
        } else if (!once.value.isLogical()) {
            r.outcome = TestOutcome::Invalid;
            why.description = "Die Bedingung ergibt keinen logischen Wert";
        }
    }
    // The only place an Invalid outcome becomes a Refused status; a passed test keeps the default
    // status.
    if (r.outcome == TestOutcome::Invalid) r.status = invalid(condition, std::move(why));
    return r;
}

Bytes noConditionText() { return cp(u8"Fehler keine Macro-Funktion ausgwählt!"); }

Bytes invalidConditionText(std::string_view condition) {
    return cp(u8"Fehler ungültige Macro-Funktion!") + "\r" + Bytes(condition) + "\r" +
           cp(u8"Funktion kann nicht ausgeführt werden");
}

fs::path libraryFile(const fs::path& startFolder) {
    if (startFolder.empty()) return hostPath(kLibraryName);
    return hostPath((startFolder / kLibraryName).u8string());
}

Library readLibrary(const fs::path& file) {
    Library lib;
    std::error_code ec;
    // A missing file, a folder or a failed check all give an empty library with no error status.
    if (!fs::is_regular_file(file, ec)) return lib;
    const uint64_t size = fs::file_size(file, ec);
    // No line is ever cut: the cap is above the size of the whole file.
    const size_t cap = std::max<size_t>(os::LineReader::kDefaultCap, ec ? 0 : size_t(size) + 1);
    os::LineReader reader(file, cap);
    // Built once and used both when the file cannot be opened and when reading breaks off partway.
    const Status unreadable =
        Status::error(Status::Code::Failed, utf8ToCp850(u8"Lesefehler " + file.filename().u8string()));
    if (!reader.isOpen()) {
        lib.status = unreadable;
        return lib;
    }
    os::LineReader::Line line;
    while (reader.next(line)) {
        dropEndOfFile(line.text);
        if (isEmptyText(line.text)) continue;
        // Reached on the first non-blank line beyond the limit, so rest begins at that line and
        // holds everything after it, blank lines included.
        if (lib.entries.size() == kMaxLibraryEntries) {
            // Kept for the next rewrite as it stands in the file.
            FileContents whole = readFileWhole(file);
            if (whole.status) lib.rest = whole.bytes.substr(size_t(line.offset));
            else lib.status = failure("Lesefehler", file, whole.status);
            break;
        }
        lib.entries.push_back(entryOf(line.text));
    }
    if (reader.failed()) lib.status = unreadable;
    return lib;
}

Bytes libraryRefusal(const MacroDefinition& entry) {
    auto holds = [](std::string_view s) {
        return s.find_first_of(std::string_view("\r\n\x1A", 3)) != std::string_view::npos;
    };
    // The title is checked first, so when both parts hold a line end only the title's message is
    // given.
    if (holds(entry.title))
        return cp(
            u8"Der Titel enthält ein Zeilenende oder das Dateiende-Zeichen (1A) und kann so nicht "
            u8"in der Macro-Bibliothek gespeichert werden.");
    if (holds(entry.condition))
        return cp(
            u8"Die Bedingung enthält ein Zeilenende oder das Dateiende-Zeichen (1A) und kann so "
            u8"nicht in der Macro-Bibliothek gespeichert werden.");
    return {};
}

Bytes libraryLine(const MacroDefinition& entry) {
    Bytes title = oneLine(entry.title);
    // A ";" in the title would split the line in the wrong place when read back; a title "A;B"
    // with condition "x" is written "A B;x". The condition keeps its ";" since reading splits at
    // the first.
    std::replace(title.begin(), title.end(), ';', ' ');
    return alltrim(title) + ";" + alltrim(oneLine(entry.condition)) + "\r\n";
}

// Writes the library file whole (a new file renamed over the old one).
static Status writeWhole(const fs::path& file, const std::string& text) {
    if (const Status written = writeFileWhole(file, text); !written) return failure("Schreibfehler", file, written);
    return Status::okay();
}

Status appendToLibrary(const fs::path& file, const MacroDefinition& entry) {
    // The refusal comes before any file access, so a refused entry leaves the file untouched.
    if (Bytes refusal = libraryRefusal(entry); !refusal.empty())
        return Status::error(Status::Code::Refused, std::move(refusal));
    std::string text;
    std::error_code ec;
    if (fs::exists(file, ec)) {
        FileContents whole = readFileWhole(file);
        if (!whole.status) return failure("Lesefehler", file, whole.status);
        text = std::move(whole.bytes);
    }
    // Trailing 1A characters are removed so the new line does not follow the end-of-file mark; an
    // unended last line "a;b" then gets CR LF before the new "c;d".
    dropEndOfFile(text);
    if (!text.empty() && text.back() != '\n' && text.back() != '\r') text += "\r\n";
    text += libraryLine(entry);
    return writeWhole(file, text);
}

Status writeLibrary(const fs::path& file, const Library& library) {
    std::string text;
    // Entries are written in their normalised form; rest begins at a line start, so it follows the
    // last CR LF directly.
    for (const MacroDefinition& e : library.entries) text += libraryLine(e);
    text += library.rest;
    return writeWhole(file, text);
}

Status removeFromLibrary(const fs::path& file, Library& library, std::size_t index) {
    // An index past the end changes nothing and reports success.
    if (index >= library.entries.size()) return Status::okay();
    // The change is made on a copy and taken over only after a successful write, so on failure
    // `library` still matches the unchanged file.
    Library rest = library;
    rest.entries.erase(rest.entries.begin() + std::ptrdiff_t(index));
    Status written = writeLibrary(file, rest);
    if (written) library = std::move(rest);
    return written;
}

}  // namespace korvan::domain::evaluation

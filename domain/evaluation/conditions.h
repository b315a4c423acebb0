#pragma once
// User conditions, free of windows: the test of a condition over the stocktaking file and the
// condition library invmacro.mac in the start folder, in which the user keeps conditions for later.
//
// A condition is data: only the expression compiler reads it (closed, read-only, at most 4096
// characters), and nothing it does reaches the process-wide error handler.
//
// The library is plain text in code page 850, one entry per line (CR LF, LF or CR end a line):
// the title is the text before the first ";", the condition the rest, both without leading and
// trailing blanks; blank lines are skipped, end-of-file characters (1A) at the end of a line are
// ignored. A title or condition therefore never holds a line end, and never a 1A: such an entry is
// refused (libraryRefusal). Every write puts "title;condition" CR LF per entry, so nothing is ever
// cut, and a file written with padded titles and conditions reads the same. Files are replaced
// whole (atomically).

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/status.h"
#include "platform/core/value.h"
#include "platform/table/table.h"

namespace korvan::domain::evaluation {

// One user condition.
struct MacroDefinition {
    Bytes title;
    Bytes condition;
    friend bool operator==(const MacroDefinition&, const MacroDefinition&) = default;
};

// ---- Testing a condition

enum class TestOutcome { Passed, Empty, Invalid };

struct ConditionTest {
    TestOutcome outcome = TestOutcome::Passed;
    // Refused unless passed: the message of the failed test (noConditionText, invalidConditionText)
    // and, for an invalid condition, the evaluator's record of why.
    Status status;
    bool passed() const { return outcome == TestOutcome::Passed; }
};

// Tests a condition as the evaluation settings do: the variable mFilt := the condition; an empty
// (all blank) condition is Empty and leaves the table's filter alone. Otherwise the condition must
// compile, name only fields and variables that exist, give a logical, and evaluate on the current
// record of `iv` (the stocktaking file; without one, over the work areas); else it is Invalid.
// Afterwards the table's filter is that of the active evaluation (applyEvaluationFilter).
ConditionTest testCondition(db::Table* iv, std::string_view condition);

// The messages of a failed test (code page 850).
Bytes noConditionText();                                 // "Fehler keine Macro-Funktion ausgwählt!"
Bytes invalidConditionText(std::string_view condition);  // with the condition as tested

// ---- The condition library

inline constexpr std::u8string_view kLibraryName = u8"invmacro.mac";
// The most entries the library shows; further lines are kept in the file untouched.
inline constexpr std::size_t kMaxLibraryEntries = 10000;

// The library file in the start folder (the current folder when empty); an existing file is found
// whatever the case of its name.
std::filesystem::path libraryFile(const std::filesystem::path& startFolder = {});

struct Library {
    std::vector<MacroDefinition> entries;  // in file order, at most kMaxLibraryEntries
    Bytes rest;                            // the file from the first line beyond the limit on, kept as it is
    Status status;                         // Failed: the file exists but could not be read (the library is then empty)
};

// Reads the library; a missing file gives an empty library.
Library readLibrary(const std::filesystem::path& file);

// Why the library cannot hold an entry as it is (code page 850), empty when it can: a CR, a LF or
// the end-of-file character 1A in the title or the condition.
Bytes libraryRefusal(const MacroDefinition& entry);

// One library line: the title (a ";" in it written as a blank) and the condition, both without
// leading and trailing blanks, separated by ";", ended by CR LF. Line ends inside either become
// blanks.
Bytes libraryLine(const MacroDefinition& entry);

// Appends one entry to the end of the file (created when missing); the lines already there stay
// as they are. Refused (libraryRefusal) or Failed (the file could not be read or written, with the
// file's name and the system's reason) leaves the file unchanged.
Status appendToLibrary(const std::filesystem::path& file, const MacroDefinition& entry);

// Writes the library's entries, then its rest, as the file's whole new content. Failed when it
// could not be written; the file is then unchanged.
Status writeLibrary(const std::filesystem::path& file, const Library& library);

// Deletes entry `index` (0 for the first) of the library and writes the file anew. Failed when it
// could not be written; the file and `library` are then unchanged.
Status removeFromLibrary(const std::filesystem::path& file, Library& library, std::size_t index);

}  // namespace korvan::domain::evaluation

#pragma once
// The record of a whole step (filestep.h) as lines on the disk: its name, its lines and its fields
// are made and read back here (by the step that writes it and by the settling that reads it,
// stepsettling.h), and nowhere else.
//
// A record is a file "STEP-<16 hex digits>.LOG" in the record folder (the program's start folder);
// settled and waiting to be told it is "STEP-<16 hex digits>.TELL" (or "STEP-<16 hex
// digits>.<n>.TELL" where another file has that name). Its first line is its head,
// "K<version> <word of the step> <length>" (version 2 now; 1 the previous version's records, and
// records of version 2 written before the length, without it): the length is the record's size in
// bytes, 12 digits, rewritten in place each time the record was flushed, so that a record that
// lost flushed lines (a disk error, a partial copy) is told from one whose step was cut off after
// its last line; every other line
// is a letter, and then, after a space, fields separated by TAB. A field is written with "%", TAB and
// the line end as %25, %09 and %0A. A line counts only with its end: a last line without one was
// cut off while it was written. What the letters mean is at the head of stepsettling.cpp (version
// 2, and the lines of version 1 that it reads).
//
// The last seven hex digits of the record's name are the step's number: every temporary the step
// names after its target carries it in its tag's unique part (temporaries.h), with one more digit
// for what the temporary is (StepTemporary), so that the step's own files are known by their names
// also where its record lost the lines that name them.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvan {

inline constexpr std::u8string_view kStepRecordPrefix = u8"STEP-";
inline constexpr std::u8string_view kStepRecordSuffix = u8".LOG";
inline constexpr std::u8string_view kStepToldSuffix = u8".TELL";
inline constexpr int kStepRecordVersion = 2;

// The program's whole steps. The record names its step by a word of its own (stepWord()) that
// stays the same from version to version; Unknown stands for a word this version does not know (a
// record another version left).
enum class WholeStepKind {
    Finish,
    New,
    Import,
    Csv,
    Zero,
    Convert,
    Restructure,
    Restore,
    Backup,      // the backup archive (and the copy of the stocktaking file it holds)
    BackupCopy,  // the archive copied to where the user chose
    Delete,
    Settings,
    Unknown
};
// The word a kind of step is written with in its record ("finish", "new", ...; "" for Unknown), and
// the kind of a word (Unknown for a word no step of this version is written with).
std::string_view stepWord(WholeStepKind kind);
WholeStepKind stepKindOf(std::string_view word);

// What a temporary of a step is, the last digit of its tag's unique part.
enum class StepTemporary : uint32_t {
    New = 0,       // a new file staged for its target
    Copy = 1,      // a staged second name or copy of a file of before (a backup)
    Index = 2,     // a new index
    Scratch = 3,   // a file the step makes for itself
    Stale = 4,     // a file set aside that the step makes stale (an old index)
    SetAside = 5,  // a file set aside whose bytes the step keeps in a copy of it
};

// The unique part of the tag of a temporary of step number `step` (temporaries.h).
uint32_t stepTemporaryUnique(uint32_t step, StepTemporary what);
// The step number and what a temporary is, from a unique part.
uint32_t stepOfUnique(uint32_t unique);
StepTemporary temporaryOfUnique(uint32_t unique);
// The step number of a record's name ("STEP-<16 hex digits>.<ending>"); nothing for another name.
std::optional<uint32_t> stepOfRecordName(std::string_view fileName);
// The name of a step's record: "STEP-<the 16 hex digits>.LOG".
std::string stepRecordName(std::string_view hex16);
// Whether fileName is a record's name that ends in suffix (kStepRecordSuffix or kStepToldSuffix).
bool isStepRecordName(std::string_view fileName, std::u8string_view suffix);
// The told name of a record's name: "STEP-<hex>.TELL", with n > 0 "STEP-<hex>.<n>.TELL".
std::string toldRecordName(std::string_view recordName, int n);

// A field of a path, and the path of a field.
std::string pathField(const std::filesystem::path& p);
std::filesystem::path fieldPath(std::string_view field);

// One line: its letter and its fields, "<letter> <field> TAB <field> ...\n" ("<letter>\n" without
// fields). Fields are escaped here.
std::string recordLine(char letter, const std::vector<std::string>& fields = {});
// The head: "K<version> <word> <its own length>\n".
std::string recordHead(std::string_view word);
// The head's length field for a record of size bytes (12 digits); it ends 13 bytes before the end
// of the head (a space before it, the line end after it).
inline constexpr size_t kRecordLengthDigits = 12;
std::string recordLength(uint64_t size);

struct RecordLine {
    char letter = 0;
    std::vector<std::string> fields;  // unescaped
    std::filesystem::path path(size_t i) const {
        return i < fields.size() ? fieldPath(fields[i]) : std::filesystem::path();
    }
};

// A record read back.
struct RecordText {
    bool head = false;               // a whole head line
    int version = 0;                 // its version
    std::string word;                // its step's word
    bool headCut = false;            // the text ends inside the head (or is empty)
    bool malformed = false;          // a whole line that is no line (no head first, no letter and space)
    size_t complete = 0;             // the bytes of its whole lines
    bool cut = false;                // a last line without its end
    std::optional<uint64_t> length;  // the size the head says the record had when last flushed
    size_t lengthAt = 0;             // where the head's length field begins
    std::vector<RecordLine> lines;   // the whole lines after the head
};
RecordText readRecordText(std::string_view text);

}  // namespace korvan

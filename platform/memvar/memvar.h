#pragma once
// Named global variables and memory files.
//
// One process-wide store holds the program's global variables (the settings "_INV*", "cmonitor",
// ...). Names compare without regard to letter case; a variable keeps the spelling it was first
// declared with. The store belongs to the GUI thread and is not locked.
//
// A memory file (".XPF") holds the variables whose names matched a pattern when it was saved. A
// save replaces the file as a whole; a restore is additive (variables the file does not name keep
// their values) and gives back only names that match the pattern the file was saved with. A file
// that is damaged, cut short or not a memory file of this program is refused as a whole and
// changes no variable.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/core/value.h"

namespace korvan {

// Wildcard match of a variable name against a pattern: "*" any run of characters, "?" one
// character, letters compared without regard to case. A pattern without wildcards names one
// variable.
bool memvarNameMatches(std::string_view pattern, std::string_view name);

class MemvarStore {
public:
    MemvarStore() = default;
    MemvarStore(const MemvarStore&) = delete;
    MemvarStore& operator=(const MemvarStore&) = delete;

    bool has(std::string_view name) const { return find(name) != nullptr; }

    // The variable's value, or nil when it does not exist. Arrays come back shared, so a change
    // of their elements is seen by every reader.
    Value get(std::string_view name) const;

    // Typed reads: the neutral value (empty text, 0, empty date, false, no array) when the
    // variable is missing or holds another type.
    Bytes text(std::string_view name) const;
    double number(std::string_view name) const;
    Date date(std::string_view name) const;
    bool logical(std::string_view name) const;
    ArrayRef array(std::string_view name) const;

    // Declares the variable when it is new (keeping this spelling of its name) and assigns it.
    void set(std::string_view name, Value value);

    // The variable's value in place, for callers that change it often; nullptr when missing.
    // The pointer stays valid until that variable is erased or the store cleared.
    Value* find(std::string_view name);
    const Value* find(std::string_view name) const;

    // Removes the variable; false when it did not exist.
    bool erase(std::string_view name);
    void clear();

    std::size_t size() const { return entries_.size(); }

    // Names in the order they were declared, optionally only those matching a pattern.
    std::vector<std::string> names() const;
    std::vector<std::string> names(std::string_view pattern) const;

private:
    struct Entry {
        std::string name;
        Value value;
    };
    struct NoCaseHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept;
    };
    struct NoCaseEqual {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const noexcept;
    };

    std::vector<std::unique_ptr<Entry>> entries_;  // declaration order
    std::unordered_map<std::string, std::size_t, NoCaseHash, NoCaseEqual> index_;
};

// The program's one store of global variables.
MemvarStore& memvars();

// Outcome of a save or restore. On refusal `message` says in German what went wrong (UTF-8, ready
// for a message box or an error record) and nothing was changed.
struct MemFileResult {
    enum class Status {
        Ok,
        NotFound,     // the file does not exist
        ReadFailed,   // the file exists but could not be read (also: a folder or no plain file stands there)
        Foreign,      // not a memory file of this program
        NewerFormat,  // written by a later version of the program
        Truncated,    // cut short
        Damaged,      // check sum or structure wrong
        WriteFailed,  // the file could not be written (the former file is unchanged)
        NotSavable,   // a value cannot be stored (an array that contains itself, nesting too deep)
    };
    Status status = Status::Ok;
    std::u8string message;
    int osCode = 0;              // errno of a failed read or write, else 0
    std::filesystem::path file;  // the file actually used (with ".XPF" added when needed)
    std::size_t count = 0;       // variables written or restored

    bool ok() const { return status == Status::Ok; }
    explicit operator bool() const { return ok(); }
};

// The contents of a memory file, read without touching any variable.
struct MemFileContent {
    std::string pattern;                              // the pattern it was saved with
    std::vector<std::pair<std::string, Value>> vars;  // in the order they were saved
};

// The file name a memory file is saved under: ".XPF" added when the name has no extension.
std::filesystem::path memFileName(const std::filesystem::path& file);

// The file a save or restore uses: memFileName(file), or, when that does not exist, a file in the
// same folder whose name differs only in letter case (files copied from other systems often keep
// upper-case names). A save thus replaces such a file instead of writing a second one beside it.
std::filesystem::path locateMemFile(const std::filesystem::path& file);

// How a memory file reaches the disk. Durable: flushed before the save returns. WholeOnly: replaced
// whole without waiting for the disk (for files that are cheap to lose, written often): a reader
// sees the former or the new file, never a mixture; a power cut may leave the former one or an
// empty file, which a restore refuses as cut short.
// AsStep: durable, and under the rules of the whole steps (temporaries.h, replaceFileWhole): the new
// file keeps the old one's rights, a file whose owner or group would lose access is refused, and so
// is a file another program holds (the failure's message says so).
enum class MemFileWrite { Durable, WholeOnly, AsStep };

// Writes every variable of the store whose name matches the pattern into the file, replacing the
// file whole and atomically. Callables are not stored: a variable holding one is left out, and
// inside an array one becomes nil.
MemFileResult saveMemFile(const std::filesystem::path& file, std::string_view pattern,
                          const MemvarStore& store = memvars(), MemFileWrite how = MemFileWrite::Durable);

// Reads a memory file; `content` is filled only when the result is ok.
MemFileResult readMemFile(const std::filesystem::path& file, MemFileContent& content);

// Restores a memory file additively: each variable it holds whose name matches the pattern it was
// saved with is declared when new and takes the stored value. A refused file changes nothing.
MemFileResult restoreMemFile(const std::filesystem::path& file, MemvarStore& store = memvars());

// The byte image of a memory file and its parser, used by the functions above. The parser never
// trusts the bytes: lengths, counts and nesting are checked before use. `name` only goes into the
// messages.
MemFileResult encodeMemFile(const MemFileContent& content, std::string& bytes, std::string_view name = "XPF");
MemFileResult decodeMemFile(std::string_view bytes, MemFileContent& content, std::string_view name = "XPF");

}  // namespace korvan

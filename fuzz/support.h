#pragma once
// What every fuzz target shares: the program's state set up once (settings at their defaults, an
// error handler that lets the program go on where it may, a Qt application without a screen), and
// a working folder in a memory file system, emptied before each input, where the input is written
// as the file the program would be given.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "platform/core/value.h"

namespace korvan::fuzz {

namespace fs = std::filesystem;

// Writes a target's seed inputs into a folder.
using SeedWriter = void (*)(const fs::path& folder);

// Once per process (from LLVMFuzzerInitialize): the working folders, the settings, the handler and
// the application object. The start folder becomes the current folder. When the environment
// variable KORVAN_FUZZ_SEEDS names a folder, the target's seeds are written into it and the process
// ends (scripts/fuzz.sh makes the seed corpus so, with the program's own writers).
void initialize(int* argc, char*** argv, SeedWriter seeds);

// The folders under the working folder (in /dev/shm when there is one): start and data.
const fs::path& startFolder();
const fs::path& dataFolder();

// The stocktaking file of a few articles with its orders (INVENT42.DBF, .NTX), made at the start.
const fs::path& templateFolder();

// Makes the stocktaking file of `articles` articles with its orders in a folder (the first four
// are those of the template).
void makeStocktakingFolder(const fs::path& folder, int articles);

// The working folder that holds the start, data and template folders; a target may keep files of
// its own there.
const fs::path& workFolder();

// Closes every work area and empties the start and data folders.
void reset();

// Writes bytes as a file (replaced) and returns its path.
fs::path writeFile(const fs::path& file, std::string_view bytes);
std::string readFile(const fs::path& file);

// The files of a folder (not below it) by name with their bytes; a folder in it as "<folder>".
std::map<std::string, std::string> filesIn(const fs::path& folder);

// Whether the record of a step (STEP-*) is left in the start folder.
bool stepRecordLeft();

// The input as text.
inline std::string_view asText(const uint8_t* data, size_t size) { return {reinterpret_cast<const char*>(data), size}; }

// Writes the stocktaking file with a few articles into the data folder and opens it as the
// program does (work area 25, its orders). False when that failed (a fault of the harness).
bool openStocktakingFile();

// The stocktaking file as openStocktakingFile() leaves it, kept open from one input to the next.
// openKeptStocktakingFile() at the start of an input opens it when it is not open (the first input,
// or after a restore that failed); false when that failed (a fault of the harness).
// restoreKeptStocktakingFile() at the end of an input closes every other work area, empties the
// start folder and the rest of the data folder, and gives a file the input changed the template's
// records and order files back in place (emptied, the records appended, the order files written and
// attached), which costs a fraction of closing and opening it. So the next input meets the file as
// made, and what an input allocated is freed within it (libFuzzer runs an input that leaves more
// allocations than it frees again and looks for leaks).
bool openKeptStocktakingFile();
void restoreKeptStocktakingFile();

// A table file and its memo file as one input: two bytes (little endian) giving the length n of the
// .DBF, the .DBF's n bytes, then the .DBT (none when empty).
struct TableInput {
    std::string_view dbf, dbt;
};
TableInput splitTableInput(std::string_view input);
std::string packTableInput(std::string_view dbf, std::string_view dbt);

// The line readers' block: 64 KiB of the file at a time.
inline constexpr std::size_t kLineBlock = 64 * 1024;

// Exactly `length` bytes of lines: `line` and its end `lineEnd` again and again, the last one
// stretched with blanks before its end (no more than the lines when `length` is shorter than two).
std::string linesUpTo(std::string_view line, std::string_view lineEnd, std::size_t length);

// A file whose byte `mark` of `text` is the last of the line readers' first block: lines up to the
// block edge, then the text.
std::string markOnBlockEdge(std::string_view line, std::string_view lineEnd, std::string_view text, std::size_t mark);

// A memory file of the program's format around a body: its header, the body's length, the body and
// the check sum over them, so that mutations of the body reach the body's parser.
std::string framedMemFile(std::string_view body);

// The body of a memory file of that format (what framedMemFile frames); empty when the file is too
// short to hold one.
std::string memFileBody(std::string_view file);

// A memory file as a target's input gives it: with bit 0 of `options` the body framed, else the
// whole file.
std::string memFileOf(uint8_t options, std::string_view input);

// The two seeds of a target whose input is a memory file: "<name>-file" (byte 0, then the file) and
// "<name>-body" (byte 1, then its body, framed again by memFileOf).
void writeMemFileSeeds(const fs::path& folder, const std::string& name, std::string_view file);

// Whether two values hold the same: of one type, texts byte for byte, numbers bit for bit with their
// decimals, arrays element by element (not by identity).
bool sameContent(const Value& a, const Value& b);

// Defines the target's LLVMFuzzerInitialize: initialize() with the target's seed writer.
#define KORVAN_FUZZ_INITIALIZE(seeds)                              \
    extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) { \
        korvan::fuzz::initialize(argc, argv, seeds);               \
        return 0;                                                  \
    }

// Ends the process with a message: a finding of the target's own check.
[[noreturn]] void fail(const std::string& what);

}  // namespace korvan::fuzz

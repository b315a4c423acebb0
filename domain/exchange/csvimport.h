#pragma once
// The CSV article import without any window: its seven "_XI_*" settings in EXTIMPO.XPF, the column
// splitter and the price rule, the preview of one line and the import run into the open
// stocktaking file. The import dialog (EXTIMPORT) shows the progress and asks the questions
// through the hooks.
//
// Texts: the file's column texts are taken as the bytes stand (Windows-1252 from most sources);
// with the umlaut option they are converted to code page 850 before they are stored or shown. A file
// that begins with a UTF-8 byte-order mark (a spreadsheet's "CSV UTF-8"), or whose bytes decode as
// UTF-8 and go beyond ASCII (the same saved without the mark), is UTF-8 throughout: its texts are
// converted to code page 850 whatever the umlaut option says, and the mark itself is no part of the
// first column. A file in UTF-16 (a spreadsheet's "Unicode text", with its mark or told by its NUL
// bytes, os::textFileKind) is read as the UTF-8 it stands for and then taken the same way, in the
// preview and the import. Control bytes become blanks. A file that is not text at all (a picture, an
// archive, random bytes), or text in an encoding the import cannot read (UTF-32), is refused before
// anything is stored, in one message; a NUL byte in a line's article number makes the line faulty.
//
// Lines: the records of the file are its lines (line reader, CR files ending at CR, files without a
// CR at LF), except that a line end inside a quoted cell belongs to the cell, as a spreadsheet
// writes a line break in a cell: a cell that begins with '"' runs to the '"' that closes it ('""'
// is a quote inside it), and the record goes on in the next line while it is open. A quote that is
// not closed before the file ends or within kCsvLineCap bytes, or whose closing quote is followed by
// other text than a separator or the line end, opens nothing: its line is a record of its own. The
// quotes stay text of the columns and separators inside them still separate.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/core/date.h"
#include "platform/core/status.h"
#include "platform/core/value.h"
#include "platform/table/table.h"

namespace korvan::domain::exchange {

namespace fs = std::filesystem;

inline constexpr std::string_view kCsvSettingsFile = "EXTIMPO.XPF";
// The preview shows (and a mapping can name) at most this many columns of a line.
inline constexpr std::size_t kCsvMaxColumns = 28;
// The longest line the import takes; a longer one is a faulty line.
inline constexpr std::size_t kCsvLineCap = 64 * 1024;

// Declares the seven _XI_* settings with their defaults (in their order), then restores
// EXTIMPO.XPF of the start folder additively when it exists.
void loadCsvSettings(const fs::path& startFolder);
// Writes every "_XI_*" variable into EXTIMPO.XPF of the start folder (the file replaced); not ok
// with the file and the reason when it could not be written.
Status saveCsvSettings(const fs::path& startFolder);

// The settings as the preview and the import use them.
struct CsvOptions {
    Bytes separators = ";";  // every character separates (_XI_CSEP without trailing blanks)
    int columns[6] = {};     // _XI_ASTRUC[1..6]: key, name, text 1, purchase price, price, group
    Bytes wgrupp;            // _XI_WGRUPP
    bool online = false;     // _XI_ONLINE
    bool stink = true;       // _XI_STINK
    Bytes stsatz = "1";      // _XI_STSATZ
    bool overwrite = false;  // existing records are written again (the dialog's " überschreiben.")
    bool convert = false;    // Windows-1252 texts become code page 850 (the dialog's "Umlaut Konvert.")
};
// The options from the _XI_* variables; overwrite and convert are not settings (the dialog's check
// boxes give them) and stay off.
CsvOptions csvOptions();

// The columns of a line: every separator character ends a column (a leading one gives an empty
// column 1, two adjacent ones an empty column between them); the text after the last separator is
// the last column, also when it is empty ("a;b;" has three columns). A line without text has no
// column. CR and LF are dropped first.
std::vector<Bytes> splitCsvLine(std::string_view line, std::string_view separators);

// A price column: "," and "." dropped, then blanks, a sign and digits read from the start (no
// digits: 0), divided by 100.
double csvPrice(std::string_view text);

// How the column texts of a file become code page 850.
enum class CsvTexts {
    AsRead,       // the bytes as they stand
    Windows1252,  // the umlaut option
    Utf8,         // a file read as UTF-8 (byte-order mark, or valid UTF-8 beyond ASCII)
};
inline CsvTexts csvTexts(bool utf8File, bool convert) {
    return utf8File ? CsvTexts::Utf8 : convert ? CsvTexts::Windows1252 : CsvTexts::AsRead;
}

// A column text as it is stored or shown: converted to code page 850 from the file's texts (a
// character that code page 850 lacks becomes "?"), control bytes become blanks.
Bytes csvText(std::string_view text, CsvTexts from);

// One previewed line.
struct CsvPreview {
    uint64_t size = 0;           // the file's size in bytes
    int line = 1;                // the line shown (the last one when nRec lies past the end)
    std::vector<Bytes> columns;  // as read, at most kCsvMaxColumns
    bool utf8 = false;           // the file is read as UTF-8 (csvTexts)
    bool text = true;            // the file is text (a file that is not is refused by the import)
    bool readable = true;        // its encoding can be read (one that cannot, UTF-32, shows no columns
                                 // and is refused by the import)
};
// Line nRec (from 1) of the file split into its columns; nothing when the file cannot be read.
std::optional<CsvPreview> previewCsvLine(const fs::path& file, int nRec, std::string_view separators);

struct CsvImportHooks {
    // Before each line: its number (from 1), the offset after it and the file's size.
    std::function<void(uint32_t line, uint64_t next, uint64_t size)> line;
    // A faulty line: the question's text and title (code page 850). True goes on, false stops.
    std::function<bool(const Bytes& text, const Bytes& title)> faultyLine;
    // Before the first line: the file's size as the file system tells it (std::filesystem's
    // file_size, its error value when it cannot).
    std::function<void(uint64_t size)> start;
    // Before the reading: the copy of the stocktaking file and its orders that takes the import
    // (bytes copied, bytes in all).
    std::function<void(uint64_t copied, uint64_t size)> staging;
};
struct CsvImportResult {
    bool opened = false;      // the file could be read
    bool notText = false;     // the file is not text: refused, nothing was read or written
    bool unreadable = false;  // text in an encoding the import cannot read: refused the same way
    uint32_t lines = 0;       // lines read (blank lines at the end not counted)
    uint32_t appended = 0;    // new records
    uint32_t rewritten = 0;   // existing records written again (overwrite on)
    uint32_t kept = 0;        // existing records left as they were (overwrite off)
    uint32_t skipped = 0;     // lines without a key
    uint32_t faulty = 0;      // faulty lines (nothing written for them)
    bool cancelled = false;   // a faulty-line question was answered with Cancel
    // Unless ok, the run broke off on a failure of the table (a full disk): what failed, with the
    // runtime's record. The counts above are what the run did before.
    Status status;
};
// Imports the file into the table: each line's key (its whole ARTNUM) is sought in order 1; a new
// key appends a record, an existing one is rewritten only with overwrite. A column number is usable
// from 1 up to usableColumns (the previewed line's count). The line's columns are checked before
// anything is written, so a faulty line writes nothing. Keys are sought in the whole table,
// whatever filter is on; the filter is on again afterwards. Ends in order 1 on the first record.
// The table's failures never reach the error handler: the first one ends the run (status); what
// the run wrote until then stays in the table, which the caller then discards (StagedStocktaking
// builds the import in a file of its own).
CsvImportResult importCsvFile(db::Table& iv, const fs::path& file, const CsvOptions& options, std::size_t usableColumns,
                              Date today, const CsvImportHooks& hooks = {});

// The import dialog's run into the stocktaking file open in its work area, as one whole step: the
// import is built in a copy of the file with its orders beside it (StagedStocktaking, its record in
// the start folder; importCsvFile reads the lines into it) and takes the file's place only once
// the source is read to its end or to a Cancel. A source that is not text, cannot be read to its
// end, or a data or start folder that cannot take the copy leaves the stocktaking file as it was.
// The file is open in its work area afterwards, selected, with the filter it had, in order 1 on
// its first record. Nothing runs when it is not open.
struct CsvRun {
    bool ran = false;
    CsvImportResult result;
    uint32_t records = 0;  // the stocktaking file's records afterwards
    // Unless ok, the source is not text (Refused), could not be read or not to its end, or the
    // import could not be made: what failed, with the text to show. Nothing was imported then.
    Status status;
    bool reopen = false;  // the stocktaking file could not be opened again: the caller opens it
};
CsvRun importCsvIntoStocktaking(const fs::path& file, const fs::path& startFolder, const CsvOptions& options,
                                std::size_t usableColumns, Date today, const CsvImportHooks& hooks = {});

}  // namespace korvan::domain::exchange

#pragma once
// A dBASE III table (.DBF) with its memo file (.DBT), as one work area sees it: the field layout, the
// current record, navigation in record or key order, filters, locks, copy-to and append-from.
//
// Record images: the record as stored in the file, the deletion flag byte ('*' or ' ') first, then
// the fields packed in layout order. FieldInfo::offset is the byte of a field inside that image.
//
// Errors are raised through korvan::raiseError with subsystem "DBFNTX". Tables are opened through
// the work areas (db::open, db::openAlone in workarea.h), which answer a Status; the engine's own
// opens below are private to it (and to the tests' helper, tests/support/opentable.h). A refused
// open (another process holds the table) never raises to the caller's code: Table::open answers
// it in refused. Table::tryOpen raises nothing and answers what failed in an OpenStatus.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/decimal.h"
#include "platform/core/error.h"
#include "platform/core/value.h"
#include "platform/table/order.h"

namespace korvan::db {

namespace fs = std::filesystem;

// How a table is opened. Shared: any number of stations at once, each record changed under its
// lock. Exclusive: this open alone. Private: exclusive, for a table its maker builds beside the file
// it will replace (a temporary no other program opens until it is renamed into place): nothing there
// is worth protecting from a kill (a kill discards the temporary), so its writes skip the record
// journal and it never makes one.
enum class Share { Shared, Exclusive, Private };

// One field of a creation list: name (at most 10 characters), type C N D L M, length, decimals.
// D, L and M have fixed lengths (8, 1, 10); a length given for them is ignored.
struct FieldSpec {
    std::string name;
    char type = 'C';
    int length = 0;
    int decimals = 0;
};

// One field of an open table.
struct FieldInfo {
    std::string name;      // upper case, as stored in the file
    char type = 'C';       // 'C', 'N', 'D', 'L', 'M'
    uint16_t length = 0;   // bytes in the record (C up to 65535)
    uint8_t decimals = 0;  // N only
    uint32_t offset = 0;   // byte offset inside the record image (the first field is at 1)
};

// Options of copyTo: from the first record (or the current one) to the end; before each record the
// while condition is asked (false ends the copy), then the for condition (false skips the record).
// The filter of the source is honoured; deletion marks are carried over.
// advance is told the number of each record copied, after it was written; a copy of every record
// (neither condition, from the first record, no filter) of a table without memo fields goes in
// large blocks.
struct CopyOptions {
    bool fromCurrent = false;
    std::function<bool()> whileCondition;
    std::function<bool()> forCondition;
    std::function<void(uint32_t recno)> advance;
};

// How an open went (Table::tryOpen). Nothing is set when the table is open. error is the record
// the error handler is given when a raising open fails the same way: code, file name and German
// text. refused: another process holds the table in a conflicting mode (error then holds the
// refusal: code 71, OS code 32).
struct OpenStatus {
    bool refused = false;
    std::optional<ErrorRecord> error;
};

struct Opened;
struct OpenForTests;

class Table {
public:
    ~Table();
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    // Creates a new empty table (and its .DBT when there is a memo field), replacing an existing
    // file. A bad field list or a failed write raises an error and answers false.
    static bool create(const fs::path& file, const std::vector<FieldSpec>& fields);

    // A header that counts more records than its file holds whole (a copy cut off, a write that
    // did not end) makes the table unusable. mendCount sets the count of such a table, open
    // nowhere, to the whole records and ends the file after the last of them with the end marker
    // (the part of a record beyond is cut off). A table open elsewhere, a header that does not
    // look like a table's, or a count within the file is left as it is. beforeMend runs once the
    // header is found to need it, before anything is written (the caller keeps a copy of the file
    // there); when it answers false the file is left as it is (NotMendable).
    struct CountMend {
        enum class Outcome { Sound, Mended, NotMendable, Failed } outcome = Outcome::NotMendable;
        uint32_t counted = 0;  // the header's count before
        uint32_t whole = 0;    // the whole records the file holds
        int osCode = 0;        // Failed: why
    };
    static CountMend mendCount(const fs::path& file, const std::function<bool()>& beforeMend);

    // ---- Identity and layout
    const fs::path& path() const;
    const std::string& alias() const;
    void setAlias(std::string_view alias);
    bool shared() const;
    bool readOnly() const;
    bool privateTable() const;  // opened with Share::Private
    int fieldCount() const;
    const std::vector<FieldInfo>& fields() const;
    const FieldInfo& field(int pos) const;      // 1-based; precondition 1 <= pos <= fieldCount()
    int fieldPos(std::string_view name) const;  // 1-based, without regard to case; 0 when missing
    std::string fieldName(int pos) const;       // "" when out of range
    int recordLength() const;                   // including the deletion flag byte
    int headerLength() const;
    bool hasMemo() const;
    Date lastUpdate() const;  // the date in the header

    // ---- Record order
    uint32_t recCount();  // records in the file, deleted ones included
    // The count the table holds now, without reading the file or checking the table's state: for
    // an order that checks the record numbers of its pages in the middle of the table's work.
    uint32_t heldCount() const noexcept;
    uint32_t recNo() const;  // recCount() + 1 at the end
    bool bof() const;
    bool eof() const;
    bool found() const;  // result of the last seek
    void goTop();
    void goBottom();
    void goTo(uint32_t recno);  // beyond the end: end of file; no filter
    long skip(long n = 1);      // returns how many records it moved (signed)
    // Records [first, first + n) as the file holds them into out (n * recordLength() bytes), in
    // one read, for passes over every record (order builds): the current record and an exclusive
    // table's window are written first; the position stays. Answers how many whole records were
    // read: fewer at the end of the file, 0 after a read error was raised. Like every read of
    // records, it shows each record old or new, never torn by a writer at work or gone.
    uint32_t readRecords(uint32_t first, uint32_t n, char* out);
    // The same reads for a pass on a thread of its own: the current record and an exclusive table's
    // window are written now; the answer reads records [first, first + n) into out with nothing but
    // reads (of the file and its record journal), safe beside the caller's thread while nobody
    // writes the table and while the table is open. It answers the whole records read, -1 when the
    // read failed (errno set, nothing raised: readRecords over the same records raises the error).
    std::function<long(uint32_t first, uint32_t n, char* out)> recordFileReader();

    // ---- The current record
    const char* record() const;  // the current image (recordLength() bytes)
    bool deleted() const;
    void deleteRecord();
    void recall();
    void appendBlank();  // the new record becomes current (locked when shared)
    void commit();       // writes the record and header, syncs to the disk
    // Back to the last commit (or the open), for a run of changes that broke off on a failed write
    // (a full disk): exclusive tables only. The changes not written are dropped (the current
    // record, the window, the orders' pages) and the file ends after the records the commit
    // counted, so that what a failed write put behind them (part of a record, records the header
    // does not count) goes; nothing here needs new space on the disk. Answers true when the table
    // and its orders are as at the commit. False when the file could not be cut (the error was
    // raised) or when an order may disagree with the records: it wrote pages since the commit, or
    // records the commit counted were written since (a long run of changes: they stay as written).
    // Such an order keeps its "in use for writing" mark, and the next open rebuilds it. The table
    // stands at its end of file afterwards. Shared and read-only tables answer false and stay as
    // they are.
    bool revert();
    void zap();  // exclusive only

    // Values by position (1-based) or name (without regard to case).
    Value get(int pos);
    Value get(std::string_view name);
    void put(int pos, const Value& v);
    void put(std::string_view name, const Value& v);
    // Fast access for loops: the field's bytes, a numeric field as a number, writes without Value.
    std::string_view raw(int pos) const;
    double num(int pos) const;
    void putNum(int pos, double n);
    // An exact number into a numeric field, rounded once at the field's decimals from all of its
    // digits (a value worked out exactly: a count added to a field).
    void putDecimal(int pos, const Decimal& n);
    void putText(int pos, std::string_view text);
    void putRaw(int pos, std::string_view bytes);  // exact bytes, padded with blanks / cut

    // ---- Filter: a predicate evaluated on the current record, and its text for display.
    void setFilter(std::function<bool()> predicate, std::string text);
    void clearFilter();
    const std::string& filterText() const;
    bool hasFilter() const;
    uint32_t count();  // records that pass the filter (position kept)

    // ---- Orders: a list per work area; order n is the n-th attached, 0 is record order.
    void clearOrders();
    int addOrder(OrderPtr order);  // returns its number; the first one controls
    int orderCount() const;
    Order* order(int n) const;                         // nullptr for 0 or out of range
    int orderNumber(std::string_view fileName) const;  // 0 when not attached
    int setOrder(int n);                               // returns the previous order number
    int setOrder(std::string_view fileName);
    int currentOrder() const;
    bool seek(std::string_view key);  // in the controlling order; a miss goes to EOF
    // Wildcard seek in the controlling NTX order: "*" stands for any run of bytes, "?" for one
    // byte, a trailing "*" also covers the key's padding. From the top, or (continuing) on from
    // the current record's key to the next match. Records the filter hides are passed over. Sets
    // found(); a miss goes to EOF, like seek.
    bool wildSeek(std::string_view pattern, bool continuing = false);
    // Positions for scroll bars and percentages, without the filter: the current record's
    // 1-based position in the controlling order (record order: recNo; 0 at EOF) and the number
    // of keys (record order: recCount).
    uint32_t keyNo();
    uint32_t keyCount();
    // The same among the records the filter lets through, counted by walking the order (nothing
    // is kept between calls). The current record's position is 0 at EOF and when the filter hides
    // it. Without a filter these answer keyNo() and keyCount().
    uint32_t filteredKeyNo();
    uint32_t filteredKeyCount();
    void orderKeyAdd();  // hand-filled controlling order: current record
    void orderKeyRemove();

    // ---- Locks (the Clipper byte-range scheme, visible to other processes and stations)
    bool lockRecord();  // the current record; keeps other record locks
    bool lockRecord(uint32_t recno);
    bool lockFile();
    void unlockRecord(uint32_t recno);
    void unlockAll();
    bool recordLocked(uint32_t recno) const;
    bool fileLocked() const;

    // ---- Runs of writes
    // A run of record writes on a shared table (an update of many records): from beginBulkWrite to
    // endBulkWrite the orders keep their write locks, their headers are read once and their changed
    // pages and headers written once, at the end, instead of after every record. The table keeps
    // its header lock as well and writes its header once, at the end. Records are still written at
    // once, each under its own lock (a new record once, with its fields, when it is written back:
    // no station sees it blank), and the files end as the writes one by one would have left them. Other stations wait for the orders meanwhile: keep a run short (well under a
    // second) and end it before waiting for anything. Nothing happens on an exclusive or read-only
    // table (its orders are written at commit anyway). Calls do not nest.
    void beginBulkWrite();
    void endBulkWrite();

    // ---- Recovery after a crash
    // Whether the order files on the disk may disagree with the records: the open found records
    // the header did not count (an append cut short). Orders opened from such files are rebuilt.
    bool ordersSuspect(const fs::path& orderFile) const;
    void noteOrderRebuilt(const fs::path& orderFile);
    // Sole use of a table for a repair: always true for an exclusive table; a shared table tries to
    // become the only user (false, and nothing changed, when another process has it open).
    // releaseSole() gives the others their way back in.
    bool acquireSole();
    void releaseSole();
    // With sole use: the header counts every whole record in the file (a record an interrupted
    // append left behind is kept and counted, as a reader going by the file size sees it).
    void repairCount();

    // ---- Passes over every record
    // Changes every record of an exclusive table in record order, in large blocks: change gets
    // each record's number and its image as the file holds it, changes the image in place and
    // answers whether it did. The changed records are written back block by block (through the
    // record journal) and the orders learn of each, as a lock, write and unlock of each record
    // one after the other leaves them. The table stands at its end afterwards. A shared or
    // filtered table raises an error and is left as it is. Answers the records passed. With
    // toDiskAlong each block written is handed to the disk at once (for the last pass before a
    // commit, whose sync then has less left to wait for).
    uint32_t changeRecords(const std::function<bool(uint32_t recno, char* image)>& change, bool toDiskAlong = false);

    // ---- Copying
    // Writes the records to a new table of the same layout (with its memo file), replacing an
    // existing file only when the copy is complete. Returns the number of records copied.
    uint32_t copyTo(const fs::path& target, const CopyOptions& options = {});
    // Appends every record of the source in record order, fields matched by name, deletion marks
    // kept. Returns the number of records appended.
    uint32_t appendFrom(Table& source);
    uint32_t appendFrom(const fs::path& source);
    // Appends n records given as whole images of this table's layout (n * recordLength() bytes,
    // the deletion flag byte first), as n appends each followed by the writes of its fields leave
    // the table: the orders learn of each record, the last one is current. Answers how many were
    // appended; fewer after a failed write was raised.
    uint32_t appendRecords(const char* images, uint32_t n);

    struct Impl;

private:
    friend Opened openAlone(const fs::path& file, Share share, bool readOnly, std::string_view alias);
    friend struct OpenForTests;

    // Opens a table. Returns nullptr when it could not be opened: refused is set true when another
    // process holds it in a conflicting mode (no error reaches the caller then unless a handler is
    // installed); any other failure raises an error first. The file name gets ".DBF" when it has no
    // extension; the alias defaults to the upper-case base name.
    static std::unique_ptr<Table> open(const fs::path& file, Share share, bool readOnly, std::string_view alias,
                                       bool& refused);
    // The same open without the error handler: nullptr when it failed, status says why. A refused
    // open is tried once; the first failure ends the open, also one that a raising open goes on
    // after when the handler takes the default answer (a repair that could not be written, a first
    // record that could not be read). A repair whose sync failed ends it without a record.
    static std::unique_ptr<Table> tryOpen(const fs::path& file, Share share, bool readOnly, std::string_view alias,
                                          OpenStatus& status);

    explicit Table(std::unique_ptr<Impl> impl);
    struct OpenFailures;
    static std::unique_ptr<Table> openWith(const fs::path& file, Share share, bool readOnly, std::string_view alias,
                                           OpenFailures& failures);
    std::unique_ptr<Impl> d;
};

// Holds a table's run of writes (Table::beginBulkWrite) for its lifetime; renew() writes what the
// run has changed so far, lets the other stations in, and begins the next run.
class BulkWrite {
public:
    explicit BulkWrite(Table& table) : table_(table) { table_.beginBulkWrite(); }
    ~BulkWrite();
    BulkWrite(const BulkWrite&) = delete;
    BulkWrite& operator=(const BulkWrite&) = delete;
    void renew();

private:
    Table& table_;
};

// The date of a file's last change (empty date when the file is missing).
Date fileDate(const fs::path& file);

}  // namespace korvan::db

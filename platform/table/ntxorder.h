#pragma once
// NTX orders of a table: the Order a work area's order list holds, built from a key text over the
// table's records (sorted bulk build) or opened from an existing file.
//
// Failures (a key text that does not compile, a damaged or foreign file, a key length that does not
// fit the key expression, a failed write of the file or of the sorted runs a large build writes
// aside) are raised through korvan::raiseError with subsystem "DBFNTX", under the order file's name;
// when the handler lets the program go on, create() and open() answer nullptr and the caller can
// build the file anew.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/status.h"
#include "platform/table/keyexpr.h"
#include "platform/table/ntx.h"
#include "platform/table/order.h"
#include "platform/table/table.h"

namespace korvan::db {

// How to build one order file.
struct NtxOrderSpec {
    std::filesystem::path file;  // ".NTX" is added when the name has no extension
    std::string keyText;
    std::string forText;      // empty: every record has a key
    bool unique = false;      // one key per value, kept by the first record that reaches it
    bool handFilled = false;  // created empty, keys only through addKey/removeKey
};

// Called for every record read during a build: the order's index in the list, the record number and
// the record count. It runs on the caller's thread while the records are read on another, in record
// order and a little behind the reading; it must not move or change the table meanwhile.
using NtxProgress = std::function<void(size_t order, uint32_t recno, uint32_t count)>;

class NtxOrder : public Order {
public:
    // Builds the order file over all records of the table (deleted ones included). The table keeps
    // its current record.
    static OrderPtr create(Table& table, const NtxOrderSpec& def, const NtxProgress& progress = {});
    // Builds several files over one pass through the table, sorting and writing them side by side.
    // The result holds nullptr where a build failed (the error was raised). The keys of all records
    // are sorted in memory when they fit into runBytes with their sort; more are sorted in runs
    // written aside and merged (NtxRuns), which gives the same files, holding less at a time.
    static constexpr size_t kRunBytes = size_t(80) << 20;
    static std::vector<OrderPtr> createAll(Table& table, const std::vector<NtxOrderSpec>& defs,
                                           const NtxProgress& progress = {}, size_t runBytes = kRunBytes);
    // Opens an existing file for the table, shared when the table is.
    static OrderPtr open(Table& table, const std::filesystem::path& file);
    // The same open without the error handler: the order when the Status is Ok. Otherwise the
    // Status tells why the file cannot be used, its failure the record a raising open gives the
    // handler (the file missing, in use, damaged or foreign, its key not fitting the table; after
    // a crash also a recovery that failed). The table's own reads and writes during a recovery
    // raise as they always do.
    // With a key text, a file whose header names another key (sameKeyText) is refused as damaged:
    // an order file the program owns is made for its key, and one made for another orders the
    // records otherwise.
    struct Opened {
        OrderPtr order;
        Status status;
    };
    static Opened tryOpen(Table& table, const std::filesystem::path& file, std::string_view keyText = {});
    // The header of an order file (key text, key length, flags) without opening it as an order:
    // nullopt when the file cannot be read as one (missing, in use, damaged, not an order file).
    static std::optional<NtxInfo> headerOf(const std::filesystem::path& file);
    // Forgets the key counts the order files closed so far left for their next open (which then
    // counts again). For a fuzz target: libFuzzer runs an input again, looking for a leak, when
    // more memory stays allocated after it than before, as counts kept from it do.
    static void forgetKeptCounts();

    std::string fileName() const override { return name_; }
    std::string keyText() const override { return file_->info().keyText; }
    bool unique() const override { return file_->info().unique; }
    bool handFilled() const override { return file_->info().custom; }
    bool holdsEveryRecord() const override { return !unique() && !handFilled() && forText().empty(); }
    int keyLength() const override { return file_->keyLength(); }
    int keyDecimals() const { return file_->info().keyDecimals; }
    char keyType() const { return key_.type(); }
    const std::string& forText() const { return file_->info().forText; }

    void recordAppended(uint32_t recno, const char* record) override;
    void recordChanged(uint32_t recno, const char* oldRecord, const char* newRecord) override;
    void addKey(uint32_t recno, const char* record) override;
    void removeKey(uint32_t recno, const char* record) override;

    uint32_t first() override;
    uint32_t last() override;
    uint32_t next(uint32_t recno, const char* record) override;
    uint32_t prev(uint32_t recno, const char* record) override;
    uint32_t seek(std::string_view key) override;
    uint32_t keyNo(uint32_t recno, const char* record) override;
    uint32_t keyCount() override;

    // Wildcard search over the keys ("*" any run, "?" one byte, a trailing "*" also matches the
    // padding): from the top when afterRecno is 0, else after the entry of that record.
    uint32_t wildSeek(std::string_view pattern, uint32_t afterRecno = 0, const char* afterRecord = nullptr);
    // The record at a 1-based key position (0 when out of range): for going to a percentage.
    uint32_t recordAtKeyNo(uint32_t n);
    // The key bytes of a record image.
    std::string keyOf(uint32_t recno, const char* record) override;
    // The seek key for a value of this order's key type.
    std::string seekKey(const Value& v) const;

    void beginWriting() override;
    void beforeChange(uint32_t recno, const char* oldRecord, const char* newRecord) override;
    void lockForRead() override;
    void lockForWrite() override;
    void unlock() override;
    void beginBatch() override;
    void endBatch() override;
    void flush() override;
    void committed() override;
    bool revert(bool recordsMoved) override;
    void outOfStep() override;

    NtxFile& file() { return *file_; }

    // The order's state rules (statecheck.h), checked at its public entries: it has its file, its
    // name, and a key as long as the file's; then the file's own rules.
    void assertState(const char* entry) const;

    // Where the failures of an open or a build go: the error handler, or a status (ntxorder.cpp).
    struct Failures;

private:
    NtxOrder() = default;
    static OrderPtr openWith(Table& table, const std::filesystem::path& file, const Failures& failures,
                             std::string_view keyText = {});
    static std::vector<OrderPtr> createAllWith(Table& table, const std::vector<NtxOrderSpec>& defs,
                                               const NtxProgress& progress, size_t runBytes, const Failures& failures);
    static OrderPtr recover(Table& table, std::unique_ptr<NtxOrder> o, const std::filesystem::path& file,
                            const Failures& failures);
    bool makeKey(uint32_t recno, const char* record, std::string& out, const char* operation);
    bool keyStays(uint32_t recno, const char* oldRecord, const char* newRecord);
    void condemnIfDamaged(const NtxError& e);

    std::unique_ptr<NtxFile> file_;
    KeyExpr key_;
    std::string name_;
    std::string a_, b_;
};

// Whether two key texts name the same key: letter case and blanks do not count outside quoted
// strings ("UPPER( iv->ARTBEZ )" is "UPPER(iv->artbez)"; "ARTBEZ" is another key).
bool sameKeyText(std::string_view a, std::string_view b);

// Wildcard seek in the table's controlling order: the first match (continuing: the next match after
// the current record). A hit becomes the current record; a miss leaves the table at its end.
// Returns the found flag. Records the table's filter hides are passed over.
bool ntxWildSeek(Table& table, std::string_view pattern, bool continuing);

}  // namespace korvan::db

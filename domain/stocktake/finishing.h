#pragma once
// Finishing: the counts of the stocktaking file written back into the merchandise program's stock
// file, without any window. The method INVFINI of the application object wraps it with its dialog.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/status.h"
#include "platform/core/value.h"
#include "platform/table/table.h"
#include "domain/stocktake/stockfile.h"

namespace korvan::domain::stocktake {

struct FinishOptions {
    bool zeroUncounted = false;    // lnul: every stock record gets book stock 0 first
    bool deleteUncounted = false;  // ldel: every stock record gets a deletion mark first
    bool resetIssues = false;      // labg: issues move to the previous year, receipts = counted
    bool passPrices = false;       // lpre: purchase and sales price from the stocktaking, kond 0
    bool receiptsOnly = false;     // _INVABGX: receipts = counted, issues stay
};

// Problems found while writing, one line per article (code page 850).
using Problems = std::vector<Bytes>;

// Builds the temporary order MLTEMP on D1->artnum in the folder (replacing an old file) and makes
// it the stock file's only order. advance follows the record numbers. False when it failed.
bool attachTempOrder(db::Table& stock, const fs::path& folder, const std::function<void(uint32_t)>& advance = {});

// Copies the stock file in record order into INVSAVE\<name>.DBF of the start folder (the folder is
// made when missing; an older backup is replaced only by a complete one). advance follows the
// record numbers copied. Answers whether the backup is complete; otherwise why not and the
// article the copy had reached.
struct BackupFailure {
    ErrorRecord error;
    Bytes artnum;
};
struct StockBackup {
    Status status;          // ok: the backup is complete
    BackupFailure failure;  // otherwise: the failure and the article reached
    explicit operator bool() const { return status.ok(); }
};
StockBackup backupStockFile(db::Table& stock, const fs::path& startFolder,
                             const std::function<void(uint32_t)>& advance = {});

// Stock-wide steps: every stock record marked deleted, or given book stock 0 (zuga := abga).
// advance gets 1, 2, ...
void markAllDeleted(db::Table& stock, const std::function<void(uint32_t)>& advance = {});
void zeroAllStock(db::Table& stock, Problems& problems, const std::function<void(uint32_t)>& advance = {});

struct TransferResult {
    uint32_t articles = 0;  // articles transferred
    uint32_t appended = 0;  // new stock records
    Problems problems;      // articles left as they were, with the reason
};

// Transfers the counted total of every article of the stocktaking file (order 1, its filter, from
// the top) into the stock file found through its controlling order (the temporary order).
// advance gets the article counter 0, 1, ...
TransferResult transferCounts(db::Table& iv, db::Table& stock, const FinishOptions& options,
                              const std::function<void(uint32_t)>& advance = {});

// The whole finishing as one run, without any window: the stock file opened exclusively in work
// area 26, the temporary order built, the stock file backed up, then (only with a complete
// backup) its index file removed, the stock-wide options applied and the counts of the
// stocktaking file (work area 25, order 1, its filter) transferred. articles is the number of
// articles the stocktaking's filter lets through (the bar of the transfer). The stock file is
// closed at the end.
struct FinishHooks {
    std::function<void(std::string_view captionCp850)> step;
    std::function<void(uint32_t maximum, uint32_t every)> restart;  // the bar starts again at 1
    std::function<void(uint32_t)> advance;
};

enum class FinishOutcome {
    Finished,
    NoStockFile,  // the stock file is missing
    Refused,      // it cannot be opened exclusively; nothing was changed
    NoTempOrder,  // MLTEMP.NTX cannot be made; the stock file is unchanged
    NotSaved,     // the backup is not complete (failure tells why); the stock file is unchanged
};

struct FinishResult {
    FinishOutcome outcome = FinishOutcome::NoStockFile;
    BackupFailure failure;     // NotSaved
    TransferResult transfer;   // Finished: its problems include those of the stock-wide steps
};

FinishResult finishStocktaking(const fs::path& stockFile, const fs::path& dataFolder, const fs::path& startFolder,
                               uint32_t articles, const FinishOptions& options, const FinishHooks& hooks = {});

}  // namespace korvan::domain::stocktake

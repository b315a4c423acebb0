#pragma once
// Finishing: the counts of the stocktaking file written back into the merchandise program's stock
// file, without any window. The method INVFINI of the application object wraps it with its dialog.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "domain/stocktake/stockfile.h"
#include "platform/core/error.h"
#include "platform/core/filestep.h"
#include "platform/core/status.h"
#include "platform/core/value.h"
#include "platform/table/table.h"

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

// Builds the temporary order MLTEMP on D1->artnum into the file orderFile (replacing an old file)
// and makes it the stock file's only order. advance follows the record numbers. False when it
// failed (the failure was raised).
bool attachTempOrder(db::Table& stock, const fs::path& orderFile, const std::function<void(uint32_t)>& advance = {});

// The backup of the stock file: the file as the disk holds it (and its memo file) copied into
// INVSAVE\<name>.DBF of the start folder (the folder is made when missing), under names the step
// gives out, so that the copy takes the place of an older backup when the step takes effect and
// never otherwise. The stock file must not be written while the step runs: where the folders lie on
// one file system, its backup is the file itself under a second name (its memo file is copied).
// advance follows the record numbers copied. Answers whether the copy is
// complete; otherwise why not (its file named as the backup's) and whether reading the stock file
// failed, with the article the copy had reached.
struct BackupFailure {
    ErrorRecord error;
    Bytes artnum;
};
struct StockBackup {
    Status status;            // ok: the backup is complete
    bool unreadable = false;  // the stock file could not be read (else the backup could not be written)
    BackupFailure failure;    // otherwise: the failure and the article reached
    explicit operator bool() const { return status.ok(); }
};
StockBackup backupStockFile(FileStep& step, db::Table& stock, const fs::path& startFolder,
                            const std::function<void(uint32_t)>& advance = {});

// Stock-wide steps: every stock record marked deleted, or given book stock 0 (zuga := abga).
// advance gets 1, 2, ...
void markAllDeleted(db::Table& stock, const std::function<void(uint32_t)>& advance = {});
void zeroAllStock(db::Table& stock, Problems& problems, const std::function<void(uint32_t)>& advance = {});

struct TransferResult {
    Status status;          // ok, or the failure that ended the transfer (what was written stays)
    uint32_t articles = 0;  // articles transferred
    uint32_t appended = 0;  // new stock records
    Problems problems;      // articles left as they were, with the reason
};

// Transfers the counted total of every article of the stocktaking file (order 1, its filter, from
// the top) into the stock file found through its controlling order (the temporary order), and
// commits the stock file. An exclusive stock file under the temporary order takes them in three
// steps: the plan (every article's writes worked out), the pass (one pass over every stock record
// writing the articles it finds) and the appends (the articles no record has); any other goes
// article by article. Both ways leave the same files. advance gets the article counter 0, 1, ...
//
// The stock-wide steps can go into the pass: each then changes every record's image before the
// transfer's own writes, with the bytes their passes of their own leave. Where the transfer goes
// article by article, alone runs those passes first.
//
// The transfer runs quietly: a failure of the tables ends it and comes back as its status.
struct StockWideSteps {
    std::function<bool(uint32_t recno, char* image)> each;  // empty: none
    std::function<void()> alone;
};
TransferResult transferCounts(db::Table& iv, db::Table& stock, const FinishOptions& options,
                              const std::function<void(uint32_t)>& advance = {}, const StockWideSteps& wide = {});
// The stock-wide options of a finishing as steps for the transfer's pass, where the stock file lets
// them go there (ours alone, no filter, receipts and issues numbers); the problems of the book stock
// 0 go into problems in the order its own pass lists them, and alone is their own passes. Where the
// stock file does not let them, nothing (each empty): the caller runs their passes before the
// transfer.
StockWideSteps stockWideSteps(db::Table& stock, const FinishOptions& options, Problems& problems,
                              std::function<void()> alone);

// The whole finishing as one run, without any window. The stock file is opened exclusively and
// kept so until the end, so that nobody opens it meanwhile, and is never written: its finished
// form is built beside it as a step (FileStep, kind Finish, recorded in the start folder) and
// takes its place in one rename. The run: the copy of the stock file in work area 26 (alias D1)
// with its temporary order built (MLTEMP in the data folder), the backup of the stock file, the
// stock-wide options and the transfer of the counts of the stocktaking file (work area 25, order
// 1, its filter) applied to the copy; then the copy, the backup and the order take their places,
// and the stock file's index file goes. articles is the number of articles the stocktaking's
// filter lets through (the bar of the transfer). Every write runs quietly: a failure at any point
// ends the run with the stock file, its index file and the backup folder as they were, nothing of
// the run left behind, and says what failed. After a kill the next start's settle of the steps
// takes the run back or completes it.
struct FinishHooks {
    std::function<void(std::string_view captionCp850)> step;
    std::function<void(uint32_t maximum, uint32_t every)> restart;  // the bar starts again at 1
    std::function<void(uint32_t)> advance;
};

enum class FinishOutcome {
    Finished,
    NoStockFile,  // the stock file is missing
    Refused,      // another program holds it; nothing was changed
    NoTempOrder,  // MLTEMP.NTX cannot be made (status says why); nothing was changed
    NotSaved,     // the stock file cannot be read for its backup (failure tells where); nothing was changed
    Failed,       // any other step failed (status names the file and the reason); nothing was changed
};

struct FinishResult {
    FinishOutcome outcome = FinishOutcome::NoStockFile;
    Status status;            // ok when Finished, else what failed
    BackupFailure failure;    // NotSaved
    TransferResult transfer;  // Finished: its problems include those of the stock-wide steps
};

FinishResult finishStocktaking(const fs::path& stockFile, const fs::path& dataFolder, const fs::path& startFolder,
                               uint32_t articles, const FinishOptions& options, const FinishHooks& hooks = {});

}  // namespace korvan::domain::stocktake

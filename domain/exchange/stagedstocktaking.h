#pragma once
// An import into the stocktaking file as one whole step. The file with the import is built under a
// temporary name beside INVENT42.DBF in the data folder, either as a copy of the open file with
// copies of its eight order files (kept up as the import writes) or as a file without orders (an
// empty one for a new stocktaking, or a copy of a file without records) whose orders are built
// once it is filled. Only when it is complete and on the disk does it take the place of the
// stocktaking file and its orders, by renames (platform/core/filestep.h; the step's record lies in
// the start folder). Until then the stocktaking file and its orders are as they were for this
// program and every other reader; a failure leaves them so, and so does a kill (the next start
// removes the temporaries).
//
// The temporary is this program's own: opened privately (exclusive, written without the record
// journal) under the alias IV outside the work areas. The stocktaking file stays open in its work area while the import is built and is opened
// there again after the swap, or after a swap that could not be made.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "domain/stocktake/wholestep.h"
#include "platform/core/filestep.h"
#include "platform/core/status.h"
#include "platform/core/value.h"
#include "platform/table/table.h"

namespace korvan::domain::exchange {

namespace fs = std::filesystem;

class StagedStocktaking {
public:
    enum class Start {
        Copy,   // a copy of the stocktaking file of the data folder (committed first when open)
        Empty,  // an empty file of the stocktaking layout (a new stocktaking)
    };
    enum class Orders {
        Kept,   // the copy's order files copied too and attached as orders 1 to 8 (order 1 current)
        Built,  // no orders while the import writes; built over the records at commit()
    };

    StagedStocktaking() = default;
    StagedStocktaking(const StagedStocktaking&) = delete;
    StagedStocktaking& operator=(const StagedStocktaking&) = delete;
    ~StagedStocktaking() { abandon(); }

    // Begins the step (an import or a CSV import) with its record in the start folder, and makes and
    // opens the temporary. copying follows the copy of the stocktaking file and its orders (bytes
    // copied, bytes in all). Not ok with what failed (the file and the reason): nothing is left.
    Status begin(const fs::path& startFolder, const fs::path& dataFolder, FileStep::Kind kind, Start start,
                 Orders orders, const std::function<void(uint64_t copied, uint64_t size)>& copying = {});

    // begin() in two halves, for a step that changes more files than the stocktaking file and its
    // orders: prepare() begins the step and stages the stocktaking file and its orders (it makes
    // nothing yet); the caller stages its own files in step(); build() makes and opens the
    // temporary. A failure of either leaves nothing.
    Status prepare(const fs::path& startFolder, const fs::path& dataFolder, FileStep::Kind kind);
    FileStep& step() { return step_; }
    const FileStep& step() const { return step_; }
    Status build(Start start, Orders orders, const std::function<void(uint64_t copied, uint64_t size)>& copying = {});

    // The step runs: begun, neither committed nor abandoned.
    bool active() const { return table_ != nullptr; }
    // The temporary, open while the step runs.
    db::Table& table() { return *table_; }
    bool ordered() const { return orders_ == Orders::Kept; }

    // Takes the import in: the temporary written out and closed (its orders built first when it
    // has none; moving runs now and then meanwhile), the stocktaking file's work area closed, and
    // the files swapped. Not ok with what failed: the stocktaking file and its orders are as they
    // were. Either way the stocktaking file is then opened again in its work area; whether that
    // worked, reopened() tells.
    Status commit(const std::function<void()>& moving = {});
    bool reopened() const { return reopened_; }

    // Ends the step without any effect: the temporary and its orders go.
    void abandon();

    const fs::path& file() const { return file_; }

private:
    void reopen();

    FileStep step_;
    fs::path dataFolder_;
    fs::path file_;                       // the stocktaking file
    fs::path temporary_;                  // its temporary
    stocktake::OrderFiles orderFiles_{};  // the order files, in their order
    stocktake::OrderFiles orderTemps_{};  // their temporaries
    std::unique_ptr<db::Table> table_;
    Orders orders_ = Orders::Built;
    bool reopened_ = false;
};

// What the user reads when an import ended on a failure and took nothing in: that it ended, why
// (the file and the reason), and that the stocktaking file is unchanged (code page 850).
Bytes unchangedImportText(const Bytes& why);

}  // namespace korvan::domain::exchange

#pragma once
// The stocktaking file INVENT42.DBF: its record layout (28 fields, 381 bytes per record) and its
// eight orders, with the routines that build and attach the order files. Every open of the file
// and every tool that builds its orders (the benchmark included) goes through these.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/status.h"
#include "platform/table/order.h"
#include "platform/table/table.h"

namespace korvan::domain::stocktake {

namespace fs = std::filesystem;

inline constexpr std::string_view kStocktakingFile = "INVENT42.DBF";
inline constexpr std::string_view kStocktakingAlias = "IV";
inline constexpr int kStocktakingArea = 25;

// The creation list in file order, spelled as the program has always spelled it.
const std::vector<db::FieldSpec>& stocktakingFields();
// 1 (deletion mark) plus the field lengths: 381.
int stocktakingRecordLength();

struct StocktakingOrder {
    std::string_view file;       // base name of the index file in the data folder (".NTX" added)
    std::string_view keyText;    // stored in the index file and evaluated for every record
    bool unique;                 // one key per value, kept by the first record reaching it
    bool handFilled;             // created empty; keys only added and removed by hand
    std::u8string_view caption;  // step caption shown while the order is built
};

// The eight orders in the order they are attached: order n is element n - 1.
const std::array<StocktakingOrder, 8>& stocktakingOrders();

// The file of an order in a folder, found whatever the letter case of an existing file.
fs::path orderFile(const fs::path& folder, const StocktakingOrder& order);
// Whether all eight order files exist in the folder.
bool allOrderFilesPresent(const fs::path& folder);

// Progress of a build: the build starts (order 1), then each record read (record number, count).
struct OrderBuildProgress {
    std::function<void(int order)> starting;
    std::function<void(int order, uint32_t recno, uint32_t count)> record;
};

// Builds all eight order files over every record of the open table (deleted ones included) in one
// pass over the records; order 7 is created empty. The table keeps its current record.
// Answers the built orders in their order; an element is nullptr where a build failed (the error
// went to the error handler first).
std::vector<db::OrderPtr> buildStocktakingOrders(db::Table& table, const fs::path& folder,
                                                 const OrderBuildProgress& progress = {});
// The same build into other files (the temporaries of a step that replaces the order files):
// files[n] for order n + 1.
std::vector<db::OrderPtr> buildStocktakingOrders(db::Table& table, const std::array<fs::path, 8>& files,
                                                 const OrderBuildProgress& progress = {});

// Clears the table's order list and attaches the eight order files as orders 1 to 8; order 1 becomes
// current and the table goes to its first record. When a file is missing or cannot be used nothing
// is attached, and the Status names the first such file and the reason (NotFound when missing).
Status attachStocktakingOrders(db::Table& table, const fs::path& folder);

// The same attach, telling which file failed and why; no error box is shown.
struct OrderAttach {
    bool attached = false;
    fs::path failedFile;               // the first order file missing or not to be used
    std::optional<ErrorRecord> error;  // why it cannot be used, as the table engine tells it; none when missing
};
OrderAttach attachOrders(db::Table& table, const fs::path& folder);

}  // namespace korvan::domain::stocktake

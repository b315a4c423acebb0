#pragma once
// What the stocktaking benchmarks share: the millisecond clock they report with and an empty
// stocktaking file to fill. Header only, as every bench/*.cpp is a program of its own.

#include <chrono>
#include <filesystem>
#include <memory>

#include "domain/stocktake/stocktakinglayout.h"
#include "platform/table/table.h"
#include "tests/support/opentable.h"

namespace korvan::bench {

using Clock = std::chrono::steady_clock;

inline long long msSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// Creates the stocktaking table (the program's file name and fields) in the folder and opens it
// exclusively under the program's alias; nullptr when it cannot be opened.
inline std::unique_ptr<db::Table> newStocktakingFile(const std::filesystem::path& folder) {
    const auto file = folder / domain::stocktake::kStocktakingFile;
    db::Table::create(file, domain::stocktake::stocktakingFields());
    bool refused = false;
    return db::OpenForTests::open(file, db::Share::Exclusive, false, domain::stocktake::kStocktakingAlias, refused);
}

}  // namespace korvan::bench

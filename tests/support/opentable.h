#pragma once
// The table engine's own opens, for tests, benchmarks and fuzz targets that look at a table outside
// the work areas with the engine's behaviour itself: the raising open (the error handler is asked,
// a refused open is answered in `refused`) and the quiet one with its OpenStatus. The program
// opens its tables through db::open and db::openAlone (workarea.h).

#include <memory>
#include <string_view>

#include "platform/table/table.h"

namespace korvan::db {

struct OpenForTests {
    static std::unique_ptr<Table> open(const fs::path& file, Share share, bool readOnly, std::string_view alias,
                                       bool& refused) {
        return Table::open(file, share, readOnly, alias, refused);
    }
    static std::unique_ptr<Table> tryOpen(const fs::path& file, Share share, bool readOnly, std::string_view alias,
                                          OpenStatus& status) {
        return Table::tryOpen(file, share, readOnly, alias, status);
    }
};

}  // namespace korvan::db

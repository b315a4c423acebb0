#pragma once
// The exchange export and import and the CSV import work on the whole stocktaking file, whatever
// supplier filter the main window has set: a filter would keep records out of the export, hide an
// article from the import's search (its line would be appended as a second record) and hide the
// header record of an earlier import. WholeFile takes the table's filter off for the time of a run
// and gives it back afterwards as it was, so the main window shows what it showed before.

#include <string>

#include "platform/table/table.h"

namespace korvan::domain::exchange {

class WholeFile {
public:
    explicit WholeFile(db::Table& table);
    ~WholeFile() { restore(); }
    WholeFile(const WholeFile&) = delete;
    WholeFile& operator=(const WholeFile&) = delete;

    // Gives the filter back now (once; the record pointer is not moved).
    void restore();

private:
    db::Table& table_;
    bool had_ = false;
    std::string text_;
};

}  // namespace korvan::domain::exchange

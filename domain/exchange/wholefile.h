#pragma once
// The exchange export and import and the CSV import work on the whole stocktaking file, whatever
// supplier filter the main window has set: a filter would keep records out of the export, hide an
// article from the import's search (its line would be appended as a second record) and hide the
// header record of an earlier import. WholeFile takes the table's filter off for the time of a run
// and gives it back afterwards as it was, so the main window shows what it showed before.

#include <string>

#include "platform/table/table.h"

namespace korvan::domain::exchange {

// The filter a table has, to be set again on it or on the table that takes its place (the
// stocktaking file opened again after an import replaced it).
struct KeptFilter {
    bool had = false;
    std::string text;

    // Nothing kept for a table that is not there.
    static KeptFilter of(const db::Table* table);
    // The main window's supplier filter is set again from its settings, as the main window sets
    // it; any other filter with a condition text is set again from that text.
    void setOn(db::Table& table) const;
};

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
    KeptFilter kept_;
};

}  // namespace korvan::domain::exchange

#pragma once
// Work areas: numbered slots that hold an open table each, reached by number or by alias, one of
// them selected. The program uses fixed numbers (25 stocktaking file, 26 stock file, 27 article
// pool, 28 updates).

#include <memory>
#include <string_view>

#include "platform/core/status.h"
#include "platform/table/table.h"

namespace korvan::db {

// Opens a table into a work area (0 = the first free one) and selects that area; a table already
// open there is closed first. Nothing reaches the error handler: the Status says what failed, InUse
// when another process holds the table in a conflicting mode (a refused open is tried once), Damaged
// when the file does not fit its format, Failed for anything else (an alias already taken, a
// missing file); its failure record is for the error log. Share::Private opens a temporary being
// built beside the file it will replace (exclusive, written without the record journal).
Status open(int area, const fs::path& file, std::string_view alias = {}, Share share = Share::Shared,
            bool readOnly = false);

// A table opened into no work area (a look at a file's header), in the same quiet way: the table
// when the Status is Ok.
struct Opened {
    std::unique_ptr<Table> table;
    Status status;
};
Opened openAlone(const fs::path& file, Share share, bool readOnly, std::string_view alias);

int select();                        // the selected area's number
int select(int area);                // selects an area (0 = the first free one); returns the previous
int select(std::string_view alias);  // selects the area of an alias; returns the previous; 0 if unknown
int areaOf(std::string_view alias);  // the area number of an alias (without case), 0 when none

bool used();  // whether the selected area holds a table
bool used(int area);
Table& current();  // the selected area's table; raises an error when unused
Table& area(int n);
Table& area(std::string_view alias);
Table* find(int n);  // nullptr when unused
Table* find(std::string_view alias);

void close();  // the selected area
void close(int area);
void closeAll();

// Changes whenever a table is opened or closed or another area is selected.
uint64_t generation();

// The move of a data grid over a table: up to n records one at a time in the current order (under
// the filter), stopping on the first or the last record, never staying past the end. Answers the
// records moved (negative upwards); 0 for an empty or missing table. n = 0 re-reads the record.
int skipRows(Table* t, int n);

}  // namespace korvan::db

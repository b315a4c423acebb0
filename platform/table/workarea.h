#pragma once
// Work areas: numbered slots that hold an open table each, reached by number or by alias, one of
// them selected. The program uses fixed numbers (25 stocktaking file, 26 stock file, 27 article
// pool, 28 updates).

#include <memory>
#include <string_view>

#include "platform/table/table.h"

namespace korvan::db {

// Opens a table into a work area (0 = the first free one) and selects that area. A table already
// open there is closed first. Returns false when the open failed; the failure flag neterr() is then
// true when another process holds the table in a conflicting mode.
bool use(int area, const fs::path& file, std::string_view alias = {}, Share share = Share::Shared,
         bool readOnly = false);
bool neterr();  // the result of the last use(): true when it was refused for sharing
// use() for a caller that reports a failure in its own words: no message box and no error handler
// hear of it. A refusal for sharing leaves neterr() true as with use(); every other failure
// (unreadable, damaged, alias taken) just answers false.
bool tryUse(int area, const fs::path& file, std::string_view alias = {}, Share share = Share::Shared,
            bool readOnly = false);
// tryUse() that says why it failed: status holds the record a failing use() gives the error
// handler (Table::tryOpen; a refused open is tried once), neterr() is set as by use().
bool tryUse(int area, const fs::path& file, std::string_view alias, Share share, bool readOnly,
            OpenStatus& status);
// Table::open in the same quiet way, for a table that goes into no work area (a look at a file's
// header); nullptr when it failed, refused set when another process holds it.
std::unique_ptr<Table> tryOpen(const fs::path& file, Share share, bool readOnly, std::string_view alias,
                               bool& refused);

int select();                          // the selected area's number
int select(int area);                  // selects an area (0 = the first free one); returns the previous
int select(std::string_view alias);    // selects the area of an alias; returns the previous; 0 if unknown
int areaOf(std::string_view alias);    // the area number of an alias (without case), 0 when none

bool used();                           // whether the selected area holds a table
bool used(int area);
Table& current();                      // the selected area's table; raises an error when unused
Table& area(int n);
Table& area(std::string_view alias);
Table* find(int n);                    // nullptr when unused
Table* find(std::string_view alias);

void close();                          // the selected area
void close(int area);
void closeAll();

// Changes whenever a table is opened or closed or another area is selected.
uint64_t generation();

// The move of a data grid over a table: up to n records one at a time in the current order (under
// the filter), stopping on the first or the last record, never staying past the end. Answers the
// records moved (negative upwards); 0 for an empty or missing table. n = 0 re-reads the record.
int skipRows(Table* t, int n);

}  // namespace korvan::db

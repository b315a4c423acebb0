#pragma once
// Work areas: numbered slots that hold an open table each, reached by number or by alias, one of
// them selected. The program uses fixed numbers (25 stocktaking file, 26 stock file, 27 article
// pool, 28 updates).

#include <string_view>

#include "platform/table/table.h"

namespace korvan::db {

// Opens a table into a work area (0 = the first free one) and selects that area. A table already
// open there is closed first. Returns false when the open failed; the failure flag neterr() is then
// true when another process holds the table in a conflicting mode.
bool use(int area, const fs::path& file, std::string_view alias = {}, Share share = Share::Shared,
         bool readOnly = false);
bool neterr();  // the result of the last use(): true when it was refused for sharing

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

}  // namespace korvan::db

#pragma once
// Table and record routines of the routine collection. Unless said otherwise each works on the
// selected work area and leaves it selected.
//
// A key group is the set of records whose key in the controlling order begins with a key text
// (an empty key text takes every record); TOPINDEX, BOTTOMINDEX and SKIPINDEX give a browse that
// shows one group its go-top, go-bottom and skip.

#include <string_view>

#include "platform/core/value.h"

namespace korvan::extras {

// Seeks the key text (a miss leaves the pointer at end of file); true.
bool TOPINDEX(std::string_view key);
// Goes to the group's last record and answers the key text; an empty or blank key text goes to the
// order's last record and answers false (the logical). An empty group leaves the pointer at end of
// file.
Value BOTTOMINDEX(std::string_view key);
// Moves up to `count` records within the group (negative backwards) and answers how many it moved.
// It stops on the group's last (first) record; on a record outside the group it moves nothing; at
// the top of the table a step back counts nothing.
long SKIPINDEX(std::string_view key, long count);

// Locks the current record (without waiting) and empties every field; the record stays locked.
// Nothing happens when the lock is refused.
void BLANKREC();
// Copies record `source` over record `target` field by field (by name), after locking the target
// through the waiting lock; the target stays locked and current.
void COPYREC(uint32_t source, uint32_t target);
// Copies the current record of one work area over the current record of another by field position
// (a position the target lacks is skipped), then releases the target area's locks. Areas by number
// or by alias.
void COPYDBREC(const Value& sourceArea, const Value& targetArea);

// The size of the current table's file as its header says: record length * records + header + 1.
long long DBFFILESIZE();

// Closes the address table of work area 1 and every other work area. When the address table
// ADRES1.DBF of the shared folder _PR_NPFAD can be opened exclusively, no other station uses it and
// the marker ZAVONTX.DEL of that folder is deleted; otherwise the marker stays.
void ZAVODBCLOSE();

}  // namespace korvan::extras

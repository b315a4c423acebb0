#pragma once
// Record images carried from one table's layout into another's, field by field, without values in
// between: for copies of many records (a new stocktaking from the stock file), read in blocks and
// appended in blocks. The bytes are the ones that get() of each source field and put() of the
// value into its target field give; where a put would raise (a value that does not fit), the
// mapping says so and the caller takes the record the slow way, through get and put, so that the
// error is raised as it always is.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/table/table.h"

namespace korvan::db {

class RecordMapping {
public:
    // A target field and the source field its value comes from (positions, 1-based).
    struct Link {
        int to = 0;
        int from = 0;
    };

    // The mapping of the links between the two layouts; nothing when a link cannot be carried
    // over without values: a position the table lacks, a memo field, or a source field whose
    // value the target field never takes (a put would always raise there).
    static std::optional<RecordMapping> make(const Table& from, const Table& to, std::span<const Link> links);

    // Writes the linked fields of the source image into the target image (the target's other
    // bytes stay). False when a value does not fit its target field; the image is then partly
    // written, and the record must go through get and put.
    bool carry(const char* source, char* target) const;

private:
    struct Step {
        FieldInfo from;
        FieldInfo to;
        bool bytes = false;    // text into text: the bytes, cut or padded with blanks
        bool number = false;   // a number into a field of the same decimals (its width may differ)
        bool numeric = false;  // a number into a number field: its text, exactly at the target's decimals
        bool date = false;     // a date into a date
    };
    std::vector<Step> steps_;
};

}  // namespace korvan::db

#pragma once
// What the expression evaluator reads: records of work areas and named variables.
//
// The evaluator knows nothing about tables. A RecordSource describes one table as a work area sees
// it: its alias, its field layout and the image of its current record (the record as stored in a
// dBASE file: the deletion flag byte '*' or ' ' first, then the fields packed in layout order). A
// field handle is plain data (type, offset, length, decimals), so a bound expression reads field
// bytes straight out of a record image; keys can therefore be evaluated over any record image of
// the same layout (old and new images during maintenance, records read during a build).
//
// A DataContext resolves aliases to sources, names the selected work area (for bare field names)
// and reads variables. The table library implements both over its work areas.

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/core/value.h"

namespace korvan::expr {

// A field of a record image. Types are the dBASE letters 'C', 'N', 'D', 'L', 'M'.
struct FieldRef {
    char type = 'C';
    uint8_t decimals = 0;  // 'N' only
    uint16_t length = 0;   // bytes in the record
    uint32_t offset = 0;   // byte offset inside the record image (the first field is at 1)
};

// A record image with its record number, for evaluating over a record that is not the current one.
struct RecordView {
    const char* image = nullptr;  // deletion flag byte first
    uint32_t recno = 0;
};

class RecordSource {
public:
    virtual ~RecordSource() = default;

    // The alias the source is open under (compared without regard to case).
    virtual std::string_view alias() const = 0;

    // Looks a field up by name without regard to case; false when the layout has no such field.
    virtual bool findField(std::string_view name, FieldRef& out) const = 0;

    // Bytes of one record including the deletion flag byte.
    virtual uint32_t recordLength() const = 0;

    // The current record: its image (never null; a blank image at the end of the table) and number.
    virtual RecordView current() const = 0;

    // Text of a memo field of the given record image. Sources without memo fields keep the default.
    virtual void readMemo(const FieldRef& field, const char* image, Bytes& out) const {
        (void)field;
        (void)image;
        out.clear();
    }
};

// Reads a variable by name (without regard to case); nullptr when there is no such variable. The
// pointer is read at once and not kept beyond the evaluation.
using VariableLookup = std::function<const Value*(std::string_view name)>;

// The process-wide variable lookup that contexts use unless they override variable(). It starts as
// the program's named-variable store (platform/memvar); a caller may install another one (for
// example to add variables of a dialog) and gets the previous one back.
VariableLookup setVariableLookup(VariableLookup lookup);
const VariableLookup& variableLookup();

class DataContext {
public:
    virtual ~DataContext() = default;

    // The source open under an alias (without regard to case), or nullptr.
    virtual RecordSource* sourceByAlias(std::string_view alias) = 0;

    // The selected work area's source, or nullptr when nothing is open there.
    virtual RecordSource* selected() = 0;

    // Changes whenever a work area is opened, closed or selected, so that bound expressions know
    // to resolve their names again. A context that never changes may keep the default.
    virtual uint64_t generation() const { return 0; }

    // A variable's current value, or nullptr. The default asks the process-wide lookup.
    virtual const Value* variable(std::string_view name) {
        const VariableLookup& lookup = variableLookup();
        return lookup ? lookup(name) : nullptr;
    }
};

}  // namespace korvan::expr

#pragma once
// Expressions over the open work areas: a DataContext whose sources are the tables of the work
// areas (alias->field by alias, bare field names in the selected area, m->name and bare variable
// names from the program's named variables), and table filters given as expression texts.
//
// A filter text is compiled once (per distinct text) and bound to the filtered table. A text that
// does not compile, names an unknown field or alias, or does not give a logical is refused when
// the filter is set: the caller gets a Status (Refused, the error's description as its text, the
// ErrorRecord as its failure) and decides what to show. While the filter is
// in force a record whose evaluation fails simply does not pass; no error reaches the user from
// inside a skip.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/core/error.h"
#include "platform/core/status.h"
#include "platform/expr/expression.h"
#include "platform/table/table.h"

namespace korvan::db {

// One table as a record source: its alias, fields and current record, read live.
class TableSource : public expr::RecordSource {
public:
    explicit TableSource(Table& table) : table_(&table) {}
    std::string_view alias() const override { return table_->alias(); }
    bool findField(std::string_view name, expr::FieldRef& out) const override;
    uint32_t recordLength() const override { return uint32_t(table_->recordLength()); }
    expr::RecordView current() const override { return {table_->record(), table_->recNo()}; }
    // Memo texts only of the current record (other images read as empty).
    void readMemo(const expr::FieldRef& field, const char* image, Bytes& out) const override;
    Table& table() const { return *table_; }

private:
    Table* table_;
};

// The work areas as the evaluator sees them. Cheap to create; one process-wide instance serves
// the program (workAreaContext()).
class WorkAreaContext : public expr::DataContext {
public:
    WorkAreaContext();
    ~WorkAreaContext() override;
    expr::RecordSource* sourceByAlias(std::string_view alias) override;
    expr::RecordSource* selected() override;
    uint64_t generation() const override;
    // A source for a given table (kept until the work areas change).
    TableSource* sourceOf(Table& table);

private:
    struct Cache;
    std::unique_ptr<Cache> cache_;
};

WorkAreaContext& workAreaContext();

// Checks a condition text against a table without setting anything: it must compile, its names
// must resolve (bare names in `table`) and it must give a logical. Refused with the error otherwise.
Status checkCondition(Table& table, std::string_view text);

// Sets the table's filter to a fixed condition text (its display text is the condition). Refused,
// with the error and the former filter left in force, when the text is refused.
Status setExprFilter(Table& table, std::string_view text);

// Sets the table's filter to the current text of a named variable, read at every record: a later
// change of the variable changes what the filter lets through. Each distinct text is compiled once.
// The variable's text at this call is checked like a fixed condition (Refused with the error and
// the former filter left in force when refused); a text set later that cannot be used lets no
// record pass. The filter's display text is empty.
Status setVariableFilter(Table& table, std::string_view variable);

}  // namespace korvan::db

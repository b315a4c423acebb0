/*
 * Binds condition texts to the open work areas so the expression evaluator can read them.
 * TableSource shows the evaluator one table's fields and its live current record. WorkAreaContext
 * keeps one TableSource per table in a cache, which is emptied whenever db::generation() changes,
 * and its single process-wide instance answers alias and selected-area lookups. prepare()
 * compiles, binds and type-checks a text against that context. checkCondition only reports the
 * outcome, while the two filter setters hand the table closures that evaluate the bound condition.
 */
#include "platform/table/context.h"

#include <unordered_map>

#include "platform/core/text.h"
#include "platform/memvar/memvar.h"
#include "platform/table/workarea.h"

namespace korvan::db {

namespace {

// The error used when a condition binds but gives no logical and the evaluator reported no
// description of its own; it is defaultable and names the condition text as its operation.
ErrorRecord notLogical(std::string_view text) {
    ErrorRecord r;
    r.genCode = gen::Arg;
    r.subCode = 1066;
    r.subSystem = "BASE";
    r.operation = std::string(text);
    r.description = "Die Bedingung ergibt keinen logischen Wert";
    r.canDefault = true;
    return r;
}

// Compiles and binds an evaluator for a condition over `table`; checks the result type on the
// table's blank layout.
bool prepare(expr::Evaluator& ev, Table& table, std::string_view text, ErrorRecord& error) {
    WorkAreaContext& ctx = workAreaContext();
    if (!ev.setText(text)) {
        error = ev.error();
        return false;
    }
    // The table's own source comes from the shared cache, so repeated prepares of one table reuse
    // one TableSource.
    if (!ev.bind(&ctx, ctx.sourceOf(table))) {
        error = ev.error();
        return false;
    }
    if (ev.resultType() != expr::ResultType::Logical) {
        // The evaluator's own error wins when it has a description; either way the operation is
        // made to name the text.
        error = ev.error().description.empty() ? notLogical(text) : ev.error();
        if (error.operation.empty()) error.operation = std::string(text);
        return false;
    }
    return true;
}

}  // namespace

bool TableSource::findField(std::string_view name, expr::FieldRef& out) const {
    for (const auto& f : table_->fields()) {
        if (!sameName(f.name, name)) continue;
        out.type = f.type;
        out.decimals = f.decimals;
        out.length = f.length;
        out.offset = f.offset;
        return true;
    }
    return false;
}

void TableSource::readMemo(const expr::FieldRef& field, const char* image, Bytes& out) const {
    out.clear();
    // Memo text is read only for the table's live record buffer; any other image gives an empty
    // out.
    if (image != table_->record()) return;
    // A FieldRef carries no name, so the field is found by its offset; positions run from 1 to
    // fieldCount().
    for (int pos = 1; pos <= table_->fieldCount(); ++pos) {
        if (table_->field(pos).offset != field.offset) continue;
        Value v = table_->get(pos);
        if (v.isText()) out = v.text();
        return;
    }
}

struct WorkAreaContext::Cache {
    uint64_t generation = 0;
    std::unordered_map<Table*, std::unique_ptr<TableSource>> sources;
};

WorkAreaContext::WorkAreaContext() : cache_(std::make_unique<Cache>()) {}
WorkAreaContext::~WorkAreaContext() = default;

TableSource* WorkAreaContext::sourceOf(Table& table) {
    if (cache_->generation != db::generation()) {
        // A closed table's address may be taken by a new one: start afresh.
        cache_->sources.clear();
        cache_->generation = db::generation();
    }
    // operator[] inserts an empty slot for a new table, filled below; the source lives until the
    // next generation change clears the map, which destroys it.
    auto& slot = cache_->sources[&table];
    if (!slot) slot = std::make_unique<TableSource>(table);
    return slot.get();
}

expr::RecordSource* WorkAreaContext::sourceByAlias(std::string_view alias) {
    Table* t = find(alias);
    return t ? sourceOf(*t) : nullptr;
}

expr::RecordSource* WorkAreaContext::selected() {
    Table* t = find(select());
    return t ? sourceOf(*t) : nullptr;
}

uint64_t WorkAreaContext::generation() const { return db::generation(); }

WorkAreaContext& workAreaContext() {
    static WorkAreaContext ctx;
    return ctx;
}

Status checkCondition(Table& table, std::string_view text) {
    expr::Evaluator ev;
    ErrorRecord error;
    // The evaluator is thrown away here; only whether the text was accepted matters.
    if (!prepare(ev, table, text, error)) return expr::refusedBy(std::move(error));
    return Status::okay();
}

Status setExprFilter(Table& table, std::string_view text) {
    auto ev = std::make_shared<expr::Evaluator>();
    ErrorRecord error;
    if (!prepare(*ev, table, text, error)) return expr::refusedBy(std::move(error));
    // The filter is replaced only after prepare succeeded, so a refused text leaves the former
    // filter in force.
    table.setFilter(
        [ev, &table] {
            // Names are bound against the work areas; rebinding after a change is the evaluator's.
            (void)table;
            bool ok = false;
            // A failed evaluation rejects the record just as a false result does.
            return ev->test(ok) && ok;
        },
        std::string(text));
    return Status::okay();
}

Status setVariableFilter(Table& table, std::string_view variable) {
    const Bytes start = memvars().text(variable);
    auto ev = std::make_shared<expr::Evaluator>();
    ErrorRecord error;
    // An empty starting text is not prepared; such a filter lets every record pass until the
    // variable gets a text.
    if (!start.empty() && !prepare(*ev, table, start, error)) return expr::refusedBy(std::move(error));
    struct State {
        std::string name;
        std::string text;     // the text the evaluator holds
        bool usable = false;  // it compiled, bound and gives a logical
    };
    auto st = std::make_shared<State>();
    st->name = std::string(variable);
    st->text = start;
    st->usable = true;
    Table* t = &table;
    table.setFilter(
        [ev, st, t] {
            const Value* v = memvars().find(st->name);
            // A missing variable, or one that holds no text, reads as the empty text and so passes
            // every record.
            static const std::string none;
            const std::string& text = (v && v->isText()) ? v->text() : none;
            // The text is compiled again only when it differs from the last one seen, and errors
            // are dropped. For example, "A>1" followed by "A>" makes usable false and rejects
            // every record, and a later "" passes them all.
            if (text != st->text) {
                st->text = text;
                ErrorRecord ignored;
                st->usable = text.empty() || prepare(*ev, *t, text, ignored);
            }
            if (!st->usable) return false;
            if (st->text.empty()) return true;
            bool ok = false;
            return ev->test(ok) && ok;
        },
        std::string());
    return Status::okay();
}

}  // namespace korvan::db

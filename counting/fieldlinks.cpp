// The links of the article dialogs' fields to the current record of the stocktaking file.
#include <string_view>

#include "controls/routines.h"
#include "counting/counting.h"
#include "platform/core/scopeexit.h"
#include "platform/core/text.h"
#include "platform/table/table.h"
#include "platform/ui/controls.h"
#include "domain/settings/settings.h"

namespace korvan::counting {

namespace {

// Runs fn with record recno current (the current record when 0), then goes back to the record
// that was current.
template <class F>
decltype(auto) onRecord(uint32_t recno, F&& fn) {
    db::Table& t = iv();
    const uint32_t now = t.recNo();
    const bool move = recno != 0 && now != recno;
    if (move) t.goTo(recno);
    const ScopeExit back([&] {
        if (move) t.goTo(now);
    });
    return fn(t);
}

}  // namespace

ui::DataLink articleLink(const char* field, uint32_t recno) {
    const std::string name = upper(field);
    if (name == "ARTBEZ")
        return {[recno] { return onRecord(recno, [](db::Table& t) { return Value(settings::CONV(t.get("ARTBEZ").text())); }); },
                [recno](const Value& v) {
                    onRecord(recno, [&](db::Table& t) { t.put("ARTBEZ", Value(settings::CONV(v.text(), true))); });
                }};
    return {[name, recno] { return onRecord(recno, [&](db::Table& t) { return t.get(name); }); },
            [name, recno](const Value& v) {
                onRecord(recno, [&](db::Table& t) {
                    const db::FieldInfo& info = t.field(t.fieldPos(name));
                    // A number is stored with the field's decimals.
                    if (info.type == 'N' && v.isNumber()) t.put(name, Value(v.num(), info.decimals));
                    else t.put(name, v);
                });
            }};
}

}  // namespace korvan::counting

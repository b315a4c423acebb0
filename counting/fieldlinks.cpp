// The links of the article dialogs' fields to the current record of the stocktaking file.
#include <string_view>

#include "controls/routines.h"
#include "counting/counting.h"
#include "platform/core/text.h"
#include "platform/table/table.h"
#include "platform/ui/controls.h"

namespace korvan::counting {

ui::DataLink articleLink(const char* field) {
    const std::string name = upper(field);
    if (name == "ARTBEZ")
        return {[] { return Value(controls::CONV(iv().get("ARTBEZ").text())); },
                [](const Value& v) { iv().put("ARTBEZ", Value(controls::CONV(v.text(), true))); }};
    return {[name] { return iv().get(name); },
            [name](const Value& v) {
                db::Table& t = iv();
                const db::FieldInfo& info = t.field(t.fieldPos(name));
                // A number is stored with the field's decimals.
                if (info.type == 'N' && v.isNumber()) t.put(name, Value(v.num(), info.decimals));
                else t.put(name, v);
            }};
}

}  // namespace korvan::counting

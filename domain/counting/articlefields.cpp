// The fields of an article's record as the article dialogs read and write them.
#include "domain/counting/articlefields.h"

#include <string>

#include "domain/common/precondition.h"
#include "domain/counting/article.h"
#include "domain/settings/settings.h"
#include "platform/core/codepage.h"
#include "platform/core/scopeexit.h"
#include "platform/core/text.h"
#include "platform/table/table.h"

namespace korvan::domain::counting {

namespace {

// Runs fn with record recno current (the current record when 0), then goes back to the record
// that was current.
template <class F>
decltype(auto) onRecord(uint32_t recno, F&& fn) {
    db::Table& t = iv();
    KORVAN_EXPECTS(recno <= t.recCount(), "recno is 0 (the current record) or a record of the stocktaking file");
    const uint32_t now = t.recNo();
    const bool move = recno != 0 && now != recno;
    if (move) t.goTo(recno);
    const ScopeExit back([&] {
        if (move) t.goTo(now);
    });
    return fn(t);
}

}  // namespace

Value readArticleField(std::string_view field, uint32_t recno) {
    const std::string name = upper(field);
    if (name == "ARTBEZ")
        return onRecord(recno, [](db::Table& t) { return Value(settings::CONV(t.get("ARTBEZ").text())); });
    return onRecord(recno, [&](db::Table& t) { return t.get(name); });
}

Status writeArticleField(std::string_view field, const Value& value, uint32_t recno) {
    const std::string name = upper(field);
    db::Table& t = iv();
    KORVAN_EXPECTS(recno <= t.recCount(), "recno is 0 (the current record) or a record of the stocktaking file");
    // A field the file lacks (a layout of another version) is the file's fault, told to the user.
    const int pos = t.fieldPos(name);
    if (pos == 0)
        return Status::error(
            Status::Code::Refused,
            cp(u8"Das Feld ") + name + cp(u8" fehlt in der Didavero-Datei; der Wert wird nicht gespeichert."));
    const uint32_t now = t.recNo();
    const bool move = recno != 0 && now != recno;
    Status status = quietly([&] {
        if (move) t.goTo(recno);
        if (name == "ARTBEZ") {
            t.put("ARTBEZ", Value(settings::CONV(value.text(), true)));
            return;
        }
        const db::FieldInfo& info = t.field(pos);
        // A number is stored with the field's decimals.
        if (info.type == 'N' && value.isNumber()) t.put(name, Value(value.num(), info.decimals));
        else t.put(name, value);
    });
    // The record that was current is current again, whatever the write did.
    if (move) {
        const Status back = quietly([&] { t.goTo(now); });
        if (status.ok()) status = back;
    }
    return status;
}

}  // namespace korvan::domain::counting

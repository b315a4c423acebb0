#include "extras/tableroutines.h"

#include <filesystem>
#include <vector>

#include "controls/locks.h"
#include "extras/globals.h"
#include "platform/core/codepage.h"
#include "platform/core/path.h"
#include "platform/core/text.h"
#include "platform/table/workarea.h"

namespace korvan::extras {

namespace {

// Whether the current record belongs to the key group of the controlling order.
bool inGroup(db::Table& t, std::string_view key) {
    if (t.eof()) return false;
    db::Order* o = t.order(t.currentOrder());
    if (!o) return true;  // without an order every record has the empty key
    return prefixEquals(o->keyOf(t.recNo(), t.record()), key);
}

Value blankOf(char type) {
    switch (type) {
    case 'N': return Value(0);
    case 'D': return Value(Date{});
    case 'L': return Value(false);
    default: return Value(Bytes());
    }
}

int areaNumber(const Value& area) { return area.isText() ? db::areaOf(trim(area.text())) : int(area.num()); }

// The file of the folder whose name equals `name` without regard to case; empty when none.
std::filesystem::path findNoCase(const std::filesystem::path& folder, std::string_view name) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string found = entry.path().filename().string();
        if (upper(found) == upper(name) && entry.is_regular_file(ec)) return entry.path();
    }
    return {};
}

}  // namespace

bool TOPINDEX(std::string_view key) {
    db::current().seek(key);
    return true;
}

Value BOTTOMINDEX(std::string_view key) {
    db::Table& t = db::current();
    if (isEmptyText(key)) {
        t.goBottom();
        return Value(false);
    }
    if (!inGroup(t, key)) t.seek(key);
    if (inGroup(t, key)) {
        for (;;) {
            t.skip(1);
            if (t.eof() || !inGroup(t, key)) {
                t.skip(-1);
                break;
            }
        }
    }
    return Value(Bytes(key));
}

long SKIPINDEX(std::string_view key, long count) {
    db::Table& t = db::current();
    long moved = 0;
    if (!inGroup(t, key)) return 0;
    if (count >= 1) {
        for (long i = 0; i < count; ++i) {
            t.skip(1);
            if (!t.eof() && inGroup(t, key)) {
                ++moved;
            } else {
                t.skip(-1);
                break;
            }
        }
    } else if (count <= -1) {
        for (long i = 0; i < -count; ++i) {
            t.skip(-1);
            if (t.bof()) continue;  // at the top: nothing counted, the next step stays there too
            if (inGroup(t, key)) {
                --moved;
            } else {
                t.skip(1);
                break;
            }
        }
    }
    return moved;
}

void BLANKREC() {
    db::Table& t = db::current();
    if (!t.lockRecord()) return;
    for (int i = 1; i <= t.fieldCount(); ++i) t.put(i, blankOf(t.field(i).type));
}

void COPYREC(uint32_t source, uint32_t target) {
    db::Table& t = db::current();
    t.goTo(source);
    std::vector<std::pair<std::string, Value>> values;
    for (int i = 1; i <= t.fieldCount(); ++i) values.emplace_back(t.fieldName(i), t.get(t.fieldName(i)));
    t.goTo(target);
    if (!controls::RECLOCK()) return;
    for (const auto& [name, value] : values) t.put(name, value);
}

void COPYDBREC(const Value& sourceArea, const Value& targetArea) {
    const int remembered = db::select();
    db::select(areaNumber(sourceArea));
    db::Table& from = db::current();
    std::vector<Value> values;
    for (int i = 1; i <= from.fieldCount(); ++i) values.push_back(from.get(i));
    db::select(areaNumber(targetArea));
    db::Table& to = db::current();
    if (controls::RECLOCK()) {
        // By position: the target's i-th field takes the source's i-th value, as far as it has one.
        for (int i = 1; i <= int(values.size()) && i <= to.fieldCount(); ++i) to.put(i, values[size_t(i - 1)]);
        to.unlockAll();
    }
    db::select(remembered);
}

long long DBFFILESIZE() {
    db::Table& t = db::current();
    return (long long)t.recordLength() * t.recCount() + t.headerLength() + 1;
}

void ZAVODBCLOSE() {
    db::close(1);
    db::select(1);
    const std::filesystem::path folder = hostPath(cp850ToUtf8(alltrim(globalVar("_PR_NPFAD").text())));
    const std::filesystem::path table = findNoCase(folder, "ADRES1.DBF");
    // Only this call's own exclusive open shows that no other station uses the address table; a
    // sharing flag left by an earlier open says nothing about now.
    if (!table.empty() && db::open(1, table, {}, db::Share::Exclusive)) {
        db::close(1);
        const std::filesystem::path marker = findNoCase(folder, "ZAVONTX.DEL");
        std::error_code ec;
        if (!marker.empty()) std::filesystem::remove(marker, ec);
    }
    db::closeAll();
}

}  // namespace korvan::extras

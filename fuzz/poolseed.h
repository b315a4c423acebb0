#pragma once
// Pool tables of both layouts for the seeds of the pool and update targets, and the settings that
// put the pool into the data folder.

#include <string>
#include <vector>

#include "domain/settings/settings.h"
#include "fuzz/support.h"
#include "platform/core/value.h"
#include "platform/memvar/memvar.h"
#include "platform/table/table.h"
#include "tests/support/opentable.h"

namespace korvan::fuzz {

// The pool switched on, kept in the data folder with its own orders; the layout by distributor.
inline void poolSettings(bool distributor) {
    domain::settings::setINVGHART(Value(true));
    domain::settings::setINVGHOWN(Value(false));
    domain::settings::setINVINDEX(Value(true));
    domain::settings::setINVLQLM(Value(distributor));
    memvars().set("GHLAGER", Value(Bytes(distributor ? "QLMDBF" : "GHLAGER")));
    memvars().set("GAL", Value());
}

// A pool table of the layout, FELD6 (distributor) or FELD17 a memo field, with a few articles
// (4711, 0815, 12345, then 100003, 100004, ... for more).
inline void makePoolTable(const fs::path& file, bool distributor, int articles = 3) {
    const int widths[2][17] = {{13, 20, 13, 10, 10, 30, 20, 50, 10, 1, 1, 7, 7, 30, 10, 10, 60},
                               {13, 50, 10, 10, 30, 60, 60, 20, 13, 2, 30, 1, 13, 10, 10, 10, 60}};
    std::vector<db::FieldSpec> fields;
    for (int n = 1; n <= 17; ++n) {
        db::FieldSpec s{"FELD" + std::to_string(n), 'C', widths[distributor][n - 1], 0};
        if (n == (distributor ? 6 : 17)) s = {s.name, 'M', 10, 0};
        fields.push_back(s);
    }
    db::Table::create(file, fields);
    bool refused = false;
    auto t = db::OpenForTests::open(file, db::Share::Exclusive, false, "", refused);
    const char* numbers[] = {"4711", "0815", "12345"};
    for (int i = 0; i < articles; ++i) {
        const std::string number = i < 3 ? numbers[i] : std::to_string(100000 + i);
        t->appendBlank();
        for (int n = 1; n <= 17; ++n) {
            if (t->field(n).type == 'M') {
                t->put(n, Value(Bytes("Info zu ") + number));
            } else {
                t->put(n, Value(n == 1 ? Bytes(number) : Bytes(std::to_string(n * 10 + i))));
            }
        }
    }
}

}  // namespace korvan::fuzz

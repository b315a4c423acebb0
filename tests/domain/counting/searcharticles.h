#pragma once
// The articles of the search tests (filled by position) and how their search fields reach the open
// stocktaking file.

#include <cstdint>
#include <string>
#include <vector>

#include "domain/counting/fixture.h"
#include "platform/core/date.h"
#include "platform/table/table.h"

namespace korvan::domain::counting::testing {

struct SearchArticle {
    std::string artnum;
    std::string artbez;
    double laort = 0;
    std::string suchcod;
    std::string wgrupp;
    std::string datum;  // yyyymmdd or empty
    bool deleted = false;
};

// The stocktaking records of the articles: number, name and location.
inline std::vector<Rec> searchRecords(const std::vector<SearchArticle>& list) {
    std::vector<Rec> recs;
    for (const SearchArticle& a : list) recs.push_back({a.artnum, a.artbez, a.laort});
    return recs;
}

// Puts search code, group, date and deletion mark into the records of the open file (record n holds
// article n), then goes to the top in order 1.
inline void putSearchFields(db::Table& t, const std::vector<SearchArticle>& list) {
    for (uint32_t r = 1; r <= list.size(); ++r) {
        const SearchArticle& a = list[r - 1];
        t.goTo(r);
        t.put("SUCHCOD", Value(a.suchcod));
        t.put("WGRUPP", Value(a.wgrupp));
        if (!a.datum.empty()) t.put("DATUM", Value(korvan::stod(a.datum)));
        if (a.deleted) t.deleteRecord();
    }
    t.setOrder(1);
    t.goTop();
}

}  // namespace korvan::domain::counting::testing

#pragma once
// Helpers of the backup viewer and currency conversion tests: stocktaking tables at any path, with
// prices, and the texts a window shows.

#include <string>
#include <vector>

#include "fixture.h"
#include "support/captions.h"
#include "tests/support/opentable.h"

namespace korvan::stocktake::testing {
using namespace korvan::domain::stocktake::testing;

// Sets EKPR and PREIS of the records of a closed table, in record order.
inline void setPrices(const fs::path& file, const std::vector<std::pair<double, double>>& prices) {
    bool refused = false;
    auto t = db::OpenForTests::open(file, db::Share::Exclusive, false, "TMP", refused);
    ASSERT_TRUE(t);
    for (size_t i = 0; i < prices.size(); ++i) {
        t->goTo(uint32_t(i + 1));
        t->put("EKPR", Value(prices[i].first, 2));
        t->put("PREIS", Value(prices[i].second, 2));
    }
    t->commit();
}

// (EKPR, PREIS) of every record of a table file in record order; closes every work area first.
inline std::vector<std::pair<double, double>> pricesOf(const fs::path& file) {
    db::closeAll();
    std::vector<std::pair<double, double>> out;
    bool refused = false;
    auto t = db::OpenForTests::open(file, db::Share::Shared, true, "CHK", refused);
    if (!t) return out;
    for (uint32_t r = 1; r <= t->recCount(); ++r) {
        t->goTo(r);
        out.emplace_back(t->get("EKPR").num(), t->get("PREIS").num());
    }
    return out;
}

using korvan::testing::captionsBelow;
inline bool shows(const std::vector<Bytes>& texts, std::u8string_view utf8) {
    return std::find(texts.begin(), texts.end(), cp(utf8)) != texts.end();
}

}  // namespace korvan::stocktake::testing

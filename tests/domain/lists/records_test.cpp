// The records a list walks on the stocktaking file: alias IV in work area 25, from the first
// record in the asked order, through the list's selection, the record pointer put back after.

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "domain/lists/listrecords.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "platform/core/text.h"
#include "platform/table/table.h"
#include "platform/table/workarea.h"
#include "tests/support/opentable.h"

using namespace korvan;
namespace fs = std::filesystem;

TEST(StocktakingRecords, WalkTheFileThroughTheSelectionAndPutThePointerBack) {
    char tmpl[] = "/tmp/korvan-records-XXXXXX";
    const fs::path dir = mkdtemp(tmpl);
    const fs::path file = dir / "INVENT42.DBF";
    ASSERT_TRUE(db::Table::create(file, domain::stocktake::stocktakingFields()));
    {
        bool refused = false;
        auto t = db::OpenForTests::open(file, db::Share::Exclusive, false, "IV", refused);
        ASSERT_TRUE(t);
        for (const char* n : {"A1", "B2", "C3", "D4"}) {
            t->appendBlank();
            t->put("ARTNUM", Value(Bytes(n)));
            t->put("ARTBEZ", Value(Bytes("Name ") + n));
        }
        t->commit();
    }
    ASSERT_TRUE(db::open(domain::stocktake::kStocktakingArea, file, "IV", db::Share::Exclusive));
    db::Table& iv = *db::find(domain::stocktake::kStocktakingArea);
    iv.goTo(3);
    db::select(1);  // another area selected when the print starts

    domain::lists::Records r =
        domain::lists::stocktakingRecords(0, [&iv] { return trim(iv.get("ARTNUM").text()) != "B2"; });
    const uint32_t remembered = r.position();
    std::vector<std::pair<Bytes, Bytes>> printed;
    for (r.first(); !r.eof(); r.next())
        if (r.accept()) printed.push_back({trim(r.artnum()), trim(r.artbez())});
    r.restore(remembered);

    EXPECT_EQ(remembered, 3u);
    EXPECT_EQ(printed, (std::vector<std::pair<Bytes, Bytes>>{{"A1", "Name A1"}, {"C3", "Name C3"}, {"D4", "Name D4"}}));
    EXPECT_EQ(r.artnum().size(), 20u) << "as stored, with its blanks";
    EXPECT_EQ(iv.recNo(), 3u);
    EXPECT_EQ(db::select(), domain::stocktake::kStocktakingArea);
    db::closeAll();
    fs::remove_all(dir);
}

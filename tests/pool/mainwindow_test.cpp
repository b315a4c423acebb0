// The main window with automatic creation on: a quick scan of a code the stocktaking file does not
// know creates the article from the pool and counts it.
#include <fstream>

#include "frame/mainwindow_fixture.h"
#include "pool/iupdate.h"
#include "pool/pool.h"
#include "pool/poolfixture.h"

namespace korvan::frame::testing {
namespace {

class PoolMainWindow : public MainWindowTest {};

TEST_F(PoolMainWindow, AQuickScanOfAnUnknownCodeCreatesTheArticleAndCountsIt) {
    settings::setINVGHART(Value(true));
    settings::setINVGHOWN(Value(false));
    settings::setINVINDEX(Value(true));
    settings::setINVAUTOA(Value(true));
    pool::testing::writePool(data, {pool::testing::gh("4006381333931", "Aus dem Pool", "0000250", "0000499")});
    build();
    services().SSCAN = [](DIDAVERO& a) { a.SSCAN(); };
    run({[&] { driver->key(ui::key::F3); }, [&] { driver->scan("*3"); }, [&] { driver->scan("4006381333931"); },
         [&] { driver->key(ui::key::Esc); }});
    EXPECT_TRUE(driver->messages().empty());
    EXPECT_FALSE(db::used(pool::kPoolArea));
    db::Table& t = iv();
    ASSERT_EQ(t.recCount(), uint32_t(articles.size() + 1));
    t.goTo(t.recCount());
    EXPECT_EQ(trim(t.get("ARTNUM").text()), "4006381333931");
    EXPECT_EQ(trim(t.get("ARTBEZ").text()), "Aus dem Pool");
    EXPECT_EQ(t.get("IVNEU").text(), "J");
    EXPECT_DOUBLE_EQ(t.get("PREIS").num(), 4.99);
    EXPECT_DOUBLE_EQ(t.get("IVSTK").num(), 3);
    EXPECT_DOUBLE_EQ(t.get("IZAEH").num(), 1);
}

// The menu item "~Artikelpool Update" opens the update dialog; after it the stocktaking file is
// open again.
TEST_F(PoolMainWindow, TheMenuItemReachesTheUpdateDialog) {
    std::ofstream(start / "QLM01IFS.DLL") << "x";
    build();
    ui::Menu* holder = nullptr;
    int pos = 0;
    std::function<void(ui::Menu*)> look = [&](ui::Menu* m) {
        for (int i = 1; i <= m->count(); ++i) {
            if (m->item(i).caption == cp("~Artikelpool Update")) holder = m, pos = i;
            if (m->item(i).submenu) look(m->item(i).submenu);
        }
    };
    for (int n = 1; n <= APPMENU()->count(); ++n) look(APPMENU()->menu(n));
    ASSERT_NE(holder, nullptr);
    std::vector<Bytes> open;
    run({[&] { holder->selectItem(pos); },
         [&] {
             open = ui::TestDriver::visibleTitles();
             EXPECT_TRUE(pool::laktiv);
             driver->key(ui::key::Esc);
         }});
    EXPECT_NE(std::find(open.begin(), open.end(), cp(" Artikelpool Update")), open.end());
    EXPECT_FALSE(pool::laktiv);
    EXPECT_TRUE(fs::exists(start / "GHIMPORT.XPF"));
    EXPECT_TRUE(db::used(stocktake::kStocktakingArea));
}

}  // namespace
}  // namespace korvan::frame::testing

// The main window with automatic creation on: a quick scan of a code the stocktaking file does not
// know creates the article from the pool and counts it.
#include "frame/mainwindow_fixture.h"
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

}  // namespace
}  // namespace korvan::frame::testing

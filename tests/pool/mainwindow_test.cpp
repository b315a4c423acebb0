// The main window with automatic creation on: a quick scan of a code the stocktaking file does not
// know creates the article from the pool and counts it.
#include <fstream>

#include "counting/counting.h"
#include "frame/mainwindow_fixture.h"
#include "pool/ighseek.h"
#include "pool/iupdate.h"
#include "pool/pool.h"
#include "state/program.h"
#include "support/pooltables.h"

namespace korvan::frame::testing {
namespace {

class PoolMainWindow : public MainWindowTest {};

TEST_F(PoolMainWindow, AQuickScanOfAnUnknownCodeCreatesTheArticleAndCountsIt) {
    domain::settings::setINVGHART(Value(true));
    domain::settings::setINVGHOWN(Value(false));
    domain::settings::setINVINDEX(Value(true));
    domain::settings::setINVAUTOA(Value(true));
    domain::pool::testing::writePool(
        data, {domain::pool::testing::gh("4006381333931", "Aus dem Pool", "0000250", "0000499")});
    build();
    commands().SSCAN = [](DIDAVERO& a) { a.SSCAN(); };
    run({[&] { driver->key(ui::key::F3); }, [&] { driver->scan("*3"); }, [&] { driver->scan("4006381333931"); },
         [&] { driver->key(ui::key::Esc); }});
    EXPECT_TRUE(driver->messages().empty());
    EXPECT_FALSE(db::used(domain::pool::kPoolArea));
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

// The menu item "Artikelpool ~Update" opens the update dialog; after it the stocktaking file is
// open again.
TEST_F(PoolMainWindow, TheMenuItemReachesTheUpdateDialog) {
    std::ofstream(start / "QLM01IFS.DLL") << "x";
    build();
    ui::Menu* holder = nullptr;
    int pos = 0;
    std::function<void(ui::Menu*)> look = [&](ui::Menu* m) {
        for (int i = 1; i <= m->count(); ++i) {
            if (m->item(i).caption == cp(u8"Artikelpool ~Update")) holder = m, pos = i;
            if (m->item(i).submenu) look(m->item(i).submenu);
        }
    };
    for (int n = 1; n <= program::APPMENU()->count(); ++n) look(program::APPMENU()->menu(n));
    ASSERT_NE(holder, nullptr);
    std::vector<Bytes> open;
    run({[&] { holder->selectItem(pos); },
         [&] {
             open = ui::TestDriver::visibleTitles();
             EXPECT_TRUE(pool::laktiv);
             driver->key(ui::key::Esc);
         }});
    EXPECT_NE(std::find(open.begin(), open.end(), cp(u8" Artikelpool Update")), open.end());
    EXPECT_FALSE(pool::laktiv);
    EXPECT_TRUE(fs::exists(start / "GHIMPORT.XPF"));
    EXPECT_TRUE(db::used(domain::stocktake::kStocktakingArea));
}

// Alt+F2 opens the pool search from the main window (nothing to take over there); F3 in the
// new-article dialog opens it with its article number and fills the dialog's eight fields from
// the article taken over.
TEST_F(PoolMainWindow, AltF2OpensThePoolSearchAndTheNewArticleDialogsF3TakesAnArticleOver) {
    domain::settings::setINVGHART(Value(true));
    domain::settings::setINVGHOWN(Value(false));
    domain::settings::setINVINDEX(Value(true));
    pool::poolSearchState() = {};
    domain::pool::testing::writePool(
        data, {domain::pool::testing::gh("4006381333931", "Aus dem Pool", "0000250", "0000499", "2", "N"),
               domain::pool::testing::gh("5", "Andere")});
    build();
    commands().GHSUCHE = [](ui::Window* parent, const Bytes& text, int mode) {
        return pool::GHSUCHE(parent, text, mode);
    };
    commands().IVNEW = [](DIDAVERO& a, Value number, bool copy) { a.IVNEW(number, copy ? Value(true) : Value()); };
    std::vector<Bytes> openTitles;
    int mode = -1;
    std::vector<Bytes> texts;
    bool included = true;
    run({[&] { driver->key(ui::key::alt(ui::key::F2)); },
         [&] {
             openTitles = ui::TestDriver::visibleTitles();
             mode = pool::poolSearchState().nPickMode;
             driver->key(ui::key::Esc);
         },
         [&] { driver->key(ui::key::F5); }, [&] { driver->type("4006"); },
         [&] {
             // The field's text comes with its trailing blanks: the search misses once and keeps
             // "4006"; one more digit finds the article.
             driver->answerMessageBox(ui::mb::IdOk);
             driver->key(ui::key::F3);
         },
         [&] {
             mode = pool::poolSearchState().nPickMode;
             driver->key('3');
         },
         [&] { driver->key(ui::key::Enter); },
         [&] {
             const auto& fields = counting::aeditList();
             for (size_t n = 0; n < 7 && n < fields.size(); ++n)
                 texts.push_back(trim(static_cast<ui::SingleLineEdit*>(fields[n])->text()));
             if (fields.size() >= 8) included = static_cast<ui::CheckBox*>(fields[7])->isChecked();
             driver->key(ui::key::Esc);
         }});
    EXPECT_NE(std::find(openTitles.begin(), openTitles.end(), domain::pool::poolTitle(2)), openTitles.end());
    EXPECT_EQ(mode, 1) << "the new-article dialog opens the search for a take-over";
    ASSERT_EQ(texts.size(), 7u);
    EXPECT_EQ(texts[0], "4006381333931");
    EXPECT_EQ(texts[1], "WG1");
    EXPECT_EQ(texts[2], "Aus dem Pool");
    EXPECT_EQ(texts[3], "Info 4006381333931");
    EXPECT_EQ(alltrim(texts[4]), "2.50");
    EXPECT_EQ(alltrim(texts[5]), "2");
    EXPECT_EQ(alltrim(texts[6]), "4.99");
    EXPECT_FALSE(included) << "FELD11 N: the sales price is without VAT";
    EXPECT_FALSE(db::used(domain::pool::kPoolArea));
}

}  // namespace
}  // namespace korvan::frame::testing

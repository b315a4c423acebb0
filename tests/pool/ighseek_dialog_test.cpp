// The pool search dialog driven by keys: type-ahead search, modes and take-over, the grid, the
// record edits read back by an independent dBASE reader, and records another station holds.
#include <QAbstractScrollArea>
#include <QApplication>
#include <QWheelEvent>
#include <cstdio>

#include "controls/locks.h"
#include "env/environment.h"
#include "fixture.h"
#include "frame/commands.h"
#include "platform/table/workarea.h"
#include "platform/ui/events.h"
#include "platform/ui/style.h"
#include "pool/ighseek.h"
#include "support/command.h"
#include "support/ntxpages.h"
#include "tests/support/opentable.h"

namespace korvan::pool::testing {
using namespace korvan::domain::pool::testing;
namespace {

namespace k = ui::key;

// Fixture that opens the pool search through GHSUCHE and drives it with steps run while the dialog
// waits for input. The search state lives outside the dialog and outlives it, so both SetUp and
// many cases reset it before opening again.
class PoolSearchDialog : public PoolTest {
protected:
    void SetUp() override {
        PoolTest::SetUp();
        // The search text left by one opening is used by the next when no text is passed. Without
        // this reset, a text from an earlier test would decide where the dialog opens.
        poolSearchState() = {};
    }
    // The lock test replaces lockWait and lockPassPause in the shared environment. Both are put
    // back here before the base TearDown, so later tests wait and pause as normal.
    void TearDown() override {
        // An empty lockWait drops the counting hook that the lock test installed.
        env().lockWait = {};
        // savedPause was taken when the fixture was built, before any test body could replace the
        // pause.
        env().lockPassPause = savedPause;
        // Commands registered while a dialog was open are cleared here, so they do not reach the
        // next test.
        frame::resetCommands();
        PoolTest::TearDown();
    }
    void pool(const std::vector<PoolRec>& recs, bool distributor = false) {
        // The distributor flag chooses between the two pool layouts. The later readBack has to
        // name the same layout to find the price and info fields.
        writePoolInLayout(data, recs, distributor);
    }
    // Opens the search; each step runs when the dialog waits for input, with the dialog.
    Value search(const Bytes& text, int mode, std::vector<std::function<void(IGHSEEK&)>> steps) {
        // Each step is queued once, in order, and runs at the next point where the dialog waits
        // for input. The step is captured by value because the vector is gone once the queue runs
        // it.
        for (auto& s : steps)
            driver->whenIdle([s] {
                // Steps left when the dialog has closed do nothing.
                if (IGHSEEK* d = IGHSEEK::active()) s(*d);
            });
        // GHSUCHE returns only when the dialog has closed. It gives nil, or an array on a
        // take-over in mode 1.
        return GHSUCHE(main.get(), text, mode);
    }
    // Reads FELD1 of the current record in the pool area, trimmed. This works only inside a step,
    // while the dialog holds the pool open; afterwards the area is closed.
    static std::string artnum() { return trim(db::area(domain::pool::kPoolArea).get("FELD1").text()); }
    // Builds a step that sends the key codes one after another and does not use the dialog itself.
    static std::function<void(IGHSEEK&)> keys(std::initializer_list<int> codes) {
        // The codes are copied into a vector. The initializer_list's array does not live until the
        // queued step runs.
        std::vector<int> c(codes);
        return [c](IGHSEEK&) {
            for (int code : c) ui::TestDriver::active()->key(code);
        };
    }
    // Every record as dbfread reads it: deletion flag, FELD1, the price fields raw, the info text.
    std::vector<std::string> readBack(bool distributor) {
        // The script goes into the test's data folder, next to the pool file that it reads.
        const fs::path script = data / "readback.py";
        FILE* f = std::fopen(script.string().c_str(), "w");
        // raw=True hands back each field's stored bytes, so numeric prices appear exactly as
        // written. Undeleted records are printed first, then deleted ones, so a record marked
        // deleted always comes last.
        std::fputs(
            "import sys\n"
            "from dbfread import DBF\n"
            "t = DBF(sys.argv[1], encoding='cp850', raw=True, load=True)\n"
            "for deleted, rows in ((0, t.records), (1, t.deleted)):\n"
            "    for r in rows:\n"
            "        info = r[sys.argv[3]].decode('cp850').rstrip()\n"
            "        print('%d|%s|%s|%s' % (deleted, r['FELD1'].decode().rstrip(), r[sys.argv[2]].decode(),"
            " info.replace('\\r', '<CR>').replace('\\n', '<LF>')))\n",
            f);
        // The file must be closed before Python runs, or the script may not be fully written to
        // disk.
        std::fclose(f);
        // Argument 2 is the price field and argument 3 the info field: FELD3 and FELD6 in the
        // distributor layout, FELD13 and FELD17 otherwise. stderr is merged in, so a Python error
        // shows up in the lines that a size assertion prints.
        const std::string cmd = std::string(KORVAN_TEST_PYTHON) + " " + script.string() + " " +
                                poolFile(data, {.distributor = distributor}).string() +
                                (distributor ? " FELD3 FELD6" : " FELD13 FELD17") + " 2>&1";
        return korvan::testing::outputLines(korvan::testing::runCommand(cmd));
    }
    // Taken in the member initializer, so it holds the environment's pause from before SetUp or
    // any test body runs.
    std::function<void(std::chrono::milliseconds)> savedPause = env().lockPassPause;
};

// The numbers 1, 12 and 123 share prefixes, so each typed digit moves to a new record. The name
// ZWOELF shares ZW with ZWEI, so typing "zwo" stays on 2 until the O.
const std::vector<PoolRec> someArticles() {
    return {gh("1", "EINS"), gh("12", "ZWOELF"), gh("123", "HUNDERT"), gh("2", "ZWEI"), gh("3", "DREI")};
}

// Each typed character searches again with the whole upper-cased text so far, in the order that
// the first character chooses. The order line then names that order.
TEST_F(PoolSearchDialog, EachTypedCharacterSearchesTheWholeTextOverTheOrders) {
    struct Case {
        bool distributor;
        std::string typed;
        std::vector<std::string> artnums;  // current after each key
        std::u8string orderName;           // the order line at the end
    };
    const std::vector<Case> cases = {
        {false, "123", {"1", "12", "123"}, u8" Artikelnummer"}, {true, "123", {"1", "12", "123"}, u8" Artikelnummer"},
        {false, "s12", {"1", "1", "12"}, u8" Suchdode"},  // search code "S" + number, upper case
        {true, "s12", {"1", "1", "12"}, u8" Suchcode"},         {false, "zwo", {"2", "2", "12"}, u8" Bezeichnung"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        poolSearchState() = {};
        std::vector<PoolRec> recs;
        // A distributor pool is rebuilt from the same article numbers (f[1]) and names (f[8])
        // through ql.
        for (const PoolRec& r : someArticles()) recs.push_back(c.distributor ? ql(r.f.at(1), r.f.at(8)) : r);
        pool(recs, c.distributor);
        std::vector<std::string> seen, texts;
        Bytes order;
        std::vector<std::function<void(IGHSEEK&)>> steps;
        // There is one more step than typed characters. For "123": step 0 types 1; step 1 records
        // 1 and types 2; step 2 records 12 and types 3; step 3 records 123, reads the order line
        // and presses Esc.
        for (size_t i = 0; i <= c.typed.size(); ++i)
            steps.push_back([&, i](IGHSEEK& d) {
                // Nothing is recorded before the first key, so seen holds exactly one entry per
                // typed character.
                if (i > 0) {
                    seen.push_back(artnum());
                    texts.push_back(d.seeksle->text());
                }
                if (i < c.typed.size()) {
                    ui::TestDriver::active()->key(static_cast<unsigned char>(c.typed[i]));
                } else {
                    order = d.indxsle->text();
                    ui::TestDriver::active()->key(k::Esc);
                }
            });
        // Mode 0 closed with Esc hands back nothing.
        EXPECT_TRUE(search("", 0, steps).isNil());
        EXPECT_EQ(seen, c.artnums);
        std::vector<std::string> prefixes;
        std::string upperTyped;
        // Builds the running upper-case prefixes, e.g. "s12" gives S, S1, S12. The search line
        // must show each of them in turn.
        for (char ch : c.typed) prefixes.push_back(upperTyped += char(std::toupper(ch)));
        EXPECT_EQ(texts, prefixes);
        EXPECT_EQ(order, cp(c.orderName));
        EXPECT_TRUE(driver->messages().empty());
        // The dialog closes the pool area it opened.
        EXPECT_FALSE(db::used(domain::pool::kPoolArea)) << "the pool is closed again";
    }
}

// Each case starts from a cleared search text. The answers for the expected message boxes are
// queued before the dialog opens.
TEST_F(PoolSearchDialog, TheSearchTextsEditingKeys) {
    struct Case {
        std::string name;
        std::vector<int> keys;
        std::string text;     // the search text at the end
        std::string artnum;   // the record current at the end
        std::u8string label;  // the search line's label
        int messages;
    };
    const std::vector<Case> cases = {
        {"blank first", {' ', '1'}, "1", "1", u8"Suchbegriff:", 0},
        {"brace and codes above 122", {'{', '~', 0x82}, "", "1", u8"Suchbegriff:", 0},
        {"lower case", {'z', 'w', 'e'}, "ZWE", "2", u8"Suchbegriff:", 0},
        {"umlaut upper-cased", {'1', 0x84}, "1", "12", u8"Suchbegriff:", 1},  // "1Ä" misses: middle record
        {"backspace without a search", {'1', '2', '3', k::Backspace, k::Backspace}, "1", "123", u8"Suchbegriff:", 0},
        {"del without a search", {'1', '2', k::Del}, "", "12", u8"Suchbegriff:", 0},
        {"home collects without searching", {'1', k::Home, '9', '9'}, "99", "1", u8"Vollsuche:", 0},
        {"enter searches once", {k::Home, '9', '9', k::Enter}, "9", "12", u8"Suchbegriff:", 1},
        {"enter finds in full search", {k::Home, '1', '2', '3', k::Enter}, "123", "123", u8"Suchbegriff:", 0},
    };
    // One pool serves all cases; only the search state is reset between them.
    pool(someArticles());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        poolSearchState() = {};
        // Messages pile up over the cases, so each case counts only those added after this point.
        const size_t before = driver->messages().size();
        for (int i = 0; i < c.messages; ++i) driver->answerMessageBox(ui::mb::IdOk);
        std::string text, current, label;
        std::vector<int> codes = c.keys;
        // Mode 0 with no text: the dialog opens on the first record, 1, which is where the brace
        // case ends.
        search("", 0,
               {[codes](IGHSEEK&) {
                    for (int code : codes) ui::TestDriver::active()->key(code);
                },
                [&](IGHSEEK& d) {
                    // cseek is read from the shared state, which is the text the next opening
                    // would search again.
                    text = poolSearchState().cseek;
                    current = artnum();
                    label = d.otxt1->caption();
                    ui::TestDriver::active()->key(k::Esc);
                }});
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(current, c.artnum);
        EXPECT_EQ(label, cp(c.label));
        EXPECT_EQ(int(driver->messages().size() - before), c.messages);
    }
    // The last box comes from the "enter searches once" case. It names the whole text 99, although
    // the kept text afterwards is 9.
    EXPECT_EQ(driver->messages().back().text, cp(u8" Artikelnummer = [99]  nicht gefunden!"));
}

// A text passed in mode 1 that is not found leaves the dialog on the middle record under order 1.
// With five records, INT(5 / 2) = 2, so that is the second record, 12.
TEST_F(PoolSearchDialog, APassedTextNotFoundNamesOrderOneAndLeavesTheMiddleRecord) {
    pool(someArticles());
    struct Case {
        std::string text, shortened;
    };
    // The box repeats the passed text as given, trailing blanks included. The kept search text is
    // checked separately against shortened.
    for (const Case& c : std::vector<Case>{{"ZZZ", "ZZ"}, {"ZZZ  ", "ZZZ"}}) {
        SCOPED_TRACE(c.text);
        // One OK answer per case, for its not-found box.
        driver->answerMessageBox(ui::mb::IdOk);
        std::string current;
        int order = 0;
        const Value r = search(c.text, 1, {[&](IGHSEEK&) {
                                   current = artnum();
                                   order = db::area(domain::pool::kPoolArea).currentOrder();
                                   ui::TestDriver::active()->key(k::Esc);
                               }});
        // Even a miss still opens the dialog; Esc then returns nil.
        EXPECT_TRUE(r.isNil()) << "a successful search and then Esc hand back nothing";
        const ui::ShownMessage& m = driver->messages().back();
        EXPECT_EQ(m.text, cp(u8" Artikelnummer = [") + c.text + cp(u8"]  nicht gefunden!"));
        EXPECT_EQ(m.title, cp(u8"Artikel Suche:"));
        EXPECT_EQ(m.style, 32);
        EXPECT_EQ(current, "12") << "record INT(5 / 2)";
        EXPECT_EQ(order, 1);
        EXPECT_EQ(poolSearchState().cseek, c.shortened);
    }
    // An empty text searches again for the text left from the last opening.
    poolSearchState().cseek = "2";
    std::string current;
    search("", 0, {[&](IGHSEEK&) {
               current = artnum();
               ui::TestDriver::active()->key(k::Esc);
           }});
    EXPECT_EQ(current, "2");
}

// An empty pool shows a count of 0 in its title. Typing 1 and pressing Enter gives the single
// not-found box, and mode 1 still hands back a take-over array.
TEST_F(PoolSearchDialog, AnEmptyPoolShowsCountZeroAndEverySearchMisses) {
    pool({});
    Bytes title;
    driver->answerMessageBox(ui::mb::IdOk);
    // The answer queued above is used by the miss on the typed 1. Enter then takes over from the
    // empty pool.
    const Value r = search("", 1,
                           {[&](IGHSEEK& d) {
                                title = d.mdialog->title();
                                ui::TestDriver::active()->key('1');
                            },
                            keys({k::Enter})});
    // The title is the label, 13 blanks, the count right-aligned in six columns, then the word for
    // records.
    EXPECT_EQ(title, cp(u8" Artikelpool:") + std::string(13, ' ') + "     0" + cp(u8" Sätze"));
    EXPECT_EQ(driver->messages().size(), 1u);
    // A take-over on an empty pool: blank texts, zero prices, VAT class 1, true.
    ASSERT_TRUE(r.isArray());
    const Array& a = r.items();
    // Eleven elements, as for any take-over from the non-distributor layout.
    ASSERT_EQ(a.size(), 11u);
    EXPECT_EQ(trim(a[0].text()), "");
    EXPECT_EQ(a[4].num(), 0);
    EXPECT_EQ(a[5].num(), 1);
    EXPECT_EQ(a[6].num(), 0);
    EXPECT_TRUE(a[7].logical());
}

// Enter or a double click take over only in mode 1; in mode 0 the dialog stays open. Esc and the
// window's close button hand back nothing in either mode.
TEST_F(PoolSearchDialog, OnlyModeOneTakesOverAndEscOrTheCloseButtonHandBackNothing) {
    enum Action { Enter, DoubleClick, Esc, CloseButton };
    struct Case {
        int mode;
        bool distributor;
        Action action;
        size_t elements;  // 0: nothing handed back
    };
    const std::vector<Case> cases = {
        {0, false, Enter, 0},      {0, false, DoubleClick, 0}, {0, false, Esc, 0},
        {1, false, Enter, 11},     {1, true, Enter, 8},        {1, false, DoubleClick, 11},
        {1, true, DoubleClick, 8}, {1, false, Esc, 0},         {1, false, CloseButton, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + "/" + std::to_string(c.action) + "/" + std::to_string(c.distributor));
        poolSearchState() = {};
        std::vector<PoolRec> recs = someArticles();
        if (c.distributor) {
            recs.clear();
            // The three extra values passed to ql come back in the array as 4.5 at index 6, 2.25
            // at index 4 and 2 at index 5.
            for (const PoolRec& r : someArticles()) recs.push_back(ql(r.f.at(1), r.f.at(8), "4.50", "2.25", "2"));
        } else {
            // Marks article 12 so that index 7 of its take-over comes back false.
            recs[1].f[11] = "N";
        }
        pool(recs, c.distributor);
        bool stillOpen = false, okEnabled = true;
        std::vector<std::function<void(IGHSEEK&)>> steps = {[&](IGHSEEK& d) {
            // Recorded before any action, since the dialog may close during it.
            okEnabled = d.okbtn->isEnabled();
            ui::TestDriver* drv = ui::TestDriver::active();
            switch (c.action) {
            case Enter: drv->key(k::Enter); break;
            case DoubleClick: {
                // The row of 123, wherever the grid shows it.
                const auto rows = d.oBrowse->visibleRows();
                int row = 0;
                while (row < int(rows.size()) && rows[size_t(row)][0].text != "123") ++row;
                auto* area = static_cast<QAbstractScrollArea*>(d.oBrowse->widget());
                // The middle of that row, from the top of the grid widget: the viewport's top,
                // plus the header, plus whole rows, plus half a row.
                const int qy = area->viewport()->y() + d.oBrowse->headerHeight() + row * d.oBrowse->rowHeight() +
                               d.oBrowse->rowHeight() / 2;
                // The driver takes y from the bottom edge, so height − 1 − qy flips the top-down
                // position.
                drv->doubleClick(*d.oBrowse, 20, d.oBrowse->widget()->height() - 1 - qy);
                break;
            }
            case Esc: drv->key(k::Esc); break;
            case CloseButton: drv->close(*d.mdialog); break;
            }
        }};
        // This step runs only if the dialog is still open after the action, so stillOpen shows
        // that the action did not close it.
        if (c.action == Enter || c.action == DoubleClick)
            steps.push_back([&](IGHSEEK&) {
                stillOpen = true;
                ui::TestDriver::active()->key(k::Esc);
            });
        // The text finds 12 first; Enter and the double click act on the row of 12.
        const Value r = search(c.mode ? "12" : "", c.mode, steps);
        while (driver->idleStepsLeft()) driver->runIdleStep();
        // The OK button is enabled only in mode 1.
        EXPECT_EQ(okEnabled, c.mode == 1);
        if (c.elements == 0) {
            EXPECT_TRUE(r.isNil());
            EXPECT_EQ(stillOpen, c.action == Enter || c.action == DoubleClick) << "mode 0 stays open";
            continue;
        }
        ASSERT_TRUE(r.isArray());
        const Array& a = r.items();
        ASSERT_EQ(a.size(), c.elements);
        // Enter acts on the found record, 12; the double click acts on 123. Only 12's fields are
        // checked in detail.
        const std::string picked = c.action == DoubleClick ? "123" : "12";
        EXPECT_EQ(a[0].text(), padr(picked, 13));
        if (picked != "12") continue;
        if (c.distributor) {
            EXPECT_EQ(a[1].text(), padr("WG1", 13));
            EXPECT_EQ(a[2].text(), padr("ZWOELF", 50));
            EXPECT_EQ(a[3].text(), padr("Text 12", 50));
            EXPECT_EQ(a[4].num(), 2.25);
            EXPECT_EQ(a[5].num(), 2);
            EXPECT_EQ(a[6].num(), 4.5);
            EXPECT_TRUE(a[7].logical());
        } else {
            EXPECT_EQ(a[1].text(), padr("WG1", 13));
            EXPECT_EQ(a[2].text(), padr("ZWOELF", 50));
            EXPECT_EQ(a[4].num(), 10);
            EXPECT_EQ(a[5].num(), 1);
            EXPECT_EQ(a[6].num(), 19.95);
            // In the non-distributor layout, index 10 of the take-over is nil.
            EXPECT_FALSE(a[7].logical()) << "FELD11 N: the price is without VAT";
            EXPECT_EQ(a[8].text(), padr("S12", 20));
            EXPECT_EQ(a[9].text(), padr("B12", 20));
            EXPECT_TRUE(a[10].isNil());
        }
    }
}

// The grid lists all five records, including a deleted one in its place. Price cells are the
// stored digits with two decimals, e.g. 0001250 shows as 12.50 and 0000999 as 9.99.
TEST_F(PoolSearchDialog, TheGridListsEveryRecordDeletedOnesIncludedWithTheLayoutsCells) {
    std::vector<PoolRec> recs = someArticles();
    recs[1].deleted = true;
    recs[1].f[13] = "0001250";
    recs[1].f[12] = "0000999";
    pool(recs);
    std::vector<std::vector<ui::BrowseCell>> rows;
    Bytes status, caption, letter;
    // Down moves from 1 onto 12, the deleted record. The status line and the F8 caption then
    // reflect the delete mark.
    search("", 0, {keys({k::Down}), [&](IGHSEEK& d) {
                       rows = d.oBrowse->visibleRows();
                       status = d.statsle->caption();
                       caption = d.f8btn->caption();
                       letter = d.nesle->caption();
                       ui::TestDriver::active()->key(k::Esc);
                   }});
    // Row 4 is still 3, so the deleted 12 at row 1 did not drop out of the listing.
    ASSERT_GE(rows.size(), 5u);
    EXPECT_EQ(rows[1][0].text, "12");
    EXPECT_EQ(rows[1][1].text, "ZWOELF");
    EXPECT_EQ(rows[1][3].text, "12.50");
    EXPECT_EQ(rows[1][4].text, "9.99");
    EXPECT_EQ(rows[4][0].text, "3");
    EXPECT_EQ(status, cp(u8" gelöscht !"));
    EXPECT_EQ(caption, cp(u8"Entlöschen F8"));
    EXPECT_EQ(letter, "B");
}

TEST_F(PoolSearchDialog, PriceInfoAndDeleteMarkAreStoredAsADbaseReaderSeesThem) {
    struct Case {
        bool distributor;
        std::string price;  // as dbfread reads the raw field
    };
    for (const Case& c : std::vector<Case>{{true, "     19.95"}, {false, "0001995"}}) {
        SCOPED_TRACE(c.distributor);
        poolSearchState() = {};
        std::vector<PoolRec> recs;
        for (const PoolRec& r : someArticles())
            recs.push_back(c.distributor ? ql(r.f.at(1), r.f.at(8), "1.00")
                                         : gh(r.f.at(1), r.f.at(8), "0000100", "0000100"));
        pool(recs, c.distributor);
        Bytes shownPrice;
        bool stillOpen = false;
        // The search text 12 puts the cursor on 12; every edit below applies to that record.
        search("12", 0,
               {keys({k::F3}),
                [](IGHSEEK&) {
                    ui::TestDriver::active()->type("19.95");
                    ui::TestDriver::active()->key(k::Enter);
                },
                keys({k::altChar('I')}),
                [](IGHSEEK&) {
                    ui::TestDriver* drv = ui::TestDriver::active();
                    drv->key(k::CtrlHome);
                    drv->type("Neu");
                    drv->key(k::Enter);  // a new line, not the end of the edit
                },
                [&](IGHSEEK& d) {
                    stillOpen = d.infmle->hasFocus();
                    ui::TestDriver::active()->key(k::Esc);  // stores the text
                },
                keys({k::F8}),
                [&](IGHSEEK& d) {
                    // The grid's price cell on the cursor row must show the stored value straight
                    // after the edit.
                    shownPrice = d.oBrowse->visibleRows()[size_t(d.oBrowse->cursorRow())][3].text;
                    ui::TestDriver::active()->key(k::Esc);
                }});
        EXPECT_TRUE(stillOpen) << "Enter in the info editor keeps the edit open";
        EXPECT_EQ(shownPrice, "19.95");
        const std::vector<std::string> lines = readBack(c.distributor);
        // All five records are still in the file; the deleted one is only marked.
        ASSERT_EQ(lines.size(), 5u) << ::testing::PrintToString(lines);
        // dbfread's text without trailing blanks: the line break stays inside the text.
        EXPECT_EQ(lines.back(), "1|12|" + c.price + (c.distributor ? "|Neu" : "|Neu<CR><LF>Info 12"));
        // With 12 printed last, the undeleted records keep file order 1, 123, 2, 3, so 123 is
        // second.
        EXPECT_EQ(lines[1].substr(0, 5), "0|123");
    }
}

// A record that another station has locked stays as it was. The delete mark and the info edit are
// refused without a box, and the price edit waits in the lock window until Esc gives up.
TEST_F(PoolSearchDialog, ARecordAnotherStationHoldsIsLeftAsItWas) {
    pool(someArticles());
    bool refused = false;
    // A second, shared handle on the pool file under the station name OTHER.
    auto other = db::OpenForTests::open(poolFile(data, {}), db::Share::Shared, false, "OTHER", refused);
    ASSERT_TRUE(other);
    // Record 2 is article 12, the one that the search text 12 selects.
    other->goTo(2);
    ASSERT_TRUE(other->lockRecord());
    int waits = 0;
    // The pause between lock attempts does nothing, so waiting does not slow the test.
    env().lockPassPause = [](std::chrono::milliseconds) {};
    std::vector<Bytes> waitTitles;
    // Counts every call into the lock window but keeps only the first title.
    env().lockWait = [&](const LockWait& w) {
        if (++waits == 1) waitTitles.push_back(w.dialog->title());
    };
    bool priceReadOnly = false;
    search("12", 0,
           {keys({k::F8}), keys({k::altChar('I')}),
            [](IGHSEEK&) {
                ui::TestDriver::active()->type("X");
                ui::TestDriver::active()->key(k::Esc);
            },
            [](IGHSEEK& d) {
                EXPECT_TRUE(d.infmle->hasFocus()) << "a refused lock leaves the editor with the focus";
                d.oBrowse->setFocus();
                ui::TestDriver::active()->key(k::F3);
            },
            [](IGHSEEK&) {
                ui::TestDriver::active()->type("5");
                ui::TestDriver::active()->key(k::Enter);
            },
            // The lock window waits for the record; Esc there gives up.
            keys({k::Esc}),
            [&](IGHSEEK& d) {
                // After giving up, the price field must be read-only again.
                priceReadOnly = !d.preissle->editable();
                d.oBrowse->setFocus();
                ui::TestDriver::active()->key(k::Esc);
            }});
    EXPECT_GE(waits, 1) << "the price waited in the lock window";
    ASSERT_EQ(waitTitles.size(), 1u);
    EXPECT_EQ(waitTitles[0].substr(0, 16), cp(u8" Netzwerk Info: "));
    EXPECT_TRUE(priceReadOnly);
    // The other station's handle and lock are released before the file is read back.
    other.reset();
    const std::vector<std::string> lines = readBack(false);
    ASSERT_EQ(lines.size(), 5u) << ::testing::PrintToString(lines);
    // Article 12 comes second: it is not deleted and keeps its price and info unchanged.
    EXPECT_EQ(lines[1], "0|12|0001995|Info 12");
    EXPECT_TRUE(driver->messages().empty());
}

// The wheel turned over the grid (as the window system delivers it), while the keyboard stays in
// the field that is being edited.
void turnWheel(ui::Browse& grid, int notches) {
    // The event goes straight to the viewport, so keyboard focus stays in the field being edited.
    auto* area = static_cast<QAbstractScrollArea*>(grid.widget());
    QWidget* view = area->viewport();
    const QPointF at(view->width() / 2.0, view->height() / 2.0);
    // Qt measures angleDelta in eighths of a degree, 120 to a notch. A negative y turns the wheel
    // toward the user and scrolls down.
    QWheelEvent wheel(at, view->mapToGlobal(at), QPoint(), QPoint(0, -120 * notches), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &wheel);
}

// A price or info edit that is open when the wheel or goBottom moves the grid to another record
// ends without storing. The field then shows the new record's value read-only, and the key that
// would have stored the edit only closes the empty edit.
TEST_F(PoolSearchDialog, AnEditEndsWithoutStoringWhenTheGridMovesToAnotherRecord) {
    enum Edit { Price, Info };
    enum Move { Wheel, Bottom };
    struct Case {
        Edit edit;
        Move move;
    };
    const std::vector<Case> cases = {{Price, Wheel}, {Info, Wheel}, {Price, Bottom}, {Info, Bottom}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.edit) + "/" + std::to_string(c.move));
        poolSearchState() = {};
        pool(someArticles());
        std::string movedTo;
        Bytes shown;
        bool readOnly = false, dialogOpen = false;
        // Search text 1 puts the cursor on the first record, so any move leaves it.
        search("1", 0,
               {keys({c.edit == Price ? k::F3 : k::altChar('I')}),
                [&](IGHSEEK& d) {
                    ui::TestDriver::active()->type("7");
                    // The typed text is in the field; now the grid moves under it.
                    if (c.move == Wheel) turnWheel(*d.oBrowse, 1);
                    else d.oBrowse->goBottom();
                    movedTo = artnum();
                    shown = alltrim(c.edit == Price ? d.preissle->text() : d.infmle->text());
                    // Only the price field's editable state is read here; an info edit counts as
                    // read-only.
                    readOnly = c.edit == Price ? !d.preissle->editable() : true;
                    // The key that would have stored the edit.
                    ui::TestDriver::active()->key(c.edit == Price ? k::Enter : k::Esc);
                },
                [&](IGHSEEK&) {
                    dialogOpen = true;
                    ui::TestDriver::active()->key(k::Esc);
                }});
        EXPECT_NE(movedTo, "1") << "the grid left the record the edit began on";
        EXPECT_TRUE(readOnly);
        // The price field shows 19.95, the price of every record in someArticles. The info field
        // shows the info of the record that the grid moved to.
        EXPECT_EQ(shown, c.edit == Price ? Bytes("19.95") : Bytes("Info " + movedTo)) << "the new record's value";
        EXPECT_TRUE(dialogOpen) << "the key ended the edit, not the dialog";
        const std::vector<std::string> lines = readBack(false);
        ASSERT_EQ(lines.size(), 5u) << ::testing::PrintToString(lines);
        for (const std::string& l : lines) {
            // The article number lies between the first two bars, e.g. "0|123|0001995|Info 123"
            // gives 123.
            const std::string number = l.substr(2, l.find('|', 2) - 2);
            EXPECT_EQ(l, "0|" + number + "|0001995|Info " + number) << "nothing stored anywhere";
        }
    }
}

// In mode 1 only a double click on a data row takes over; a double click anywhere else leaves the
// dialog open.
TEST_F(PoolSearchDialog, ADoubleClickTakesOverOnlyOnARowOfTheGrid) {
    // Two articles: the grid has empty space below its rows.
    const std::vector<std::string> places = {"info editor", "price button", "heading", "below the rows", "row 2"};
    for (const std::string& place : places) {
        SCOPED_TRACE(place);
        poolSearchState() = {};
        pool({gh("1", "EINS"), gh("2", "ZWEI")});
        bool stillOpen = false;
        const Value r =
            search("", 1,
                   {[&](IGHSEEK& d) {
                        ui::TestDriver* drv = ui::TestDriver::active();
                        ui::Browse& g = *d.oBrowse;
                        auto* area = static_cast<QAbstractScrollArea*>(g.widget());
                        // Turns a top-down y inside the grid widget into the driver's bottom-up y,
                        // as in the take-over test.
                        auto onGrid = [&](int qy) { drv->doubleClick(g, 20, g.widget()->height() - 1 - qy); };
                        const int top = area->viewport()->y();
                        // Double clicks outside the grid, on the info editor and the price button,
                        // must not take over.
                        if (place == "info editor") drv->doubleClick(*d.infmle, 20, 20);
                        else if (place == "price button") drv->doubleClick(*d.preisbtn, 20, 10);
                        else if (place == "heading") onGrid(top + g.headerHeight() / 2);
                        else if (place == "below the rows") onGrid(top + g.headerHeight() + g.rowHeight() * 4);
                        else onGrid(top + g.headerHeight() + g.rowHeight() + g.rowHeight() / 2);
                    },
                    [&](IGHSEEK& d) {
                        stillOpen = true;
                        // The focus goes back to the grid, so that Esc closes the dialog rather
                        // than ending an edit.
                        d.oBrowse->setFocus();
                        ui::TestDriver::active()->key(k::Esc);
                    }});
        while (driver->idleStepsLeft()) driver->runIdleStep();
        if (place == "row 2") {
            ASSERT_TRUE(r.isArray());
            EXPECT_EQ(r.items()[0].text(), padr("2", 13));
            EXPECT_FALSE(stillOpen);
        } else {
            EXPECT_TRUE(r.isNil());
            EXPECT_TRUE(stillOpen);
        }
    }
}

// A seek text that is empty or all blanks reuses the text kept from an earlier opening. With no
// text kept, the dialog opens on the first record and searches nothing, so no not-found box can
// appear.
TEST_F(PoolSearchDialog, ABlankSeekTextKeepsTheLastSearchTextAndTheFirstOpeningSearchesNothing) {
    struct Case {
        std::string previous;  // cseek left by an earlier opening
        Bytes text;            // the seek text passed in
        std::string current;   // the article the dialog opens on
        std::string shown;     // the search line
    };
    const std::vector<Case> cases = {
        {"", Bytes(20, ' '), "1", ""},  // the new-article dialog's empty number field
        {"", Bytes(), "1", ""},         {"12", Bytes(20, ' '), "12", "12"},
        {"12", Bytes(" "), "12", "12"}, {"", Bytes("2"), "2", "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("[" + c.text + "] after [" + c.previous + "]");
        poolSearchState() = {};
        // Stands for the text that a previous opening kept.
        poolSearchState().cseek = c.previous;
        pool(someArticles());
        std::string current;
        Bytes shown;
        // Mode 1, as in the take-over callers.
        search(c.text, 1, {[&](IGHSEEK& d) {
                   current = artnum();
                   shown = trim(d.seeksle->text());
                   ui::TestDriver::active()->key(k::Esc);
               }});
        EXPECT_EQ(current, c.current);
        EXPECT_EQ(shown, c.shown);
        EXPECT_TRUE(driver->messages().empty()) << "nothing is searched for that could be missed";
    }
}

// Column 1 must be wide enough for a 13-digit number and at least 90 pixels. The vertical scroll
// bar is always off, while the horizontal one may appear.
TEST_F(PoolSearchDialog, TheGridShowsTheWholeArticleNumberAndNoVerticalScrollBar) {
    const std::string number = "4006381333931";
    pool({gh(number, "EAN")});
    int width = 0, needed = 0;
    Qt::ScrollBarPolicy vertical = Qt::ScrollBarAlwaysOn, horizontal = Qt::ScrollBarAlwaysOff;
    search("", 0, {[&](IGHSEEK& d) {
               width = d.oBrowse->column(1).width;
               // The cell's text is drawn 2 pixels in and may use the width less 5.
               needed = ui::textExtent(number, d.oBrowse->widget()->font()).width() + 5;
               auto* area = static_cast<QAbstractScrollArea*>(d.oBrowse->widget());
               vertical = area->verticalScrollBarPolicy();
               horizontal = area->horizontalScrollBarPolicy();
               ui::TestDriver::active()->key(k::Esc);
           }});
    EXPECT_GE(width, needed);
    EXPECT_GE(width, 90);
    EXPECT_EQ(vertical, Qt::ScrollBarAlwaysOff);
    EXPECT_NE(horizontal, Qt::ScrollBarAlwaysOff);
}

// 100000 does not fit the price field. The box names the value with two decimals, the field stays
// editable with the focus, and the record keeps its price.
TEST_F(PoolSearchDialog, APriceTheFieldCannotHoldIsRefusedAndTheFieldStaysOpen) {
    pool(someArticles());
    // The answer for the length box.
    driver->answerMessageBox(ui::mb::IdOk);
    bool open = false;
    search("12", 0,
           {keys({k::F3}),
            [](IGHSEEK&) {
                ui::TestDriver::active()->type("100000");
                ui::TestDriver::active()->key(k::Enter);
            },
            [&](IGHSEEK& d) {
                open = d.preissle->editable() && d.preissle->hasFocus();
                ui::TestDriver::active()->key(k::Esc);
            },
            keys({k::Esc})});
    ASSERT_EQ(driver->messages().size(), 1u);
    EXPECT_EQ(driver->messages()[0].text, cp(u8" Maximale Länge mit  [ 100000.00 ]  überschritten!"));
    EXPECT_EQ(driver->messages()[0].title, cp(u8"Info:"));
    EXPECT_EQ(driver->messages()[0].style, 65600);
    EXPECT_TRUE(open);
    EXPECT_EQ(readBack(false)[1], "0|12|0001995|Info 12");
}

// Alt+B passes the article number with .bmp to the picture viewer. F6 calls the extended search
// when no filter is set and drops the filter when one is. F5 runs the pool update and shows the
// new count in the title.
TEST_F(PoolSearchDialog, UpdatePictureAndFilterKeys) {
    std::vector<PoolRec> recs = someArticles();
    // The search text ../ finds this record.
    recs[1].f[1] = "../12";
    pool(recs);
    std::vector<Bytes> pictures;
    env().pictureViewer = [&](const Bytes& f) {
        pictures.push_back(f);
        return Bytes();
    };
    int filters = 0;
    // The extended search sets a filter: only article 3 passes.
    env().extendedSearch = [&] {
        IGHSEEK& d = *IGHSEEK::active();
        ++filters;
        db::Table& t = db::area(domain::pool::kPoolArea);
        // The condition and its text are set together with the seekfilt variable, which the F6
        // test for a filter reads.
        t.setFilter([&t] { return trim(t.get("FELD1").text()) == "3"; }, "FELD1 = '3'");
        memvars().set("seekfilt", Value(Bytes("FELD1 = '3'")));
        d.oBrowse->goTop();
        d.oBrowse->refreshAll();
    };
    // Appends article 9 and leaves area 1 selected, so the dialog has to select the pool again
    // before it recounts.
    env().poolUpdate = [] {
        db::Table& t = db::area(domain::pool::kPoolArea);
        t.appendBlank();
        t.put("FELD1", Value(Bytes("9")));
        t.unlockAll();
        db::select(1);
    };
    Bytes title, caption;
    size_t filteredRows = 0;
    bool unfiltered = false;
    search("../", 0,
           {keys({k::altChar('B'), k::F6}),
            [&](IGHSEEK& d) {
                filteredRows = d.oBrowse->visibleRows().size();
                ui::TestDriver::active()->key(k::F6);  // a filter in force: F6 drops it
            },
            [&](IGHSEEK& d) {
                unfiltered = memvars().text("seekfilt").empty() && !db::area(domain::pool::kPoolArea).hasFilter();
                caption = d.f6btn->caption();
                ui::TestDriver::active()->key(k::F5);
            },
            [&](IGHSEEK& d) {
                title = d.mdialog->title();
                ui::TestDriver::active()->key(k::Esc);
            }});
    // The number reaches the viewer whole, which refuses it: cut down to "12" it would be article 12's.
    EXPECT_EQ(pictures, std::vector<Bytes>{"../12.bmp"});
    // The second F6 met the filter and dropped it, so the hook ran only once.
    EXPECT_EQ(filters, 1);
    EXPECT_EQ(filteredRows, 1u);
    EXPECT_TRUE(unfiltered);
    EXPECT_EQ(caption, "Filter  F6");
    EXPECT_FALSE(db::used(domain::pool::kPoolArea));
    // Six records: the five articles and the one added by the update.
    EXPECT_EQ(title, cp(u8" Artikelpool:") + std::string(13, ' ') + "     6" + cp(u8" Sätze"));
}

// The dialog is 580 by 600 at the right edge of an 800-wide parent. Coming back to it selects the
// pool and focuses the grid, and an Esc in the price edit drops the edit without storing.
TEST_F(PoolSearchDialog, TheWindowSitsOnTheParentsRightEdgeAndADroppedPriceEditStoresNothing) {
    pool(someArticles());
    ui::Point pos;
    ui::Size size;
    int area = 0;
    bool gridFocused = false, priceReadOnly = false;
    Bytes shown;
    search("12", 0,
           {[&](IGHSEEK& d) {
                pos = d.mdialog->pos();
                size = d.mdialog->size();
                // Coming back to the dialog selects the pool and focuses the grid.
                db::select(1);
                d.infmle->setFocus();
                ui::TestDriver::active()->displayFocus(*d.mdialog, true);
            },
            [&](IGHSEEK& d) {
                area = db::select();
                gridFocused = d.oBrowse->hasFocus();
                ui::TestDriver::active()->key(k::F3);
            },
            [](IGHSEEK&) {
                ui::TestDriver::active()->type("7");
                ui::TestDriver::active()->key(k::Esc);  // ends the edit, not the dialog
            },
            [&](IGHSEEK& d) {
                // After the dropped edit the price field is read-only again.
                priceReadOnly = !d.preissle->editable();
                // Down and then Up reload record 12 from the file, so the price shown is the
                // stored one.
                ui::TestDriver::active()->key(k::Down);
            },
            keys({k::Up}),
            [&](IGHSEEK& d) {
                shown = alltrim(d.preissle->text());
                ui::TestDriver::active()->key(k::Esc);
            }});
    EXPECT_EQ(pos, (ui::Point{800 - 580, 0}));
    EXPECT_EQ(size, (ui::Size{580, 600}));
    EXPECT_EQ(area, domain::pool::kPoolArea);
    EXPECT_TRUE(gridFocused);
    EXPECT_TRUE(priceReadOnly);
    EXPECT_EQ(shown, "19.95") << "the stored price is shown again";
    EXPECT_EQ(readBack(false)[1], "0|12|0001995|Info 12");
}

// Up on the first record and the second Down on the last each leave the cursor in place and play
// the sound.
TEST_F(PoolSearchDialog, MovingPastEitherEndOfTheGridSoundsAndStays) {
    pool({gh("1", "A"), gh("2", "B")});
    std::vector<std::string> at;
    search("", 0,
           {keys({k::Up}),
            [&](IGHSEEK&) {
                at.push_back(artnum());
                // The first Down reaches 2; the second goes past the end.
                ui::TestDriver::active()->keys({k::Down, k::Down});
            },
            [&](IGHSEEK&) {
                at.push_back(artnum());
                ui::TestDriver::active()->key(k::Esc);
            }});
    EXPECT_EQ(at, (std::vector<std::string>{"1", "2"}));
    // Sound 0 once for each end.
    EXPECT_EQ(std::count(driver->sounds().begin(), driver->sounds().end(), "wave ZAVO0.WAV"), 2);
}

// An order file damaged in a leaf only a search reads, met by the grid paging through the pool or
// by the type-ahead search: the orders are built anew with the progress window, the search goes on
// (and finds the typed article), and no error box appears. Before, the table engine's error box
// came up at the first typed character, part of the grid stayed blank and the file stayed damaged.
TEST_F(PoolSearchDialog, ADamagedOrderMetByTheGridOrTheSearchIsBuiltAnewAndTheSearchGoesOn) {
    // A thousand articles give the order file enough leaves that the swapped one is met only by
    // paging or searching.
    std::vector<PoolRec> recs;
    for (int i = 0; i < 1000; ++i) recs.push_back(gh(std::to_string(100000 + i), "Artikel " + std::to_string(i)));
    for (const bool typed : {false, true}) {
        SCOPED_TRACE(typed ? "typed" : "grid");
        // Every file is closed so the pool can be written again for the second round.
        db::closeAll();
        pool(recs);
        // Opening the pool builds the order files; closing it releases them to be damaged.
        ASSERT_TRUE(GHOPEN(false));
        db::close(domain::pool::kPoolArea);
        const fs::path first = indexFile(data, false, 1);
        // Swaps keys in the middle leaf of order 1 and returns a key from that leaf. Typing the
        // key in the typed round leads the search into the damage.
        const std::string key = trim(testsupport::swapKeysInLeaf(first, testsupport::ntxLeafCount(first) / 2));
        // Pushed 400 days back, so fresh() shows whether the file was rewritten.
        age(first);
        // Only windows and messages added after this point count for this round.
        const size_t windows = driver->dialogTitles().size(), messages = driver->messages().size();
        std::string shown;
        std::vector<std::function<void(IGHSEEK&)>> steps;
        if (typed) {
            steps.push_back([key](IGHSEEK&) {
                for (const char c : key) ui::TestDriver::active()->key(c);
            });
        } else {
            // The page that met the damage moved no further; after the mend the grid pages on.
            for (int round = 0; round < 2; ++round)
                steps.push_back([](IGHSEEK&) {
                    for (int i = 0; i < 60; ++i) ui::TestDriver::active()->key(k::PgDn);
                });
        }
        steps.push_back([&shown](IGHSEEK&) { shown = artnum(); });
        steps.push_back(keys({k::Esc}));
        search(Bytes(), 0, steps);
        EXPECT_TRUE(fresh(first)) << "built anew";
        EXPECT_EQ(driver->messages().size(), messages) << "no error box, no message";
        bool progress = false;
        for (size_t i = windows; i < driver->dialogTitles().size(); ++i)
            progress = progress || driver->dialogTitles()[i] == cp(u8"Indizierung Artikelpool ...");
        EXPECT_TRUE(progress);
        // Paging ends on the last article, 100999; typing ends on the key taken from the damaged
        // leaf.
        EXPECT_EQ(shown, typed ? key : std::string("100999"));
    }
}

// A pool that cannot be opened gives one message and no search window. Work area 1 stays selected
// and the pool area unused.
TEST_F(PoolSearchDialog, APoolThatCannotBeOpenedGivesItsMessageAndNothingElse) {
    layout(false);
    writePool(data, someArticles(), {.memo = true});
    // Removing the memo file of a pool written with memos is what stops it from opening.
    fs::remove(data / "GHLAGER.DBT");
    // Area 1 is selected first, so the check afterwards shows that the selection is unchanged.
    db::select(1);
    driver->answerMessageBox(ui::mb::IdOk);
    EXPECT_TRUE(GHSUCHE(main.get(), "1", 1).isNil());
    EXPECT_EQ(driver->messages().size(), 1u);
    // The pool window, titled through poolTitle, must not appear.
    EXPECT_TRUE(driver->dialogTitles().empty() ||
                std::find(driver->dialogTitles().begin(), driver->dialogTitles().end(), domain::pool::poolTitle(5)) ==
                    driver->dialogTitles().end());
    EXPECT_EQ(db::select(), 1);
    EXPECT_FALSE(db::used(domain::pool::kPoolArea));
}

}  // namespace
}  // namespace korvan::pool::testing

// The extended search driven by keys from the pool search dialog (F6): its window, the field
// navigation and display line, the search (F2) and the four ways out, and F6 clearing the filter.
#include <functional>
#include <string>
#include <vector>

#include "env/environment.h"
#include "fixture.h"
#include "frame/commands.h"
#include "platform/table/workarea.h"
#include "platform/ui/events.h"
#include "platform/ui/style.h"
#include "pool/exseek.h"
#include "pool/ighseek.h"

namespace korvan::pool::testing {
using namespace korvan::domain::pool::testing;
namespace {

namespace k = ui::key;
using DialogStep = std::function<void(IGHSEEK&)>;

// A key, or a text typed when key is 0.
struct Input {
    // 0 means no key, so the text is typed instead.
    int key = 0;
    std::string text;
};

// Fixture for the extended search: the pool search state is reset, and the desktop position and
// size, which some tests set, are saved and restored.
class ExtendedSearchDialog : public PoolTest {
protected:
    void SetUp() override {
        PoolTest::SetUp();
        poolSearchState() = {};
        savedPos = asyspos;
        savedSize = asysize;
    }
    void TearDown() override {
        asyspos = savedPos;
        asysize = savedSize;
        frame::resetCommands();
        PoolTest::TearDown();
    }
    // Pool file in the layout chosen by distributor, which defaults to the distributor layout.
    void pool(const std::vector<PoolRec>& recs, bool distributor = true) { writePoolInLayout(data, recs, distributor); }
    // Runs the pool search; each step runs when a dialog waits for input, with the pool search.
    void search(const std::vector<DialogStep>& steps) {
        for (const DialogStep& s : steps)
            driver->whenIdle([s] {
                if (IGHSEEK* d = IGHSEEK::active()) s(*d);
            });
        // The steps run while this call is inside the dialogs; it returns once the pool search is
        // left.
        GHSUCHE(main.get(), "", 0);
    }
    // A step that sends the inputs in order, ignoring the dialog passed in.
    static DialogStep keys(std::vector<Input> in) {
        return [in](IGHSEEK&) {
            for (const Input& i : in) {
                if (i.key) ui::TestDriver::active()->key(i.key);
                else ui::TestDriver::active()->type(i.text);
            }
        };
    }
    // The extended search's window while it is open.
    static ui::Dialog* window(IGHSEEK& d) {
        // Climbs from the first edit field to its dialog; once the extended search has closed and
        // its fields are dropped, there is none.
        if (d.oEdits.empty()) return nullptr;
        for (ui::Window* w = d.oEdits[0]; w; w = w->parent())
            if (auto* dlg = dynamic_cast<ui::Dialog*>(w)) return dlg;
        return nullptr;
    }
    // 1-based index of the edit field that has the focus, 0 when none has it.
    static int focusedField(IGHSEEK& d) {
        for (size_t i = 0; i < d.oEdits.size(); ++i)
            if (d.oEdits[i]->hasFocus()) return int(i) + 1;
        return 0;
    }
    // The current pool record's number from FELD1, or "<eof>" past the end.
    static std::string artnum() {
        db::Table& t = db::area(domain::pool::kPoolArea);
        return t.eof() ? "<eof>" : trim(t.get("FELD1").text());
    }
    // First column of the grid's visible rows, trimmed.
    static std::vector<std::string> gridRows(IGHSEEK& d) {
        std::vector<std::string> out;
        for (const auto& row : d.oBrowse->visibleRows()) out.push_back(trim(row.at(0).text));
        return out;
    }
    Value savedPos, savedSize;
};

// Only 100 and 200 hold upper-case ROT at a price of at most 10.00: 110 has Rotwein, 120's GROTTE
// costs 10.01 and 300 is GELB.
const std::vector<PoolRec> colours() {
    return {ql("100", "ROTE ROSE", "10.00"), ql("110", "Rotwein", "3.50"), ql("120", "GROTTE", "10.01"),
            ql("200", "ROT UND BLAU", "9.99"), ql("300", "GELB", "20.00")};
}

// Memory variables the extended search creates; several tests check that none survives its end.
constexpr const char* kSearchVariables[] = {"cIndex", "wgrtx", "cTex1", "cTex2", "abpreis", "seekfilt", "oldseek"};

TEST_F(ExtendedSearchDialog, OpensOverThePoolSearchWithEmptyEntries) {
    pool(colours());
    // The desktop position and size the dialog's placement is computed from.
    asyspos = Value::array({Value(100), Value(50)});
    asysize = Value::array({Value(1024), Value(768)});
    ui::Point pos;
    ui::Size size;
    Bytes title;
    ui::Window* owner = nullptr;
    ui::Window* poolWindow = nullptr;
    int focus = 0;
    bool f6During = true, f6After = false;
    std::vector<Bytes> buffers;
    Value abpreis;
    bool oldseekDuring = false, oldseekAfter = true, controlsDropped = false;
    std::vector<bool> captions;
    // The first step opens the extended search and inspects it; the second runs back in the pool
    // search after Esc.
    search({keys({{k::F6}}),
            [&](IGHSEEK& d) {
                ui::Dialog* w = window(d);
                ASSERT_NE(w, nullptr);
                pos = w->pos();
                size = w->size();
                title = w->title();
                owner = w->owner();
                poolWindow = d.mdialog.get();
                focus = focusedField(d);
                f6During = d.f6btn->isEnabled();
                for (controls::XBPGET* e : d.oEdits) buffers.push_back(e->buffer());
                abpreis = memvars().get("abpreis");
                // During a run oldseek exists and holds an empty text.
                oldseekDuring = memvars().has("oldseek") && memvars().text("oldseek").empty();
                for (const Bytes& c : {cp(u8"Index"), cp(u8"oder Warengruppe:"), cp(u8"Such-Text:"), cp(u8"und"),
                                       cp(u8"bis Vk. Preis:"), cp(u8"Artikel Textsuche in Artikelbezeichnung nach :"),
                                       cp(u8"Start Suche F2"), cp(u8"Filter übernehmen  F4"), cp(u8"Abbruch   ESC")})
                    captions.push_back(ui::TestDriver::findByCaption(*w, c) != nullptr);
                ui::TestDriver::active()->key(k::Esc);
            },
            [&](IGHSEEK& d) {
                f6After = d.f6btn->isEnabled() && d.f6btn->caption() == "Filter F6";
                oldseekAfter = memvars().has("oldseek");
                // The extended search's edit fields and display line are dropped when it closes.
                controlsDropped = d.oEdits.empty() && d.fltsle == nullptr;
                ui::TestDriver::active()->key(k::Esc);
            }});
    // With the values above, x = 100 + 512 - 200 + 72 = 484 and y = (768 + 180) / 2 - 170 = 304;
    // the y value of asyspos does not enter.
    EXPECT_EQ(pos, (ui::Point{100 + 512 - 200 + 72, (768 + 180) / 2 - 170}));
    EXPECT_EQ(size, (ui::Size{400, 180}));
    EXPECT_EQ(title, " Erweiterte Suche:");
    EXPECT_EQ(owner, poolWindow);
    EXPECT_EQ(focus, 1);
    EXPECT_FALSE(f6During);
    EXPECT_TRUE(f6After) << "enabled again after a search that left no filter";
    EXPECT_EQ(buffers,
              (std::vector<Bytes>{Bytes(20, ' '), Bytes(20, ' '), Bytes(20, ' '), Bytes(20, ' '), "     0.00"}));
    EXPECT_TRUE(abpreis.isNumber() && abpreis.num() == 0);
    EXPECT_TRUE(oldseekDuring);
    EXPECT_FALSE(oldseekAfter) << "oldseek lives for one run of the extended search";
    EXPECT_TRUE(controlsDropped);
    EXPECT_EQ(captions, std::vector<bool>(9, true));
    for (const char* name : kSearchVariables) EXPECT_FALSE(memvars().has(name)) << name;
}

TEST_F(ExtendedSearchDialog, FieldNavigationAndDisplayLine) {
    struct Case {
        std::string name;
        std::vector<Input> in;
        int field;           // the field with the focus afterwards
        std::string cIndex;  // the variables afterwards
        std::string wgrtx;
        std::string display;  // the display line
    };
    // Typed text is upper-cased into cIndex, so "abc" becomes "ABC"; the display line joins index
    // and product group directly and adds texts and price with "und", the price with two decimals,
    // so "10" gives "10.00".
    const std::vector<Case> cases = {
        {"Enter in the index field with text empties the product group and skips it",
         {{k::Tab}, {0, "12"}, {k::Up}, {0, "abc"}, {k::Enter}},
         3,
         "ABC",
         "",
         "ABC"},
        {"Down does the same", {{k::Tab}, {0, "12"}, {k::Up}, {0, "abc"}, {k::Down}}, 3, "ABC", "", "ABC"},
        {"an empty index field goes on to the product group", {{k::Enter}}, 2, "", "", ""},
        {"Up from the texts past a filled product group empties the index field and lands in it",
         {{0, "abc"}, {k::Enter}, {k::Up}, {0, "12"}, {k::Tab}, {k::Up}},
         1,
         "",
         "12",
         "12"},
        {"Up from the texts with an empty product group goes to it",
         {{0, "abc"}, {k::Enter}, {k::Up}},
         2,
         "ABC",
         "",
         "ABC"},
        {"index and product group run together",
         {{k::Tab}, {0, "12"}, {k::Up}, {0, "abc"}, {k::Up}},
         1,
         "ABC",
         "12",
         "ABC12"},
        {"Tab in the price wraps to field 1", {{k::Tab}, {k::Tab}, {k::Tab}, {k::Tab}, {k::Tab}}, 1, "", "", ""},
        {"Down in the price wraps to field 1", {{k::Tab}, {k::Tab}, {k::Tab}, {k::Tab}, {k::Down}}, 1, "", "", ""},
        {"Enter on the price's first position goes to field 1",
         {{k::Tab}, {k::Tab}, {k::Tab}, {k::Tab}, {k::Enter}},
         1,
         "",
         "",
         ""},
        {"Enter behind typed digits stays in the price",
         {{k::Tab}, {k::Tab}, {k::Tab}, {k::Tab}, {0, "10"}, {k::Enter}},
         5,
         "",
         "",
         ""},
        {"Up in field 1 stays there", {{k::Up}}, 1, "", "", ""},
        {"PgDn goes to field 1", {{k::Tab}, {k::Tab}, {k::Tab}, {k::PgDn}}, 1, "", "", ""},
        {"texts and price join with und",
         {{k::Tab}, {k::Tab}, {0, "rot"}, {k::Tab}, {0, "blau"}, {k::Tab}, {0, "10"}, {k::Tab}},
         1,
         "",
         "",
         "ROT und BLAU und 10.00"},
        {"the price after the index",
         {{0, "abc"}, {k::Enter}, {k::Tab}, {k::Tab}, {0, "3"}, {k::Tab}},
         1,
         "ABC",
         "",
         "ABC und 3.00"},
    };
    pool(colours());
    std::vector<DialogStep> steps;
    std::vector<int> fields;
    std::vector<std::string> indexes, groups, displays;
    // Each case opens the extended search with F6, sends its inputs, records the result and leaves
    // with Esc, all within one pool search.
    for (const Case& c : cases) {
        steps.push_back(keys({{k::F6}}));
        steps.push_back(keys(c.in));
        // Captures the result vectors by reference; it runs during the search call below, while
        // they are alive.
        steps.push_back([&](IGHSEEK& d) {
            fields.push_back(focusedField(d));
            indexes.push_back(memvars().text("cIndex"));
            groups.push_back(memvars().text("wgrtx"));
            displays.push_back(trim(d.fltsle->text()));
            ui::TestDriver::active()->key(k::Esc);
        });
    }
    // Ends the pool search once every case ran.
    steps.push_back(keys({{k::Esc}}));
    search(steps);
    // Fewer entries mean a step ran while no pool search was active and was skipped.
    ASSERT_EQ(fields.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(fields[i], cases[i].field);
        EXPECT_EQ(indexes[i], cases[i].cIndex);
        EXPECT_EQ(groups[i], cases[i].wgrtx);
        EXPECT_EQ(displays[i], cases[i].display);
    }
}

TEST_F(ExtendedSearchDialog, TheIndexTextPositionsThePoolAsItIsLeft) {
    // Three numbers sharing the AB prefix at different lengths, plus one without it.
    pool({ql("AB1", "X"), ql("ABC", "Y"), ql("ABCD", "Z"), ql("B", "W")});
    std::vector<std::string> current;
    // Each note records the current pool record before sending its keys, so each entry shows where
    // the previous step left the pool.
    auto note = [&](std::vector<Input> in) {
        return [&, in](IGHSEEK& d) {
            current.push_back(artnum());
            keys(in)(d);
        };
    };
    // The first step positions on ABC; each later step goes back to field 1 with Up and edits the
    // index text.
    search({keys({{k::F6}}), keys({{0, "abc"}, {k::Enter}}),
            note({{k::Up}, {k::Up}, {0, "ab"}, {k::Del}, {k::Enter}}),  // back in field 1: AB finds nothing new
            note({{k::Up}, {k::Up}, {0, "abcd"}, {k::Enter}}),
            note({{k::Up}, {k::Up}, {0, "q"}, {k::Del}, {k::Del}, {k::Del}, {k::Enter}}), note({{k::Esc}}),
            [&](IGHSEEK& d) {
                current.push_back(artnum());
                // After Esc the index field names the number order again.
                current.push_back(alltrim(d.indxsle->text()));
                ui::TestDriver::active()->key(k::Esc);
            }});
    // Edits that find nothing leave the pool where it was: on ABC after AB, on ABCD after the last
    // edit and after Esc.
    EXPECT_EQ(current, (std::vector<std::string>{"ABC", "ABC", "ABCD", "ABCD", "ABCD", "Artikelnummer"}));
}

TEST_F(ExtendedSearchDialog, F2FiltersF4KeepsTheFilterAndF6InThePoolSearchClearsIt) {
    pool(colours());
    std::vector<std::string> during, kept;
    Bytes titleCaption, titleFont, f6Caption, f6Cleared, order;
    int titleColour = 0, focus = 0;
    bool buttonsEnabled = false, f6Enabled = false, filterKept = false, variablesDuring = false;
    std::string display;
    // What the title line says while the grid is redrawn during the search.
    Bytes workingCaption, workingFont;
    int workingColour = 0;
    search({keys({{k::F6}}),
            [&](IGHSEEK& d) {
                // Keeps the grid's own callback so the wrapper below can call it after taking its
                // reading.
                std::function<void()> stable = d.oBrowse->onStable;
                ui::Dialog* w = window(d);
                auto* line = static_cast<ui::Static*>(
                    ui::TestDriver::findByCaption(*w, cp(u8"Artikel Textsuche in Artikelbezeichnung nach :")));
                // Reads the title line at the first redraw only, while workingCaption is still
                // empty; the Ref lets the wrapper check that the label still exists.
                d.oBrowse->onStable = [&, stable, ref = ui::Ref<ui::Static>(line)] {
                    // The first redraw is the search's; the title line goes with its dialog.
                    if (ui::Static* l = ref.get(); l && workingCaption.empty()) {
                        workingCaption = l->caption();
                        workingFont = l->fontName();
                        workingColour = l->colorFG();
                    }
                    stable();
                };
                // Field 3 gets "rot", field 5 the price 10, then F2 searches.
                keys({{k::Tab}, {k::Tab}, {0, "rot"}, {k::Tab}, {k::Tab}, {0, "10"}, {k::Tab}, {k::F2}})(d);
            },
            [&](IGHSEEK& d) {
                during = gridRows(d);
                ui::Dialog* w = window(d);
                auto* line = ui::TestDriver::findByCaption(*w, cp(u8"Artikel Textsuche in Artikelbezeichnung nach :"));
                if (line) {
                    titleCaption = static_cast<ui::Static*>(line)->caption();
                    titleFont = line->fontName();
                    titleColour = line->colorFG();
                }
                buttonsEnabled = ui::TestDriver::findByCaption(*w, cp(u8"Start Suche F2"))->isEnabled();
                focus = focusedField(d);
                display = trim(d.fltsle->text());
                // F4 leaves the extended search and keeps the filter.
                ui::TestDriver::active()->key(k::F4);
            },
            [&](IGHSEEK& d) {
                kept = gridRows(d);
                filterKept = db::area(domain::pool::kPoolArea).hasFilter();
                f6Caption = d.f6btn->caption();
                f6Enabled = d.f6btn->isEnabled();
                order = d.indxsle->text();
                variablesDuring = memvars().text("cTex1") == "ROT" && memvars().number("abpreis") == 10;
                // F6 in the pool search clears the filter; the next step sees all five rows.
                ui::TestDriver::active()->key(k::F6);
            },
            [&](IGHSEEK& d) {
                f6Cleared = d.f6btn->caption();
                EXPECT_FALSE(db::area(domain::pool::kPoolArea).hasFilter());
                EXPECT_EQ(memvars().text("seekfilt"), "");
                EXPECT_EQ(gridRows(d).size(), 5u);
                ui::TestDriver::active()->key(k::Esc);
            }});
    // ROT in the description (case counts), price at most 10.00, in the search-code order.
    EXPECT_EQ(during, (std::vector<std::string>{"100", "200"}));
    EXPECT_EQ(kept, during);
    // While sorting, the title line shows a red 12-point bold warning; afterwards it returns to
    // the 10-point blue title.
    EXPECT_EQ(workingCaption, "bitte warten sortiere Auswahl  . . . . .");
    EXPECT_EQ(workingFont, "12.Arial Fett");
    EXPECT_EQ(workingColour, ui::color::Red);
    EXPECT_EQ(titleCaption, "Artikel Textsuche in Artikelbezeichnung nach :");
    EXPECT_EQ(titleFont, "10.Arial");
    EXPECT_EQ(titleColour, ui::color::Blue);
    EXPECT_TRUE(buttonsEnabled);
    EXPECT_EQ(focus, 1);
    EXPECT_EQ(display, "ROT und 10.00");
    EXPECT_TRUE(filterKept);
    EXPECT_EQ(f6Caption, cp(u8"Filter löschen F6"));
    EXPECT_TRUE(f6Enabled);
    // The pool stays in the search-code order after F4.
    EXPECT_EQ(order, " Suchcode");
    EXPECT_TRUE(variablesDuring) << "the filter in force reads them";
    EXPECT_EQ(f6Cleared, "Filter  F6");
    for (const char* name : kSearchVariables) EXPECT_FALSE(memvars().has(name)) << name;
}

TEST_F(ExtendedSearchDialog, TheWaysOutAndWhatBecomesOfTheFilter) {
    struct Case {
        std::string name;
        std::function<void(IGHSEEK&)> leave;
        bool filter;          // a filter set by F2 stays
        bool poolSearchEnds;  // leaving the extended search also ends the pool search
    };
    // F4, its button and the close button keep the filter; Esc, its button and losing activation
    // drop it; no way out ends the pool search.
    const std::vector<Case> cases = {
        {"F4", [](IGHSEEK&) { ui::TestDriver::active()->key(k::F4); }, true, false},
        {"its F4 button",
         [](IGHSEEK& d) {
             ui::TestDriver::active()->click(*static_cast<ui::PushButton*>(
                 ui::TestDriver::findByCaption(*window(d), cp(u8"Filter übernehmen  F4"))));
         },
         true, false},
        {"Esc", [](IGHSEEK&) { ui::TestDriver::active()->key(k::Esc); }, false, false},
        {"its Esc button",
         [](IGHSEEK& d) {
             ui::TestDriver::active()->click(
                 *static_cast<ui::PushButton*>(ui::TestDriver::findByCaption(*window(d), cp(u8"Abbruch   ESC"))));
         },
         false, false},
        {"another window becoming active",
         [](IGHSEEK& d) { ui::TestDriver::active()->displayFocus(*window(d), false); }, false, false},
        {"its close button", [](IGHSEEK& d) { ui::TestDriver::active()->close(*window(d)); }, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        poolSearchState() = {};
        pool(colours());
        bool filterAfter = false, ended = true;
        Bytes caption;
        // Replaces the extended-search entry with one that runs EXSEEK and records the filter and
        // F6 caption right after it returns, before the pool search goes on.
        env().extendedSearch = [&] {
            IGHSEEK& d = *IGHSEEK::active();
            d.EXSEEK();
            // A filter counts only when the pool area has one and seekfilt holds its text.
            filterAfter = db::area(domain::pool::kPoolArea).hasFilter() && !memvars().text("seekfilt").empty();
            caption = d.f6btn->caption();
        };
        // Field 3 gets "rot" and F2 sets a filter, then the case's way out runs; the last step
        // runs only if the pool search still waits, setting ended to false.
        search({keys({{k::F6}}), keys({{k::Tab}, {k::Tab}, {0, "rot"}, {k::F2}}), c.leave, [&](IGHSEEK&) {
                    ended = false;
                    ui::TestDriver::active()->key(k::Esc);
                }});
        EXPECT_EQ(filterAfter, c.filter);
        EXPECT_EQ(caption, c.filter ? cp(u8"Filter löschen F6") : Bytes("Filter F6"));
        EXPECT_EQ(ended, c.poolSearchEnds);
        // Once the pool search ends the pool area is closed and no search variable remains,
        // whatever the way out.
        EXPECT_FALSE(db::used(domain::pool::kPoolArea));
        for (const char* name : kSearchVariables) EXPECT_FALSE(memvars().has(name)) << name;
    }
}

TEST_F(ExtendedSearchDialog, SearchesThatSetNoFilter) {
    struct Case {
        std::string name;
        std::vector<Input> in;
        std::string current;  // the record current when the dialog is left
        int order;
    };
    // With all fields empty F2 leaves order 2 at its top, record 100; an index text that finds
    // nothing leaves record 300 in order 1; a text matching no description leaves order 2 with 300
    // current.
    const std::vector<Case> cases = {
        {"all fields empty: order 2 from its top", {{k::F2}}, "100", 2},
        {"an index text that finds nothing keeps the record",
         {{0, "999"}, {k::Enter}, {0, "rot"}, {k::Tab}, {k::Tab}, {0, "10"}, {k::Tab}, {k::F2}},
         "300",
         1},
        // The search leaves the pool at its end; the grid then shows its last row.
        {"nothing passes: no filter", {{k::Tab}, {k::Tab}, {0, "gruen"}, {k::F2}}, "300", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        poolSearchState() = {};
        pool(colours());
        std::string current;
        int order = 0;
        bool filter = true;
        Bytes f6;
        search({[](IGHSEEK& d) {
                    // Start on the last record in order 5.
                    db::Table& t = db::area(domain::pool::kPoolArea);
                    // Order 5 and record 5, the last of the five records, so each case shows
                    // whether the search moves the record.
                    t.setOrder(5);
                    t.goTo(5);
                    d.oBrowse->refreshAll();
                    ui::TestDriver::active()->key(k::F6);
                },
                keys(c.in), keys({{k::F4}}),
                [&](IGHSEEK& d) {
                    current = artnum();
                    order = db::area(domain::pool::kPoolArea).currentOrder();
                    // Fails if either the area has a filter or seekfilt holds text.
                    filter = db::area(domain::pool::kPoolArea).hasFilter() || !memvars().text("seekfilt").empty();
                    f6 = d.f6btn->caption();
                    ui::TestDriver::active()->key(k::Esc);
                }});
        EXPECT_EQ(current, c.current);
        EXPECT_EQ(order, c.order);
        EXPECT_FALSE(filter);
        // With no filter the F6 button keeps its plain caption.
        EXPECT_EQ(f6, "Filter F6");
    }
}

TEST_F(ExtendedSearchDialog, WholesalerCriteriaFromTheDialog) {
    auto rec = [](std::string n, std::string name, std::string group) {
        PoolRec r = gh(n, name);
        // The record's value at index 3 is what the product-group criterion matches.
        r.f[3] = group;
        return r;
    };
    // false selects the layout that is not the distributor one.
    pool({rec("1", "HAMMER GROSS", "WZ1"), rec("2", "HAMMER KLEIN", "WZ2"), rec("3", "ZANGE GROSS", "WZ1")}, false);
    std::vector<std::string> rows;
    Bytes order;
    // wz1 goes in field 2 and gross in field 3; only records 1 and 3 have both WZ1 and GROSS.
    search({keys({{k::F6}}), keys({{k::Tab}, {0, "wz1"}, {k::Tab}, {0, "gross"}, {k::F2}}), keys({{k::F4}}),
            [&](IGHSEEK& d) {
                rows = gridRows(d);
                order = d.indxsle->text();
                ui::TestDriver::active()->key(k::Esc);
            }});
    EXPECT_EQ(rows, (std::vector<std::string>{"1", "3"}));
    // With a product group given, the pool is left in the product-group order.
    EXPECT_EQ(order, " Warengruppe");
}

}  // namespace
}  // namespace korvan::pool::testing

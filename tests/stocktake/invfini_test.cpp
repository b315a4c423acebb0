// Finishing a stocktaking into stock files in the merchandise program's layout: the counted total
// per article over its locations, new articles, every option combination, the stock backup, values
// that do not fit the stock file, the supplier filter, and the refusals that must change nothing.
// What was written is read back by dbfread and by comparing the raw record bytes.
#include <algorithm>
#include <array>
#include <map>

#include "domain/stocktake/stockfixture.h"
#include "platform/ui/keys.h"
#include "stocktake/fixture.h"
#include "support/captions.h"
#include "support/stocktaking.h"
#include "tests/support/opentable.h"

namespace korvan::stocktake::testing {
using namespace korvan::domain::stocktake::testing;
namespace {

// One counted record; the description, search code, group and tax fields follow from the number.
struct IvRec {
    std::string artnum;
    double laort = 0;
    double ivstk = 0;
    double ivkor = 0;
    double ekpr = 0;
    double preis = 0;
    double abga = 0;
    bool web = false;
    std::string liferant;
    std::string picture;

    static std::vector<korvan::testing::Column<IvRec>> columns() {
        return {{"ARTNUM", &IvRec::artnum}, {"LAORT", &IvRec::laort},    {"IVSTK", &IvRec::ivstk},
                {"IVKOR", &IvRec::ivkor},   {"EKPR", &IvRec::ekpr},      {"PREIS", &IvRec::preis},
                {"ABGA", &IvRec::abga},     {"WEBARTIKEL", &IvRec::web}, {"LIFERANT", &IvRec::liferant},
                {"IBILD1", &IvRec::picture}};
    }
    void putExtra(db::Table& t) const {
        t.put("ARTBEZ", Value("Neu " + artnum));
        t.put("SUCHCOD", Value("SC" + artnum));
        t.put("WGRUPP", Value(Bytes("NEU")));
        t.put("STSATZ", Value(2));
        t.put("STINK", Value(true));
    }
};

// The merchandise program's own index on the article number.
void writeStockIndex(const fs::path& stockFile, const fs::path& index) {
    bool refused = false;
    auto t = db::OpenForTests::open(stockFile, db::Share::Exclusive, false, "LAGER", refused);
    ASSERT_TRUE(t);
    db::NtxOrderSpec def;
    def.file = index;
    def.keyText = "ARTNUM";
    ASSERT_TRUE(db::NtxOrder::create(*t, def));
}

struct Options {
    bool lnul = false, ldel = false, labg = false, lpre = false, abgx = false;
};

std::string describe(const Options& o) {
    return std::string("lnul ") + (o.lnul ? "1" : "0") + " ldel " + (o.ldel ? "1" : "0") + " labg " +
           (o.labg ? "1" : "0") + " lpre " + (o.lpre ? "1" : "0") + " abgx " + (o.abgx ? "1" : "0");
}

class Finishing : public StocktakeTest {
protected:
    void SetUp() override {
        StocktakeTest::SetUp();
        lager = makeStockFolder(root);
        domain::settings::setINVPREDI(Value(false));
        domain::settings::setINVABGX(Value(false));
    }
    fs::path stockFile() const { return lager / "MLAGER.DBF"; }
    fs::path stockIndex() const { return lager / "MLAGER.NTX"; }
    fs::path backup() const { return start / "INVSAVE" / "MLAGER.DBF"; }

    void prepare(const std::vector<StockRec>& stock, const std::vector<IvRec>& counts, const StockLayout& layout = {}) {
        db::closeAll();
        writeStockFile(stockFile(), stock, layout);
        writeStockIndex(stockFile(), stockIndex());
        korvan::testing::writeStocktakingFile(data, counts);
        app.OPEN();
    }

    ui::Dialog* dialog() const {
        for (ui::Dialog* d : ui::Dialog::visibleDialogs())
            if (d->title() == cp(u8" Didavero Abschluss:")) return d;
        return nullptr;
    }
    std::vector<Bytes> texts() const {
        ui::Dialog* d = dialog();
        return d ? korvan::testing::captionsBelow(*d->drawingArea()) : std::vector<Bytes>{};
    }
    static bool has(const std::vector<Bytes>& texts, std::u8string_view utf8) {
        return std::find(texts.begin(), texts.end(), cp(utf8)) != texts.end();
    }
    ui::CheckBox* box(std::u8string_view caption) const {
        ui::Dialog* d = dialog();
        return d ? dynamic_cast<ui::CheckBox*>(ui::TestDriver::findByCaption(*d->drawingArea(), cp(caption))) : nullptr;
    }
    // Ticks the options, starts with F2 and ends the done phase with Esc.
    void run(const Options& o) {
        driver->whenIdle([this, o] {
            optionTexts = texts();
            const std::pair<const char8_t*, bool> boxes[] = {
                {u8" Artikel die nicht in Didavero auf [Bestand = 0] setzen", o.lnul},
                {u8" Löschmarke auf Artikel die nicht in Didavero vorhanden", o.ldel},
                {u8" Didavero mit Abgangsrückstellung im Lager", o.labg},
                {u8" Didavero-Preise an Lager übergeben ", o.lpre},
            };
            for (const auto& [caption, on] : boxes) {
                ui::CheckBox* b = box(caption);
                ASSERT_NE(b, nullptr) << narrowUtf8(caption);
                b->setData(on);
            }
            driver->key(ui::key::F2);
        });
        driver->whenIdle([this] {
            doneTexts = texts();
            driver->key(ui::key::Esc);
        });
    }

    fs::path lager;
    std::vector<Bytes> optionTexts, doneTexts;

    // A1 is counted at three locations (the highest written first), A10 only begins like it and is
    // not counted, B2 is uncounted with a deletion mark, C3 counted 0, D4 counted with a deletion
    // mark in the stock file, N9 missing from the stock file, P1 missing while P10 is there.
    const std::vector<StockRec> stock = {
        {"A1", "AB", "Meyer", 10, 19.9, 5, 50, 20, 5}, {"A10", "AB", "Meyer", 3, 5, 0, 8, 1, 2},
        {"B2", "AB", "", 4, 6, 0, 4, 1, 0, true},      {"C3", "XY", "", 7, 9, 0, 9, 2, 3},
        {"D4", "XY", "", 1, 2, 0, 6, 6, 0, true},      {"P10", "XY", "", 1, 2, 0, 3, 1},
    };
    const std::vector<IvRec> counts = {
        {"A1", 3, 4, 2, 11, 21.5, 18, true, "Meyer", "a1.jpg"},
        {"N9", 0, 5, 0, 2, 4, 0, false, "", "n9.jpg"},
        {"A1", 1, 2, 0, 99, 99, 99, false, "Meyer"},
        {"C3", 0, 0, 0, 7.5, 12, 3, true},
        {"A1", 2, 3, 0, 98, 98, 98, false, "Meyer"},
        {"D4", 0, 1, 0, 1, 2, 6, false},
        {"P1", 0, 4, 0, 1, 2, 0, false},
    };
};

TEST_F(Finishing, EveryOptionCombinationWritesTheExpectedStock) {
    std::vector<Options> combos;
    for (int m = 0; m < 16; ++m) combos.push_back({bool(m & 1), bool(m & 2), bool(m & 4), bool(m & 8), false});
    combos.push_back({false, false, true, false, true});  // the issue reset is off when receipts only are corrected
    combos.push_back({true, true, false, true, true});

    StockLayout layout;
    layout.picture = true;
    layout.extras = true;
    layout.memo = true;
    const std::string fields = "ZUGA,ABGA,VJABGA,EKPR,PREIS,KOND,WEBARTIKEL,EINZEL,EKDAT,IBILD1,ARTBEZ";
    for (const Options& o : combos) {
        SCOPED_TRACE(describe(o));
        domain::settings::setINVABGX(Value(o.abgx));
        prepare(stock, counts, layout);
        const RawDbf before(stockFile());
        const std::string memoBefore = fileBytes(lager / "MLAGER.DBT");
        run(o);
        EXPECT_TRUE(app.INVFINI().logical());
        EXPECT_TRUE(driver->messages().empty());
        EXPECT_TRUE(has(doneTexts, u8"Didavero wurde mit 7 Sätzen an Lager übergeben!"));
        EXPECT_TRUE(has(doneTexts, u8"Ende   ESC"));
        EXPECT_EQ(has(optionTexts, u8"Didavero-Neuanlage-Funktion nur Zugangskorrektur!"), o.abgx);
        EXPECT_FALSE(fs::exists(stockIndex()));
        EXPECT_TRUE(fs::exists(data / "MLTEMP.NTX"));

        // The issue columns ZUGA, ABGA, VJABGA of the counted articles, written out for each way
        // of treating issues: kept (receipts = issues + counted), reset (moved to the previous
        // year, receipts = counted) and receipts only (receipts = counted, issues stay). The issue
        // reset is off when receipts only are corrected. A1 counts 4 - 2 + 2 + 3 = 7 with issues
        // 20, stocktaking issues 18 (its last record) and previous year 5; C3 counts 0 (issues 2,
        // 3, 3); D4 counts 1 (issues 6, 6, 0); N9 is new with 5.
        const char* const mode = o.abgx ? "receipts only" : o.labg ? "reset" : "kept";
        using IssueRow = std::array<const char*, 3>;
        const std::map<std::string, std::map<std::string, IssueRow>> issueRows = {
            {"kept",
             {{"A1", {"27.00", "20.00", "5.00"}},
              {"C3", {"2.00", "2.00", "3.00"}},
              {"D4", {"7.00", "6.00", "0.00"}},
              {"N9", {"5.00", "", ""}}}},
            {"reset",
             {{"A1", {"7.00", "0.00", "18.00"}},
              {"C3", {"0.00", "0.00", "3.00"}},
              {"D4", {"1.00", "0.00", "6.00"}},
              {"N9", {"5.00", "0.00", "0.00"}}}},
            {"receipts only",
             {{"A1", {"7.00", "20.00", "5.00"}},
              {"C3", {"0.00", "2.00", "3.00"}},
              {"D4", {"1.00", "6.00", "0.00"}},
              {"N9", {"5.00", "", ""}}}},
        };
        auto counted = [&](const std::string& artnum) {
            const IssueRow& row = issueRows.at(mode).at(artnum);
            return std::map<std::string, std::string>{{"ZUGA", row[0]}, {"ABGA", row[1]}, {"VJABGA", row[2]}};
        };
        const ReaderRows seen = readWithDbfread(stockFile(), fields);
        ASSERT_EQ(seen.size(), 8u);
        struct Expect {
            const char* artnum;
            std::map<std::string, std::string> values;
            bool deleted;
        };
        auto a1 = counted("A1");
        a1["EKPR"] = o.lpre ? "11.00" : "10.00";
        a1["PREIS"] = o.lpre ? "21.50" : "19.90";
        a1["KOND"] = o.lpre ? "0.00" : "5.00";
        a1["WEBARTIKEL"] = "T";
        a1["IBILD1"] = "a1.jpg";
        auto c3 = counted("C3");
        c3["EKPR"] = o.lpre ? "7.50" : "7.00";
        c3["WEBARTIKEL"] = "T";
        auto d4 = counted("D4");
        // A new record's numeric fields that nothing writes stay blank, as in any appended record.
        auto n9 = counted("N9");
        n9["EKPR"] = "2.00";
        n9["PREIS"] = "4.00";
        n9["KOND"] = o.lpre ? "0.00" : "";
        n9["EINZEL"] = "N";
        n9["ARTBEZ"] = "Neu N9";
        n9["IBILD1"] = "n9.jpg";
        const std::vector<Expect> expected = {
            {"A1", a1, false},
            {"A10",
             {{"ZUGA", o.lnul ? "1.00" : "8.00"}, {"ABGA", "1.00"}, {"VJABGA", "2.00"}, {"EKPR", "3.00"}},
             o.ldel},
            {"B2", {{"ZUGA", o.lnul ? "1.00" : "4.00"}, {"ABGA", "1.00"}}, true},
            {"C3", c3, false},
            {"D4", d4, false},
            {"N9", n9, false},
            {"P10", {{"ZUGA", o.lnul ? "1.00" : "3.00"}, {"ABGA", "1.00"}}, o.ldel},
            {"P1", {{"ZUGA", "4.00"}, {"EINZEL", "N"}}, false},
        };
        for (const Expect& e : expected) {
            SCOPED_TRACE(e.artnum);
            ASSERT_TRUE(seen.count(e.artnum));
            const auto& row = seen.at(e.artnum);
            EXPECT_EQ(row.at("deleted"), e.deleted ? "1" : "0");
            for (const auto& [name, value] : e.values) EXPECT_EQ(row.at(name), value) << name;
        }
        EXPECT_EQ(seen.at("N9").at("EKDAT").size(), 10u);  // today's date

        // Everything the finishing does not write is as it was, byte for byte, memo file included.
        const RawDbf after(stockFile());
        EXPECT_EQ(after.records.size(), before.records.size() + 2);
        std::set<std::string> written = {"ZUGA", "ABGA", "VJABGA", "WEBARTIKEL", "IBILD1"};
        if (o.lpre) written.insert({"EKPR", "PREIS", "KOND"});
        expectUntouchedExcept(before, after, written, true);
        EXPECT_EQ(fileBytes(lager / "MLAGER.DBT"), memoBefore);
    }
}

TEST_F(Finishing, BackupHoldsTheStockFileAndASecondRunGivesTheSameStock) {
    StockLayout layout;
    layout.memo = true;
    prepare(stock, counts, layout);
    const RawDbf original(stockFile());
    run({});
    EXPECT_TRUE(app.INVFINI().logical());
    ASSERT_TRUE(fs::exists(backup()));
    const RawDbf saved(backup());
    EXPECT_EQ(saved.records.size(), original.records.size());
    expectUntouchedExcept(original, saved, {"NOTIZ"}, false);
    const ReaderRows notes = readWithDbfread(backup(), "NOTIZ");
    ASSERT_EQ(notes.size(), 6u);
    EXPECT_EQ(notes.at("B2").at("NOTIZ"), "Notiz zu B2\\r\\nzweite Zeile");
    EXPECT_EQ(notes.at("B2").at("deleted"), "1");

    // The second run starts from another order of the main browse: the totals are the same.
    const std::string first = fileBytes(stockFile());
    app.OPEN();
    iv().setOrder(5);
    iv().goBottom();
    run({});
    EXPECT_TRUE(app.INVFINI().logical());
    EXPECT_EQ(fileBytes(stockFile()), first);
}

TEST_F(Finishing, RefusalsChangeNothing) {
    struct Case {
        const char* name;
        std::u8string title;
        std::u8string textStart;
    };
    for (const Case& c : std::vector<Case>{
             {"open elsewhere", u8"Didavero Neu:",
              u8"Datei  MLAGER.DBF  kann nicht exclusive geöffnet werden!\r\rbitte  Vururar  schließen ..."},
             {"backup fails", u8"Didavero Abschluss:", u8"Der Abschluss wurde abgebrochen:\rDie Datei "},
         }) {
        SCOPED_TRACE(c.name);
        prepare(stock, counts);
        std::error_code ec;
        fs::remove_all(start / "INVSAVE", ec);
        const std::string dbfBefore = fileBytes(stockFile());
        const std::string ntxBefore = fileBytes(stockIndex());
        std::unique_ptr<db::Table> holder;
        if (c.title == u8"Didavero Neu:") {
            bool refused = false;
            holder = db::OpenForTests::open(stockFile(), db::Share::Shared, true, "OTHER", refused);
            ASSERT_TRUE(holder);
        } else {
            fs::create_directories(backup());  // the backup cannot be written where a folder stands
        }
        driver->answerMessageBox(ui::mb::IdOk);
        driver->whenIdle([this] { driver->key(ui::key::F2); });
        const size_t shown = driver->messages().size();
        EXPECT_FALSE(app.INVFINI().logical());
        holder.reset();
        ASSERT_EQ(driver->messages().size(), shown + 1);
        const ui::ShownMessage& m = driver->messages().back();
        EXPECT_EQ(m.title, cp(c.title));
        EXPECT_EQ(m.text.substr(0, cp(c.textStart).size()), cp(c.textStart));
        EXPECT_EQ(fileBytes(stockFile()), dbfBefore);
        EXPECT_EQ(fileBytes(stockIndex()), ntxBefore);
        EXPECT_FALSE(fs::is_regular_file(backup()));
    }
}

TEST_F(Finishing, EmptyStocktakingOrCancelLeavesTheStockFileAlone) {
    struct Case {
        const char* name;
        std::vector<IvRec> counts;
        int key;
        const char* status;
    };
    for (const Case& c : std::vector<Case>{{"empty, F2", {}, ui::key::F2, "keine Didaverowerte erfasst!"},
                                           {"counted, Esc", counts, ui::key::Esc, nullptr}}) {
        SCOPED_TRACE(c.name);
        prepare(stock, c.counts);
        const std::string dbfBefore = fileBytes(stockFile());
        driver->whenIdle([this, &c] {
            optionTexts = texts();
            driver->key(c.key);
        });
        EXPECT_FALSE(app.INVFINI().logical());
        const std::string status = c.status ? c.status : "Didaverowerte an Lager " + lager.string() + "/MLAGER";
        EXPECT_TRUE(has(optionTexts, utf8Of(status)));
        EXPECT_EQ(fileBytes(stockFile()), dbfBefore);
        EXPECT_TRUE(fs::exists(stockIndex()));
        EXPECT_FALSE(fs::exists(backup()));
        EXPECT_TRUE(driver->messages().empty());
    }
}

TEST_F(Finishing, ValuesThatDoNotFitAreReportedAndLeaveTheirArticleAlone) {
    StockLayout narrow;
    narrow.artnumWidth = 10;
    narrow.zugaWidth = 6;  // at most 999.99
    prepare({{"A1", "AB", "", 10, 20, 0, 50, 20}, {"BIG", "AB", "", 1, 2, 0, 5, 1}},
            {{"A1", 0, 7}, {"BIG", 0, 5000}, {"LONGARTNUM12", 0, 3}}, narrow);
    const RawDbf before(stockFile());
    driver->answerMessageBox(ui::mb::IdOk);
    run({});
    EXPECT_TRUE(app.INVFINI().logical());
    ASSERT_EQ(driver->messages().size(), 1u);
    const Bytes& text = driver->messages()[0].text;
    EXPECT_NE(text.find(cp(u8"Artikel BIG: Feld ZUGA: 5001.00 passt nicht in 6 Stellen mit 2 Dezimalen")),
              std::string::npos);
    EXPECT_NE(text.find(cp(u8"Artikel LONGARTNUM12: Feld ARTNUM: \"LONGARTNUM12\" ist länger als 10 Zeichen")),
              std::string::npos);
    const RawDbf after(stockFile());
    ASSERT_EQ(after.records.size(), 2u);  // nothing appended for the long number
    EXPECT_EQ(after.records[1], before.records[1]);
    EXPECT_EQ(after.value(0, "ZUGA"), " 27.00");
}

TEST_F(Finishing, SupplierFilterTransfersOnlyItsRecordsWhileStockWideOptionsActOnAll) {
    domain::settings::setINVAFILTER(Value::array(
        {Value(cp(u8"Alle Datensätze")), Value(cp(u8"Datensätze ohne Lieferant")), Value(padr("Meyer", 30))}));
    domain::settings::setINVCFILTER(Value(padr("Meyer", 30)));
    prepare(stock, counts);
    Options o;
    o.ldel = true;
    run(o);
    EXPECT_TRUE(app.INVFINI().logical());
    EXPECT_TRUE(has(optionTexts, u8"Meyer (3 Sätze)"));
    EXPECT_TRUE(has(doneTexts, u8"Didavero wurde mit 3 Sätzen an Lager übergeben!"));
    const ReaderRows seen = readWithDbfread(stockFile(), "ZUGA");
    EXPECT_EQ(seen.size(), 6u);  // N9 and P1 belong to no supplier: not transferred
    EXPECT_EQ(seen.at("A1").at("ZUGA"), "27.00");
    EXPECT_EQ(seen.at("A1").at("deleted"), "0");
    for (const char* other : {"A10", "B2", "C3", "D4", "P10"}) {
        EXPECT_EQ(seen.at(other).at("deleted"), "1") << other;
    }
    EXPECT_EQ(seen.at("C3").at("ZUGA"), "9.00");
}

// An exchange import leaves its mark in the stocktaking file ("_" + the export's date and time,
// described "Import von ..." in Windows-1252). Finishing writes the articles only: before, the mark
// was appended to the stock file as an article. A record that only looks like a mark is an article.
TEST_F(Finishing, AnImportsMarkStaysOutOfTheStockFile) {
    struct Mark {
        std::string artnum;
        Bytes artbez;
        bool isArticle;

        static std::vector<korvan::testing::Column<Mark>> columns() {
            return {{"ARTNUM", &Mark::artnum}, {"ARTBEZ", &Mark::artbez}};
        }
    };
    const std::vector<Mark> marks = {
        {"_12.12.2026 21:14", cp850ToAnsi(cp(u8"Import von 3 120 Sätze addiert 21:14")), false},
        {"_01.02.2027 08:05", cp850ToAnsi(cp(u8"Import von 1 7 Sätze neu 08:06")), false},
        {"_12.12.2026 21:15", Bytes("Ersatzteil"), true},
        {"_12.12.2026", cp850ToAnsi(cp(u8"Import von 3 120 Sätze addiert 21:14")), true},
    };
    db::closeAll();
    writeStockFile(stockFile(), stock);
    writeStockIndex(stockFile(), stockIndex());
    korvan::testing::writeStocktakingFile(data, counts);
    {
        bool refused = false;
        auto t = db::OpenForTests::open(data / "INVENT42.DBF", db::Share::Exclusive, false, "IV", refused);
        ASSERT_TRUE(t);
        korvan::testing::appendRecords(*t, marks);
    }
    app.OPEN();
    run(Options{});
    EXPECT_TRUE(app.INVFINI().logical());
    const ReaderRows seen = readWithDbfread(stockFile(), "ZUGA");
    for (const Mark& m : marks) EXPECT_EQ(seen.count(m.artnum), m.isArticle ? 1u : 0u) << m.artnum;
    EXPECT_EQ(seen.at("A1").at("ZUGA"), "27.00") << "the articles are written as ever";
    EXPECT_EQ(seen.size(), stock.size() + 2 + 2) << "N9 and P1 and the two look-alikes are appended";
}

}  // namespace
}  // namespace korvan::stocktake::testing

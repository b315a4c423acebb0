// The CSV article import without its dialog: splitter, price rule, settings file, preview and the
// import run on files written here.
#include <random>

#include "domain/exchange/csvimport.h"
#include "domain/stocktake/stocksums.h"
#include "fixture.h"
#include "platform/core/number.h"
#include "support/utf16.h"

namespace korvan::domain::exchange::testing {
namespace {

struct ShownFault {
    Bytes text;
    Bytes title;
};

class CsvImportTest : public ExchangeTest {
protected:
    // The options with the key in column 1, name 2, text 3, purchase price 4, price 5, group 6.
    static CsvOptions mapped() {
        CsvOptions o;
        for (int i = 0; i < 6; ++i) o.columns[i] = i + 1;
        o.wgrupp = "VORGABE";
        return o;
    }
    CsvImportResult import(const std::string& content, const CsvOptions& o, std::vector<ShownFault>* faults = nullptr,
                           std::size_t usable = 28) {
        const fs::path file = root / "artikel.csv";
        writeFile(file, content);
        CsvImportHooks hooks;
        hooks.faultyLine = [faults](const Bytes& text, const Bytes& title) {
            if (faults) faults->push_back({text, title});
            return true;
        };
        return importCsvFile(iv(), file, o, usable, kToday, hooks);
    }
    std::vector<std::string> numbers() {
        std::vector<std::string> out;
        iv().setOrder(0);
        for (iv().goTop(); !iv().eof(); iv().skip()) out.push_back(trim(iv().get("ARTNUM").text()));
        iv().setOrder(1);
        return out;
    }
};

TEST(CsvPrice, ReadsTheDigitsWithoutMarksAsCents) {
    const struct {
        const char* text;
        double price;
    } cases[] = {{"12,50", 12.50}, {"12.50", 12.50},     {"1.234,56", 1234.56}, {"1,234.56", 1234.56},
                 {"1250", 12.50},  {"12,5", 1.25},       {"12", 0.12},          {"", 0},
                 {"EUR 12,50", 0}, {"12,50 EUR", 12.50}, {"-3,00", -3.00},      {"  7,05", 7.05}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(csvPrice(c.text), c.price) << c.text;
}

TEST(CsvSplit, EverySeparatorEndsAColumnAndATrailingOneAddsAnEmptyColumn) {
    const struct {
        const char* line;
        const char* separators;
        std::vector<Bytes> columns;
    } cases[] = {
        {"A;B;;D", ";", {"A", "B", "", "D"}},
        {"A;B;", ";", {"A", "B", ""}},
        {"A;B;;", ";", {"A", "B", "", ""}},
        {";A;B", ";", {"", "A", "B"}},
        {";", ";", {"", ""}},
        {"\r\n", ";", {}},
        {"", ";", {}},
        {"A,B;C", ",;", {"A", "B", "C"}},
        {"A B,C", " ,", {"A", "B", "C"}},
        {"\"A;B\"", ";", {"\"A", "B\""}},  // no quoting
        {"A;B\r\n", ";", {"A", "B"}},
        {"A;B;\r\n", ";", {"A", "B", ""}},
        {"A;\"x\ny\";B", ";", {"A", "\"xy\"", "B"}},  // a line break inside a cell is dropped
    };
    for (const auto& c : cases) EXPECT_EQ(splitCsvLine(c.line, c.separators), c.columns) << c.line;
}

TEST_F(CsvImportTest, PreviewAndImportCountTheSameColumns) {
    // Separators at the start and the end of a line, set as "," with blanks and as ",;".
    const struct {
        const char* csep;
        const char* line;
        std::size_t count;
        int key;  // the name follows in the next column
    } cases[] = {
        {",  ", ",K1,Name,", 4, 2}, {",;", ";K1,Name;", 4, 2}, {",;", "K1;Name", 2, 1}, {" ,", " K1,Name", 3, 2}};
    for (const auto& c : cases) {
        open({});
        memvars().set("_XI_CSEP", Value(Bytes(c.csep)));
        const CsvOptions base = csvOptions();
        const fs::path file = root / "spalten.csv";
        writeFile(file, std::string(c.line) + "\r\n");
        const std::optional<CsvPreview> p = previewCsvLine(file, 1, base.separators);
        ASSERT_TRUE(p);
        ASSERT_EQ(p->columns.size(), c.count) << c.line;
        CsvOptions o;
        o.separators = base.separators;
        o.columns[0] = c.key;
        o.columns[1] = c.key + 1;
        std::vector<ShownFault> faults;
        import(std::string(c.line) + "\r\n", o, &faults, p->columns.size());
        EXPECT_TRUE(faults.empty()) << c.line;
        ASSERT_EQ(iv().recCount(), 1u) << c.line;
        iv().goTop();
        EXPECT_EQ(trim(iv().get("ARTNUM").text()), "K1") << c.line;
        EXPECT_EQ(trim(iv().get("ARTBEZ").text()), "Name") << c.line;
    }
}

TEST_F(CsvImportTest, EveryLineUpToTheEndIsImported) {
    const struct {
        const char* name;
        std::string content;
        std::vector<std::string> numbers;
    } cases[] = {
        {"short last line without CR", "100001;Erster\r\n4711", {"100001", "4711"}},
        {"short last line with CR LF", "100001;Erster\r\n4711\r\n", {"100001", "4711"}},
        {"LF only", "A1;Eins\nA2;Zwei\nA3;Drei\n", {"A1", "A2", "A3"}},
        {"CR only", "A1\rA2\r", {"A1", "A2"}},
        {"tiny file", "7", {"7"}},
        {"blank lines at the end", "A1\r\n\r\n\r\n", {"A1"}},
        {"key column blank", "A1\r\n ;x\r\nA2\r\n", {"A1", "A2"}},
        {"a key twice: appended once", "A1;x\r\nA1;y\r\n", {"A1"}},
        {"byte-order mark",
         "\xEF\xBB\xBF"
         "B1;Erster\r\nB2\r\n",
         {"B1", "B2"}},
    };
    for (const auto& c : cases) {
        open({});
        CsvOptions o;
        o.columns[0] = 1;
        std::vector<ShownFault> faults;
        const CsvImportResult r = import(c.content, o, &faults);
        EXPECT_TRUE(faults.empty()) << c.name;
        EXPECT_EQ(numbers(), c.numbers) << c.name;
        EXPECT_EQ(r.appended, c.numbers.size()) << c.name;
    }
}

TEST_F(CsvImportTest, ANewArticleGetsTheMappedColumnsAndTheFixedValues) {
    open({});
    CsvOptions o = mapped();
    o.online = true;
    o.stink = false;
    o.stsatz = "2";
    import("K-1;Hose;blau;1.234,56;19,99; \r\nK-2;Rock;;;;  \r\n", o);
    ASSERT_EQ(iv().recCount(), 2u);
    iv().setOrder(0);
    iv().goTop();
    Art a = readArt(iv());
    EXPECT_EQ(describe(a), describe({.artnum = "K-1",
                                     .artbez = "Hose",
                                     .ekpr = 1234.56,
                                     .preis = 19.99,
                                     .stink = false,
                                     .stsatz = 2,
                                     .datum = kToday,
                                     .wgrupp = "VORGABE",
                                     .web = true,
                                     .tex1 = "blau"}));
    iv().skip();
    a = readArt(iv());
    EXPECT_EQ(a.wgrupp, "VORGABE");  // mapped but blank
    EXPECT_EQ(a.ekpr, 0);
}

// Rows written by Python's csv module as a spreadsheet saves them: ";" between the cells, CR LF
// after each row, a cell holding a line break quoted with its bare LF, an empty last cell written as
// a final ";", texts in Windows-1252.
void writeSpreadsheetCsv(const fs::path& file) {
    const fs::path script = file.parent_path() / "schreibe.py";
    writeFile(script,
              "import csv, sys\n"
              "rows = [['4711', 'Hose\\nblau', '12,50', 'WG1'],\n"
              "        ['4712', 'Jacke', '9,99', ''],\n"
              "        ['4713', 'M\\u00fctze', '', 'WG3']]\n"
              "with open(sys.argv[1], 'w', newline='', encoding='cp1252') as f:\n"
              "    csv.writer(f, dialect='excel', delimiter=';').writerows(rows)\n");
    EXPECT_EQ(run(std::string(KORVAN_TEST_PYTHON) + " " + script.string() + " " + file.string()), "");
}

TEST_F(CsvImportTest, ASpreadsheetFileGivesOneArticlePerRow) {
    const fs::path file = root / "tabelle.csv";
    writeSpreadsheetCsv(file);
    // What the independent writer made: the line break inside a quoted cell, the empty last cell.
    ASSERT_EQ(fileBytes(file), "4711;\"Hose\nblau\";12,50;WG1\r\n4712;Jacke;9,99;\r\n4713;M\xFCtze;;WG3\r\n");
    CsvOptions o;
    o.columns[0] = 1;  // key
    o.columns[1] = 2;  // name
    o.columns[4] = 3;  // sales price
    o.columns[5] = 4;  // product group
    o.wgrupp = "VORGABE";
    o.convert = true;
    // The preview on the row with the line break and on the row with the empty last cell: both
    // show four columns, and the import takes every row whole either way.
    for (int previewed : {1, 2, 3}) {
        SCOPED_TRACE(previewed);
        open({});
        const std::optional<CsvPreview> p = previewCsvLine(file, previewed, ";");
        ASSERT_TRUE(p);
        EXPECT_EQ(p->columns.size(), 4u);
        std::vector<ShownFault> faults;
        const CsvImportResult r = importCsvFile(iv(), file, o, p->columns.size(), kToday,
                                                {.faultyLine = [&](const Bytes& text, const Bytes& title) {
                                                    faults.push_back({text, title});
                                                    return true;
                                                }});
        EXPECT_TRUE(faults.empty()) << (faults.empty() ? Bytes() : faults[0].text);
        EXPECT_EQ(r.appended, 3u);
        EXPECT_EQ(numbers(), (std::vector<std::string>{"4711", "4712", "4713"}));
        const struct {
            const char* artbez;
            double preis;
            const char* wgrupp;
        } want[] = {{"\"Hoseblau\"", 12.50, "WG1"},  // no quoting: the quotes are text, the LF is dropped
                    {"Jacke", 9.99, "VORGABE"},      // the empty last cell: the default group
                    {"M\x81tze", 0.00, "WG3"}};      // the empty price cell: 0.00
        iv().setOrder(0);
        iv().goTop();
        for (const auto& w : want) {
            EXPECT_EQ(trim(iv().get("ARTBEZ").text()), w.artbez);
            EXPECT_DOUBLE_EQ(iv().get("PREIS").num(), w.preis) << w.artbez;
            EXPECT_EQ(trim(iv().get("WGRUPP").text()), w.wgrupp) << w.artbez;
            iv().skip();
        }
    }
}

// Files as spreadsheets save them: "CSV UTF-8" with its byte-order mark, rows ended by LF or by
// CR LF, a line break inside a quoted cell written as the rows end, an empty last cell. Each row is
// one article, its texts in code page 850 whatever the umlaut option says, and the preview of each
// row shows the columns and texts the import stores. Before, the UTF-8 bytes were stored as they
// stood ("Hemd wei\xC3\x9F"), and a line break in a quoted cell of a LF or a CR LF file cut the row
// in two (two faulty lines, the article lost).
TEST_F(CsvImportTest, SpreadsheetRowsWhateverTheirCodeAndLineEnds) {
    struct Row {
        const char* artnum;
        const char* artbez;  // code page 850
        double preis;
        const char* wgrupp;
    };
    const struct {
        const char* name;
        std::string content;
        std::vector<Row> rows;
    } cases[] = {
        {"UTF-8 with byte-order mark",
         "\xEF\xBB\xBF"
         "4711;Hemd wei\xC3\x9F;12,50;WG1\r\n4712;M\xC3\xBCtze 5\xE2\x82\xAC;9,99;\r\n",
         {{"4711", "Hemd wei\xE1", 12.50, "WG1"}, {"4712", "M\x81tze 5?", 9.99, "VORGABE"}}},  // no euro sign in 850
        // The same saved without the mark: its bytes decode as UTF-8 and go beyond ASCII.
        {"UTF-8 without byte-order mark",
         "4711;Hemd wei\xC3\x9F;12,50;WG1\r\n4712;M\xC3\xBCtze 5\xE2\x82\xAC;9,99;\r\n",
         {{"4711", "Hemd wei\xE1", 12.50, "WG1"}, {"4712", "M\x81tze 5?", 9.99, "VORGABE"}}},
        {"UTF-8 without byte-order mark, its first letter beyond ASCII in the last line",
         "4711;Hemd;12,50;WG1\n4712;Jacke;9,99;\n4713;Gr\xC3\xBC\xC3\x9F\xC3\xA9;1,00;\n",
         {{"4711", "Hemd", 12.50, "WG1"},
          {"4712", "Jacke", 9.99, "VORGABE"},
          {"4713", "Gr\x81\xE1\x82", 1.00, "VORGABE"}}},
        {"LF, a LF in a quoted cell",
         "4711;\"Hose\nblau\";12,50;WG1\n4712;Jacke;9,99;\n",
         {{"4711", "\"Hoseblau\"", 12.50, "WG1"}, {"4712", "Jacke", 9.99, "VORGABE"}}},
        {"CR LF, a CR LF in a quoted cell",
         "4711;\"Hose\r\nblau\";12,50;WG1\r\n4712;Jacke;9,99;\r\n",
         {{"4711", "\"Hoseblau\"", 12.50, "WG1"}, {"4712", "Jacke", 9.99, "VORGABE"}}},
        {"UTF-8, LF, two line breaks and a doubled quote in a cell",
         "\xEF\xBB\xBF"
         "4711;\"24\"\" Hemd\n\nwei\xC3\x9F\";12,50;\n4712;Jacke;9,99;WG2\n",
         {{"4711", "\"24\"\" Hemdwei\xE1\"", 12.50, "VORGABE"}, {"4712", "Jacke", 9.99, "WG2"}}},
        // A quote that a cell begins with but that closes nowhere (the next line's quote is followed by
        // text), a quoted cell in that next line, and a quote inside a cell: text.
        {"a quote that closes nowhere",
         "4711;\"Zoll;1,00;G\n4712;\"Hose\nblau\";2,00;G\n4713;24\" Monitor;3,00;G\n",
         {{"4711", "\"Zoll", 1.00, "G"}, {"4712", "\"Hoseblau\"", 2.00, "G"}, {"4713", "24\" Monitor", 3.00, "G"}}},
    };
    for (const auto& c : cases) {
        for (bool convert : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (convert ? ", umlaut option on" : ""));
            open({});
            CsvOptions o;
            o.columns[0] = 1;  // key
            o.columns[1] = 2;  // name
            o.columns[4] = 3;  // sales price
            o.columns[5] = 4;  // product group
            o.wgrupp = "VORGABE";
            o.convert = convert;
            std::vector<ShownFault> faults;
            const CsvImportResult r = import(c.content, o, &faults, 4);
            EXPECT_TRUE(faults.empty()) << (faults.empty() ? Bytes() : faults[0].text);
            EXPECT_EQ(r.appended, c.rows.size());
            iv().setOrder(0);
            iv().goTop();
            for (std::size_t i = 0; i < c.rows.size() && !iv().eof(); ++i, iv().skip()) {
                const Row& w = c.rows[i];
                EXPECT_EQ(trim(iv().get("ARTNUM").text()), w.artnum);
                EXPECT_EQ(trim(iv().get("ARTBEZ").text()), w.artbez);
                EXPECT_DOUBLE_EQ(iv().get("PREIS").num(), w.preis) << w.artnum;
                EXPECT_EQ(trim(iv().get("WGRUPP").text()), w.wgrupp) << w.artnum;
                // The preview of the row: four columns, the texts as stored.
                const std::optional<CsvPreview> p = previewCsvLine(root / "artikel.csv", int(i + 1), ";");
                ASSERT_TRUE(p);
                ASSERT_EQ(p->columns.size(), 4u) << w.artnum;
                const CsvTexts texts = csvTexts(p->utf8, convert);
                EXPECT_EQ(csvText(p->columns[0], texts), w.artnum);
                EXPECT_EQ(csvText(p->columns[1], texts), w.artbez);
            }
            EXPECT_EQ(iv().recCount(), c.rows.size());
        }
    }
}

// A supplier filter left on in the main window hides an article from nothing: its line finds the
// article whether the overwrite option is on or off, and the filter is on again afterwards.
TEST_F(CsvImportTest, ASupplierFilterLeftOnHidesNoArticle) {
    settings::setINVAFILTER(
        Value::array({Value(cp(u8"Alle Datensätze")), Value(cp(u8"Datensätze ohne Lieferant")), Value("Meier")}));
    settings::setINVCFILTER(Value("Meier"));
    for (bool overwrite : {false, true}) {
        SCOPED_TRACE(overwrite);
        open({{.artnum = "A1", .artbez = "Alt", .ivstk = 5, .izaeh = 1}, {.artnum = "A2", .artbez = "Alt"}});
        iv().setOrder(0);
        iv().goTop();
        iv().put("LIFERANT", Value(Bytes("Meier")));
        iv().commit();
        iv().setOrder(1);
        stocktake::applySupplierFilter(iv(), 3);  // A2 is hidden
        CsvOptions o = mapped();
        o.overwrite = overwrite;
        const CsvImportResult r = import("A2;Neu;T;1,00;2,00;G\r\nA3;Drei;T;1,00;2,00;G\r\n", o);
        EXPECT_EQ(r.appended, 1u);  // A3 only
        EXPECT_EQ(r.rewritten + r.kept, 1u);
        EXPECT_EQ(iv().filterText(), "iv->liferant = Trim(m->_INVCFILTER )");
        EXPECT_EQ(iv().count(), 1u);
        EXPECT_EQ(trim(iv().get("ARTNUM").text()), "A1");  // on the first record the filter shows
        iv().clearFilter();
        EXPECT_EQ(numbers(), (std::vector<std::string>{"A1", "A2", "A3"}));
        ASSERT_TRUE(iv().seek(padr("A2", 20)));
        EXPECT_EQ(trim(iv().get("ARTBEZ").text()), overwrite ? "Neu" : "Alt");
    }
}

TEST_F(CsvImportTest, TheWholeArticleNumberIsSought) {
    // A 16-character key does not find the article numbered by its first 13 characters.
    open({{.artnum = "1234567890123", .artbez = "Kurz", .ivstk = 4, .izaeh = 2}});
    CsvOptions o = mapped();
    o.overwrite = true;
    import("1234567890123456;Lang\r\n", o, nullptr, 2);
    EXPECT_EQ(numbers(), (std::vector<std::string>{"1234567890123", "1234567890123456"}));
    iv().setOrder(0);
    iv().goTop();
    EXPECT_EQ(trim(iv().get("ARTBEZ").text()), "Kurz");
}

TEST_F(CsvImportTest, OverwriteRewritesTheMappedFieldsAndKeepsTheCounts) {
    const Art before{.artnum = "A1",
                     .artbez = "Alt",
                     .laort = 3,
                     .ivstk = 5,
                     .ivkor = 1,
                     .izaeh = 2,
                     .ekpr = 1,
                     .preis = 2,
                     .stink = false,
                     .stsatz = 0,
                     .eancd2 = "400",
                     .suchcod = "S",
                     .datum = makeDate(2020, 1, 1),
                     .wgrupp = "G",
                     .midlek = 3,
                     .zuga = 7,
                     .abga = 1,
                     .web = false,
                     .tex1 = "T"};
    for (bool overwrite : {false, true}) {
        open({before});
        CsvOptions o = mapped();
        o.overwrite = overwrite;
        o.online = true;
        const CsvImportResult r = import("A1;Neu;Text;5,00;9,50;NG\r\n", o);
        ASSERT_EQ(iv().recCount(), 1u);
        iv().goTop();
        Art want = before;
        if (overwrite) {
            want.artbez = "Neu";
            want.tex1 = "Text";
            want.ekpr = 5;
            want.preis = 9.5;
            want.datum = kToday;
            want.wgrupp = "NG";
            want.web = true;
            want.stink = true;
            want.stsatz = 1;
        }
        EXPECT_EQ(describe(readArt(iv())), describe(want)) << overwrite;
        EXPECT_EQ(r.rewritten, overwrite ? 1u : 0u);
        EXPECT_EQ(r.kept, overwrite ? 0u : 1u);
    }
}

TEST_F(CsvImportTest, AFaultyLineIsReportedAndWritesNothing) {
    open({});
    std::vector<ShownFault> faults;
    const CsvImportResult r = import("A1;Eins;T;1;2;G\r\nA2;Zwei\r\n\r\nA3;Drei;T;1;2;G\r\n", mapped(), &faults);
    EXPECT_EQ(numbers(), (std::vector<std::string>{"A1", "A3"}));
    ASSERT_EQ(faults.size(), 2u);
    EXPECT_EQ(faults[0].title, "2. Fehler bei Invenur neu");
    EXPECT_EQ(faults[0].text,
              cp(u8"Datensatz  Artikel   [ A2;Zwei ]  ist fehlerhaft!\n\nFehler: Feld 3 fehlt   "
                 u8"überprüfen und korrigieren Sie den Datensatz!\n\noder brechen Sie den Import ab.\n\n"));
    EXPECT_EQ(faults[1].title, "3. Fehler bei Invenur neu");
    EXPECT_EQ(faults[1].text, cp(u8"Fehler bei Datei [") + utf8ToCp850((root / "artikel.csv").u8string()) +
                                  cp(u8"]\n\nbrechen Sie den Import ab.\n\n"));
    EXPECT_EQ(r.faulty, 2u);
}

TEST_F(CsvImportTest, CancelEndsTheRunCommittedOnTheFirstRecord) {
    open({{.artnum = "Z9"}});
    const fs::path file = root / "artikel.csv";
    writeFile(file, "A1;Eins;T;1;2;G\r\nA2\r\nA3;Drei;T;1;2;G\r\n");
    int asked = 0;
    CsvImportHooks hooks;
    hooks.faultyLine = [&](const Bytes&, const Bytes&) {
        ++asked;
        return false;
    };
    const CsvImportResult r = importCsvFile(iv(), file, mapped(), 28, kToday, hooks);
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(iv().currentOrder(), 1);
    EXPECT_EQ(trim(iv().get("ARTNUM").text()), "A1");  // first in order 1
    EXPECT_EQ(numbers(), (std::vector<std::string>{"Z9", "A1"}));
    // Committed: an independent reader sees the new record.
    db::closeAll();
    const std::string out = run(std::string(KORVAN_TEST_PYTHON) +
                                " -c \"import sys; from dbfread import DBF\n"
                                "for r in DBF(sys.argv[1], encoding='cp850'):\n"
                                "  print(r['ARTNUM'].strip(), r['PREIS'], r['DATUM'])\" " +
                                (data / "INVENT42.DBF").string());
    EXPECT_EQ(out, "Z9 0.0 None\nA1 0.02 2025-06-02\n");
}

// The dialog's run: into the stocktaking file in its work area (selected for it), with the file's
// size before the first line and the file's record count afterwards; nothing without the file.
TEST_F(CsvImportTest, TheDialogsRunImportsIntoTheOpenStocktakingFile) {
    const fs::path file = root / "artikel.csv";
    writeFile(file, "A1;Eins;T;1;2;G\r\nZ9;Neu;T;1;2;G\r\nA2;Zwei;T;1;2;G\r\n");
    std::vector<std::string> steps;
    CsvImportHooks hooks;
    hooks.start = [&](uint64_t size) { steps.push_back("start " + std::to_string(size)); };
    hooks.line = [&](uint32_t line, uint64_t, uint64_t) { steps.push_back("line " + std::to_string(line)); };
    db::closeAll();
    const CsvRun none = importCsvIntoStocktaking(file, start, mapped(), 6, kToday, hooks);
    EXPECT_FALSE(none.ran);
    EXPECT_TRUE(steps.empty());

    open({{.artnum = "Z9"}});
    db::select(1);
    const CsvRun r = importCsvIntoStocktaking(file, start, mapped(), 6, kToday, hooks);
    ASSERT_TRUE(r.ran);
    EXPECT_EQ(db::select(), stocktake::kStocktakingArea);
    EXPECT_EQ(steps,
              (std::vector<std::string>{"start " + std::to_string(fs::file_size(file)), "line 1", "line 2", "line 3"}));
    EXPECT_EQ(r.result.appended, 2u);
    EXPECT_EQ(r.result.kept, 1u);
    EXPECT_EQ(r.records, 3u);
}

// A source that cannot be read, or not to its end, is told in the run's outcome; before, the run
// looked like any other. /proc/self/mem is a regular file whose first read fails.
TEST_F(CsvImportTest, ASourceThatCannotBeReadIsInTheOutcome) {
    open({{.artnum = "Z9"}});
    const fs::path good = root / "artikel.csv";
    writeFile(good, "A1;Eins;T;1;2;G\r\n");
    for (const fs::path& file : {root / "fehlt.csv", fs::path("/proc/self/mem"), good}) {
        SCOPED_TRACE(file.string());
        const CsvRun r = importCsvIntoStocktaking(file, start, mapped(), 6, kToday);
        ASSERT_TRUE(r.ran);
        if (file == good) {
            EXPECT_TRUE(r.result.opened);
            EXPECT_TRUE(r.status.text.empty());
            continue;
        }
        EXPECT_FALSE(r.result.opened);
        EXPECT_EQ(r.status.text, cp(u8"Die Datei ") + utf8ToCp850(file.u8string()) +
                                     cp(u8" konnte nicht vollständig gelesen werden.\r\rEs wurde nichts importiert, "
                                        u8"die Didavero-Datei ist unverändert."));
        EXPECT_EQ(r.records, 1u);
    }
}

// A NUL byte is no part of an article number: a line with one in its key column is a faulty line
// (its question), never a record; elsewhere in the line it is a blank like any control byte. A line
// of NUL bytes gave a record with a blank article number before.
TEST_F(CsvImportTest, ANulByteInTheArticleNumberMakesTheLineFaulty) {
    open({});
    std::vector<ShownFault> faults;
    const std::string nul(1, '\0');
    const CsvImportResult r = import("A1;Eins;T;1;2;G\r\n" + std::string(1000, '\0') + "\r\n4" + nul +
                                         "7;Zwei;T;1;2;G\r\nA3;Dr" + nul + "ei;T;1;2;G\r\n",
                                     mapped(), &faults);
    EXPECT_EQ(numbers(), (std::vector<std::string>{"A1", "A3"}));
    ASSERT_EQ(faults.size(), 2u);
    EXPECT_EQ(faults[0].title, "2. Fehler bei Invenur neu");
    EXPECT_EQ(faults[0].text,
              cp(u8"Datensatz  Artikel   [ ") + std::string(30, ' ') +
                  cp(u8" ]  ist fehlerhaft!\n\nFehler: Nullbyte in der Artikelnummer   "
                     u8"überprüfen und korrigieren Sie den Datensatz!\n\noder brechen Sie den Import ab.\n\n"));
    EXPECT_EQ(faults[1].title, "3. Fehler bei Invenur neu");
    EXPECT_EQ(r.faulty, 2u);
    iv().setOrder(0);
    iv().goBottom();
    EXPECT_EQ(trim(iv().get("ARTBEZ").text()), "Dr ei");
}

// A file that is not text (200 KB of random bytes chosen as the CSV file) is refused before the
// first line: nothing stored, no question, and a text to show. Before, two junk articles were
// appended before the first question.
TEST_F(CsvImportTest, AFileThatIsNotTextIsRefusedBeforeAnythingIsStored) {
    open({{.artnum = "Z9"}});
    std::mt19937 rng(59);
    std::string junk(200 * 1024, '\0');
    for (char& c : junk) c = static_cast<char>(rng() & 0xFF);
    const fs::path file = root / "artikel.csv";
    writeFile(file, junk);
    const std::optional<CsvPreview> p = previewCsvLine(file, 1, ";");
    ASSERT_TRUE(p);
    EXPECT_FALSE(p->text);
    CsvImportHooks hooks;
    hooks.line = [](uint32_t, uint64_t, uint64_t) { ADD_FAILURE() << "no line read"; };
    hooks.faultyLine = [](const Bytes&, const Bytes&) {
        ADD_FAILURE() << "no question";
        return true;
    };
    for (std::size_t usable : {std::size_t(1), std::size_t(28)}) {
        const CsvRun r = importCsvIntoStocktaking(file, start, mapped(), usable, kToday, hooks);
        ASSERT_TRUE(r.ran);
        EXPECT_TRUE(r.result.notText);
        EXPECT_EQ(r.result.appended, 0u);
        EXPECT_EQ(r.records, 1u);
        EXPECT_EQ(r.status.text, cp(u8"Die Datei ") + utf8ToCp850(file.u8string()) +
                                     cp(u8" ist keine Textdatei.\r\rEs wurde nichts importiert."));
    }
    EXPECT_EQ(numbers(), (std::vector<std::string>{"Z9"}));
}

// "Unicode text" as spreadsheets save it: UTF-16, little or big endian, with its byte-order mark
// (and the same without one, told by its NUL bytes), is read and converted like UTF-8 in the preview
// and the import. Before, the preview showed the mark and NUL bytes ("8 0 0 7"), every line asked
// "Nullbyte in der Artikelnummer" and nothing was stored.
TEST_F(CsvImportTest, Utf16TextIsReadLikeUtf8InThePreviewAndTheImport) {
    const std::u16string text = u"\uFEFF4711;Hemd wei\u00DF;12,50;WG1\r\n4712;M\u00FCtze 5\u20AC;9,99;\r\n";
    const struct {
        const char* artnum;
        const char* artbez;  // code page 850
        double preis;
    } rows[] = {{"4711", "Hemd wei\xE1", 12.50}, {"4712", "M\x81tze 5?", 9.99}};  // no euro sign in 850
    for (const bool little : {true, false}) {
        for (const bool mark : {true, false}) {
            SCOPED_TRACE(std::string(little ? "LE" : "BE") + (mark ? " with mark" : " without mark"));
            open({});
            CsvOptions o;
            o.columns[0] = 1;
            o.columns[1] = 2;
            o.columns[4] = 3;
            o.columns[5] = 4;
            const std::string content = testsupport::utf16(mark ? text : text.substr(1), little);
            std::vector<ShownFault> faults;
            const CsvImportResult r = import(content, o, &faults, 4);
            EXPECT_TRUE(faults.empty()) << (faults.empty() ? Bytes() : faults[0].text);
            EXPECT_EQ(r.appended, 2u);
            iv().setOrder(0);
            iv().goTop();
            for (std::size_t i = 0; i < 2; ++i, iv().skip()) {
                ASSERT_FALSE(iv().eof());
                EXPECT_EQ(trim(iv().get("ARTNUM").text()), rows[i].artnum);
                EXPECT_EQ(trim(iv().get("ARTBEZ").text()), rows[i].artbez);
                EXPECT_DOUBLE_EQ(iv().get("PREIS").num(), rows[i].preis);
                const std::optional<CsvPreview> p = previewCsvLine(root / "artikel.csv", int(i + 1), ";");
                ASSERT_TRUE(p);
                EXPECT_TRUE(p->utf8);
                EXPECT_EQ(p->size, content.size());
                ASSERT_EQ(p->columns.size(), 4u);
                const CsvTexts texts = csvTexts(p->utf8, false);
                EXPECT_EQ(csvText(p->columns[0], texts), rows[i].artnum);
                EXPECT_EQ(csvText(p->columns[1], texts), rows[i].artbez);
            }
        }
    }
}

// Text in an encoding the import cannot read (UTF-32, with its mark or without) is refused before
// the first line, in one message: nothing stored, no question per line, no columns in the preview.
TEST_F(CsvImportTest, TextInAnEncodingTheImportCannotReadIsRefusedOnce) {
    std::u32string lines = U"\uFEFF";
    for (int i = 0; i < 500; ++i) lines += U"47" + std::u32string(1, U'0' + char32_t(i % 10)) + U";Hemd;1,00;G\r\n";
    for (const bool mark : {true, false}) {
        SCOPED_TRACE(mark ? "with mark" : "without mark");
        open({{.artnum = "Z9"}});
        std::string bytes;
        for (const char32_t u : mark ? lines : lines.substr(1))
            for (int i = 0; i < 4; ++i) bytes += char(u >> (8 * i));
        const fs::path file = root / "artikel.csv";
        writeFile(file, bytes);
        const std::optional<CsvPreview> p = previewCsvLine(file, 1, ";");
        ASSERT_TRUE(p);
        EXPECT_FALSE(p->readable);
        EXPECT_TRUE(p->columns.empty());
        CsvImportHooks hooks;
        hooks.line = [](uint32_t, uint64_t, uint64_t) { ADD_FAILURE() << "no line read"; };
        hooks.faultyLine = [](const Bytes&, const Bytes&) {
            ADD_FAILURE() << "no question";
            return true;
        };
        const CsvRun r = importCsvIntoStocktaking(file, start, mapped(), 4, kToday, hooks);
        ASSERT_TRUE(r.ran);
        EXPECT_TRUE(r.result.unreadable);
        EXPECT_EQ(r.result.appended, 0u);
        EXPECT_EQ(r.status.code, Status::Code::Refused);
        EXPECT_EQ(r.status.text, cp(u8"Die Datei ") + utf8ToCp850(file.u8string()) +
                                     cp(u8" ist in einer Zeichenkodierung gespeichert, die der Import nicht lesen "
                                        u8"kann (UTF-32).\r\rBitte als Text in UTF-8, UTF-16 oder im "
                                        u8"Windows-Zeichensatz speichern. Es wurde nichts importiert."));
        EXPECT_EQ(numbers(), (std::vector<std::string>{"Z9"}));
    }
}

TEST_F(CsvImportTest, ColumnsPastThePreviewedCountAreNotUsed) {
    open({});
    // The previewed line had 2 columns: the price in column 5 is not written, and no fault.
    std::vector<ShownFault> faults;
    import("A1;Eins;T;1;2;G\r\nA2;Zwei\r\n", mapped(), &faults, 2);
    EXPECT_TRUE(faults.empty());
    EXPECT_EQ(numbers(), (std::vector<std::string>{"A1", "A2"}));
    iv().setOrder(0);
    iv().goTop();
    EXPECT_EQ(iv().get("PREIS").num(), 0);
    // Nothing previewed yet: no line has a usable key.
    open({});
    const CsvImportResult r = import("A1;Eins\r\n", mapped(), &faults, 0);
    EXPECT_EQ(iv().recCount(), 0u);
    EXPECT_EQ(r.skipped, 1u);
}

TEST_F(CsvImportTest, TheUmlautOptionConvertsWindows1252) {
    for (bool convert : {false, true}) {
        open({});
        CsvOptions o = mapped();
        o.convert = convert;
        import(
            "A1;B\xE4r\tgr\xFC"
            "n\r\n",
            o, nullptr, 2);  // Windows-1252 ä and ü, a tab
        iv().goTop();
        EXPECT_EQ(trim(iv().get("ARTBEZ").text()), convert ? Bytes("B\x84r gr\x81n") : Bytes("B\xE4r gr\xFCn"));
    }
}

TEST_F(CsvImportTest, ALineOverTheCapIsFaultyAndTheNextOneImports) {
    open({});
    std::vector<ShownFault> faults;
    CsvOptions o;
    o.columns[0] = 1;
    import("L1;" + std::string(70000, 'x') + "\r\nA2\r\n", o, &faults);
    EXPECT_EQ(numbers(), (std::vector<std::string>{"A2"}));
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_EQ(faults[0].title, "1. Fehler bei Invenur neu");
}

TEST_F(CsvImportTest, PreviewShowsTheLineAndStopsAtTheLast) {
    const fs::path file = root / "p.csv";
    std::string content;
    for (int i = 1; i <= 3; ++i)
        content += "Z" + std::to_string(i) + ";" + std::string(std::size_t(i + 28), 'c') + "\r\n";
    // A line of 40 columns.
    std::string wide;
    for (int i = 1; i <= 40; ++i) wide += std::to_string(i) + ";";
    content += wide + "\r\n";
    writeFile(file, content);
    const struct {
        int nRec;
        int line;
        std::size_t columns;
        const char* first;
    } cases[] = {{1, 1, 2, "Z1"}, {3, 3, 2, "Z3"}, {4, 4, 28, "1"}, {9, 4, 28, "1"}, {0, 1, 2, "Z1"}};
    for (const auto& c : cases) {
        const std::optional<CsvPreview> p = previewCsvLine(file, c.nRec, ";");
        ASSERT_TRUE(p);
        EXPECT_EQ(p->size, content.size());
        EXPECT_EQ(p->line, c.line) << c.nRec;
        ASSERT_EQ(p->columns.size(), c.columns) << c.nRec;
        EXPECT_EQ(p->columns[0], c.first) << c.nRec;
    }
    EXPECT_FALSE(previewCsvLine(root / "fehlt.csv", 1, ";"));
}

// Column numbers from a settings file that name no column a line can have map nothing: before,
// 1.5e69 was converted to int (undefined), -3 and 29 were kept as unusable mappings.
TEST_F(CsvImportTest, ColumnNumbersOutsideTheLinesColumnsMapNothing) {
    MemvarStore part;
    part.set("_XI_ASTRUC", Value::array({Value(1.5e69, 0), Value(-3), Value(29), Value(28), Value(2.0, 0),
                                         Value(-1e300, 0), Value(0), Value(0), Value(0), Value(0)}));
    ASSERT_TRUE(saveMemFile(start / "EXTIMPO.XPF", "_XI_*", part).ok());
    loadCsvSettings(start);
    const CsvOptions o = csvOptions();
    const int expected[6] = {0, 0, 0, 28, 2, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(o.columns[i], expected[i]) << "column " << i + 1;
}

TEST_F(CsvImportTest, SettingsFileIsRestoredOverTheDefaults) {
    // Without a file: the defaults.
    loadCsvSettings(start);
    const CsvOptions d = csvOptions();
    EXPECT_EQ(d.separators, ";");
    EXPECT_EQ(memvars().text("_XI_SOURCE"), space(100));
    EXPECT_EQ(memvars().text("_XI_CSEP"), ";  ");
    EXPECT_EQ(memvars().array("_XI_ASTRUC")->size(), 10u);
    for (int c : d.columns) EXPECT_EQ(c, 0);
    EXPECT_TRUE(d.stink);
    EXPECT_FALSE(d.online);
    EXPECT_EQ(d.stsatz, "1");
    EXPECT_EQ(d.wgrupp, space(16));
    // A file holding only some of them restores those; a later change does not outlive a reload.
    MemvarStore part;
    part.set("_XI_CSEP", Value(Bytes(",  ")));
    part.set("_XI_ASTRUC", Value::array({Value(2), Value(0), Value(0), Value(0), Value(5), Value(0), Value(0), Value(0),
                                         Value(0), Value(0)}));
    ASSERT_TRUE(saveMemFile(start / "EXTIMPO.XPF", "_XI_*", part).ok());
    memvars().set("_XI_STSATZ", Value(Bytes("2")));
    loadCsvSettings(start);
    const CsvOptions r = csvOptions();
    EXPECT_EQ(r.separators, ",");
    EXPECT_EQ(r.columns[0], 2);
    EXPECT_EQ(r.columns[4], 5);
    EXPECT_EQ(r.stsatz, "1");
    EXPECT_TRUE(r.stink);
    // A save writes all seven.
    ASSERT_TRUE(saveCsvSettings(start));
    MemFileContent content;
    ASSERT_TRUE(readMemFile(start / "EXTIMPO.XPF", content).ok());
    std::vector<std::string> names;
    for (const auto& [name, value] : content.vars) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"_XI_SOURCE", "_XI_ASTRUC", "_XI_STINK", "_XI_ONLINE", "_XI_STSATZ",
                                               "_XI_CSEP", "_XI_WGRUPP"}));
}

}  // namespace
}  // namespace korvan::domain::exchange::testing

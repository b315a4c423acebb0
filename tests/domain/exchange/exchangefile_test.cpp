/*
 * Tests for exchange files: the exact header and record lines, export and import between two
 * stocktaking tables, how lines are read and matched to articles, the questions asked on faulty
 * input, supplier filters, failing writes, the block copy, the import mark, and backup archive
 * names. Each test gets a fresh table from the fixture's open with the articles it lists, writes
 * its input under root, and checks the result through describe, describeAll or the raw field text.
 * kWhen is the common time stamp, and data is the folder that holds INVENT42.DBF.
 */
#include <algorithm>

#include "domain/exchange/backuparchive.h"
#include "domain/stocktake/stocksums.h"
#include "fixture.h"
#include "platform/core/number.h"

namespace korvan::domain::exchange::testing {
namespace {

// Splits only at CR, so an LF stays inside its line; "a\rb\r" gives {"a","b"}.
std::vector<std::string> splitLines(const std::string& content) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : content) {
        if (c == '\r') {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    // A last piece with no CR after it is dropped from the result and fails the test, because
    // exported files must end each line with CR.
    EXPECT_TRUE(cur.empty()) << "the file must end with CR";
    return out;
}

TEST_F(ExchangeTest, HeaderAndRecordLinesHaveTheirExactForms) {
    // The station "002  " carries trailing blanks, yet h[1] reads "002 1234", so the blanks are
    // trimmed before the count is joined on. The line ends with ';' and still splits into exactly
    // 20 fields.
    const Bytes header = headerLine(kWhen, "002  ", 1234);
    const std::vector<Bytes> h = splitLine(header);
    ASSERT_EQ(h.size(), 20u);
    EXPECT_EQ(header.back(), ';');
    // Field 1 is an underscore followed by kWhen as dd.mm.yyyy hh:mm, and field 9 is the same date
    // as yyyymmdd.
    EXPECT_EQ(h[0], "_05.03.2025 09:07");
    EXPECT_EQ(h[1], "Export von 002 1234 S\xE4tze");  // Windows-1252
    EXPECT_EQ(h[8], "20250305");
    for (std::size_t i : {2u, 3u, 4u, 5u, 6u, 7u, 9u, 10u, 19u}) EXPECT_EQ(h[i], "") << i;

    // The first article has a semicolon in its name and the second has CR LF in its number. Both
    // must come out as blanks, because either would break the field or line structure.
    db::Table& t = open({{.artnum = "A-1",
                          .artbez = "Hose; blau",
                          .ivstk = 2.5,
                          .izaeh = 3,
                          .ekpr = 0,
                          .preis = 2.5,
                          .stink = true,
                          .stsatz = 2,
                          .eancd2 = "4001",
                          .suchcod = "HOSE",
                          .datum = makeDate(2024, 12, 31),
                          .wgrupp = "WG1",
                          .ivneu = "N",
                          .ivart = "X9",
                          .midlek = 0,
                          .abga = 1.25,
                          .ibild1 = "a.jpg",
                          .web = false},
                         {.artnum = "B\r\n2",
                          .artbez = "",
                          .laort = 999,
                          .ivstk = -1,
                          .ivkor = 0.5,
                          .ekpr = 1234567.89,
                          .stsatz = 0,
                          .web = true}});
    t.setOrder(0);
    t.goTop();
    // Field order is number, name, EAN, cost, price, flag, rate, search code, date, group, IVSTK,
    // IVKOR, IZAEH, two codes, location, MIDLEK, receipts, issues, picture and online flag. A zero
    // cost is written as an empty field, while zero quantities are written as 0.00.
    EXPECT_EQ(recordLine(t),
              "A-1;Hose  blau;4001;;2.50;T;2;HOSE;20241231;WG1;2.50;0.00;3;N;X9;0;0.00;0.00;1.25;a.jpg;F;");
    t.skip();
    // "B\r\n2" becomes "B  2", one blank for each control character. A zero price and a missing
    // date also leave their fields empty.
    EXPECT_EQ(recordLine(t), "B  2;;;1234567.89;;F;0;;;;-1.00;0.50;0;;;999;0.00;0.00;0.00;;T;");
}

TEST_F(ExchangeTest, RecordsSurviveTheRoundTripBetweenStations) {
    const std::vector<Art> cases = {
        {.artnum = "P0", .artbez = "Preis null", .ekpr = 0, .preis = 0},
        {.artnum = "P250",
         .artbez = narrowUtf8(u8"Preis; zwei fünfzig"),
         .ivstk = 2.5,
         .izaeh = 1,
         .ekpr = 2.5,
         .preis = 2.5,
         .stink = true,
         .stsatz = 2,
         .datum = makeDate(2024, 2, 29),
         .midlek = 2.5,
         .zuga = 3,
         .abga = 0.5},
        {.artnum = "OHNEDATUM",
         .artbez = cp(u8"Grüße"),
         .laort = 12,
         .ivstk = -3,
         .ivkor = 1.25,
         .izaeh = 7,
         .stsatz = 1,
         .web = true},
        // Every text at its full width: a line far longer than 255 characters.
        {.artnum = std::string(20, 'N'),
         .artbez = std::string(50, 'B'),
         .laort = 999,
         .ivstk = 999999.99,
         .ivkor = -99999.99,
         .izaeh = 99999999,
         .ekpr = 9999999.99,
         .preis = 9999999.99,
         .stink = true,
         .stsatz = 9,
         .eancd2 = std::string(13, 'E'),
         .suchcod = std::string(13, 'S'),
         .datum = makeDate(1999, 12, 31),
         .wgrupp = std::string(13, 'W'),
         .ivneu = "X",
         .ivart = std::string(13, 'A'),
         .midlek = 999999.99,
         .zuga = 999999.99,
         .abga = 999999.99,
         .ibild1 = std::string(30, 'I'),
         .web = true},
    };
    db::Table& a = open(cases);
    const fs::path file = root / "ZELVANOR.INV";
    // Export with the "leave out records without stock" switch off, so all four cases are written
    // whatever their counts.
    const ExportResult out = writeExchangeFile(a, file, false, "002", kWhen);
    ASSERT_TRUE(out.status.ok()) << out.status.text;
    const std::string content = fileBytes(file);
    EXPECT_EQ(out.bytes, content.size());
    EXPECT_EQ(out.written, cases.size());
    // No LF appears anywhere, so the line break in a text cannot survive export.
    EXPECT_EQ(content.find('\n'), std::string::npos);
    const std::vector<std::string> written = splitLines(content);
    // Five lines means one header plus the four cases. The full-width record on the last line is
    // longer than 255 characters and must still be written whole.
    ASSERT_EQ(written.size(), 5u);
    EXPECT_GT(written[4].size(), 255u);

    db::Table& b = open({});
    // Importing into an empty table with the switch false and time 14:05. The header becomes a
    // record whose name changes "Export" to "Import" and ends in "addiert 14:05".
    const ImportResult in = importExchangeFile(b, file, false, {kWhen.date, 14, 5});
    EXPECT_EQ(in.faulty, 0u);
    EXPECT_EQ(in.created, 5u);
    // The header record takes the header's first field as article number and its field 9 as date,
    // with STSATZ 0 and everything else blank.
    std::vector<std::string> expected = {describe({.artnum = "_05.03.2025 09:07",
                                                   .artbez = "Import von 002 4 S\xE4tze addiert 14:05",
                                                   .stsatz = 0,
                                                   .datum = kWhen.date})};
    // Semicolons in names were turned into blanks on export, so only that change is expected.
    // Every other value, umlauts included, must come back exactly.
    for (Art c : cases) {
        std::replace(c.artbez.begin(), c.artbez.end(), ';', ' ');
        expected.push_back(describe(c));
    }
    EXPECT_EQ(describeAll(b), expected);
}

TEST_F(ExchangeTest, LineEndsShortAndLongLinesImport) {
    // r21 has all 21 fields, r17 stops after MIDLEK, and r300 carries a 280-character name
    // together with a Y as its flag.
    const std::string head = "_01.02.2025 10:00;Export von 7 2 S\xE4tze;;;;;;;20250201;;;;;;;;;;;;";
    const std::string r21 = "R21;Einundzwanzig;;1.00;2.00;T;1;;20250101;;4.00;1.00;2;;;3;1.50;5.00;6.00;r.jpg;T;";
    const std::string r17 = "R17;Siebzehn;;;;t;1;;;;2.00;0.00;1;;;0;0.00;";
    const std::string r300 = "R300;" + std::string(280, 'L') + ";;;;Y;1;;;;1.00;0.00;1;;;0;0.00;0.00;0.00;;F;";
    struct Case {
        const char* name;
        std::string content;
    };
    // Every variant must give the same four records with no question asked: CR, CR LF or LF
    // endings, a missing last end, a trailing Ctrl-Z, and blank or space-only lines at the end.
    const std::vector<Case> cases = {
        {"CR", head + "\r" + r21 + "\r" + r17 + "\r" + r300 + "\r"},
        {"CR LF", head + "\r\n" + r21 + "\r\n" + r17 + "\r\n" + r300 + "\r\n"},
        {"LF", head + "\n" + r21 + "\n" + r17 + "\n" + r300 + "\n"},
        {"no end on the last line", head + "\r" + r21 + "\r" + r17 + "\r" + r300},
        {"end-of-file mark", head + "\r\n" + r21 + "\r\n" + r17 + "\r\n" + r300 + "\r\n\x1A"},
        {"blank lines at the end", head + "\r" + r21 + "\r" + r17 + "\r" + r300 + "\r\r\r   \r\r\r\r\r\r\r\r\r\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db::Table& t = open({});
        const fs::path file = root / "in.inv";
        writeFile(file, c.content);
        int questions = 0;
        // The question hook counts calls and answers yes, so any question asked would show up as a
        // nonzero count.
        const ImportResult r = importExchangeFile(t, file, false, kWhen, {{}, [&](const Bytes&, const Bytes&) {
                                                                              ++questions;
                                                                              return true;
                                                                          }});
        EXPECT_EQ(questions, 0);
        EXPECT_EQ(r.created, 4u);
        const std::vector<std::string> got = describeAll(t);
        ASSERT_EQ(got.size(), 4u);
        // got[0] is the header record. R21 shows the field mapping: field 4 is cost, 5 is price,
        // 11 to 13 are the counts, 16 is location and 17 to 19 are MIDLEK, receipts and issues.
        EXPECT_EQ(got[1], describe({.artnum = "R21",
                                    .artbez = "Einundzwanzig",
                                    .laort = 3,
                                    .ivstk = 4,
                                    .ivkor = 1,
                                    .izaeh = 2,
                                    .ekpr = 1,
                                    .preis = 2,
                                    .stink = true,
                                    .stsatz = 1,
                                    .datum = makeDate(2025, 1, 1),
                                    .midlek = 1.5,
                                    .zuga = 5,
                                    .abga = 6,
                                    .ibild1 = "r.jpg",
                                    .web = true}));
        // 17 fields: no receipts, issues, picture or online flag; a small t is false.
        EXPECT_EQ(got[2], describe({.artnum = "R17", .artbez = "Siebzehn", .ivstk = 2, .izaeh = 1, .stink = false}));
        // The 280-character name is cut to the 50 characters of ARTBEZ rather than rejected.
        EXPECT_EQ(got[3], describe({.artnum = "R300", .artbez = std::string(50, 'L'), .ivstk = 1, .izaeh = 1}));
    }
}

TEST_F(ExchangeTest, TheWholeArticleNumberDecidesAndTheLowestLocationTakesTheCounts) {
    // The first two numbers share their first 13 characters, and K exists twice, at locations 5
    // and 2.
    db::Table& t = open({{.artnum = "1234567890123AAA", .ivstk = 1, .izaeh = 1},
                         {.artnum = "1234567890123BBB", .ivstk = 1, .izaeh = 1},
                         {.artnum = "K", .laort = 5, .ivstk = 1, .izaeh = 1},
                         {.artnum = "K", .laort = 2, .ivstk = 1, .izaeh = 1}});
    const fs::path file = root / "in.inv";
    writeFile(file,
              "_01.02.2025 10:00;Export von 7 2 S\xE4tze;;;;;;;20250201;;;;;;;;;;;;\r"
              "1234567890123BBB;b;;;;F;1;;;;10.00;1.00;2;;;0;0.00;0.00;0.00;;F;\r"
              "1234567890123CCC;c;;;;F;1;;;;3.00;0.00;1;;;0;0.00;0.00;0.00;;F;\r"
              "K;k;;;;F;1;;;;4.00;0.50;1;;;5;0.00;0.00;0.00;;F;\r"
              "K;k;;;;F;1;;;;1.00;0.00;1;;;9;0.00;0.00;0.00;;F;\r");
    const ImportResult r = importExchangeFile(t, file, false, kWhen);
    // BBB and both K lines count into existing records. CCC differs from AAA and BBB only after
    // the 13th character, so it becomes a new article.
    EXPECT_EQ(r.added, 3u);
    EXPECT_EQ(r.created, 2u);  // the header and CCC
    struct Want {
        std::string artnum;
        double laort, ivstk, ivkor, izaeh;
    };
    // BBB becomes 1+10=11, 0+1=1 and 1+2=3. Both K lines go to the location 2 record whatever
    // location they carry, giving 1+4+1=6, 0.5 and 1+1+1=3, and the record keeps location 2. The
    // header record is appended before CCC.
    const std::vector<Want> want = {
        {"1234567890123AAA", 0, 1, 0, 1},  {"1234567890123BBB", 0, 11, 1, 3}, {"K", 5, 1, 0, 1}, {"K", 2, 6, 0.5, 3},
        {"_01.02.2025 10:00", 0, 0, 0, 0}, {"1234567890123CCC", 0, 3, 0, 1}};
    // Order 0 walks records in record-number order, so the appended records come last, in the
    // order they were created.
    t.setOrder(0);
    t.goTop();
    for (const Want& w : want) {
        SCOPED_TRACE(w.artnum);
        ASSERT_FALSE(t.eof());
        const Art a = readArt(t);
        EXPECT_EQ(a.artnum, w.artnum);
        EXPECT_EQ(a.laort, w.laort);
        EXPECT_DOUBLE_EQ(a.ivstk, w.ivstk);
        EXPECT_DOUBLE_EQ(a.ivkor, w.ivkor);
        EXPECT_EQ(a.izaeh, w.izaeh);
        t.skip();
    }
    EXPECT_TRUE(t.eof());
}

// Quantities of a line (another program's, with three decimals) are added to what the article holds
// exactly and rounded once, where a binary sum falls a hundredth short.
TEST_F(ExchangeTest, ImportedQuantitiesAreAddedExactly) {
    // Each expectation is rounded half up after an exact decimal sum. A: -0.1+2.675=2.575 gives
    // 2.58. B: 0.25+0.205=0.455 gives 0.46. C: -2+2.675=0.675 gives 0.68, and 0.25+0.205 gives
    // 0.46.
    db::Table& t = open({{.artnum = "A", .ivstk = -0.1, .izaeh = 1},
                         {.artnum = "B", .ivstk = 0.25, .izaeh = 1},
                         {.artnum = "C", .ivstk = -2, .ivkor = 0.25, .izaeh = 1}});
    const fs::path file = root / "in.inv";
    writeFile(file,
              "_01.02.2025 10:00;Export von 7 2 S\xE4tze;;;;;;;20250201;;;;;;;;;;;;\r"
              "A;a;;;;F;1;;;;2.675;0.00;1;;;0;0.00;0.00;0.00;;F;\r"
              "B;b;;;;F;1;;;;0.205;0.00;1;;;0;0.00;0.00;0.00;;F;\r"
              "C;c;;;;F;1;;;;2.675;0.205;1;;;0;0.00;0.00;0.00;;F;\r");
    const ImportResult r = importExchangeFile(t, file, false, kWhen);
    EXPECT_EQ(r.added, 3u);
    struct Want {
        uint32_t record;
        const char* ivstk;
        const char* ivkor;
    };
    for (const Want& w :
         {Want{1, "     2.58", "     0.00"}, Want{2, "     0.46", "     0.00"}, Want{3, "     0.68", "     0.46"}}) {
        t.goTo(w.record);
        // The raw field text is compared, which is nine characters right-aligned with two
        // decimals, so the rounding cannot be hidden by a later conversion.
        EXPECT_EQ(std::string(t.raw(t.fieldPos("IVSTK"))), w.ivstk) << "record " << w.record;
        EXPECT_EQ(std::string(t.raw(t.fieldPos("IVKOR"))), w.ivkor) << "record " << w.record;
    }
}

TEST_F(ExchangeTest, AFaultyLineWritesNothingAndItsQuestionDecides) {
    const std::string head = "_01.02.2025 10:00;Export von 7 2 S\xE4tze;;;;;;;20250201;;;;;;;;;;;;\r";
    struct Case {
        const char* name;
        std::string line;  // line 2
        std::string description;
    };
    // Field numbers in the messages count from 1, so field 11 is IVSTK and field 12 is IVKOR. "sum
    // too wide" fails only because 5+999999 exceeds what OLD's IVSTK can hold, while NEW's
    // 1234567.00 fails on its own. The NUL cases pass a length to std::string so the NUL bytes
    // stay in the text.
    const std::vector<Case> cases = {
        {"16 fields", "OLD;x;;;;F;1;;;;5.00;0.00;1;;;0;", "16 Felder, mindestens 17 erwartet"},
        {"text as a count", "OLD;x;;;;F;1;;;;5.00;zwei;1;;;0;0.00;", "Feld 12 [zwei] ist keine passende Zahl"},
        {"count too wide", "NEW;x;;;;F;1;;;;1234567.00;0.00;1;;;0;0.00;",
         "Feld 11 [1234567.00] ist keine passende Zahl"},
        {"sum too wide", "OLD;x;;;;F;1;;;;999999.00;0.00;1;;;0;0.00;", cp(u8"Summe der Mengen zu groß")},
        {"location", "NEW;x;;;;F;1;;;;1.00;0.00;1;;;1000;0.00;", cp(u8"Lagerort [1000] ungültig")},
        {"date", "NEW;x;;;;F;1;;20251399;;1.00;0.00;1;;;1;0.00;", cp(u8"Datum [20251399] ungültig")},
        // A NUL byte is no part of an article number: the line is damaged, whatever else it holds.
        {"NUL in the number", std::string("47\0 11;x;;;;F;1;;;;1.00;0.00;1;;;0;0.00;", 40),
         "Nullbyte in der Artikelnummer"},
        {"NUL bytes as the number", std::string(1000, '\0') + ";x;;;;F;1;;;;1.00;0.00;1;;;0;0.00;",
         "Nullbyte in der Artikelnummer"},
        {"NUL after the number", std::string("OLD\0;x;;;;F;1;;;;1.00;0.00;1;;;0;0.00;", 37),
         "Nullbyte in der Artikelnummer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db::Table& t = open({{.artnum = "OLD", .ivstk = 5, .izaeh = 1}});
        const fs::path file = root / "in.inv";
        // Each bad line sits between the header and a good NEXT line, to show that reading goes on
        // past it.
        writeFile(file, head + c.line + "\rNEXT;n;;;;F;1;;;;1.00;0.00;1;;;0;0.00;\r");
        std::vector<std::pair<Bytes, Bytes>> asked;
        const ImportResult r =
            importExchangeFile(t, file, false, kWhen, {{}, [&](const Bytes& text, const Bytes& title) {
                                                           asked.emplace_back(text, title);
                                                           return true;
                                                       }});
        EXPECT_EQ(r.faulty, 1u);
        ASSERT_EQ(asked.size(), 1u);
        // The "2." title marks a faulty record line, as opposed to "3." for the file question
        // further down.
        EXPECT_EQ(asked[0].second, "2. Fehler bei Invenur neu");
        // The question quotes only the first 30 characters of the line.
        Bytes shown = left(c.line, 30);
        std::replace(shown.begin(), shown.end(), '\0', ' ');  // the question shows a NUL byte as a blank
        EXPECT_EQ(asked[0].first, cp(u8"Datensatz  Artikel   [ ") + shown + cp(u8" ]  ist fehlerhaft!\n\nFehler: ") +
                                      c.description + cp(u8"   überprüfen und korrigieren Sie den Datensatz!\n\n") +
                                      cp(u8"oder brechen Sie den Import ab.\n\n"));
        // OLD keeps its counts, nothing was created for the line, and the next line was read.
        const std::vector<std::string> got = describeAll(t);
        // Three records: OLD unchanged, the header record, and NEXT, which was created after the
        // question was answered yes.
        ASSERT_EQ(got.size(), 3u);
        EXPECT_EQ(got[0], describe({.artnum = "OLD", .ivstk = 5, .izaeh = 1}));
        EXPECT_EQ(got[2], describe({.artnum = "NEXT", .artbez = "n", .ivstk = 1, .izaeh = 1}));
    }
}

TEST_F(ExchangeTest, TheFirstLineIsTheHeaderWhateverItHolds) {
    // R1 starts with IVSTK 1 and IZAEH 0.
    db::Table& t = open({{.artnum = "R1", .ivstk = 1}});
    const fs::path file = root / "in.inv";
    writeFile(file, "R1;Erste Zeile;;;;F;1;;20240102;;5.00;0.00;1;;;0;0.00;\rR1;x;;;;F;1;;;;2.00;0.00;1;;;0;0.00;\r");
    // Passing true here makes the header record's name end in "neu" and the import time instead of
    // "addiert". The name "Erste Zeile" has no "Export" to replace, so it stays as it is.
    const ImportResult r = importExchangeFile(t, file, true, {kWhen.date, 8, 30});
    EXPECT_EQ(r.created, 1u);
    EXPECT_EQ(r.added, 1u);
    const std::vector<std::string> got = describeAll(t);
    ASSERT_EQ(got.size(), 2u);
    // The new header record takes the article number, so the second line counts into the old R1.
    EXPECT_EQ(got[0], describe({.artnum = "R1", .ivstk = 3, .izaeh = 1}));
    // The header record takes field 9 of the first line as its date. R1 becomes 1+2=3 and 0+1=1.
    EXPECT_EQ(
        got[1],
        describe({.artnum = "R1", .artbez = "Erste Zeile neu 08:30", .stsatz = 0, .datum = makeDate(2024, 1, 2)}));
}

TEST_F(ExchangeTest, CancelStopsTheReadingAndForeignFilesAsk) {
    const fs::path file = root / "in.inv";
    // An empty line in the middle gives the file question; Cancel keeps what went before.
    db::Table& t = open({});
    // The CR right after A's line makes an empty line in the middle, which counts as a fault of
    // the file rather than of a record.
    writeFile(file,
              "_01.02.2025 10:00;Export;;;;;;;20250201;;;;;;;;;;;;\rA;a;;;;F;1;;;;1.00;0.00;1;;;0;0.00;\r\r"
              "B;b;;;;F;1;;;;1.00;0.00;1;;;0;0.00;\r");
    std::vector<std::pair<Bytes, Bytes>> asked;
    ImportResult r = importExchangeFile(t, file, false, kWhen, {{}, [&](const Bytes& text, const Bytes& title) {
                                                                    asked.emplace_back(text, title);
                                                                    return false;
                                                                }});
    EXPECT_TRUE(r.cancelled);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].second, "3. Fehler bei Invenur neu");
    // The file question names the path converted to CP850 and offers only to cancel; answering
    // false sets cancelled.
    EXPECT_EQ(asked[0].first,
              "Fehler bei Datei [" + utf8ToCp850(file.u8string()) + "]\n\nbrechen Sie den Import ab.\n\n");
    // Two records remain, the header and A, so B after the empty line was never read.
    EXPECT_EQ(t.recCount(), 2u);

    // A binary file is no exchange file: refused before its first line, without a question, and
    // nothing is written.
    std::string binary;
    // Any 70000 bytes that are not text will do here.
    for (int i = 0; i < 70000; ++i) binary += char((i * 131) % 256);
    writeFile(file, binary);
    db::Table& u = open({});
    int questions = 0;
    r = importExchangeFile(u, file, false, kWhen, {{}, [&](const Bytes&, const Bytes&) {
                                                       ++questions;
                                                       return true;
                                                   }});
    // A file refused as not text reads no lines and asks no question, and the result does not mark
    // it as cancelled.
    EXPECT_TRUE(r.notText);
    EXPECT_EQ(questions, 0);
    EXPECT_EQ(r.lines, 0u);
    EXPECT_EQ(u.recCount(), 0u);
    EXPECT_FALSE(r.cancelled);
}

// A supplier filter left on in the main window: the export, the import and the search for an
// earlier import work on the whole file, and the filter is on again afterwards as it was.
TEST_F(ExchangeTest, ASupplierFilterLeftOnHidesNothingFromTheRuns) {
    // The supplier filter choices as the main window keeps them. A filter's number refers to its
    // position in this list.
    settings::setINVAFILTER(Value::array(
        {Value(cp(u8"Alle Datensätze")), Value(cp(u8"Datensätze ohne Lieferant")), Value("Meier"), Value("Zott")}));
    // Each entry gives the expression the filter must show afterwards and how many of the three
    // articles it lets through.
    const struct {
        const char8_t* filter;
        int number;
        const char* text;
        uint32_t visible;  // of the three articles
    } filters[] = {{u8"Meier", 3, "iv->liferant = Trim(m->_INVCFILTER )", 1},
                   {u8"Datensätze ohne Lieferant", 2, "EMPTY(iv->liferant)", 1}};
    // Three articles, one of them without supplier, with the filter set as the main window sets it.
    auto station = [&](const auto& f) -> db::Table& {
        // Each call opens a new table with the same three articles. Suppliers Meier, Zott and none
        // are set in record order and committed before the filter is applied to order 1.
        db::Table& t = open({{.artnum = "A1", .ivstk = 2, .izaeh = 1},
                             {.artnum = "A2", .ivstk = 3, .izaeh = 1},
                             {.artnum = "A3", .ivstk = 4, .izaeh = 1}});
        t.setOrder(0);
        t.goTop();
        for (const char* supplier : {"Meier", "Zott", ""}) {
            t.put("LIFERANT", Value(Bytes(supplier)));
            t.skip();
        }
        t.commit();
        t.setOrder(1);
        settings::setINVCFILTER(Value(cp(f.filter)));
        stocktake::applySupplierFilter(t, f.number);
        return t;
    };
    auto filterIsBack = [&](db::Table& t, const auto& f, uint32_t visible) {
        EXPECT_EQ(t.filterText(), f.text);
        EXPECT_EQ(t.count(), visible);
    };
    const fs::path file = root / "station1.inv";
    for (const auto& f : filters) {
        SCOPED_TRACE(narrowUtf8(f.filter));
        db::Table& one = station(f);
        // The export must write all three articles, not only the one the filter shows.
        const ExportResult e = writeExchangeFile(one, file, false, "001", kWhen);
        ASSERT_TRUE(e.status.ok());
        EXPECT_EQ(e.written, 3u);
        const std::vector<std::string> exported = splitLines(fileBytes(file));
        ASSERT_EQ(exported.size(), 4u);
        EXPECT_EQ(splitLine(exported[0])[1], "Export von 001 3 S\xE4tze");
        filterIsBack(one, f, f.visible);

        // Station 2 holds the same articles and imports the file twice.
        db::Table& two = station(f);
        // The header's key is what earlierImport looks for. Before the import no record carries
        // it.
        const std::optional<Header> header = readHeader(file);
        ASSERT_TRUE(header);
        EXPECT_FALSE(earlierImport(two, header->key));
        filterIsBack(two, f, f.visible);
        const ImportResult r = importExchangeFile(two, file, false, kWhen);
        EXPECT_EQ(r.added, 3u);
        EXPECT_EQ(r.created, 1u);                                   // the header record only
        // Only the "without supplier" filter lets the new header record through, because it has no
        // supplier.
        filterIsBack(two, f, f.visible + (f.number == 2 ? 1 : 0));  // the header record has no supplier
        // The second import is recognised by the first one's header record.
        EXPECT_EQ(earlierImport(two, header->key), Bytes("Import von 001 3 S\xE4tze addiert 09:07"));
        filterIsBack(two, f, f.visible + (f.number == 2 ? 1 : 0));
        two.clearFilter();
        // Four records with the filter cleared are the three articles and the header record.
        EXPECT_EQ(two.recCount(), 4u);
        two.setOrder(1);
        for (const auto& [artnum, ivstk] :
             std::vector<std::pair<std::string, double>>{{"A1", 4}, {"A2", 6}, {"A3", 8}}) {
            // Order 1 is searched with the article number padded to 20 characters. Each count
            // doubles (2 to 4, 3 to 6, 4 to 8) and IZAEH goes from 1 to 2.
            ASSERT_TRUE(two.seek(padr(artnum, 20))) << artnum;
            EXPECT_DOUBLE_EQ(two.get("IVSTK").num(), ivstk) << artnum;
            EXPECT_EQ(two.get("IZAEH").num(), 2) << artnum;
        }
    }
}

TEST_F(ExchangeTest, TheExportLeavesOutRecordsWithoutStockWhenAsked) {
    // EVEN has IVSTK equal to IVKOR, NEG has less IVSTK than IVKOR, ZERO has neither, and POS
    // holds one hundredth.
    db::Table& t = open({{.artnum = "EVEN", .ivstk = 5, .ivkor = 5},
                         {.artnum = "NEG", .ivstk = 3, .ivkor = 5},
                         {.artnum = "ZERO"},
                         {.artnum = "POS", .ivstk = 0.01}});
    const fs::path file = root / "out.inv";
    for (bool only : {false, true}) {
        const ExportResult r = writeExchangeFile(t, file, only, "002", kWhen);
        ASSERT_TRUE(r.status.ok());
        std::vector<std::string> numbers;
        for (const std::string& l : splitLines(fileBytes(file))) numbers.push_back(splitLine(l)[0]);
        // With the switch on, EVEN and ZERO are left out while NEG's negative difference is kept.
        const std::vector<std::string> want =
            only ? std::vector<std::string>{"_05.03.2025 09:07", "NEG", "POS"}
                 : std::vector<std::string>{"_05.03.2025 09:07", "EVEN", "NEG", "ZERO", "POS"};
        EXPECT_EQ(numbers, want);
        // The header counts all four records in both runs, even when only two of them are written.
        EXPECT_EQ(splitLine(splitLines(fileBytes(file))[0])[1], "Export von 002 4 S\xE4tze");
    }
}

TEST_F(ExchangeTest, WritesThatFailAreReportedAndLeaveNothingBehind) {
    db::Table& t = open({{.artnum = "A", .ivstk = 1}});
    const fs::path folder = root / "nur-lesen";
    fs::create_directories(folder);
    writeFile(folder / "ZELVANOR.INV", "old");
    // The test is skipped where folders cannot be made read-only, because neither write could fail
    // there.
    if (!makeReadOnly(folder, true)) GTEST_SKIP() << "the file system cannot make a folder read-only";
    const ExportResult r = writeExchangeFile(t, folder / "NEU.INV", false, "002", kWhen);
    writeFile(root / "src.inv", "new content");
    const Status copied = copyChecked(root / "src.inv", folder / "ZELVANOR.INV", 1024);
    // The folder is made writable again straight after the two writes, before the checks.
    makeReadOnly(folder, false);
    EXPECT_EQ(r.status.code, Status::Code::Failed);
    EXPECT_FALSE(r.status.text.empty());
    EXPECT_EQ(copied.code, Status::Code::Failed);
    EXPECT_FALSE(copied.text.empty());
    EXPECT_EQ(fileBytes(folder / "ZELVANOR.INV"), "old");
    // The failed copy left the old content, and no temporary or partial file stays in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST_F(ExchangeTest, TheBlockCopyWritesWholeBlocksThenTheRest) {
    std::string content;
    // 2500 bytes with a block size of 1024 make two whole blocks and a rest of 452 bytes.
    for (int i = 0; i < 2500; ++i) content += char(i % 251);
    writeFile(root / "src", content);
    std::vector<uint64_t> blocks;
    ASSERT_TRUE(copyChecked(root / "src", root / "dst", 1024, [&](uint64_t b) { blocks.push_back(b); }).ok());
    // The callback gets the number of blocks written so far, and the rest counts as the third.
    EXPECT_EQ(blocks, (std::vector<uint64_t>{1, 2, 3}));
    EXPECT_EQ(fileBytes(root / "dst"), content);
    // A missing source fails before the target is touched, so dst keeps its earlier content.
    EXPECT_FALSE(copyChecked(root / "missing", root / "dst", 1024).ok());
    EXPECT_EQ(fileBytes(root / "dst"), content);
}

TEST_F(ExchangeTest, TheMarkKeepsFiftyFiveCharactersOfTheOldOne) {
    const fs::path imported = root / "STATION2.INV";
    struct Case {
        std::string before;  // empty: no mark file
        std::string after;
    };
    // The mark goes into ZELVANOR.INI in the imported file's folder. It keeps the first 55
    // characters of the old mark, or nothing when there is no file, and then adds " !!importiert
    // am" with the date; 80 m's are cut to 55.
    const std::vector<Case> cases = {
        {"", " !!importiert am 05.03.2025!!"},
        {"kurz", "kurz !!importiert am 05.03.2025!!"},
        {std::string(80, 'm'), std::string(55, 'm') + " !!importiert am 05.03.2025!!"},
    };
    for (const Case& c : cases) {
        fs::remove(root / "ZELVANOR.INI");
        if (!c.before.empty()) writeFile(root / "ZELVANOR.INI", c.before);
        ASSERT_TRUE(writeMark(imported, kWhen.date).ok());
        EXPECT_EQ(fileBytes(root / "ZELVANOR.INI"), c.after);
    }
    // A second import cuts into the end of the first mark.
    ASSERT_TRUE(writeMark(imported, makeDate(2025, 3, 6)).ok());
    // The old text is 55 m's plus the first mark, and its first 55 characters are exactly the m's.
    // So the new mark is the m's followed by the second date.
    EXPECT_EQ(fileBytes(root / "ZELVANOR.INI"),
              left(std::string(55, 'm') + " !!importiert am 05.03.2025!!", 55) + " !!importiert am 06.03.2025!!");
}

TEST_F(ExchangeTest, AnotherReaderSeesTheImportedRecords) {
    db::Table& a = open({{.artnum = "X1",
                          .artbez = cp(u8"Bär; groß"),
                          .ivstk = 2.5,
                          .izaeh = 1,
                          .preis = 3,
                          .stink = true,
                          .datum = makeDate(2024, 12, 31)}});
    const fs::path file = root / "x.inv";
    ASSERT_TRUE(writeExchangeFile(a, file, false, "002", kWhen).status.ok());
    db::Table& b = open({});
    // The import time 14:05 ends up in the header record's name.
    importExchangeFile(b, file, false, {kWhen.date, 14, 5});
    // Closing all tables first makes the outside reader see every written byte of INVENT42.DBF.
    db::closeAll();
    // KORVAN_TEST_PYTHON names the interpreter. dbfread reads the table as CP850 and prints six
    // fields per record separated by '|', with blank numbers and flags coming out as None.
    const std::string out =
        run(std::string(KORVAN_TEST_PYTHON) +
            " -c \"import sys; from dbfread import DBF\n"
            "for r in DBF(sys.argv[1], encoding='cp850'):\n"
            "  print(r['ARTNUM'].strip(), '|', r['ARTBEZ'].strip(), '|', r['IVSTK'], '|', r['PREIS'], "
            "'|', r['STINK'], '|', r['DATUM'])\" " +
            (data / "INVENT42.DBF").string());
    // The header record's other fields are blank, as an appended record is.
    EXPECT_EQ(out,
              "_05.03.2025 09:07 | Import von 002 1 S\xC3\xB5tze addiert 14:05 | None | None | None | 2025-03-05\n"
              "X1 | B\xC3\xA4r  gro\xC3\x9F | 2.5 | 3.0 | True | 2024-12-31\n");
}

// The base name is INV, the last digit of the year and the day of the year in three digits; the
// proposal adds an underscore, the two-digit hour and .ZIP.
TEST(BackupNames, YearDigitAndDayOfYear) {
    struct Case {
        Date date;
        int hour;
        const char* base;
        const char* proposed;
    };
    // 2024 is a leap year, so 31 December is day 366 and 5 March is 31+29+5=65. For 2030, 10
    // February is 31+10=41, after the year digit 0.
    const Case cases[] = {{makeDate(2025, 1, 1), 0, "INV5001", "INV5001_00.ZIP"},
                          {makeDate(2024, 12, 31), 23, "INV4366", "INV4366_23.ZIP"},
                          {makeDate(2024, 3, 5), 9, "INV4065", "INV4065_09.ZIP"},
                          {makeDate(2030, 2, 10), 14, "INV0041", "INV0041_14.ZIP"}};
    for (const Case& c : cases) {
        EXPECT_EQ(archiveBaseName(c.date), c.base);
        EXPECT_EQ(proposedArchiveName(c.date, c.hour), c.proposed);
    }
}

}  // namespace
}  // namespace korvan::domain::exchange::testing

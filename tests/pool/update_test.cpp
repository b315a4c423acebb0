// The pool update from a package: unpacking, first installation, the merge and its messages.
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <fstream>

#include "fixture.h"
#include "platform/core/date.h"
#include "platform/core/number.h"
#include "platform/core/temporaries.h"
#include "platform/memvar/memvar.h"
#include "platform/table/dbfio.h"
#include "platform/table/ntxorder.h"
#include "pool/pool.h"
#include "pool/update.h"
#include "support/archivemaker.h"
#include "support/command.h"
#include "support/fulldisk.h"
#include "tests/support/opentable.h"

namespace korvan::pool::testing {
using namespace korvan::domain::pool::testing;
namespace {

using korvan::testing::ArchiveKind;

std::string python(const std::string& script, const std::vector<fs::path>& files) {
    const fs::path py = files.front().parent_path() / "read.py";
    std::ofstream(py) << script;
    std::vector<std::string> args = {py.string()};
    for (const fs::path& f : files) args.push_back(f.string());
    return korvan::testing::runPython(args);
}

// Every record of a table as dbfread sees it: the live ones, then the deleted ones, memo texts
// included.
const char* kDump = R"(import sys
from dbfread import DBF
for path in sys.argv[1:]:
    t = DBF(path, encoding='cp850', load=True)
    print([(f.name, f.type, f.length) for f in t.fields])
    for r in t.records: print('L', list(r.values()))
    for r in t.deleted: print('D', list(r.values()))
    print('--')
)";

std::string slurp(const fs::path& f) { return korvan::testing::readFile(f); }

class Update : public PoolTest {
protected:
    void SetUp() override {
        PoolTest::SetUp();
        layout(true);
        domain::settings::setINVGHART(Value(false));
        domain::settings::setINVINDEX(Value(false));
        domain::settings::setINVGHOWN(Value(false));
        made = root / "paket";
        fs::create_directories(made);
        asyspos = Value::array({Value(0), Value(0)});
        asysize = Value::array({Value(800), Value(600)});
    }
    // Writes QLMUPD.DBF (and .DBT) and packs them into a package; answers the package's program path.
    Bytes package(const std::vector<db::FieldSpec>& fields, const std::vector<Row>& rows, const std::string& stub = {},
                  ArchiveKind kind = ArchiveKind::Zip, const char* memberDbf = "QLMUPD.DBF") {
        for (const auto& e : fs::directory_iterator(made)) fs::remove(e.path());
        writeTable(made / "QLMUPD.DBF", fields, rows);
        std::vector<korvan::testing::Member> members = {{"LIESMICH.TXT", "Update"},
                                                        {memberDbf, slurp(made / "QLMUPD.DBF")}};
        if (fs::exists(made / "QLMUPD.DBT")) members.push_back({"QLMUPD.DBT", slurp(made / "QLMUPD.DBT")});
        korvan::testing::makeArchive(made / "UPDATE.QLM", kind, members, stub);
        return utf8ToCp850((made / "UPDATE.QLM").u8string());
    }
    Bytes package(const std::vector<PoolRec>& recs, const PoolLayout& l = {true}, const std::string& stub = {}) {
        std::vector<Row> rows;
        for (const PoolRec& p : recs) rows.push_back(fromPoolRec(p));
        return package(poolFields(l), rows, stub);
    }
    // Runs the update and ends its final wait with a key; answers the caption shown at the wait.
    Bytes runWithWait(const Bytes& pkg) {
        Bytes caption;
        driver->whenIdle([&] {
            caption = captionOfUpdateWindow();
            driver->key(ui::key::Esc);
        });
        QLM01IFS(pkg);
        return caption;
    }
    static Bytes captionOfUpdateWindow() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            ui::Window* win = ui::Window::fromWidget(w);
            if (!win || !w->isVisible()) continue;
            for (const char* start : {"Update mit ", "Datei "})
                if (ui::Window* s = findStartingWith(*win, start)) return static_cast<ui::Static*>(s)->caption();
        }
        return {};
    }
    static ui::Window* findStartingWith(ui::Window& root, std::string_view start) {
        if (auto* s = dynamic_cast<ui::Static*>(&root); s && s->caption().starts_with(start)) return s;
        for (const auto& c : root.children())
            if (ui::Window* hit = findStartingWith(*c, start)) return hit;
        return nullptr;
    }
    // The pool's records in record order as {deleted, FELD1..FELD17 trimmed}.
    std::vector<std::pair<bool, std::vector<std::string>>> poolRows(const fs::path& folder) {
        std::vector<std::pair<bool, std::vector<std::string>>> out;
        bool refused = false;
        auto t = db::OpenForTests::open(folder / "QLMDBF.DBF", db::Share::Shared, true, "X", refused);
        if (!t) return out;
        for (uint32_t r = 1; r <= t->recCount(); ++r) {
            t->goTo(r);
            std::vector<std::string> v;
            for (int n = 1; n <= 17; ++n) v.push_back(trim(t->get("FELD" + std::to_string(n)).text()));
            out.push_back({t->deleted(), v});
        }
        return out;
    }
    fs::path made;
};

// ---- First installation

class FirstInstallation : public Update, public ::testing::WithParamInterface<bool> {};

TEST_P(FirstInstallation, TheUpdateTableBecomesThePoolWithItsOrdersAndTheSettingsAreSaved) {
    const bool stub = GetParam();
    PoolRec gone = ql("300", narrowUtf8(u8"Gelöscht"));
    gone.deleted = true;
    std::vector<PoolRec> recs = {ql("200", "Zange"), ql("100", narrowUtf8(u8"Äxte & Beile")), gone};
    recs[0].f[6] = "Ein langer Infotext\r\nmit zwei Zeilen";
    const Bytes pkg = package(recs, PoolLayout{true, true}, stub ? korvan::testing::programStub() : "");
    domain::settings::saveSettings();
    QLM01IFS(pkg);  // no wait: a waiting loop without a queued event would fail the test

    EXPECT_TRUE(driver->messages().empty());
    ASSERT_TRUE(fs::exists(data / "QLMDBF.DBF"));
    ASSERT_TRUE(fs::exists(data / "QLMDBF.DBT"));
    EXPECT_FALSE(fs::exists(data / "QLMUPD.EXE"));
    const std::string both = python(kDump, {data / "QLMUPD.DBF", data / "QLMDBF.DBF"});
    const auto half = both.find("--\n");
    ASSERT_NE(half, std::string::npos) << both;
    EXPECT_EQ(both.substr(0, half + 3), both.substr(half + 3)) << both;
    EXPECT_NE(both.find("mit zwei Zeilen"), std::string::npos) << both;
    EXPECT_NE(both.find("D ["), std::string::npos) << both;
    for (int n = 1; n <= 5; ++n) EXPECT_TRUE(fs::exists(indexFile(data, true, n))) << n;
    EXPECT_TRUE(db::used(domain::pool::kPoolArea));
    EXPECT_FALSE(db::used(domain::pool::kUpdateArea));
    EXPECT_TRUE(domain::settings::INVGHART());
    EXPECT_TRUE(domain::settings::INVINDEX());
    MemFileContent saved;
    ASSERT_TRUE(readMemFile(domain::settings::settingsFile(start), saved));
    int flags = 0;
    for (const auto& [name, value] : saved.vars)
        if ((upper(name) == "_INVGHART" || upper(name) == "_INVINDEX") && value.isLogical() && value.logical()) ++flags;
    EXPECT_EQ(flags, 2);
}

INSTANTIATE_TEST_SUITE_P(Packages, FirstInstallation, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "ZipBehindAStub" : "Zip"; });

// ---- Merge

TEST_F(Update, TheMergeAppendsNewArticlesAndOverwritesOnlyWithNonEmptyValues) {
    // The pool: 13-character numbers; 4711 marked deleted; 500 twice.
    PoolRec deleted = ql("4711", narrowUtf8(u8"Alt gelöscht"), "1.00", "0.50");
    deleted.deleted = true;
    PoolRec first500 = ql("500", "Erste 500"), second500 = ql("500", "Zweite 500");
    writePool(data,
              {ql("100", "Axt", "9.99", "5.00"), deleted, first500, second500, ql("12345", narrowUtf8(u8"Fünfstellig")),
               ql("900", "Gesperrt")},
              PoolLayout{true});
    domain::settings::setINVGHART(Value(true));
    domain::settings::setINVINDEX(Value(true));
    ASSERT_TRUE(GHOPEN(true));
    db::close(domain::pool::kPoolArea);

    // The update: FELD1 of 20 characters, FELD5 numeric (another type: skipped), a field the pool lacks.
    std::vector<db::FieldSpec> fields = poolFields(PoolLayout{true, false, 20});
    fields[4] = {"FELD5", 'N', 10, 2};
    fields.push_back({"EXTRA", 'C', 10, 0});
    auto row = [](std::string nr, std::map<int, std::string> f, bool del = false) {
        Row r;
        r.v["FELD1"] = Value(Bytes(nr));
        for (auto& [n, text] : f) r.v["FELD" + std::to_string(n)] = Value(Bytes(text));
        r.v["EXTRA"] = Value(Bytes("nie"));
        r.deleted = del;
        return r;
    };
    std::vector<Row> rows = {
        row("100", {{3, "12.50"}}),                                   // known: only the price changes
        row("4711", {{2, narrowUtf8(u8"Neu trotz Löschmarke")}}),     // deleted in the pool: stays deleted
        row("600", {{2, "Ganz neu"}, {9, "WG6"}}),                    // new
        row("600", {{3, "6.66"}}),                                    // the same new number again
        row("500", {{2, "Nur die erste"}}),                           // two pool records: the first gets it
        row("1234", {{2, narrowUtf8(u8"Kürzer als 12345")}}),         // no prefix hit: new
        row("123456789012345", {{2, "Zu breit"}}),                    // wider than the pool's field
        row("900", {{2, narrowUtf8(u8"Nicht übernommen")}}),          // locked by another station
        row("700", {{2, narrowUtf8(u8"Gelöscht geliefert")}}, true),  // deleted in the update: merged
    };
    rows[0].v["FELD5"] = Value(77.0, 2);
    const Bytes pkg = package(fields, rows);

    // Another station holds the record of 900.
    bool refused = false;
    auto other = db::OpenForTests::open(data / "QLMDBF.DBF", db::Share::Shared, false, "OTHER", refused);
    ASSERT_TRUE(other);
    other->goTo(6);
    ASSERT_TRUE(other->lockRecord());

    const Bytes caption = runWithWait(pkg);
    EXPECT_EQ(caption, cp(u8"Update mit 9 Sätzen  eingelesen, 2 nicht übernommen ...         weiter Taste "));
    EXPECT_TRUE(driver->messages().empty());
    other.reset();
    db::closeAll();

    const auto rowsNow = poolRows(data);
    ASSERT_EQ(rowsNow.size(), 6u + 3u);  // 600, 1234 and 700 appended
    auto at = [&](size_t i) { return rowsNow[i - 1].second; };
    EXPECT_EQ(at(1)[0], "100");
    EXPECT_EQ(at(1)[1], "Axt");
    EXPECT_EQ(at(1)[2], "12.50");
    EXPECT_EQ(at(1)[3], "5.00");
    EXPECT_EQ(at(1)[4], "Verteiler");  // the update's numeric FELD5 was not taken
    EXPECT_TRUE(rowsNow[1].first);
    EXPECT_EQ(at(2)[1], narrowUtf8(u8"Neu trotz Löschmarke"));  // the test wrote these bytes as they are
    EXPECT_EQ(at(3)[1], "Nur die erste");
    EXPECT_EQ(at(4)[1], "Zweite 500");
    EXPECT_EQ(at(5)[1], narrowUtf8(u8"Fünfstellig"));
    EXPECT_EQ(at(6)[1], "Gesperrt");
    const std::vector<std::string> appended600 = {"600", "Ganz neu", "6.66", "", "", "", "", "", "WG6",
                                                  "",    "",         "",     "", "", "", "", ""};
    EXPECT_EQ(at(7), appended600);
    EXPECT_FALSE(rowsNow[6].first);
    EXPECT_EQ(at(8)[0], "1234");
    EXPECT_EQ(at(9)[0], "700");
    EXPECT_FALSE(rowsNow[8].first);
    // The settings switched on by the update are not saved by a merge.
    EXPECT_FALSE(fs::exists(domain::settings::settingsFile(start)) && [&] {
        MemFileContent saved;
        readMemFile(domain::settings::settingsFile(start), saved);
        for (const auto& [name, value] : saved.vars)
            if (upper(name) == "_INVINDEX" && value.isLogical() && value.logical()) return true;
        return false;
    }());
    // dbfread reads the merged pool with its memo-less layout and the appended records.
    const std::string dump = python(kDump, {data / "QLMDBF.DBF"});
    EXPECT_NE(dump.find("'600', 'Ganz neu'"), std::string::npos) << dump;
}

// A merge without passed-over records names only the count; a pool the open refuses ends the
// update after the open's own message, without the wait.
TEST_F(Update, TheCountOfAMergeAndAPoolThatWillNotOpen) {
    writePool(data, {ql("100", "Axt")}, PoolLayout{true});
    const Bytes pkg = package({ql("100", "Axt neu"), ql("200", "Beil")});
    EXPECT_EQ(runWithWait(pkg), cp(u8"Update mit 2 Sätzen  eingelesen ...         weiter Taste "));
    EXPECT_TRUE(driver->messages().empty());
    db::closeAll();
    EXPECT_EQ(poolRows(data).size(), 2u);

    korvan::testing::writeFile(data / "QLMDBF.DBF", "kein Artikelpool");
    driver->answerMessageBox(ui::mb::IdOk);
    QLM01IFS(pkg);  // no wait
    ASSERT_EQ(driver->messages().size(), 1u);
    EXPECT_EQ(driver->messages()[0].title, cp(u8"Datei öffnen:"));
    EXPECT_EQ(slurp(data / "QLMDBF.DBF"), "kein Artikelpool");
    EXPECT_FALSE(db::used(domain::pool::kUpdateArea));
    EXPECT_FALSE(db::used(domain::pool::kPoolArea));
}

// An update the pool's disk cannot take says so in a box of the update's own with the German
// reason, without the error box and without a wait: a merge that does not fit (here no file may grow
// beyond 96 KiB), and a first installation whose copy does not fit (every write into the copy goes
// to a full device), which leaves no pool and no part of the copy behind.
TEST_F(Update, AnUpdateThatDoesNotFitIsToldInItsOwnBox) {
    std::vector<PoolRec> known, news;
    for (int i = 0; i < 150; ++i) known.push_back(ql(std::to_string(1000 + i), "Alt"));
    for (int i = 0; i < 150; ++i) news.push_back(ql(std::to_string(5000 + i), "Neu"));
    const Bytes pkg = package(news);
    const fs::path pool = data / "QLMDBF.DBF";
    const struct {
        const char* name;
        bool installed;
        std::u8string_view why, what;
    } cases[] = {
        {"the merge", true, u8"die Datei ist zu groß",
         u8"Die Sätze vor dem Fehler sind in den Artikelpool übernommen, die übrigen nicht."},
        {"the first installation", false, u8"das Laufwerk ist voll", u8"Der Artikelpool wurde nicht angelegt."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        db::closeAll();
        for (const auto& e : fs::directory_iterator(data)) fs::remove(e.path());
        const size_t shown = driver->messages().size();
        driver->answerMessageBox(ui::mb::IdOk);
        if (c.installed) {
            writePool(data, known, PoolLayout{true});
            testsupport::FileSizeLimit noRoom(96 * 1024);
            QLM01IFS(pkg);  // no wait: a waiting loop without a queued event would fail the test
        } else {
            db::io::setWriteHook([](int fd, const void*, size_t, off_t) {
                std::error_code ec;
                const std::string name =
                    fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec).filename().string();
                const std::optional<TemporaryName> temporary = readTemporaryName(name);
                if (ec || !temporary || temporary->standsFor != "QLMDBF.DBF") return;
                const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
                ::dup2(full, fd);
                ::close(full);
            });
            QLM01IFS(pkg);
            db::io::setWriteHook(nullptr);
        }
        ASSERT_EQ(driver->messages().size(), shown + 1);
        const ui::ShownMessage& m = driver->messages()[shown];
        EXPECT_EQ(m.title, cp(u8"QLM Update:"));
        EXPECT_EQ(m.text, cp(u8"Das Update wurde abgebrochen:\n\nDie Datei ") + utf8ToCp850(pool.u8string()) +
                              cp(u8" kann nicht geschrieben werden (") + cp(c.why) + ").\n\n" + cp(c.what));
        EXPECT_EQ(m.style, ui::mb::Ok | ui::mb::IconStop | ui::mb::Foreground);
        EXPECT_EQ(fs::exists(pool), c.installed);
        for (const auto& e : fs::directory_iterator(data))
            EXPECT_FALSE(readTemporaryName(e.path().filename().string())) << e.path();
    }
}

// The count message waits for the user: events the program makes itself while it is shown (focus
// changes, a window becoming active) leave it standing; a key or a click ends it.
TEST_F(Update, OnlyAKeyOrAClickOfTheUserEndsTheCountMessage) {
    for (const bool byKey : {true, false}) {
        SCOPED_TRACE(byKey ? "key" : "click");
        db::closeAll();
        writePool(data, {ql("100", "Axt")}, PoolLayout{true});
        const Bytes pkg = package({ql("100", "Axt neu"), ql("200", "Beil")});
        Bytes standing;
        driver->whenIdle([&] {
            ui::Window* caption = nullptr;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (ui::Window* win = ui::Window::fromWidget(w); win && w->isVisible() && !caption)
                    caption = findStartingWith(*win, "Update mit ");
            ASSERT_NE(caption, nullptr);
            for (int code : {ui::event::KillInputFocus, ui::event::SetInputFocus, ui::event::KillDisplayFocus,
                             ui::event::SetDisplayFocus, ui::event::ItemMarked})
                ui::postAppEvent(code, {}, {}, caption);
        });
        driver->whenIdle([&] {
            standing = captionOfUpdateWindow();
            ui::Window* caption = nullptr;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (ui::Window* win = ui::Window::fromWidget(w); win && w->isVisible() && !caption)
                    caption = findStartingWith(*win, "Update mit ");
            if (byKey) driver->key(' ');
            else if (caption) driver->click(*caption);
        });
        QLM01IFS(pkg);
        EXPECT_EQ(standing, cp(u8"Update mit 2 Sätzen  eingelesen ...         weiter Taste "));
        EXPECT_EQ(driver->idleStepsLeft(), 0);
        EXPECT_EQ(captionOfUpdateWindow(), "") << "the window is gone";
    }
}

// With the pool kept by the merchandise program and its folder setting empty there is no place
// for the update: the message names the settings to fill, and nothing is unpacked anywhere.
TEST_F(Update, AnEmptyMerchandiseFolderNamesTheSettingToFill) {
    writePool(data, {ql("100", "Axt")}, PoolLayout{true});
    const std::string before = slurp(data / "QLMDBF.DBF");
    domain::settings::setINVGHOWN(Value(true));
    domain::settings::setINVQUELL(Value(Bytes(60, ' ')));
    const Bytes pkg = package({ql("100", "Axt neu")});
    driver->answerMessageBox(ui::mb::IdOk);
    EXPECT_TRUE(QLM01IFS(pkg));
    ASSERT_EQ(driver->messages().size(), 1u);
    EXPECT_EQ(driver->messages()[0].text,
              cp(u8"Der Artikelpool wird über Vururar geführt, aber der Daten-Pfad Lager ist leer.\n\n"
                 u8"Bitte in den Einstellungen den Daten-Pfad Lager eintragen\n"
                 u8"oder \"Artikelpool über Vururar\" abschalten."));
    EXPECT_EQ(driver->messages()[0].title, cp(u8"QLM Update:"));
    EXPECT_EQ(slurp(data / "QLMDBF.DBF"), before);
    EXPECT_FALSE(fs::exists(data / "QLMUPD.DBF"));
    EXPECT_FALSE(fs::exists(start / "QLMUPD.DBF"));
    EXPECT_FALSE(db::used(domain::pool::kUpdateArea));
    EXPECT_FALSE(domain::settings::INVGHART()) << "nothing was switched on";
}

// Info texts in memo fields: a new text replaces the pool's, a blank one leaves it.
TEST_F(Update, MemoTextsAreMergedIntoThePoolsMemoFile) {
    PoolRec a = ql("100", "Axt"), b = ql("200", "Beil");
    a.f[6] = "altes Info";
    b.f[6] = "bleibt";
    writePool(data, {a, b}, PoolLayout{true, true});
    PoolRec ua = ql("100", "Axt"), ub = ql("200", "Beil"), uc = ql("300", "Chip");
    ua.f[6] = "neues Info\r\nzweite Zeile";
    uc.f[6] = "ganz neu";
    const Bytes pkg = package({ua, ub, uc}, PoolLayout{true, true});
    runWithWait(pkg);
    EXPECT_TRUE(driver->messages().empty());
    db::closeAll();
    const std::string dump = python(kDump, {data / "QLMDBF.DBF"});
    EXPECT_NE(dump.find("neues Info\\r\\nzweite Zeile"), std::string::npos) << dump;
    EXPECT_NE(dump.find("'bleibt'"), std::string::npos) << dump;
    EXPECT_NE(dump.find("'ganz neu'"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("altes Info"), std::string::npos) << dump;
}

// ---- Refusals: the message, and the pool stays byte for byte

TEST_F(Update, PackagesWithoutAnUpdateTableAreRefusedWithTheirMessageAndThePoolStays) {
    writePool(data, {ql("100", "Axt")}, PoolLayout{true});
    domain::settings::setINVGHART(Value(true));
    domain::settings::setINVINDEX(Value(true));
    ASSERT_TRUE(GHOPEN(true));
    db::closeAll();
    const std::string before = slurp(data / "QLMDBF.DBF");
    const Bytes folder = utf8ToCp850(data.u8string());
    const Bytes notFound = cp(u8"Datei ") + folder + cp(u8"/QLMUPD.DBF  nicht gefunden! ");
    struct Case {
        const char* label;
        std::function<Bytes()> make;
        bool edition;
        Bytes text;
        bool whole = true;  // else the message begins with text (the limit depends on the disk)
    };
    const std::vector<Case> cases = {
        {"archive without the table",
         [&] {
             korvan::testing::makeArchive(made / "A.QLM", ArchiveKind::Zip, {{"QLMUPD.TXT", "x"}, {"QLMUPD.DBT", "y"}});
             return utf8ToCp850((made / "A.QLM").u8string());
         },
         true, notFound},
        {"no archive",
         [&] {
             korvan::testing::writeFile(made / "B.QLM", korvan::testing::programStub(5000));
             return utf8ToCp850((made / "B.QLM").u8string());
         },
         true, notFound},
        {"a member larger than unpacking allows",
         [&] {
             korvan::testing::writeFile(made / "C.QLM",
                                        korvan::testing::zipClaimingSize("QLMUPD.DBF", 3u << 30, "klein"));
             return utf8ToCp850((made / "C.QLM").u8string());
         },
         true, cp(u8"Das Update-Paket wird nicht entpackt: die Datei QLMUPD.DBF ist größer als "), false},
        {"a table that is no pool table",
         [&] {
             return package({{"ARTNUM", 'C', 13}}, {Row{{{"ARTNUM", Value(Bytes("1"))}}}});
         },
         true, cp(u8"Datei ") + folder + cp(u8"/QLMUPD.DBF ist keine Artikelpool-Datei!")},
        {"wholesaler edition", [&] { return package({ql("100", "Neu")}); }, false,
         cp(u8"Ein Update-Paket kann nur in den Artikelpool QLMDBF übernommen werden!")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        db::closeAll();
        layout(c.edition);
        const Bytes pkg = c.make();
        const size_t shown = driver->messages().size();
        driver->answerMessageBox(ui::mb::IdOk);
        if (c.edition) driver->whenIdle([&] { driver->key(ui::key::Enter); });
        EXPECT_TRUE(QLM01IFS(pkg));
        ASSERT_EQ(driver->messages().size(), shown + 1);
        const Bytes& shownText = driver->messages().back().text;
        EXPECT_EQ(c.whole ? shownText : shownText.substr(0, c.text.size()), c.text);
        EXPECT_EQ(driver->messages().back().title, cp(u8"QLM Update:"));
        // A refusal with nothing to answer but OK: the warning sign, not the question mark.
        EXPECT_EQ(driver->messages().back().style, ui::mb::Ok | ui::mb::IconWarning);
        EXPECT_EQ(slurp(data / "QLMDBF.DBF"), before);
        EXPECT_FALSE(db::used(domain::pool::kUpdateArea));
        EXPECT_EQ(driver->idleStepsLeft(), 0);
    }
}

// A path in code page 850 reaches the package as the host spells it, whatever the letter case.
TEST_F(Update, ThePackagePathIsFoundFromCodePage850WithoutRegardToCase) {
    fs::create_directories(root / u8"Größe");
    const Bytes pkg = package({ql("100", "Axt")});
    fs::rename(made / "UPDATE.QLM", root / u8"Größe" / "update.qlm");
    ASSERT_FALSE(pkg.empty());
    QLM01IFS(utf8ToCp850((root / u8"Größe" / "UPDATE.QLM").u8string()));
    EXPECT_TRUE(driver->messages().empty());
    EXPECT_TRUE(fs::exists(data / "QLMDBF.DBF"));
}

}  // namespace
}  // namespace korvan::pool::testing

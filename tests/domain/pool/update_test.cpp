// The pool update without windows: the record copy, the merge into the pool and the whole run
// with its hooks.
#include <vector>

#include <gtest/gtest.h>

#include "domain/pool/poolfile.h"
#include "domain/pool/poolupdate.h"
#include "domain/settings/settings.h"
#include "domain/stocktake/stocktakefile.h"
#include "fixture.h"
#include "platform/core/date.h"
#include "platform/core/number.h"
#include "platform/core/text.h"
#include "platform/table/ntxorder.h"
#include "support/archivemaker.h"
#include "support/command.h"
#include "support/fulldisk.h"
#include "tests/support/opentable.h"

namespace korvan::domain::pool::testing {
namespace {

class Merge : public DomainPoolTest {
protected:
    void SetUp() override {
        DomainPoolTest::SetUp();
        layout(true);
        settings::setINVGHART(Value(false));
        settings::setINVINDEX(Value(false));
        made = root / "paket";
        fs::create_directories(made);
    }
    // Writes QLMUPD.DBF (and .DBT) of the records and packs them into a ZIP package; answers its
    // host path.
    fs::path package(const std::vector<PoolRec>& recs, const std::string& name) {
        for (const auto& e : fs::directory_iterator(made))
            if (e.path().extension() != ".QLM") fs::remove(e.path());
        std::vector<Row> rows;
        for (const PoolRec& p : recs) rows.push_back(fromPoolRec(p));
        writeTable(made / "QLMUPD.DBF", poolFields(PoolLayout{true}), rows);
        korvan::testing::makeArchive(made / name, korvan::testing::ArchiveKind::Zip,
                                     {{"QLMUPD.DBF", slurp(made / "QLMUPD.DBF")}});
        return made / name;
    }
    fs::path made;
};

// The merge writes the pool's orders in runs; the files must end exactly as writing them after
// every record leaves them. The update changes keys of known articles (an entry leaves and enters
// each order) and appends enough new ones to split pages of all five orders, and a run boundary
// falls between the two halves of a split's neighbours.
TEST_F(Merge, TheMergeInRunsLeavesThePoolByteForByteAsTheMergeRecordByRecord) {
    std::vector<PoolRec> pool;
    for (int i = 0; i < 300; ++i) {
        const std::string nr = std::to_string(1000 + 7 * i);
        pool.push_back(ql(nr, "Artikel " + std::to_string((i * 37) % 300)));
    }
    writePool(data, pool, PoolLayout{true});
    settings::setINVGHART(Value(true));
    settings::setINVINDEX(Value(true));
    ASSERT_EQ(openPool(true).outcome, PoolOutcome::Opened);
    db::closeAll();

    std::vector<Row> rows;
    for (int i = 0; i < 500; ++i) {
        Row r;
        if (i % 2 == 0) {
            // a known article: a new price, every third also a new description and group
            r.v["FELD1"] = Value(Bytes(std::to_string(1000 + 7 * ((i * 13) % 300))));
            r.v["FELD3"] = Value(Bytes(std::to_string(i) + ".50"));
            if (i % 3 == 0) {
                r.v["FELD2"] = Value(Bytes("Neu " + std::to_string((i * 71) % 500)));
                r.v["FELD9"] = Value(Bytes("G" + std::to_string(i % 7)));
            }
        } else {
            const std::string nr = std::to_string(5000 + (i * 389) % 4000);
            const PoolRec n = ql(nr, "Neu " + std::to_string((i * 53) % 500));
            r = fromPoolRec(n);
        }
        r.deleted = i % 50 == 1;
        rows.push_back(r);
    }
    writeTable(made / "QLMUPD.DBF", poolFields(PoolLayout{true}), rows);

    std::vector<fs::path> files = {data / "QLMDBF.DBF"};
    for (int n = 1; n <= 5; ++n) files.push_back(indexFile(data, true, n));
    std::vector<std::string> before;
    for (const fs::path& f : files) before.push_back(slurp(f));

    // The pool's files after a merge in runs of the given number of records (0: record by record).
    auto merged = [&](uint32_t recordsPerRun) {
        for (size_t i = 0; i < files.size(); ++i) spill(files[i], before[i]);
        std::vector<std::string> out;
        bool refused = false;
        auto update = db::OpenForTests::open(made / "QLMUPD.DBF", db::Share::Exclusive, false, "QLU", refused);
        EXPECT_TRUE(update);
        if (!update || openPool(false).outcome != PoolOutcome::Opened) return out;
        const MergeCount count = mergeUpdate(*update, db::area(kPoolArea), {}, recordsPerRun);
        EXPECT_EQ(count.records, 500u);
        EXPECT_EQ(count.passedOver, 0u);
        update.reset();
        db::closeAll();
        for (const fs::path& f : files) out.push_back(slurp(f));
        return out;
    };
    const std::vector<std::string> oneByOne = merged(0);
    ASSERT_EQ(oneByOne.size(), files.size());
    EXPECT_NE(oneByOne, before);
    for (uint32_t run : {1u, 7u, 64u, kMergeRun}) {
        const std::vector<std::string> inRuns = merged(run);
        ASSERT_EQ(inRuns.size(), files.size()) << run;
        for (size_t i = 0; i < files.size(); ++i)
            EXPECT_TRUE(inRuns[i] == oneByOne[i]) << files[i].filename() << " differs with runs of " << run;
    }
    // The orders are sound and agree with the records.
    ASSERT_EQ(openPool(false).outcome, PoolOutcome::Opened);
    db::Table& t = db::area(kPoolArea);
    for (int n = 1; n <= 5; ++n) {
        auto* o = dynamic_cast<db::NtxOrder*>(t.order(n));
        ASSERT_TRUE(o);
        EXPECT_EQ(o->file().check(t.recCount()), "") << n;
    }
    db::closeAll();
}

// The copy of one record: every type, empty values left alone, a text cut to the target.
TEST_F(Merge, RecordCopyTakesOnlyNonEmptyValuesOfTheSameType) {
    const std::vector<db::FieldSpec> from = {{"T", 'C', 12}, {"N", 'N', 8, 2}, {"D", 'D'},    {"L", 'L'},
                                             {"M", 'M'},     {"W", 'N', 5, 0}, {"X", 'C', 3}, {"ONLY", 'C', 3}};
    const std::vector<db::FieldSpec> to = {{"t", 'C', 5}, {"N", 'N', 8, 2}, {"D", 'D'},   {"L", 'L'},
                                           {"M", 'M'},    {"W", 'N', 9, 2}, {"X", 'N', 3}};
    struct Case {
        const char* label;
        Row source;
        std::map<std::string, std::string> expected;  // target texts afterwards
    };
    const std::vector<Case> cases = {
        {"all empty",
         {{{"T", Value(Bytes("   "))}, {"N", Value(0.0, 2)}, {"L", Value(false)}, {"M", Value(Bytes("  "))}}},
         {{"T", "alt"}, {"N", "1.50"}, {"D", "01.02.2003"}, {"L", "Ja"}, {"M", "altes Memo"}, {"W", "3.00"}}},
        {"all set",
         {{{"T", Value(Bytes("Zu langer Text"))},
           {"N", Value(-2.25, 2)},
           {"D", Value(makeDate(2024, 12, 24))},
           {"L", Value(true)},
           {"M", Value(Bytes("neues Memo"))},
           {"W", Value(42.0, 0)},
           {"X", Value(Bytes("abc"))}}},
         {{"T", "Zu la"},
          {"N", "-2.25"},
          {"D", "24.12.2024"},
          {"L", "Ja"},
          {"M", "neues Memo"},
          {"W", "42.00"},
          {"X", "0.00"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        db::closeAll();
        writeTable(data / "A.DBF", from, {c.source});
        writeTable(data / "B.DBF", to,
                   {Row{{{"T", Value(Bytes("alt"))},
                         {"N", Value(1.5, 2)},
                         {"D", Value(makeDate(2003, 2, 1))},
                         {"L", Value(false)},
                         {"M", Value(Bytes("altes Memo"))},
                         {"W", Value(3.0, 2)}}}});
        ASSERT_TRUE(db::open(30, data / "A.DBF", "A", db::Share::Exclusive));
        ASSERT_TRUE(db::open(31, data / "B.DBF", "B", db::Share::Exclusive));
        if (std::string(c.label) == "all empty") {
            db::area(31).put("L", Value(true));
        }
        db::select(30);
        EXPECT_FALSE(RECCOPY(30, 31));
        EXPECT_EQ(db::select(), 30);
        db::Table& b = db::area(31);
        for (const auto& [name, text] : c.expected) {
            const Value v = b.get(name);
            Bytes shown = v.isDate()      ? dtoc(v.date())
                          : v.isLogical() ? Bytes(v.logical() ? "Ja" : "Nein")
                          : v.isNumber()  ? str(v.num(), 0, 2)
                                          : trim(v.text());
            EXPECT_EQ(alltrim(shown), text) << name;
        }
    }
}

// An append the pool refuses (here: the pool opened read-only) passes the record over and counts
// it; the run goes on, and no error reaches the program's handler.
TEST_F(Merge, AnAppendThePoolRefusesIsPassedOverAndCounted) {
    writePool(data, {ql("100", "Axt")}, PoolLayout{true});
    settings::setINVGHART(Value(true));
    settings::setINVINDEX(Value(true));
    ASSERT_EQ(openPool(true).outcome, PoolOutcome::Opened);
    db::closeAll();
    writeTable(made / "QLMUPD.DBF", poolFields(PoolLayout{true}),
               {fromPoolRec(ql("200", "Beil")), fromPoolRec(ql("300", "Zange"))});
    const std::string before = slurp(data / "QLMDBF.DBF");
    bool refused = false;
    auto update = db::OpenForTests::open(made / "QLMUPD.DBF", db::Share::Exclusive, false, "QLU", refused);
    auto pool = db::OpenForTests::open(data / "QLMDBF.DBF", db::Share::Shared, true, "QL", refused);
    ASSERT_TRUE(update && pool);
    for (int n = 1; n <= 5; ++n) {
        db::OrderPtr o = db::NtxOrder::open(*pool, indexFile(data, true, n));
        ASSERT_TRUE(o) << n;
        pool->addOrder(std::move(o));
    }
    std::vector<uint32_t> advanced;
    const MergeCount count = mergeUpdate(*update, *pool, [&](uint32_t rec) { advanced.push_back(rec); });
    EXPECT_EQ(count.records, 2u);
    EXPECT_EQ(count.passedOver, 2u);
    EXPECT_EQ(advanced, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(pool->recCount(), 1u);
    pool.reset();
    EXPECT_EQ(slurp(data / "QLMDBF.DBF"), before);
}

// A merge that does not fit on the pool's disk (64 KiB, the pool with its orders on it): the first
// append that cannot be written ends the merge without reaching the error handler, and says why.
// The pool holds the records merged before it, each whole with its values (an independent reader
// sees no blank or partial record), and the orders whose pages could not be written are rebuilt by
// the next open once there is room: they agree with the records. Before, the error reached the
// program's error box, and the end of the run left orders in their batch (a state check aborts).
TEST_F(Merge, AMergeThatDoesNotFitEndsWithTheRecordsBeforeItWhole) {
    std::vector<Row> rows;
    for (int i = 0; i < 300; ++i) rows.push_back(fromPoolRec(ql(std::to_string(5000 + i), "Neu " + std::to_string(i))));
    writeTable(made / "QLMUPD.DBF", poolFields(PoolLayout{true}), rows);
    const std::optional<std::string> report = testsupport::onTinyDisk(data, [&]() -> std::string {
        writePool(data, {ql("100", "Axt"), ql("200", "Beil")}, PoolLayout{true});
        settings::setINVGHART(Value(true));
        settings::setINVINDEX(Value(true));
        if (openPool(true).outcome != PoolOutcome::Opened) return "the pool did not open";
        bool refused = false;
        auto update = db::OpenForTests::open(made / "QLMUPD.DBF", db::Share::Exclusive, false, "QLU", refused);
        if (!update) return "no update table";
        std::string handled;
        MergeCount count;
        {
            ScopedErrorHandler program([&](ErrorRecord& e) {
                handled += e.operation + " " + e.description + "; ";
                return ErrorAnswer::breakOut();
            });
            count = mergeUpdate(*update, db::area(kPoolArea));
        }
        std::string out = "handler: " + (handled.empty() ? std::string("none") : handled) + "\n";
        out +=
            "failure: " + (!count.status.ok() ? narrowUtf8(germanDescription(*count.status.failure)) : "none") + "\n";
        out += "passed over: " + std::to_string(count.passedOver) + "\n";
        sequence([&] { db::closeAll(); });
        out += "read back: " +
               korvan::testing::runPython(
                   {"-c",
                    "import sys, os, dbf\n"
                    "t = dbf.Table(sys.argv[1]); t.open(dbf.READ_ONLY)\n"
                    "whole = os.path.getsize(sys.argv[1]) == t._meta.header.start + len(t) * t.record_length + 1\n"
                    "named = all(r.feld1.strip() and r.feld2.strip() for r in t)\n"
                    "print(len(t) > 2, whole, named)",
                    (data / "QLMDBF.DBF").string()});
        if (::mount(nullptr, data.c_str(), nullptr, MS_REMOUNT, "size=4m") != 0) return out + "no room made";
        if (openPool(false).outcome != PoolOutcome::Opened) return out + "the pool did not open again";
        db::Table& t = db::area(kPoolArea);
        for (int n = 1; n <= 5; ++n) {
            auto* o = dynamic_cast<db::NtxOrder*>(t.order(n));
            if (!o || !o->file().check(t.recCount()).empty()) out += "order " + std::to_string(n) + " wrong; ";
        }
        return out + "orders: checked";
    });
    if (!report) GTEST_SKIP() << "no mount namespace for a tiny file system here";
    EXPECT_EQ(*report, "handler: none\nfailure: Die Datei " + (data / "QLMDBF.DBF").string() +
                           " kann nicht geschrieben werden (das Laufwerk ist voll)\npassed over: 0\n"
                           "read back: True True True\norders: checked");
}

// The run switches no setting: it asks its caller to switch the pool on once the update table is
// sound, before the pool opens, and leaves saving the settings to the caller. Without that hook a
// pool switched off stays off and the merge ends at the open; the update area is closed in every
// case.
TEST_F(Merge, TheRunLeavesTheSettingsToItsCallerAndAsksBeforeThePoolOpens) {
    const fs::path install = package({ql("200", "Zange"), ql("100", "Axt")}, "INSTALL.QLM");
    const fs::path merge = package({ql("100", "Axt neu"), ql("300", "Beil")}, "MERGE.QLM");
    std::vector<std::string> calls;
    UpdateHooks hooks;
    hooks.switchOn = [&] {
        calls.push_back("switchOn");
        settings::setINVGHART(Value(true));
        settings::setINVINDEX(Value(true));
    };
    hooks.openPool = [&](bool rebuild) {
        calls.push_back(std::string("open ") + (rebuild ? "rebuild " : "") + (settings::INVGHART() ? "on" : "off"));
        return openPool(rebuild).outcome == PoolOutcome::Opened;
    };

    UpdateResult r = runPoolUpdate(install, hooks);
    EXPECT_EQ(r.outcome, UpdateOutcome::Installed);
    EXPECT_EQ(r.count.records, 2u);
    EXPECT_EQ(calls, (std::vector<std::string>{"switchOn", "open rebuild on"}));
    EXPECT_FALSE(fs::exists(settings::settingsFile(start)));
    EXPECT_TRUE(db::used(kPoolArea));
    EXPECT_FALSE(db::used(kUpdateArea));
    db::closeAll();

    calls.clear();
    r = runPoolUpdate(merge, hooks);
    EXPECT_EQ(r.outcome, UpdateOutcome::Merged);
    EXPECT_EQ(r.count.records, 2u);
    EXPECT_EQ(r.count.passedOver, 0u);
    EXPECT_EQ(calls, (std::vector<std::string>{"switchOn", "open on"}));
    ASSERT_TRUE(db::used(kPoolArea));
    EXPECT_EQ(db::area(kPoolArea).recCount(), 3u);
    db::closeAll();

    // Without hooks: the pool opens without messages while it is on, and stays off while it is off.
    const fs::path again = package({ql("400", "Hammer")}, "AGAIN.QLM");
    r = runPoolUpdate(again);
    EXPECT_EQ(r.outcome, UpdateOutcome::Merged);
    EXPECT_EQ(db::area(kPoolArea).recCount(), 4u);
    db::closeAll();
    settings::setINVGHART(Value(false));
    settings::setINVINDEX(Value(false));
    r = runPoolUpdate(again);
    EXPECT_EQ(r.outcome, UpdateOutcome::PoolFailed);
    EXPECT_FALSE(settings::INVGHART());
    EXPECT_FALSE(settings::INVINDEX());
    EXPECT_FALSE(db::used(kPoolArea));
    EXPECT_FALSE(db::used(kUpdateArea));
    EXPECT_FALSE(fs::exists(settings::settingsFile(start)));
}

// What the update's window shows for each outcome, byte for byte.
TEST(UpdateText, EachOutcomeHasTheTextTheWindowShows) {
    auto result = [](UpdateOutcome o, uint32_t records = 0, uint32_t passedOver = 0) {
        UpdateResult r;
        r.outcome = o;
        r.folder = cp(u8"C:\\Daten\\Größe");
        r.count = {records, passedOver};
        if (o == UpdateOutcome::TooLarge || o == UpdateOutcome::Broken || o == UpdateOutcome::NotInstalled)
            r.status = Status::error(Status::Code::Failed, "zu gross");
        return r;
    };
    // The folder as this machine names it ("C:" is the root), whatever way the setting is written.
    const Bytes notFound = cp(u8"Datei /Daten/Größe/QLMUPD.DBF  nicht gefunden! ");
    const std::vector<std::pair<UpdateResult, Bytes>> cases = {
        {result(UpdateOutcome::NoFolder),
         cp(u8"Der Artikelpool wird über Vururar geführt, aber der Daten-Pfad Lager ist leer.\n\nBitte in den "
            u8"Einstellungen den Daten-Pfad Lager eintragen\noder \"Artikelpool über Vururar\" abschalten.")},
        {result(UpdateOutcome::NoTable), notFound},
        {result(UpdateOutcome::Refused), notFound},
        {result(UpdateOutcome::TooLarge), "zu gross"},
        {result(UpdateOutcome::NotPoolTable), cp(u8"Datei /Daten/Größe/QLMUPD.DBF ist keine Artikelpool-Datei!")},
        {result(UpdateOutcome::NotInstalled),
         cp(u8"Das Update wurde abgebrochen:\n\nzu gross.\n\nDer Artikelpool wurde nicht angelegt.")},
        {result(UpdateOutcome::Broken, 9),
         cp(u8"Das Update wurde abgebrochen:\n\nzu gross.\n\nDie Sätze vor dem Fehler sind in den Artikelpool "
            u8"übernommen, die übrigen nicht.")},
        {result(UpdateOutcome::Merged, 2), cp(u8"Update mit 2 Sätzen  eingelesen ...         weiter Taste ")},
        {result(UpdateOutcome::Merged, 9, 2),
         cp(u8"Update mit 9 Sätzen  eingelesen, 2 nicht übernommen ...         weiter Taste ")},
        {result(UpdateOutcome::Installed, 5), ""},
        {result(UpdateOutcome::PoolFailed, 5), ""},
    };
    for (const auto& [r, text] : cases) EXPECT_EQ(updateOutcomeText(r), text) << int(r.outcome);
}

}  // namespace
}  // namespace korvan::domain::pool::testing

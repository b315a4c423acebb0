// The pool's orders and its open without windows: the progress of an order build, and the
// outcomes and texts of an open that fails, which leaves the settings as they were.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "domain/pool/poolfile.h"
#include "fixture.h"
#include "platform/core/text.h"
#include "support/asnobody.h"
#include "tests/support/opentable.h"

namespace korvan::domain::pool::testing {
namespace {

const PoolLayout kGh{};

std::vector<PoolRec> someArticles() { return {gh("4711", "Kaffee"), gh("1000", "Apfel"), gh("2000", "zucker")}; }

TEST_F(DomainPoolTest, TheIndexBuildShowsEachOrdersCaptionAndABarOverTheRecords) {
    std::vector<PoolRec> recs;
    for (int i = 0; i < 1000; ++i) recs.push_back(gh(std::to_string(100000 + i), "Artikel"));
    writePool(data, recs);
    bool refused = false;
    auto t = db::OpenForTests::open(poolFile(data, kGh), db::Share::Exclusive, false, "GH", refused);
    ASSERT_TRUE(t);
    std::vector<std::string> steps;
    std::vector<uint32_t> maxima;
    uint32_t last = 0;
    bool began = false, ended = false;
    IndexProgress p;
    p.begin = [&] { began = true; };
    p.step = [&](std::string_view s) { steps.emplace_back(s); };
    p.restart = [&](uint32_t m) { maxima.push_back(m); };
    p.advance = [&](uint32_t pos) {
        EXPECT_LE(pos, 1000u);
        last = pos;
    };
    p.end = [&] { ended = true; };
    ASSERT_TRUE(buildPoolIndexes(*t, utf8ToCp850(data.u8string()) + "/IVGH", false, p).ok());
    EXPECT_TRUE(began && ended);
    EXPECT_EQ(steps,
              (std::vector<std::string>{"erzeuge Index 1  .....", "erzeuge Index 2  .....", "erzeuge Index 3  .....",
                                        "erzeuge Index 4  .....", "erzeuge Index 5  ....."}));
    EXPECT_EQ(maxima, std::vector<uint32_t>(5, 1000u));
    EXPECT_EQ(last, 1000u);
    EXPECT_EQ(t->orderCount(), 5);
    EXPECT_EQ(t->currentOrder(), 1);
    EXPECT_EQ(t->recNo(), 1u);
}

// Every failure comes back as its outcome with the text the message shows; nothing is left open
// and no setting is switched (switching the pool off is the dialog's).
TEST_F(DomainPoolTest, AFailedOpenAnswersItsOutcomeAndTextAndSwitchesNothing) {
    const std::string folder = data.string();
    const std::string check = narrowUtf8(
        u8"\r\rbitte Pfad und Dateiname Artikelpool überprüfen ...\r\rZugriff auf Artikelpool wird abgeschaltet!");
    struct Case {
        const char* name;
        std::function<void()> prepare;
        PoolOutcome outcome;
        std::string message;
    } cases[] = {
        {"missing table", [] {}, PoolOutcome::TableMissing,
         "Datei  " + folder + "/GHLAGER.DBF kann nicht gefunden werden!" + check},
        {"missing memo",
         [&] {
             writePool(data, someArticles(), {false, true});
             fs::remove(data / "GHLAGER.DBT");
         },
         PoolOutcome::MemoMissing, "Datei  " + folder + "/GHLAGER.DBT kann nicht gefunden werden!" + check},
        {"held by another",
         [&] {
             writePool(data, someArticles());
             ASSERT_TRUE(db::open(5, poolFile(data, kGh), "HOLD", db::Share::Exclusive));
         },
         PoolOutcome::Busy,
         "Datei  " + folder +
             narrowUtf8(
                 u8"/GHLAGER.DBF kann nicht geöffnet werden!\r\rvermutlich von anderer Anwendung beleg  ...\r\rZugriff auf "
                 u8"Artikelstpool wird abgeschaltet!")},
        {"damaged table",
         [&] { std::ofstream(data / "GHLAGER.DBF", std::ios::binary) << std::string(40, '\x03') + "garbage"; },
         PoolOutcome::Damaged, "Datei  " + folder + narrowUtf8(u8"/GHLAGER.DBF kann nicht geöffnet werden!") + check},
        {"damaged order file",
         [&] {
             writePool(data, someArticles());
             ASSERT_EQ(openPool(false).outcome, PoolOutcome::Opened);
             db::closeAll();
             // Order 3 can be neither opened nor built again: a folder stands in its place.
             fs::remove(indexFile(data, false, 3));
             fs::create_directory(indexFile(data, false, 3));
         },
         // Not damage: the reason is named.
         PoolOutcome::Failed,
         "Datei  " + folder + narrowUtf8(u8"/GHLAGER.DBF kann nicht geöffnet werden!\r\rDie Datei ") +
             indexFile(data, false, 3).string() +
             narrowUtf8(u8" kann nicht geöffnet werden (an ihrer Stelle steht ein Ordner).\r\rbitte Zugriffsrechte und "
                        u8"Laufwerk Artikelpool überprüfen ...\r\rZugriff auf Artikelpool wird abgeschaltet!")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db::closeAll();
        fs::remove_all(data);
        fs::create_directories(data);
        settings::setINVAUTOA(Value(true));
        c.prepare();
        const PoolOpenResult r = openPool(false);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_FALSE(db::used(kPoolArea));
        EXPECT_EQ(openFailureText(r, poolPlaces()), utf8ToCp850(utf8Of(c.message)));
        EXPECT_TRUE(settings::INVGHART());
        EXPECT_TRUE(settings::INVAUTOA());
        EXPECT_EQ(memvars().text("GAL"), "GH");
    }
    db::closeAll();
    // Switched off: nothing is opened and nothing is to be said.
    settings::setINVGHART(Value(false));
    writePool(data, someArticles());
    EXPECT_EQ(openPool(false).outcome, PoolOutcome::Off);
    EXPECT_FALSE(db::used(kPoolArea));
    EXPECT_EQ(openFailureText(PoolOpenResult{}, poolPlaces()), "");
}

// A pool folder the user may not write, as a user without rights sees it (a child process that gave
// up root): whether the table itself refuses to open for writing or only its orders cannot be made
// beside it, the open answers the missing rights, never a damaged pool, and leaves nothing open.
TEST_F(DomainPoolTest, AnUnwritablePoolFolderIsToldAsMissingRightsNotAsDamage) {
    struct Case {
        const char* name;
        mode_t tableMode;  // the table file's rights; the folder is read-only in both
        const char* file;  // the file the message names with the reason
    } cases[] = {
        {"read-only table", 0444,
         "/GHLAGER.DBF kann nicht ge\xC3\xB6"
         "ffnet werden (es fehlen die Zugriffsrechte)"},
        {"orders cannot be made", 0666,
         "/IVGH1.NTX kann nicht ge\xC3\xB6"
         "ffnet werden (es fehlen die Zugriffsrechte)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db::closeAll();
        fs::remove_all(data);
        fs::create_directories(data);
        writePool(data, someArticles());
        db::closeAll();
        for (int n = 1; n <= 5; ++n) fs::remove(indexFile(data, false, n));
        ::chmod(root.c_str(), 0755);
        ::chmod((data / "GHLAGER.DBF").c_str(), c.tableMode);
        ::chmod(data.c_str(), 0555);
        const std::optional<int> code = testsupport::exitCodeAsNobody([&] {
            const PoolOpenResult r = openPool(false);
            if (r.outcome != PoolOutcome::Failed) return r.outcome == PoolOutcome::Damaged ? 101 : 102;
            if (db::used(kPoolArea)) return 103;
            const std::string text = narrowUtf8(cp850ToUtf8(openFailureText(r, poolPlaces())));
            if (text.find("bitte Zugriffsrechte") == std::string::npos) return 104;
            if (text.find(c.file) == std::string::npos) return 105;
            return text.find(narrowUtf8(u8"beschädigt")) == std::string::npos ? 0 : 106;
        });
        ::chmod(data.c_str(), 0755);
        ::chmod((data / "GHLAGER.DBF").c_str(), 0644);
        ASSERT_TRUE(code.has_value());
        if (*code == testsupport::kCannotDropRoot) GTEST_SKIP() << "cannot drop to user nobody here";
        EXPECT_EQ(*code, 0) << "101: called damaged; 102: another outcome; 103: left open; 104: no advice "
                               "on the rights; 105: file or reason not named; 106: called damaged";
        EXPECT_FALSE(fs::exists(indexFile(data, false, 1)));
    }
}

}  // namespace
}  // namespace korvan::domain::pool::testing

// Times the article pool on generated files:
//
//   pool_bench [FOLDER] [RECORDS] [wholesaler]     (defaults: a temporary folder, 300000, distributor)
//
// prints "build <ms>" (GHINDEX: the five orders over RECORDS pool records), "peak_private_mb <ms>
// <mb>" (the most private memory the process held during that build, with its time), "open <ms>" (GHOPEN with
// the five files present, best of five), "autonew mean <ms> max <ms>" (AUTONEW for 1000 codes the
// stocktaking file does not know, half of them in the pool, each with the pool opened and closed
// again) and "import <ms>" (the import core of POOL2INV: a pool of 150000 records into a stocktaking
// file of 100000, a third of the pool new), and for the pool search dialog "pickopen <ms>" (IGHSUCHE
// to the first drawn page of its grid) and "typeahead mean <ms> max <ms>" (200 typed characters, each
// found in one of the five orders, each with the grid redrawn), and for the extended search
// "exseek hit <ms>", "exseek none <ms>" and "live mean <ms> max <ms>" (see below).

#include <QApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/fixtures.h"
#include "bench/privatememory.h"
#include "domain/settings/settings.h"
#include "domain/stocktake/stocktakefile.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "frame/didavero.h"
#include "platform/core/codepage.h"
#include "platform/core/error.h"
#include "platform/core/text.h"
#include "platform/memvar/memvar.h"
#include "platform/os/memory.h"
#include "platform/table/table.h"
#include "platform/table/workarea.h"
#include "platform/ui/keys.h"
#include "platform/ui/testdriver.h"
#include "platform/ui/window.h"
#include "pool/ighseek.h"
#include "pool/pool.h"
#include "support/defaultsettings.h"
#include "tests/support/opentable.h"

namespace db = korvan::db;
namespace fs = std::filesystem;
using korvan::bench::Clock;
using korvan::bench::msSince;

namespace {

// Distinct 13-digit article numbers: prefix and a scrambled running number.
std::string number(int prefix, long i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d%011ld", prefix, (i * 7919) % 99999999977L);
    return buf;
}

// A pool table with seventeen text fields in the layout's widths.
void makePool(const fs::path& file, long records, bool distributor, int prefix) {
    const int widths[17] = {13, 50, 10, 10, 30, 60, 40, 40, 13, 2, 30, 7, 13, 30, 10, 10, 60};
    std::vector<db::FieldSpec> fields;
    for (int n = 1; n <= 17; ++n) fields.push_back({"FELD" + std::to_string(n), 'C', widths[n - 1], 0});
    db::Table::create(file, fields);
    bool refused = false;
    auto t = db::OpenForTests::open(file, db::Share::Exclusive, false, "P", refused);
    char buf[80];
    for (long i = 1; i <= records; ++i) {
        t->appendBlank();
        t->putText(1, number(prefix, i));
        std::snprintf(buf, sizeof buf, "Artikel %07ld Sorte %02ld", (i * 104729) % 999983, i % 97);
        t->putText(distributor ? 2 : 8, buf);
        std::snprintf(buf, sizeof buf, "S%06ld", (i * 31) % 500000);
        t->putText(distributor ? 8 : 2, buf);
        std::snprintf(buf, sizeof buf, "WG%03ld", i % 300);
        t->putText(distributor ? 9 : 3, buf);
        std::snprintf(buf, sizeof buf, "B%09ld", (i * 13) % 1000000);
        t->putText(distributor ? 13 : 7, buf);
        if (distributor) {
            std::snprintf(buf, sizeof buf, "%10.2f", double(i % 10000) / 10.0);
            t->putText(3, buf);
            t->putText(4, buf);
        } else {
            std::snprintf(buf, sizeof buf, "%07ld", i % 1000000);
            t->putText(12, buf);
            t->putText(13, buf);
            t->putText(11, i % 5 ? "B" : "N");
        }
    }
    t->commit();
}

// A stocktaking file holding the first `records` numbers of a pool prefix.
void makeStocktaking(const fs::path& folder, long records, int prefix) {
    auto t = korvan::bench::newStocktakingFile(folder);
    const int artnum = t->fieldPos("ARTNUM"), artbez = t->fieldPos("ARTBEZ");
    for (long i = 1; i <= records; ++i) {
        t->appendBlank();
        t->putText(artnum, number(prefix, i));
        t->putText(artbez, "Bestand");
    }
    t->commit();
}

}  // namespace

int main(int argc, char** argv) {
    korvan::os::shareOneAllocationPool();  // as the program does
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "korvan-pool-bench";
    const long records = argc > 2 ? std::atol(argv[2]) : 300000;
    const bool distributor = !(argc > 3 && std::strcmp(argv[3], "wholesaler") == 0);
    fs::create_directories(folder);
    for (const auto& e : fs::directory_iterator(folder)) fs::remove_all(e.path());

    korvan::setErrorHandler({});
    korvan::testing::setDefaultSettings(folder);
    korvan::domain::settings::setINVLQLM(korvan::Value(distributor));
    korvan::domain::settings::setINVGHART(korvan::Value(true));
    korvan::domain::settings::setINVGHOWN(korvan::Value(false));
    korvan::domain::settings::setINVINDEX(korvan::Value(true));
    korvan::memvars().set("GHLAGER", korvan::Value(korvan::Bytes(distributor ? "QLMDBF" : "GHLAGER")));
    korvan::ui::Dialog main(nullptr, nullptr, {0, 0}, {800, 600});
    korvan::asyspos = korvan::Value::array({korvan::Value(0), korvan::Value(0)});
    korvan::asysize = korvan::Value::array({korvan::Value(800), korvan::Value(600)});

    const korvan::domain::pool::PoolPlaces places = korvan::domain::pool::poolPlaces();
    makePool(places.table(), records, distributor, 4);

    // build: GHINDEX on the table in area 27.
    if (!db::open(korvan::domain::pool::kPoolArea, places.table(), places.alias, db::Share::Shared)) {
        std::fprintf(stderr, "the pool did not open\n");
        return 1;
    }
    auto t0 = Clock::now();
    korvan::bench::PeakPrivateMemory peak;
    korvan::pool::GHINDEX(places.indexBase());
    const long long buildMs = msSince(t0);
    std::printf("build %lld\n", buildMs);
    std::printf("peak_private_mb %lld %.1f\n", buildMs, peak.stopMb());
    db::close(korvan::domain::pool::kPoolArea);

    // open: best of five with the files present.
    double best = -1;
    for (int i = 0; i < 5; ++i) {
        t0 = Clock::now();
        const bool ok = korvan::pool::GHOPEN(false);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        if (!ok) {
            std::fprintf(stderr, "the pool did not open\n");
            return 1;
        }
        db::close(korvan::domain::pool::kPoolArea);
        if (best < 0 || ms < best) best = ms;
    }
    std::printf("open %.2f\n", best);

    // pickopen and typeahead: the dialog over the pool, driven from its first wait.
    {
        namespace pool = korvan::pool;
        korvan::ui::TestDriver driver;
        for (int i = 0; i < 200; ++i) driver.answerMessageBox(korvan::ui::mb::IdOk);  // a miss is counted, not fatal
        double pickopen = 0, typeSum = 0, typeWorst = 0;
        int typed = 0, missed = 0;
        const auto opening = Clock::now();
        driver.whenIdle([&] {
            pool::IGHSEEK* d = pool::IGHSEEK::active();
            d->oBrowse->widget()->repaint();
            pickopen = std::chrono::duration<double, std::milli>(Clock::now() - opening).count();
            // Texts taken from records spread over the pool, one order after the other: each typed
            // prefix is held by that record, so every character finds.
            const auto& keys = korvan::domain::pool::poolKeys(distributor);
            db::Table& p = db::area(korvan::domain::pool::kPoolArea);
            for (long n = 0; typed < 200; ++n) {
                const int order = int(n % 5) + 1;
                p.setOrder(0);
                p.goTo(uint32_t(1 + (n * 7717) % records));
                std::string field(keys[size_t(order - 1)]);
                if (field.rfind("UPPER(", 0) == 0) field = field.substr(6, field.size() - 7);
                const std::string text = korvan::alltrim(p.get(field).text());
                d->AHANDLEKEY(korvan::ui::key::Del, d->oBrowse);
                for (size_t i = 0; i < text.size() && i < 8 && typed < 200; ++i) {
                    const unsigned char c = static_cast<unsigned char>(text[i]);
                    if (korvan::upper(std::string(1, char(c)))[0] != char(c)) break;  // typed keys are upper case
                    const auto t = Clock::now();
                    d->AHANDLEKEY(c, d->oBrowse);
                    d->INFSET();
                    d->oBrowse->widget()->repaint();
                    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t).count();
                    if (pool::poolSearchState().cseek.size() != i + 1) ++missed;
                    typeSum += ms;
                    typeWorst = std::max(typeWorst, ms);
                    ++typed;
                }
            }
            driver.key(korvan::ui::key::Esc);
        });
        pool::IGHSUCHE(&main, &main, "", 0);
        if (missed) std::fprintf(stderr, "typeahead missed %d of %d\n", missed, typed);
        std::printf("pickopen %.2f\n", pickopen);
        std::printf("typeahead mean %.2f max %.2f\n", typeSum / typed, typeWorst);
    }

    // exseek hit, exseek none and live: the extended search opened by F6 in the pool search. F2
    // with a description text that 0.1 % of the pool passes (descriptions whose number ends in
    // 234), to the first drawn page of the grid; F2 with a text nothing passes; the live
    // positioning of 200 article numbers (distributor) or descriptions (wholesaler), each a move
    // out of the index field with the grid redrawn.
    {
        namespace pool = korvan::pool;
        namespace key = korvan::ui::key;
        korvan::ui::TestDriver driver;
        double hit = 0, none = 0, liveSum = 0, liveWorst = 0;
        int lives = 0, liveMissed = 0;
        size_t hitRows = 0;
        bool noneClean = false;
        Clock::time_point start;
        auto since = [&start] { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); };
        auto dialog = [] { return pool::IGHSEEK::active(); };
        driver.whenIdle([&] { driver.key(key::F6); });
        driver.whenIdle([&] {
            dialog()->oEdits[2]->SETDATA(korvan::Value(korvan::Bytes("234 S")));
            start = Clock::now();
            driver.key(key::F2);
        });
        driver.whenIdle([&] {
            dialog()->oBrowse->widget()->repaint();
            hit = since();
            hitRows = dialog()->oBrowse->visibleRows().size();
            dialog()->oEdits[2]->SETDATA(korvan::Value(korvan::Bytes("QQQ")));
            start = Clock::now();
            driver.key(key::F2);
        });
        driver.whenIdle([&] {
            dialog()->oBrowse->widget()->repaint();
            none = since();
            noneClean = !db::area(korvan::domain::pool::kPoolArea).hasFilter();
            dialog()->oEdits[2]->SETDATA(korvan::Value(korvan::Bytes()));
            db::Table& p = db::area(korvan::domain::pool::kPoolArea);
            for (long n = 0; n < 200; ++n) {
                p.setOrder(0);
                p.goTo(uint32_t(1 + (n * 7717) % records));
                const std::string text = korvan::upper(korvan::left(p.get(distributor ? "FELD1" : "FELD8").text(), 12));
                pool::IGHSEEK* d = dialog();
                d->oEdits[0]->SETDATA(korvan::Value(text));
                const auto t = Clock::now();
                d->FEDIT(key::Enter, 1);
                d->oBrowse->widget()->repaint();
                const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t).count();
                if (korvan::left(korvan::upper(p.get(distributor ? "FELD1" : "FELD8").text()), 12) != text)
                    ++liveMissed;
                liveSum += ms;
                liveWorst = std::max(liveWorst, ms);
                ++lives;
            }
            driver.key(key::Esc);
        });
        driver.whenIdle([&] { driver.key(key::Esc); });
        pool::IGHSUCHE(&main, &main, "", 0);
        if (hitRows == 0) std::fprintf(stderr, "exseek hit showed no rows\n");
        if (!noneClean) std::fprintf(stderr, "exseek none left a filter\n");
        if (liveMissed) std::fprintf(stderr, "live found %d of %d elsewhere\n", liveMissed, lives);
        std::printf("exseek hit %.2f\n", hit);
        std::printf("exseek none %.2f\n", none);
        std::printf("live mean %.2f max %.2f\n", liveSum / lives, liveWorst);
    }

    // autonew: a stocktaking file of 100000 other articles; 500 codes from the pool, 500 unknown.
    makeStocktaking(folder, 100000, 5);
    const auto opened = korvan::domain::stocktake::openStocktaking(folder, false, false);
    if (opened.outcome != korvan::domain::stocktake::OpenOutcome::Opened) {
        std::fprintf(stderr, "the stocktaking file did not open\n");
        return 1;
    }
    double sum = 0, worst = 0;
    int created = 0;
    for (int i = 0; i < 1000; ++i) {
        const std::string code = i % 2 ? number(4, 1 + (long(i) * 271) % records) : number(7, i);
        const auto t = Clock::now();
        created += korvan::pool::AUTONEW(code) ? 1 : 0;
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t).count();
        sum += ms;
        worst = std::max(worst, ms);
    }
    if (created != 500) std::fprintf(stderr, "autonew created %d of 500\n", created);
    std::printf("autonew mean %.2f max %.2f\n", sum / 1000, worst);
    db::closeAll();

    // import: a pool of 150000 whose first 100000 the stocktaking file holds.
    const fs::path importFolder = folder / "import";
    fs::create_directories(importFolder);
    makePool(importFolder / "POOL.DBF", 150000, distributor, 6);
    makeStocktaking(importFolder, 100000, 6);
    if (korvan::domain::stocktake::openStocktaking(importFolder, false, false).outcome !=
        korvan::domain::stocktake::OpenOutcome::Opened) {
        std::fprintf(stderr, "the stocktaking file did not open\n");
        return 1;
    }
    if (!db::open(korvan::domain::pool::kPoolArea, importFolder / "POOL.DBF", "QL", db::Share::Shared)) {
        std::fprintf(stderr, "the pool to import did not open\n");
        return 1;
    }
    t0 = Clock::now();
    const uint32_t imported =
        korvan::domain::pool::importPool(db::area(korvan::domain::pool::kPoolArea),
                                         db::area(korvan::domain::stocktake::kStocktakingArea), distributor, 0)
            .imported;
    std::printf("import %lld\n", msSince(t0));
    if (imported != 50000) std::fprintf(stderr, "import appended %u of 50000\n", imported);
    db::closeAll();
    return 0;
}

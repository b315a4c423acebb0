// A stocktaking's life on a shop-sized stock file: a new stocktaking from a 200,000-record stock
// file (copy, net prices with book stock, the eight orders, the supplier list) and finishing it
// back (temporary order, backup, both stock-wide options, the transfer), through the same steps
// that DIDAVERO:INVNEU and DIDAVERO:INVFINI run. Prints one line per step, and the most private
// memory the finishing held ("finish: peak_private_mb").
//
//   lifecycle_bench [records]     (default 200000)
//
// The new stocktaking runs as one step (newStocktaking); its lines time its phases: up to the copy
// (the stock file opened, the step begun, the new file made empty under its temporary name), the
// copy, the price pass, the rest up to the swap (the eight orders in one pass, the supplier list,
// the settings, the swap), and the open of the finished file with its orders.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/privatememory.h"
#include "domain/settings/settings.h"
#include "domain/stocktake/backups.h"
#include "domain/stocktake/finishing.h"
#include "domain/stocktake/stockfile.h"
#include "domain/stocktake/stockmessages.h"
#include "domain/stocktake/stocktakefile.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "platform/core/codepage.h"
#include "platform/core/date.h"
#include "platform/core/error.h"
#include "platform/core/text.h"
#include "platform/os/memory.h"
#include "platform/table/table.h"
#include "platform/table/workarea.h"
#include "support/stocklayout.h"
#include "tests/support/opentable.h"

namespace fs = std::filesystem;
using namespace korvan;
namespace st = korvan::domain::stocktake;

namespace {

using Clock = std::chrono::steady_clock;

struct Step {
    const char* name;
    Clock::time_point start = Clock::now();
    ~Step() {
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        std::printf("%-44s %10.1f ms\n", name, ms);
    }
};

void makeStockFile(const fs::path& file, uint32_t records) {
    db::Table::create(file, korvan::testing::stockFields({.picture = true}));
    bool refused = false;
    auto t = db::OpenForTests::open(file, db::Share::Exclusive, false, "LAGER", refused);
    char buf[64];
    const Date day = stod("20250301");
    for (uint32_t i = 1; i <= records; ++i) {
        t->appendBlank();
        std::snprintf(buf, sizeof buf, "A%07u", i);
        t->putText(1, buf);
        std::snprintf(buf, sizeof buf, "Artikel Nummer %u", i);
        t->putText(2, buf);
        t->putText(3, "Beschreibung");
        std::snprintf(buf, sizeof buf, "40%011u", i);
        t->putText(4, buf);
        t->putNum(5, 1 + i % 500);
        t->putNum(6, 2 + i % 900);
        t->putNum(7, i % 4 * 5);
        t->put(8, Value(true));
        t->putNum(9, 1);
        t->putText(10, "SUCH");
        std::snprintf(buf, sizeof buf, "G%02u", i % 50);
        t->putText(11, buf);
        t->putNum(12, i % 100);
        t->putNum(13, i % 30);
        t->putNum(14, i % 20);
        t->putNum(15, 1 + i % 400);
        t->put(16, Value(day));
        t->putText(17, "J");
        std::snprintf(buf, sizeof buf, "Lieferant %03u", i % 200);
        t->putText(18, buf);
        t->put(19, Value(i % 2 == 0));
        if (i % 1000 == 0) t->deleteRecord();
    }
    t->commit();
}

}  // namespace

int main(int argc, char** argv) {
    korvan::os::shareOneAllocationPool();  // as the program does
    const uint32_t records = argc > 1 ? uint32_t(std::strtoul(argv[1], nullptr, 10)) : 200000;
    char pattern[] = "/tmp/korvan-lifecycle-XXXXXX";
    if (!::mkdtemp(pattern)) return 1;
    const fs::path root = pattern, data = root / "daten", lager = root / "lager", start = root / "start";
    fs::create_directories(data);
    fs::create_directories(lager);
    fs::create_directories(start);
    const fs::path stockFile = lager / "MLAGER.DBF";
    // A failure anywhere breaks out with its message.
    ScopedErrorHandler handler([](ErrorRecord&) { return ErrorAnswer::breakOut(); });
    try {
        std::printf("stock file with %u records\n", records);
        {
            Step s{"fixture: writing the stock file"};
            makeStockFile(stockFile, records);
        }
        // The new stocktaking as the program runs it, one step: its phases are timed by its hooks.
        const Clock::time_point newStart = Clock::now();
        Clock::time_point copyStart = newStart, computeStart = newStart, computeEnd = newStart, openStart = newStart,
                          openEnd = newStart;
        uint32_t computed = 0;
        st::NewStocktakingHooks hooks;
        hooks.copying = [&](uint32_t) { copyStart = Clock::now(); };
        hooks.computing = [&](uint32_t n) {
            computeStart = computeEnd = Clock::now();
            computed = n;
        };
        hooks.advance = [&](uint32_t recno) {
            if (computeStart != newStart && recno == computed) computeEnd = Clock::now();
        };
        hooks.open = [&] {
            openStart = Clock::now();
            st::openStocktaking(data, false, false);
            openEnd = Clock::now();
        };
        const st::NewStocktakingResult made = st::newStocktaking(stockFile, data, start, "", true, hooks);
        const Clock::time_point newEnd = Clock::now();
        if (made.outcome != st::NewOutcome::Made) {
            std::printf("new stocktaking failed: %s\n", made.error.text.c_str());
            return 1;
        }
        auto line = [](const char* name, Clock::time_point from, Clock::time_point to) {
            std::printf("%-44s %10.1f ms\n", name, std::chrono::duration<double, std::milli>(to - from).count());
        };
        line("new: open the stock file shared", newStart, copyStart);
        line("new: copy of every stock record", copyStart, computeStart);
        line("new: net prices and book stock", computeStart, computeEnd);
        line("new: eight orders in one pass", computeEnd, openStart);
        line("new: empty stocktaking file with its orders", openStart, openEnd);
        db::Table& iv = db::area(st::kStocktakingArea);
        const uint32_t copied = made.records;
        const size_t suppliers = made.suppliers ? made.suppliers->size() : 0;
        db::close(st::kStockArea);
        std::printf("%-44s %10.1f ms  (%u records, %zu list entries)\n", "new stocktaking in all",
                    std::chrono::duration<double, std::milli>(newEnd - newStart).count(), copied, suppliers);

        // Counts: every article at its own location, each hundredth also at two more locations,
        // and 1,000 articles the stock file lacks (not timed).
        {
            const int ivstk = iv.fieldPos("IVSTK");
            iv.setOrder(0);
            uint32_t n = 0;
            for (iv.goTop(); !iv.eof(); iv.skip(1)) iv.putNum(ivstk, ++n % 37);
            iv.setOrder(1);
            for (uint32_t i = 1; i <= records; i += 100)
                for (int loc = 1; loc <= 2; ++loc) {
                    iv.appendBlank();
                    char buf[32];
                    std::snprintf(buf, sizeof buf, "A%07u", i);
                    iv.put("ARTNUM", Value(buf));
                    iv.put("LAORT", Value(loc));
                    iv.put("IVSTK", Value(3.0, 2));
                }
            for (uint32_t i = 1; i <= 1000; ++i) {
                iv.appendBlank();
                char buf[32];
                std::snprintf(buf, sizeof buf, "N%07u", i);
                iv.put("ARTNUM", Value(buf));
                iv.put("ARTBEZ", Value("Neuer Artikel"));
                iv.put("IVSTK", Value(2.0, 2));
            }
            iv.commit();
        }

        // The finishing as the dialog runs it, each of its phases timed from its caption to the next.
        domain::settings::setINVQUELL(Value(utf8ToCp850(lager.u8string())));
        domain::settings::setINVLNAME(Value(Bytes("MLAGER")));
        const std::pair<Bytes, const char*> phases[] = {
            {cp(u8"Artikelpool"), "finish: temporary order MLTEMP"},
            {cp(u8"Lager Datei"), "finish: backup of the stock file"},
            {cp(u8"Löschmarken"), "finish: deletion marks on every stock record"},
            {cp(u8"Bestand"), "finish: book stock 0 on every stock record"},
            {cp(u8"Didavero-Werte"), "finish: transfer of the counted totals"},
        };
        const char* phase = "finish: exclusive open of the stock file";
        Clock::time_point phaseStart = Clock::now();
        auto endPhase = [&] {
            std::printf("%-44s %10.1f ms\n", phase,
                        std::chrono::duration<double, std::milli>(Clock::now() - phaseStart).count());
            phaseStart = Clock::now();
        };
        st::FinishHooks finishHooks;
        finishHooks.step = [&](std::string_view caption) {
            endPhase();
            for (const auto& [begins, name] : phases)
                if (caption.starts_with(begins)) phase = name;
        };
        st::FinishOptions options;
        options.passPrices = true;
        options.deleteUncounted = true;
        options.zeroUncounted = true;
        db::select(st::kStocktakingArea);
        bench::PeakPrivateMemory peak;
        const Clock::time_point finishStart = Clock::now();
        const st::FinishResult finished =
            st::finishStocktaking(stockFile, data, start, iv.recCount(), options, finishHooks);
        endPhase();
        const double finishMs = std::chrono::duration<double, std::milli>(Clock::now() - finishStart).count();
        const double peakMb = peak.stopMb();
        if (finished.outcome != st::FinishOutcome::Finished)
            std::printf("finishing failed: %s\n", st::finishText(finished).c_str());
        std::printf("%-44s %10.1f ms  (%u articles, %u appended, %zu problems)\n", "finishing in all", finishMs,
                    finished.transfer.articles, finished.transfer.appended, finished.transfer.problems.size());
        std::printf("%-44s %10.1f ms  (%.1f MB)\n", "finish: peak_private_mb", finishMs, peakMb);
    } catch (const BreakException& e) {
        std::printf("failed: %s\n", e.what());
    }
    db::closeAll();
    std::error_code ec;
    if (std::getenv("KORVAN_KEEP")) std::printf("kept %s\n", root.c_str());
    else fs::remove_all(root, ec);
    return 0;
}

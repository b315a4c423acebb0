// Builds a stocktaking file of a given size and times the four things the program does most with
// it: creating the records, building the eight orders, seeking article numbers and walking order 1.
//
//   stocktake_bench FOLDER RECORDS
//
// prints "create <ms>", "index <ms>", "peak_private_mb <ms> <mb>" (the most private memory the
// process held while the orders were built, with the build's time), "seek <ms> <hits>" and
// "sum <ms> <sum>".

#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench/fixtures.h"
#include "bench/privatememory.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "platform/core/date.h"
#include "platform/core/error.h"
#include "platform/os/memory.h"
#include "platform/table/ntxorder.h"
#include "platform/table/table.h"

namespace db = korvan::db;
namespace st = korvan::domain::stocktake;
using korvan::bench::Clock;
using korvan::bench::msSince;

namespace {

void zeroFilled(char* out, int width, uint64_t v) {
    for (int i = width - 1; i >= 0; --i) {
        out[i] = char('0' + v % 10);
        v /= 10;
    }
}

}  // namespace

int main(int argc, char** argv) {
    korvan::os::shareOneAllocationPool();  // as the program does
    if (argc != 3) {
        std::fprintf(stderr, "usage: stocktake_bench FOLDER RECORDS\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const long records = std::atol(argv[2]);
    if (records < 0) return 2;
    std::filesystem::create_directories(folder);
    korvan::setErrorHandler({});  // every error breaks out and ends the run with its message

    try {
        // 1. The table and its records.
        auto t0 = Clock::now();
        auto table = korvan::bench::newStocktakingFile(folder);
        if (!table) {
            std::fprintf(stderr, "cannot open %s\n", (folder / st::kStocktakingFile).c_str());
            return 1;
        }
        const int fArtnum = table->fieldPos("ARTNUM"), fArtbez = table->fieldPos("ARTBEZ");
        const int fSuch = table->fieldPos("SUCHCOD"), fWgr = table->fieldPos("WGRUPP");
        const int fLaort = table->fieldPos("LAORT"), fDatum = table->fieldPos("DATUM");
        const int fLief = table->fieldPos("LIFERANT"), fEkpr = table->fieldPos("EKPR");
        const int fStk = table->fieldPos("IVSTK"), fKor = table->fieldPos("IVKOR");
        const int32_t day0 = korvan::makeDate(2020, 1, 1).julian;
        char buf[64];
        for (long i = 1; i <= records; ++i) {
            table->appendBlank();
            zeroFilled(buf, 8, uint64_t(i) * 7919 % 1000003);
            table->putText(fArtnum, std::string_view(buf, 8));
            std::memcpy(buf, "Artikel ", 8);
            zeroFilled(buf + 8, 7, uint64_t(i) * 104729 % 999983);
            std::snprintf(buf + 15, sizeof buf - 15, " Sorte %2ld", i % 97);
            table->putText(fArtbez, buf);
            buf[0] = char(65 + i % 26);
            zeroFilled(buf + 1, 5, uint64_t(i % 5000));
            table->putText(fSuch, std::string_view(buf, 6));
            buf[0] = 'W';
            buf[1] = 'G';
            zeroFilled(buf + 2, 3, uint64_t(i % 300));
            table->putText(fWgr, std::string_view(buf, 5));
            table->putNum(fLaort, double(i % 7));
            table->put(fDatum, korvan::Value(korvan::Date{day0 + int32_t(i % 2000)}));
            std::memcpy(buf, "Lieferant ", 10);
            zeroFilled(buf + 10, 3, uint64_t(i % 400));
            table->putText(fLief, std::string_view(buf, 13));
            table->putNum(fEkpr, double(i % 1000) / 10.0);
            table->putNum(fStk, double(i % 13));
            table->putNum(fKor, double(i % 3));
        }
        table->commit();
        std::printf("create %lld\n", msSince(t0));
        std::fflush(stdout);

        // 2. The eight orders, built as the program's open builds them, attached in their order.
        t0 = Clock::now();
        korvan::bench::PeakPrivateMemory peak;
        auto orders = st::buildStocktakingOrders(*table, folder);
        table->clearOrders();
        for (auto& o : orders) {
            if (!o) {
                std::fprintf(stderr, "an order could not be built\n");
                return 1;
            }
            table->addOrder(std::move(o));
        }
        table->setOrder(1);
        const long long indexMs = msSince(t0);
        std::printf("index %lld\n", indexMs);
        std::printf("peak_private_mb %lld %.1f\n", indexMs, peak.stopMb());
        std::fflush(stdout);

        // 3. Seeks of article numbers in order 1.
        t0 = Clock::now();
        long hits = 0;
        for (uint64_t i = 1; i <= 100000; ++i) {
            zeroFilled(buf, 8, i * 31 * 7919 % 1000003);
            if (table->seek(std::string_view(buf, 8))) ++hits;
        }
        std::printf("seek %lld %ld\n", msSince(t0), hits);
        std::fflush(stdout);

        // 4. The counted value over order 1.
        t0 = Clock::now();
        const int fIvkor = table->fieldPos("IVkor");
        double sum = 0;
        for (table->goTop(); !table->eof(); table->skip(1))
            sum += (table->num(fStk) - table->num(fIvkor)) * table->num(fEkpr);
        std::printf("sum %lld %.2f\n", msSince(t0), std::round(sum * 100.0) / 100.0);
    } catch (const korvan::BreakException& e) {
        std::fprintf(stderr, "error: %s (%s)\n", e.record().description.c_str(), e.record().fileName.c_str());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
    return 0;
}

// Table engine speed on the stocktaking file's layout: appending 200,000 records with eight field
// writes each, one sequential pass summing the counted value (IVSTK - IVkor) * EKPR (also on a
// shared table beside a station whose change left the record journal there), and the same sum over
// the records visited in a scattered order (as a walk in key order reads them), and the position
// and count of a browse's scroll bar under a filter, in key order.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "domain/stocktake/stocktakinglayout.h"
#include "platform/core/date.h"
#include "platform/table/ntxorder.h"
#include "platform/table/table.h"
#include "tests/support/opentable.h"

namespace {

namespace fs = std::filesystem;
using namespace korvan;

constexpr int kRecords = 200000;

fs::path benchFile() {
    static fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("korvan-bench-" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir / "INVENT42.DBF";
}

std::unique_ptr<db::Table> openExclusive() {
    bool refused = false;
    return db::OpenForTests::open(benchFile(), db::Share::Exclusive, false, "IV", refused);
}

// The pleasant way: fields by name, values as Value.
void appendByName(benchmark::State& state) {
    const Date day = makeDate(2026, 12, 12);
    for (auto _ : state) {
        state.PauseTiming();
        db::Table::create(benchFile(), domain::stocktake::stocktakingFields());
        state.ResumeTiming();
        auto t = openExclusive();
        char name[32];
        for (int i = 0; i < kRecords; ++i) {
            t->appendBlank();
            int n = std::snprintf(name, sizeof name, "Artikel %d", i);
            t->put("ARTBEZ", Value(std::string_view(name, size_t(n))));
            t->put("ARTNUM", Value(std::string_view(name + 8, size_t(n - 8))));
            t->put("EKPR", Value(1.25 + i % 1000, 2));
            t->put("PREIS", Value(2.5 + i % 1000, 2));
            t->put("IVSTK", Value(double(i % 50), 2));
            t->put("IVkor", Value(double(i % 7), 2));
            t->put("LAORT", Value(i % 999));
            t->put("DATUM", Value(day));
        }
        t->commit();
        t.reset();
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

// The loop way: positions looked up once, numbers and texts without Value.
void appendByPosition(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        db::Table::create(benchFile(), domain::stocktake::stocktakingFields());
        state.ResumeTiming();
        auto t = openExclusive();
        const int artbez = t->fieldPos("ARTBEZ"), artnum = t->fieldPos("ARTNUM"), ekpr = t->fieldPos("EKPR"),
                  preis = t->fieldPos("PREIS"), ivstk = t->fieldPos("IVSTK"), ivkor = t->fieldPos("IVKOR"),
                  laort = t->fieldPos("LAORT"), datum = t->fieldPos("DATUM");
        char name[32];
        for (int i = 0; i < kRecords; ++i) {
            t->appendBlank();
            int n = std::snprintf(name, sizeof name, "Artikel %d", i);
            t->putText(artbez, std::string_view(name, size_t(n)));
            t->putText(artnum, std::string_view(name + 8, size_t(n - 8)));
            t->putNum(ekpr, 1.25 + i % 1000);
            t->putNum(preis, 2.5 + i % 1000);
            t->putNum(ivstk, double(i % 50));
            t->putNum(ivkor, double(i % 7));
            t->putNum(laort, double(i % 999));
            t->putRaw(datum, "20261212");
        }
        t->commit();
        t.reset();
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void ensureFilled() {
    static bool done = [] {
        db::Table::create(benchFile(), domain::stocktake::stocktakingFields());
        auto t = openExclusive();
        for (int i = 0; i < kRecords; ++i) {
            t->appendBlank();
            t->putNum(5, 1.25 + i % 1000);
            t->putNum(15, double(i % 50));
            t->putNum(16, double(i % 7));
        }
        return true;
    }();
    (void)done;
}

void sumByName(benchmark::State& state) {
    ensureFilled();
    for (auto _ : state) {
        auto t = openExclusive();
        double sum = 0;
        for (t->goTop(); !t->eof(); t->skip(1))
            sum += (t->get("IVSTK").num() - t->get("IVKOR").num()) * t->get("EKPR").num();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void sumByPosition(benchmark::State& state, db::Share share) {
    ensureFilled();
    for (auto _ : state) {
        bool refused = false;
        auto t = db::OpenForTests::open(benchFile(), share, true, "IV", refused);
        const int ivstk = t->fieldPos("IVSTK"), ivkor = t->fieldPos("IVKOR"), ekpr = t->fieldPos("EKPR");
        double sum = 0;
        for (t->goTop(); !t->eof(); t->skip(1)) sum += (t->num(ivstk) - t->num(ivkor)) * t->num(ekpr);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

// The same pass on a shared table while another station keeps it open after a change across a
// page of the file: the record journal is there, and each read of a record across a page looks at it.
void sumBesideAWriter(benchmark::State& state) {
    ensureFilled();
    bool refused = false;
    auto writer = db::OpenForTests::open(benchFile(), db::Share::Shared, false, "W", refused);
    const int first = 1, last = writer->fieldCount();
    const size_t headerLen = size_t(writer->headerLength()), recLen = size_t(writer->recordLength());
    const size_t lastAt = writer->field(last).offset;
    // A record with a page boundary between its first field and its last one.
    uint32_t r = 1;
    for (; r <= writer->recCount(); ++r) {
        const size_t start = headerLen + (r - 1) * recLen, boundary = (start / 4096 + 1) * 4096;
        if (boundary > start + writer->field(first).length + 1 && boundary <= start + lastAt) break;
    }
    writer->goTo(r);
    if (!writer->lockRecord()) {
        state.SkipWithError("the record could not be locked");
        return;
    }
    writer->putText(first, "beside a writer");
    writer->putNum(last, double(r % 1000));
    writer->commit();
    for (auto _ : state) {
        auto t = db::OpenForTests::open(benchFile(), db::Share::Shared, true, "IV", refused);
        const int ivstk = t->fieldPos("IVSTK"), ivkor = t->fieldPos("IVKOR"), ekpr = t->fieldPos("EKPR");
        double sum = 0;
        for (t->goTop(); !t->eof(); t->skip(1)) sum += (t->num(ivstk) - t->num(ivkor)) * t->num(ekpr);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

// Every record once, in a fixed shuffled order: each read is a jump.
void sumScattered(benchmark::State& state, db::Share share) {
    ensureFilled();
    std::vector<uint32_t> order(kRecords);
    std::iota(order.begin(), order.end(), 1u);
    std::shuffle(order.begin(), order.end(), std::mt19937(42));
    for (auto _ : state) {
        bool refused = false;
        auto t = db::OpenForTests::open(benchFile(), share, true, "IV", refused);
        const int ivstk = t->fieldPos("IVSTK"), ivkor = t->fieldPos("IVKOR"), ekpr = t->fieldPos("EKPR");
        double sum = 0;
        for (uint32_t r : order) {
            t->goTo(r);
            sum += (t->num(ivstk) - t->num(ivkor)) * t->num(ekpr);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

// The key order on the price, which scatters the records, and a filter that lets about half through.
void filteredPositions(benchmark::State& state) {
    ensureFilled();
    const fs::path ntx = benchFile().parent_path() / "IVEKPR.NTX";
    static bool built = [&] {
        auto t = openExclusive();
        return bool(db::NtxOrder::create(*t, {ntx, "EKPR"}));
    }();
    if (!built) {
        state.SkipWithError("the order could not be built");
        return;
    }
    for (auto _ : state) {
        auto t = openExclusive();
        t->addOrder(db::NtxOrder::open(*t, ntx));
        const int ivstk = t->fieldPos("IVSTK");
        t->setFilter([&] { return t->num(ivstk) >= 25; }, "IVSTK >= 25");
        t->goBottom();
        uint32_t count = t->filteredKeyCount();
        uint32_t pos = t->filteredKeyNo();
        if (pos != count) state.SkipWithError("the last record is not at the end");
        benchmark::DoNotOptimize(pos);
    }
    state.SetItemsProcessed(state.iterations() * kRecords * 2);
}

}  // namespace

BENCHMARK(appendByName)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(appendByPosition)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(sumByName)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(sumByPosition, exclusive, db::Share::Exclusive)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(sumByPosition, shared, db::Share::Shared)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(sumBesideAWriter)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(sumScattered, exclusive, db::Share::Exclusive)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(sumScattered, shared, db::Share::Shared)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(filteredPositions)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(benchFile().parent_path(), ec);
    return 0;
}

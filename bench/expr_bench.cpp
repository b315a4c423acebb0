// Speed of compiled expressions over stocktaking records: index keys as the order builds evaluate
// them, filters as filtered passes test them, and the compiler itself. The "allocs" counter counts
// heap allocations per evaluation (expected 0 once an evaluator is warm).

#include <strings.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "domain/stocktake/stocktakinglayout.h"
#include "platform/expr/expression.h"

namespace {

// Total of every call to the replaced global operator new. The benchmarks read it before and after
// their timed loop and report the difference. Relaxed ordering suffices, as only the total is
// read.
std::atomic<long> gAllocations{0};

}  // namespace

// Every heap allocation in the process passes through here, including those of the expression
// library and the benchmark framework. A zero-byte request asks malloc for one byte so that a
// non-null pointer comes back. A failed malloc throws bad_alloc, as the standard operator does.
void* operator new(std::size_t n) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// Memory from the replaced operator new comes from malloc, so both delete forms hand it to free;
// the sized form ignores the size.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace korvan;
using namespace korvan::expr;

// The stocktaking record layout (381 bytes) with generated article records.
class Stock : public RecordSource {
public:
    // Fields are laid end to end starting at offset 1, so byte 0 of each record comes before the
    // first field and the record length is the sum of the field lengths plus one. For example, a
    // first field 10 bytes long takes bytes 1 to 10 and the next field starts at 11.
    Stock() {
        uint32_t off = 1;
        for (const db::FieldSpec& d : domain::stocktake::stocktakingFields()) {
            fields_.push_back({d.name, FieldRef{d.type, uint8_t(d.decimals), uint16_t(d.length), off}});
            off += uint32_t(d.length);
        }
        length_ = off;
        const char* suppliers[] = {"Meier", "Meierhofer", "Schulz", "M\x81ller", ""};
        // 4096 records are generated, and every value cycles with i. Suppliers repeat every 5
        // records, groups every 40 and search codes every 977.
        for (int i = 0; i < 4096; ++i) {
            std::string r(length_, ' ');
            put(r, "ARTBEZ",
                "Artikel Nummer " + std::to_string(i * 7919 % 100000) +
                    " gr\x94\xe1"
                    "er Karton");
            put(r, "ARTNUM", std::to_string(4000000 + i * 31));
            put(r, "SUCHCOD", "such" + std::to_string(i % 977));
            put(r, "WGRUPP", "WG" + std::to_string(i % 40));
            put(r, "LIFERANT", suppliers[i % 5]);
            num(r, "LAORT", i % 12, 0);
            num(r, "IVSTK", (i % 17) * 1.25, 2);
            num(r, "IVKOR", (i % 5) * 0.5, 2);
            num(r, "EKPR", 1 + (i % 300) * 0.37, 2);
            num(r, "PREIS", 2 + (i % 300) * 0.61, 2);
            // STINK gets a single byte: 'T' for odd i and 'F' for even i.
            r[field("STINK").offset] = i % 2 ? 'T' : 'F';
            records_.push_back(std::move(r));
        }
    }
    std::string_view alias() const override { return "IV"; }
    // Names are matched ignoring case and only at equal length, so "artbez" finds ARTBEZ but "ART"
    // does not. The scan is linear and the first match wins.
    bool findField(std::string_view name, FieldRef& out) const override {
        for (const auto& [n, f] : fields_) {
            if (n.size() == name.size() && strncasecmp(n.c_str(), name.data(), n.size()) == 0) {
                out = f;
                return true;
            }
        }
        return false;
    }
    uint32_t recordLength() const override { return length_; }
    // Record numbers are 1-based: index cur_ answers as record cur_ + 1.
    RecordView current() const override { return {records_[cur_].data(), uint32_t(cur_ + 1)}; }

    // Wraps to the first record after the last, so the filter loop can run any number of
    // iterations.
    void next() { cur_ = (cur_ + 1) % records_.size(); }
    // The data index wraps but the record number keeps counting. view(4096) gives the bytes of
    // record 0 with number 4097.
    RecordView view(std::size_t i) const { return {records_[i % records_.size()].data(), uint32_t(i + 1)}; }

private:
    // findField's answer is ignored, so an unknown name yields a default FieldRef.
    FieldRef field(const char* name) const {
        FieldRef f;
        findField(name, f);
        return f;
    }
    void put(std::string& r, const char* name, const std::string& v) {
        FieldRef f = field(name);
        // The value is padded with spaces and then cut to the field length. "WG5" in a 6-byte
        // field becomes "WG5   ", and longer values lose their tail.
        r.replace(f.offset, f.length, (v + std::string(f.length, ' ')).substr(0, f.length));
    }
    void num(std::string& r, const char* name, double v, int dec) {
        FieldRef f = field(name);
        char buf[32];
        // Right-aligns the number at the field width with dec decimals. For example, (3 % 17) *
        // 1.25 = 3.75 at width 8 becomes "    3.75".
        std::snprintf(buf, sizeof buf, "%*.*f", int(f.length), dec, v);
        r.replace(f.offset, f.length, buf, f.length);
    }
    std::vector<std::pair<std::string, FieldRef>> fields_;
    std::vector<std::string> records_;
    std::size_t cur_ = 0;
    uint32_t length_ = 0;
};

class Context : public DataContext {
public:
    explicit Context(Stock& s) : stock_(s) {}
    RecordSource* sourceByAlias(std::string_view alias) override {
        // Answers only the two-character alias IV, in any case; every other alias gives nullptr.
        return strncasecmp(alias.data(), "IV", alias.size()) == 0 && alias.size() == 2 ? &stock_ : nullptr;
    }
    RecordSource* selected() override { return &stock_; }
    // Only two memory variables resolve. _INVCFILTER holds "Meier", which the supplier filter
    // trims and compares, and _INVFOSSIL holds 3650; any other name gives nullptr.
    const Value* variable(std::string_view name) override {
        if (name == "_INVCFILTER") return &filter_;
        if (name == "_INVFOSSIL") return &fossil_;
        return nullptr;
    }

private:
    Stock& stock_;
    Value filter_{"Meier"};
    Value fossil_{3650};
};

// Compiles and binds once, then times only evaluateKey. The key buffer is sized by keyInfo. A
// compile or bind failure skips the benchmark with the evaluator's message.
void keyOverImages(benchmark::State& state, const char* text) {
    Stock stock;
    Context ctx(stock);
    Evaluator e;
    if (!e.setText(text) || !e.bind(&ctx, &stock)) {
        state.SkipWithError(e.error().description.c_str());
        return;
    }
    KeyInfo info;
    e.keyInfo(info);
    std::vector<char> key(std::size_t(info.length));
    std::size_t i = 0;
    // Done before the counter is read, so allocations made on first use stay out of "allocs".
    e.evaluateKey(stock.view(0), key.data(), info.length);  // warm
    long before = gAllocations.load();
    for (auto _ : state) {
        // view(i++) hands a new record each iteration without moving the source's current record.
        e.evaluateKey(stock.view(i++), key.data(), info.length);
        benchmark::DoNotOptimize(key.data());
    }
    // kAvgIterations divides the allocation difference by the iteration count, giving allocations
    // per evaluation.
    state.counters["allocs"] =
        benchmark::Counter(double(gAllocations.load() - before), benchmark::Counter::kAvgIterations);
}

// Unlike keyOverImages this binds with a null record source. The record tested is the stock's
// current one, which next() advances before each test.
void filterOverCurrent(benchmark::State& state, const char* text) {
    Stock stock;
    Context ctx(stock);
    Evaluator e;
    if (!e.setText(text) || !e.bind(&ctx, nullptr)) {
        state.SkipWithError(e.error().description.c_str());
        return;
    }
    bool pass = false;
    e.test(pass);  // warm
    long before = gAllocations.load();
    long passed = 0;
    for (auto _ : state) {
        stock.next();
        e.test(pass);
        // Summing the results and passing the sum to DoNotOptimize keeps the tests from being
        // discarded.
        passed += pass;
    }
    benchmark::DoNotOptimize(passed);
    state.counters["allocs"] =
        benchmark::Counter(double(gAllocations.load() - before), benchmark::Counter::kAvgIterations);
}

void BM_KeySearchCodeAndName(benchmark::State& s) { keyOverImages(s, "UPPER(iv->SUCHCOD)+UPPER(iv->artbez)"); }
void BM_KeyArticleAndLocation(benchmark::State& s) { keyOverImages(s, "iv->artnum+STR(iv->laort,3)"); }
void BM_KeyGroupAndName(benchmark::State& s) { keyOverImages(s, "UPPER(iv->wgrupp+LEFT(iv->artbez,20))"); }
void BM_KeyDate(benchmark::State& s) { keyOverImages(s, "iv->datum"); }
void BM_FilterSupplier(benchmark::State& s) { filterOverCurrent(s, "iv->liferant = Trim(m->_INVCFILTER )"); }
void BM_FilterNoStock(benchmark::State& s) { filterOverCurrent(s, "(iv->ivstk-iv->ivkor)=0"); }
void BM_FilterMargin(benchmark::State& s) {
    filterOverCurrent(s, "IIF(iv->stink,(iv->preis/119)*100,iv->preis) < (iv->ekpr*1.30)");
}
void BM_FilterExtra(benchmark::State& s) {
    filterOverCurrent(s,
                      "iv->zuga = 0 .and. UPPER(iv->artnum) = \"40\" .and.  AT(\"KARTON\",UPPER(iv->artbez))>0"
                      " .and. iv->ekpr*(iv->ivstk-iv->ivkor)>100.00");
}

// Compiles from text on every iteration.
void BM_CompileUncached(benchmark::State& state) {
    for (auto _ : state) {
        CompileResult r = compile("UPPER(iv->SUCHCOD)+UPPER(iv->artbez)");
        benchmark::DoNotOptimize(r.program.get());
    }
}

// Uses the same text as BM_CompileUncached, so the two figures differ only in the compile call
// used.
void BM_CompileCached(benchmark::State& state) {
    for (auto _ : state) {
        CompileResult r = compileCached("UPPER(iv->SUCHCOD)+UPPER(iv->artbez)");
        benchmark::DoNotOptimize(r.program.get());
    }
}

BENCHMARK(BM_KeySearchCodeAndName);
BENCHMARK(BM_KeyArticleAndLocation);
BENCHMARK(BM_KeyGroupAndName);
BENCHMARK(BM_KeyDate);
BENCHMARK(BM_FilterSupplier);
BENCHMARK(BM_FilterNoStock);
BENCHMARK(BM_FilterMargin);
BENCHMARK(BM_FilterExtra);
BENCHMARK(BM_CompileUncached);
BENCHMARK(BM_CompileCached);

}  // namespace

BENCHMARK_MAIN();

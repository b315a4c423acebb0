// Expression texts as the user types them (conditions, filters, key expressions of order files):
// compiled, bound to the stocktaking file, evaluated in every way, set as the table's filter and
// walked, and checked as a condition.
//
// Input: the expression text.

#include "domain/stocktake/stocktakinglayout.h"
#include "fuzz/support.h"
#include "platform/core/error.h"
#include "platform/expr/expression.h"
#include "platform/table/context.h"
#include "platform/table/table.h"
#include "platform/table/workarea.h"

using namespace korvan;
using namespace korvan::fuzz;

namespace {

void seeds(const fs::path& folder) {
    const char* texts[] = {
        "iv->artnum+STR(iv->laort,3)",
        "UPPER(ARTBEZ) = \"ARTIKEL\" .AND. IVSTK > 1",
        "DTOS(DATUM)+SUBSTR(ARTNUM,2,3)",
        "IIF(STINK, PREIS*1.19, PREIS) >= 0",
        "LEFT(ARTNUM,2)$\"4708\" .OR. !EMPTY(WGRUPP)",
        "VAL(\"12.5\")+LEN(TRIM(ARTBEZ))",
        "CTOD(\"01.02.2026\") < DATE()",
        "mFilt := \"x\"",
    };
    int n = 0;
    for (const char* t : texts) writeFile(folder / ("expr" + std::to_string(++n)), t);
}

// Returns the stocktaking table, resetting and reopening it first when its work area is not in
// use, so each input starts from an open file.
db::Table* stocktaking() {
    if (!db::used(domain::stocktake::kStocktakingArea)) {
        reset();
        if (!openStocktakingFile()) fail("cannot open the stocktaking file");
    }
    return &db::area(domain::stocktake::kStocktakingArea);
}

}  // namespace

KORVAN_FUZZ_INITIALIZE(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;  // the longest condition the program takes
    const std::string_view text = asText(data, size);
    try {
        db::Table* iv = stocktaking();
        // Makes the stocktaking area the current one before its context is taken, so that fields
        // named without an alias resolve against it.
        db::select(domain::stocktake::kStocktakingArea);
        db::WorkAreaContext& ctx = db::workAreaContext();
        expr::CompileResult c = expr::compile(text);
        if (c.ok()) {
            expr::Evaluator e(c.program);
            // Evaluation runs only when the compiled program binds to the table; results are
            // thrown away, since only a crash or a break matters here.
            if (e.bind(&ctx, ctx.sourceOf(*iv))) {
                Value v;
                bool b = false;
                std::string key;
                (void)e.evaluate(v);
                (void)e.test(b);
                (void)e.evaluateKey(key);
                expr::KeyInfo info;
                (void)e.keyInfo(info);
                (void)e.resultType();
            }
        }
        (void)expr::evaluateOnce(text, &ctx);
        // Fetched again so that a work area the evaluation left unused is reopened before the
        // filter is set.
        iv = stocktaking();
        if (db::checkCondition(*iv, text) && db::setExprFilter(*iv, text)) {
            uint32_t guard = 0;
            // The guard stops the walk after 100 skips however many records pass the filter.
            for (iv->goTop(); !iv->eof() && guard < 100; ++guard) iv->skip(1);
            (void)iv->count();
        }
    } catch (const BreakException&) {
    }
    // Cleared after every input, a break included, so the next input starts on an unfiltered
    // table.
    if (db::used(domain::stocktake::kStocktakingArea)) db::area(domain::stocktake::kStocktakingArea).clearFilter();
    return 0;
}

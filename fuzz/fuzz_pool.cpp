// The article pool as the program opens it (its orders built when missing), read through the pool
// search's results, imported into the stocktaking file and used by the automatic creation of a
// scanned article.
//
// Input: one byte (odd: the distributor's layout QLMDBF, even: the wholesaler's GHLAGER), two bytes
// (little endian) giving the length n of the .DBF, its n bytes, then the .DBT (none when empty).

#include <algorithm>
#include <cstdio>

#include "domain/stocktake/stocktakinglayout.h"
#include "fuzz/poolseed.h"
#include "fuzz/support.h"
#include "platform/core/error.h"
#include "platform/table/workarea.h"
#include "pool/pool.h"

using namespace korvan;
using namespace korvan::fuzz;

namespace {

struct PoolFiles {
    std::string dbf, dbt;
};

PoolFiles poolFiles(bool distributor) {
    reset();
    const fs::path file = dataFolder() / "SEED.DBF";
    makePoolTable(file, distributor);
    return {readFile(file), readFile(dataFolder() / "SEED.DBT")};
}

std::string input(bool distributor, const PoolFiles& f) {
    std::string out(1, distributor ? '\1' : '\0');
    out.push_back(char(f.dbf.size() & 0xFF));
    out.push_back(char(f.dbf.size() >> 8));
    return out + f.dbf + f.dbt;
}

void seeds(const fs::path& folder) {
    for (const bool distributor : {true, false}) {
        const PoolFiles made = poolFiles(distributor);
        const std::string name = distributor ? "distributor" : "wholesaler";
        writeFile(folder / name, input(distributor, made));
        // The version byte as other programs write it: without memo, dBASE IV memo, FoxPro.
        for (const unsigned char version : {0x03, 0x8B, 0xF5}) {
            PoolFiles other = made;
            other.dbf[0] = char(version);
            char suffix[16];
            std::snprintf(suffix, sizeof suffix, "-version-%02X", unsigned(version));
            writeFile(folder / (name + suffix), input(distributor, other));
        }
        // Other field letters: the article number a number, the memo field a character field, a
        // field of a letter the program does not know.
        PoolFiles letters = made;
        const auto type = [&letters](int field) -> char& { return letters.dbf[std::size_t(32 * field + 11)]; };
        type(1) = 'N';
        type(distributor ? 6 : 17) = 'C';
        type(2) = 'B';
        writeFile(folder / (name + "-letters"), input(distributor, letters));
    }
}

}  // namespace

KORVAN_FUZZ_INITIALIZE(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    if (!openKeptStocktakingFile()) fail("cannot open the stocktaking file");
    const bool distributor = data[0] & 1;
    const std::string_view rest = asText(data + 3, size - 3);
    const size_t n = std::min<size_t>(data[1] | (data[2] << 8), rest.size());
    const std::string base = distributor ? "QLMDBF" : "GHLAGER";
    writeFile(dataFolder() / (base + ".DBF"), rest.substr(0, n));
    if (rest.size() > n) writeFile(dataFolder() / (base + ".DBT"), rest.substr(n));
    poolSettings(distributor);
    try {
        const domain::pool::PoolOpenResult r = domain::pool::openPool(false);
        // A failed open always says why.
        if (r.outcome != domain::pool::PoolOutcome::Opened && r.outcome != domain::pool::PoolOutcome::Off &&
            (r.status.ok() || r.status.text.empty()))
            fail("a failed pool open without its reason");
        if (r.outcome == domain::pool::PoolOutcome::Opened) {
            db::Table& p = db::area(domain::pool::kPoolArea);
            uint32_t guard = 0;
            for (p.goTop(); !p.eof() && guard < 1000; ++guard) {
                (void)domain::pool::pickResult(p, distributor);
                p.skip(1);
            }
            (void)p.seek("4711");
            (void)domain::pool::importPool(p, db::area(domain::stocktake::kStocktakingArea), distributor, 1);
            db::close(domain::pool::kPoolArea);
            (void)pool::AUTONEW("0815");
        }
    } catch (const BreakException&) {
    }
    restoreKeptStocktakingFile();
    return 0;
}

// The kill loop at length, on the stocktaking file: a child process changing INVENT42.DBF with its
// eight orders is killed with SIGKILL at random moments, and every other round inside a write of the
// table file at a page boundary (as the kernel leaves a write a kill interrupts; tests/support/
// crashloop.h); after each kill the file is opened as the program opens it (exclusive: the
// stocktaking open; shared: the table shared with its eight orders attached, as a second station
// would) and checked.
//
//   crash_bench FOLDER KILLS exclusive|shared [SEED]
//
// prints one line: "kills <n> committed <n> lost <n> inconsistent-after-open <n>", and the first
// findings (if any) on stderr. The folder's files are replaced.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "domain/stocktake/stocktakefile.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "platform/core/error.h"
#include "platform/table/workarea.h"
#include "support/crashloop.h"
#include "tests/support/opentable.h"

namespace db = korvan::db;
namespace st = korvan::domain::stocktake;
namespace cl = korvan::crashloop;

namespace {

cl::Layout stocktakingLayout() {
    cl::Layout l;
    l.table = std::string(st::kStocktakingFile);
    l.fields = st::stocktakingFields();
    for (const auto& o : st::stocktakingOrders())
        l.orders.push_back({std::string(o.file), std::string(o.keyText), o.unique, o.handFilled});
    l.artnum = "ARTNUM", l.artbez = "ARTBEZ", l.lief = "LIFERANT", l.laort = "LAORT";
    l.ivstk = "IVSTK", l.izaeh = "IZAEH", l.token = "TEX1";
    l.open = [](const std::filesystem::path& folder, db::Share share, std::string& why) -> std::shared_ptr<db::Table> {
        if (share == db::Share::Exclusive) {
            const st::OpenResult r = st::openStocktaking(folder, false, false);
            if (r.outcome != st::OpenOutcome::Opened) {
                why = "the stocktaking open failed: " + r.status.text;
                return nullptr;
            }
            return std::shared_ptr<db::Table>(&db::area(st::kStocktakingArea),
                                              [](db::Table*) { db::close(st::kStocktakingArea); });
        }
        bool refused = false;
        std::shared_ptr<db::Table> t = db::OpenForTests::open(folder / std::string(st::kStocktakingFile), share, false,
                                                              st::kStocktakingAlias, refused);
        if (!t) {
            why = refused ? "table refused" : "table not opened";
            return nullptr;
        }
        if (!st::attachStocktakingOrders(*t, folder)) {
            why = "the orders could not be attached";
            return nullptr;
        }
        return t;
    };
    return l;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || (std::strcmp(argv[3], "exclusive") != 0 && std::strcmp(argv[3], "shared") != 0)) {
        std::fprintf(stderr, "usage: crash_bench FOLDER KILLS exclusive|shared [SEED]\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const long kills = std::atol(argv[2]);
    const auto share = std::strcmp(argv[3], "shared") == 0 ? db::Share::Shared : db::Share::Exclusive;
    const uint64_t seed = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 42;
    korvan::setErrorHandler({});
    const auto r = cl::run(folder, kills, share, seed, 3000, 200, stocktakingLayout());
    std::printf("kills %ld committed %ld lost %ld inconsistent-after-open %ld\n", r.kills, r.committed, r.lost,
                r.inconsistent);
    for (const auto& f : r.faults) std::fprintf(stderr, "%s\n", f.c_str());
    return 0;
}

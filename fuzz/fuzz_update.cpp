// An update package as the update dialog gets it: taken apart (only QLMUPD.DBF and QLMUPD.DBT),
// installed as the pool when there is none, and merged into the pool so made by a second run.
//
// Input: the package (an archive).

#include "fuzz/poolseed.h"
#include "fuzz/support.h"
#include "platform/core/error.h"
#include "platform/os/archive.h"
#include "platform/table/workarea.h"
#include "pool/pool.h"
#include "pool/update.h"

using namespace korvan;
using namespace korvan::fuzz;

namespace {

void seeds(const fs::path& folder) {
    const fs::path dbf = dataFolder() / "QLMUPD.DBF";
    makePoolTable(dbf, true);
    if (const Status s = os::zipFiles(folder / "package.zip", {dbf, dataFolder() / "QLMUPD.DBT"}); !s)
        fail("cannot write a package: " + s.text);
    if (const Status s = os::zipFiles(folder / "table-only.zip", {dbf}); !s) fail("cannot write a package: " + s.text);
}

}  // namespace

KORVAN_FUZZ_INITIALIZE(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    reset();
    poolSettings(true);
    const fs::path package = writeFile(startFolder() / "QLM01IFS.EXE", asText(data, size));
    domain::pool::UpdateHooks hooks;
    hooks.openPool = [](bool rebuild) {
        return domain::pool::openPool(rebuild).outcome == domain::pool::PoolOutcome::Opened;
    };
    hooks.switchOn = [] {
        domain::settings::setINVGHART(Value(true));
        domain::settings::setINVINDEX(Value(true));
    };
    for (int run = 0; run < 2; ++run) {
        try {
            const domain::pool::UpdateResult r = domain::pool::runPoolUpdate(package, hooks);
            if (r.outcome != domain::pool::UpdateOutcome::Installed && r.outcome != domain::pool::UpdateOutcome::Merged)
                break;
        } catch (const BreakException&) {
            break;
        }
        db::closeAll();
    }
    db::closeAll();
    return 0;
}

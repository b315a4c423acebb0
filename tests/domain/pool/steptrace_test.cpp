// The pool update on a scene of its own, for flush_order.py (tests/domain/stocktake/flush_order.py),
// which reads the order of its renames, removals and flushes from a trace of this program under
// strace.
#include "domain/pool/poolupdate.h"
#include "domain/settings/settings.h"
#include "fixture.h"
#include "support/archivemaker.h"
#include "support/steptrace.h"

namespace korvan::domain::pool::testing {
namespace {

class WholeStepTrace : public DomainPoolTest {};

// The step KORVAN_TRACED_STEP names: "pool-install" (a distributor's package where there is no
// pool yet: its table becomes the pool, which is switched on and the settings saved, as the
// update's window does), "pool-merge" (a package merged into the pool, over an update table an
// earlier package left).
TEST_F(WholeStepTrace, RunsTheStepTheTraceReads) {
    const std::string traced = testsupport::tracedStep();
    if (traced.empty()) GTEST_SKIP() << "run by flush_order.py under strace";
    layout(true);
    const bool install = traced == "pool-install";
    ASSERT_TRUE(install || traced == "pool-merge") << traced;
    settings::setINVGHART(Value(!install));
    settings::setINVINDEX(Value(!install));
    settings::saveSettings(settings::kSaveAll, start);
    std::vector<PoolRec> pool, update;
    for (int i = 0; i < 40; ++i) pool.push_back(ql(std::to_string(1000 + i), "Artikel " + std::to_string(i)));
    for (int i = 0; i < 40; i += 3) update.push_back(ql(std::to_string(1000 + 2 * i), "Neu " + std::to_string(i)));
    if (!install) {
        writePool(data, pool, PoolLayout{true});
        ASSERT_EQ(openPool(true).outcome, PoolOutcome::Opened);
        db::closeAll();
        fs::create_directories(data / "earlier");
        writePool(data / "earlier", update, PoolLayout{true});
        fs::rename(data / "earlier" / "QLMDBF.DBF", data / "QLMUPD.DBF");
        fs::remove(data / "earlier");
    }
    const fs::path made = root / "paket";
    fs::create_directories(made);
    writePool(made, update, PoolLayout{true});
    const fs::path package = root / "UPDATE.QLM";
    korvan::testing::makeArchive(package, korvan::testing::ArchiveKind::Zip,
                                 {{"QLMUPD.DBF", slurp(made / "QLMDBF.DBF")}});
    UpdateHooks hooks;
    hooks.switchOn = [] {
        settings::setINVGHART(Value(true));
        settings::setINVINDEX(Value(true));
    };
    testsupport::traceBetweenMarks(root, start, [&] {
        const UpdateResult r = runPoolUpdate(package, hooks);
        EXPECT_EQ(r.outcome, install ? UpdateOutcome::Installed : UpdateOutcome::Merged) << r.status.text;
        if (install) {
            const Status saved = settings::trySaveSettings(settings::kSaveAll, start);
            EXPECT_TRUE(saved) << saved.text;
        }
        db::closeAll();
    });
}

}  // namespace
}  // namespace korvan::domain::pool::testing

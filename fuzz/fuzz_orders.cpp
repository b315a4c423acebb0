// The order engine under sequences of record work: a table with the program's orders (the
// stocktaking file's or the article pool's), built in one sorted pass, then appends, key changes,
// deletions, recalls, hand-filled keys, runs of writes, commits, reopens and packs as the input
// says. At the end every order must be as the model of the table says (tests/support/ordermodel.h):
// its walk, its seeks, its key count and its file as the independent reader finds it. Any
// difference, and any failure the engine raises on its own files, is a finding.
//
// Input: byte 0 the table (bit 0: stocktaking file or pool), its size (bits 1-2: 5, 60, 400 or
// 2,000 records) and the build's memory (bit 3: so little that the build sorts the keys in runs
// written aside and merges them, as a large file is built); byte 1 the seed of the records' values;
// then four bytes per step: its kind, the record (two bytes) and the seed of its values. At most
// 400 steps, of which at most 3 packs and 6 reopens (a further one is taken as a commit): a pack
// builds all eight orders anew and a reopen opens them all, and steps of kinds the input picks
// evenly would hold some 36 of each, tens of seconds of builds under the sanitizers per input for
// what a few of them show.

#include <cstring>
#include <random>

#include "fuzz/support.h"
#include "tests/support/ordermodel.h"

using namespace korvan;
using namespace korvan::fuzz;
using korvan::testsupport::ModelOp;
using korvan::testsupport::OrderModel;

namespace {

constexpr uint32_t kSizes[4] = {5, 60, 400, 2000};
constexpr size_t kMaxSteps = 400, kMaxPacks = 3, kMaxReopens = 6;
// A build's memory small enough for runs of 64 records (the least a run takes): the 400 and 2,000
// records of the larger tables go through several runs and their merge.
constexpr size_t kSmallRuns = 4 << 10;

// Seeds: each table at each size with a day's random steps; the larger ones also built in runs.
void seeds(const fs::path& folder) {
    std::mt19937 rng(4711);
    for (int table = 0; table < 2; ++table)
        for (int size = 0; size < 4; ++size)
            for (int runs = 0; runs <= (size >= 2); ++runs) {
                std::string input;
                input += char(table | size << 1 | runs << 3);
                input += char(rng());
                const int steps = size == 3 ? 120 : 250;
                for (int k = 0; k < steps; ++k) {
                    const ModelOp op = korvan::testsupport::randomOp(rng);
                    input += char(op.kind);
                    input += char(op.pick);
                    input += char(op.pick >> 8);
                    input += char(op.seed);
                }
                writeFile(folder / ("orders-" + std::to_string(table) + "-" + std::to_string(kSizes[size]) +
                                    (runs ? "-runs" : "")),
                          input);
            }
}

}  // namespace

KORVAN_FUZZ_INITIALIZE(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    reset();
    const fs::path folder = workFolder() / "orders";
    std::error_code ec;
    fs::remove_all(folder, ec);
    OrderModel m(data[0] & 1 ? korvan::testsupport::poolModel() : korvan::testsupport::stocktakingModel(), folder);
    std::string e = m.build(kSizes[(data[0] >> 1) & 3], data[1], db::Share::Shared,
                            data[0] & 8 ? kSmallRuns : db::NtxOrder::kRunBytes);
    if (!e.empty()) fail("orders: " + e);
    size_t step = 0, packs = 0, reopens = 0;
    for (size_t at = 2; at + 4 <= size && step < kMaxSteps; at += 4) {
        ++step;
        ModelOp op;
        op.kind = ModelOp::Kind(data[at] % ModelOp::Kinds);
        if ((op.kind == ModelOp::Pack && ++packs > kMaxPacks) ||
            (op.kind == ModelOp::Reopen && ++reopens > kMaxReopens))
            op.kind = ModelOp::Commit;
        op.pick = uint32_t(data[at + 1]) | uint32_t(data[at + 2]) << 8;
        op.seed = data[at + 3];
        e = m.apply(op);
        if (!e.empty()) fail("orders: step " + std::to_string(step) + ": " + e);
    }
    e = m.check();
    if (!e.empty()) fail("orders: after " + std::to_string(step) + " steps: " + e);
    m.close();
    fs::remove_all(folder, ec);
    return 0;
}

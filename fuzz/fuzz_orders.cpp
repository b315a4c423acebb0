// The order engine under sequences of record work: a table with the program's orders (the
// stocktaking file's or the article pool's), built in one sorted pass, then appends, key changes,
// deletions, recalls, hand-filled keys, runs of writes, commits, reopens and packs as the input
// says. At the end every order must be as the model of the table says (tests/support/ordermodel.h):
// its walk, its seeks, its key count and its file as the independent reader finds it. Any
// difference, and any failure the engine raises on its own files, is a finding.
//
// Input: byte 0 the table (bit 0: stocktaking file or pool), its size (bits 1-2: 5, 60, 400 records
// or the large size, at which every order of the table but the date order and the hand-filled one
// has a tree of three levels: 1,000 records of the stocktaking file, 2,000 of the pool) and the
// build's memory (bit 3: so little that the build sorts the keys in runs of 64 records written
// aside and merges them, as a large file is built); byte 1 the seed of the records' values; then
// four bytes per step: its kind (a share of the byte's values as large as the kind's weight in a
// day's work), the record (two bytes) and the seed of its values. At most 64 steps, of which at
// most one pack and two reopens (a further one is taken as a commit): a pack builds every order
// anew and a reopen opens them all, each costing as much as dozens of other steps under the
// sanitizers, and a second one of either meets the same code again. A sequence that needs more
// records than its steps append starts from a larger size.
//
// What the target repeats from one input to the next it does once: a table built before in the
// process (the same first two bytes) is copied back from its files instead of being built again,
// and the key counts the closed order files keep for a next open are forgotten at the end of each
// input, so that nothing stays allocated from it (libFuzzer runs an input again, looking for a
// leak, when more memory stays allocated after it than before).

#include <cstring>
#include <random>

#include "fuzz/support.h"
#include "tests/support/ordermodel.h"

using namespace korvan;
using namespace korvan::fuzz;
using korvan::testsupport::ModelOp;
using korvan::testsupport::OrderModel;

namespace {

// The sizes of the stocktaking file and of the pool.
constexpr uint32_t kSizes[2][4] = {{5, 60, 400, 1000}, {5, 60, 400, 2000}};
constexpr size_t kMaxSteps = 64, kMaxPacks = 1, kMaxReopens = 2;
// A build's memory small enough for runs of 64 records (the least a run takes): the tables of 400
// records and of the large size go through several runs and their merge.
constexpr size_t kSmallRuns = 4 << 10;

// A step's kind from its byte: each kind takes a share of the 256 values as large as its weight in
// a day's work, so that packs and reopens come as rarely as there.
ModelOp::Kind kindOf(uint8_t byte) {
    int total = 0;
    for (const auto& w : korvan::testsupport::dayWeights()) total += w.second;
    int below = 0;
    for (const auto& w : korvan::testsupport::dayWeights()) {
        below += w.second;
        if (int(byte) * total < below * 256) return w.first;
    }
    return ModelOp::Commit;
}
// The first byte that gives a kind.
uint8_t byteOf(ModelOp::Kind kind) {
    for (int b = 0; b < 256; ++b)
        if (kindOf(uint8_t(b)) == kind) return uint8_t(b);
    return 0;
}

// Seeds: each table at each size with 48 random steps of a day's work; the larger ones also built
// in runs.
void seeds(const fs::path& folder) {
    std::mt19937 rng(4711);
    for (int table = 0; table < 2; ++table)
        for (int size = 0; size < 4; ++size)
            for (int runs = 0; runs <= (size >= 2); ++runs) {
                std::string input;
                input += char(table | size << 1 | runs << 3);
                input += char(rng());
                for (int k = 0; k < 48; ++k) {
                    const ModelOp op = korvan::testsupport::randomOp(rng);
                    input += char(byteOf(op.kind));
                    input += char(op.pick);
                    input += char(op.pick >> 8);
                    input += char(op.seed);
                }
                writeFile(folder / ("orders-" + std::to_string(table) + "-" + std::to_string(kSizes[table][size]) +
                                    (runs ? "-runs" : "")),
                          input);
            }
}

// The tables built so far in this process, by the input's first two bytes (the table, its size,
// the build's memory and the records' values): the files each build made, kept in the working
// folder and copied back for an input that asks for the same table, instead of building it again
// (a build of the same records makes the same files the same way). At most kKeptBuilds are kept,
// the one used longest ago going first; kept in files and a fixed table, nothing stays allocated
// from one input to the next.
constexpr size_t kKeptBuilds = 32;
struct KeptBuild {
    int key = -1;
    uint64_t used = 0;
};
KeptBuild keptBuilds[kKeptBuilds];
uint64_t keptUses = 0;

fs::path keptFolder(size_t slot) { return workFolder() / "built" / std::to_string(slot); }

// Builds the input's table, or copies it back from a build kept before. False, with the failure in
// e, when the build failed.
bool buildOrAdopt(OrderModel& m, const fs::path& folder, const uint8_t* data, std::string& e) {
    const int key = (data[0] & 15) << 8 | data[1];
    const uint32_t records = kSizes[data[0] & 1][(data[0] >> 1) & 3];
    std::error_code ec;
    for (size_t slot = 0; slot < kKeptBuilds; ++slot) {
        if (keptBuilds[slot].key != key) continue;
        fs::create_directories(folder);
        for (const fs::path& file : m.files())
            fs::copy_file(keptFolder(slot) / file.filename(), file, fs::copy_options::overwrite_existing, ec);
        keptBuilds[slot].used = ++keptUses;
        e = m.adopt(records, data[1], db::Share::Shared);
        return e.empty();
    }
    e = m.build(records, data[1], db::Share::Shared, data[0] & 8 ? kSmallRuns : db::NtxOrder::kRunBytes);
    if (!e.empty()) return false;
    size_t slot = 0;
    for (size_t i = 1; i < kKeptBuilds; ++i)
        if (keptBuilds[i].used < keptBuilds[slot].used) slot = i;
    fs::remove_all(keptFolder(slot), ec);
    fs::create_directories(keptFolder(slot));
    bool copied = true;
    for (const fs::path& file : m.files())
        copied = fs::copy_file(file, keptFolder(slot) / file.filename(), ec) && copied;
    keptBuilds[slot] = copied ? KeptBuild{key, ++keptUses} : KeptBuild{};
    return true;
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
    std::string e;
    if (!buildOrAdopt(m, folder, data, e)) fail("orders: " + e);
    size_t step = 0, packs = 0, reopens = 0;
    for (size_t at = 2; at + 4 <= size && step < kMaxSteps; at += 4) {
        ++step;
        ModelOp op;
        op.kind = kindOf(data[at]);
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
    db::NtxOrder::forgetKeptCounts();
    return 0;
}

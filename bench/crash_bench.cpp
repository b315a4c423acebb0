// The kill loop at length: a child process changing a table with eight orders is killed with SIGKILL
// at random moments; after each kill the table and its orders are opened as the program opens them
// and checked.
//
//   crash_bench FOLDER KILLS exclusive|shared [SEED]
//
// prints one line: "kills <n> committed <n> lost <n> inconsistent-after-open <n>", and the first
// findings (if any) on stderr.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/core/error.h"
#include "tests/table/crashloop.h"

int main(int argc, char** argv) {
    if (argc < 4 || (std::strcmp(argv[3], "exclusive") != 0 && std::strcmp(argv[3], "shared") != 0)) {
        std::fprintf(stderr, "usage: crash_bench FOLDER KILLS exclusive|shared [SEED]\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const long kills = std::atol(argv[2]);
    const auto share = std::strcmp(argv[3], "shared") == 0 ? korvan::db::Share::Shared : korvan::db::Share::Exclusive;
    const uint64_t seed = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 42;
    korvan::setErrorHandler({});
    const auto r = korvan::crashloop::run(folder, kills, share, seed);
    std::printf("kills %ld committed %ld lost %ld inconsistent-after-open %ld\n", r.kills, r.committed, r.lost,
                r.inconsistent);
    for (const auto& f : r.faults) std::fprintf(stderr, "%s\n", f.c_str());
    return 0;
}

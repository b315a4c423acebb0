// The kill matrix of the whole steps (matrix.h): every step killed before each of its acts, another
// program at work, the start killed before each of its own acts, a power cut, a last start; no
// content is lost and every sentence the start tells is true of the files.
//
// In CI each step runs a fixed-seed sample of its cells, and a smaller one drawn anew on each run
// from a seed it prints ("step-matrix seed: N", with the command that draws the same sample again).
// The environment changes that:
//   KORVAN_STEP_MATRIX_SEED      the seed of the first sample
//   KORVAN_STEP_MATRIX_TRIPLES   how many (act, change) pairs per step, each with a start not killed
//                                and two killed ones, with and without a power cut; "all": every cell
//   KORVAN_STEP_MATRIX_CHANGES   only these changes (their words, separated by commas)
//   KORVAN_STEP_MATRIX_CELL      one cell, as a failing cell is printed (its step's test runs it alone)
//   KORVAN_STEP_MATRIX_RANDOM_SEED  the seed of the sample drawn anew (else the clock's)
// scripts/step-matrix.sh runs them.
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "domain/steps/matrix.h"
#include "support/defaultsettings.h"
#include "support/settlekills.h"

namespace korvan::domain::steps::testing {
namespace {

constexpr uint64_t kSeed = 9301;
constexpr int kTriples = 12;
constexpr int kStartKills = 2;
// The sample drawn anew on each run: fewer pairs, so that CI's cost grows by a quarter.
constexpr int kDrawnTriples = 3;

std::string environment(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

class MatrixTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(memory.path.empty());
        previous = fs::current_path();
        korvan::testing::setDefaultSettings();
        handler = std::make_unique<ScopedErrorHandler>([](ErrorRecord&) { return ErrorAnswer::breakOut(); });
    }
    void TearDown() override {
        handler.reset();
        fs::current_path(previous);
    }
    testsupport::KillsFolder memory;
    fs::path previous;
    std::unique_ptr<ScopedErrorHandler> handler;
};

class StepMatrix : public MatrixTest, public ::testing::WithParamInterface<std::string> {
protected:
    // The changes the environment keeps to (all when it names none).
    void keepToChanges(Matrix& matrix) {
        std::stringstream changes(environment("KORVAN_STEP_MATRIX_CHANGES"));
        for (std::string c; std::getline(changes, c, ',');) {
            ASSERT_TRUE(changeNamed(c)) << "no such change: " << c;
            matrix.changes.push_back(c);
        }
    }
};

// Says once why the cells on a file system that refuses rename flags did not run here.
void sayWhyFlaglessCellsSkipped(const std::vector<std::pair<CellId, CellResult>>& cells) {
    for (const auto& [c, r] : cells)
        if (!r.ran && c.flagless && r.why.starts_with("no file system")) {
            std::cout << "cells with the folders on a file system that refuses rename flags skipped: " << r.why << "\n";
            return;
        }
}

TEST_P(StepMatrix, LosesNoContentAndTellsOnlyWhatTheFilesShow) {
    const StepRow* step = stepNamed(GetParam());
    ASSERT_NE(step, nullptr);
    Matrix matrix(memory.path);
    keepToChanges(matrix);
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<std::pair<CellId, CellResult>> cells;
    long allCells = 0;  // the whole matrix: every cell run (only the failing ones are kept)
    const std::string cell = environment("KORVAN_STEP_MATRIX_CELL"),
                      triples = environment("KORVAN_STEP_MATRIX_TRIPLES");
    if (!cell.empty()) {
        const std::optional<CellId> id = cellOf(cell);
        ASSERT_TRUE(id) << "no such cell: " << cell;
        if (id->step != step->word) GTEST_SKIP() << "the cell is of another step";
        cells = matrix.run({id->step, id->act, id->change, id->param, id->flagless}, {id->startAct}, {id->cut});
        std::cout << "the change: " << changeNamed(id->change)->what << "\n";
        for (const auto& [c, r] : cells) {
            std::cout << (r.ran ? reportOf(c, r) : "cell " + textOf(c) + " does not apply: " + r.why + "\n");
            for (const std::string& act : matrix.actsOf(*step)) std::cout << "  act: " << act << "\n";
        }
    } else if (triples == "all") {
        // Only the failing cells are kept (and printed as they come).
        long n = 0;
        matrix.all(*step, [&](const CellId& c, const CellResult& r) {
            if (!r.ran) return;
            if (++n % 500 == 0) std::cerr << step->word << ": " << n << " cells\n";
            if (r.faults.empty()) return;
            std::cout << reportOf(c, r) << std::flush;
            cells.emplace_back(c, CellResult{true, {}, {}, r.faults, 0, 0});
        });
        allCells = n;
    } else {
        const std::string seed = environment("KORVAN_STEP_MATRIX_SEED");
        cells = matrix.sample(*step, seed.empty() ? kSeed : std::strtoull(seed.c_str(), nullptr, 10),
                              triples.empty() ? kTriples : std::atoi(triples.c_str()), kStartKills);
    }
    // The whole matrix kept only its failing cells; the others count as they ran.
    long ran = triples == "all" && cell.empty() ? allCells - long(cells.size()) : 0, failed = 0;
    for (const auto& [c, r] : cells) {
        if (!r.ran) continue;
        ++ran;
        if (r.faults.empty()) continue;
        ++failed;
        if (cell.empty() && triples != "all") std::cout << reportOf(c, r);
    }
    sayWhyFlaglessCellsSkipped(cells);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::cout << step->word << ": " << ran << " cells, " << failed << " failing, " << seconds << " s\n";
    EXPECT_GT(ran, 0);
    EXPECT_EQ(failed, 0) << failed << " of " << ran << " cells failed (see each above with the line that replays it)";
}

// A sample drawn anew on each run, so that CI comes upon other cells each time; its seed is printed
// with the command that draws the same sample again, and each failing cell with the line that
// replays it alone.
TEST_P(StepMatrix, LosesNoContentInASampleDrawnAnew) {
    if (!environment("KORVAN_STEP_MATRIX_CELL").empty() || !environment("KORVAN_STEP_MATRIX_TRIPLES").empty())
        GTEST_SKIP() << "a cell or a sample of its own was asked for";
    const StepRow* step = stepNamed(GetParam());
    ASSERT_NE(step, nullptr);
    Matrix matrix(memory.path);
    keepToChanges(matrix);
    const std::string given = environment("KORVAN_STEP_MATRIX_RANDOM_SEED");
    const uint64_t seed =
        given.empty() ? std::random_device{}() % 1000000000u : std::strtoull(given.c_str(), nullptr, 10);
    const std::string changes = environment("KORVAN_STEP_MATRIX_CHANGES");
    const std::string drawnBy = (changes.empty() ? "" : "KORVAN_STEP_MATRIX_CHANGES=" + changes + " ") +
                                "bash scripts/step-matrix.sh " + std::to_string(seed) + " " +
                                std::to_string(kDrawnTriples) + " " + step->word;
    std::cout << "step-matrix seed: " << seed << " (the same sample: " << drawnBy << ")\n" << std::flush;
    const auto t0 = std::chrono::steady_clock::now();
    const auto cells = matrix.sample(*step, seed, kDrawnTriples, kStartKills);
    long ran = 0, failed = 0;
    for (const auto& [c, r] : cells) {
        if (!r.ran) continue;
        ++ran;
        if (r.faults.empty()) continue;
        ++failed;
        std::cout << reportOf(c, r, drawnBy);
    }
    sayWhyFlaglessCellsSkipped(cells);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::cout << step->word << ": " << ran << " cells, " << failed << " failing, " << seconds << " s (seed " << seed
              << ")\n";
    EXPECT_GT(ran, 0);
    EXPECT_EQ(failed, 0) << failed << " of " << ran << " cells failed with seed " << seed
                         << " (see each above with the line that replays it)";
}

std::vector<std::string> stepWords() {
    std::vector<std::string> words;
    for (const StepRow& r : stepRows()) words.push_back(r.word);
    return words;
}

INSTANTIATE_TEST_SUITE_P(Steps, StepMatrix, ::testing::ValuesIn(stepWords()),
                         [](const ::testing::TestParamInfo<std::string>& p) {
                             std::string name = p.param;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

// ---- The oracle fails for a start that does what it must not

// Each fault, put around the program's own settling, makes the oracle fail in a cell where the
// settling alone passes: a start that removes the main file of a step it took back, one that renames
// a staged file over another program's file at its target, one that tells a step complete that it
// took back.
TEST_F(MatrixTest, TheOracleFailsForAStartThatLosesContentOrTellsWhatIsNotSo) {
    const struct {
        StartFault fault;
        const char* step;
        const char* change;
        const char* finding;  // what the oracle says, in part
    } cases[] = {
        {StartFault::RemovesTheMainFileOfAStepTakenBack, "restore", "none", "is in no file the user sees"},
        {StartFault::RenamesAStagedFileOverAnotherFile, "restore", "at-target", "what the other program wrote"},
        {StartFault::TellsCompleteWhatWasTakenBack, "restore", "none", "does not hold what the step makes"},
    };
    Matrix matrix(memory.path);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.step) + " " + c.change);
        const long acts = long(matrix.actsOf(*stepNamed(c.step)).size());
        std::string shown;
        for (long act = 1; act <= acts && shown.empty(); ++act) {
            for (int param = 0; param < 20 && shown.empty(); ++param) {
                const Matrix::Triple t{c.step, act, c.change,
                                       takesOneOfSeveral(changeNamed(c.change)->takes) ? param : -1};
                matrix.fault = StartFault::None;
                const auto sound = matrix.run(t, {0}, {false});
                if (sound.empty() || !sound.front().second.ran) break;
                if (!sound.front().second.faults.empty()) continue;
                matrix.fault = c.fault;
                const auto faulty = matrix.run(t, {0}, {false});
                for (const std::string& f : faulty.front().second.faults)
                    if (f.find(c.finding) != std::string::npos) shown = textOf(faulty.front().first) + ": " + f;
                if (t.param < 0) break;
            }
        }
        matrix.fault = StartFault::None;
        EXPECT_FALSE(shown.empty()) << "no cell where the oracle tells the fault";
        std::cout << "the oracle finds the fault in " << shown << "\n";
    }
}

}  // namespace
}  // namespace korvan::domain::steps::testing

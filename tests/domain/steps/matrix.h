#pragma once
// The kill matrix of the whole steps. A cell: a step (scene.h) on a fresh shop, killed before one of
// its acts (a line of its record flushed, a rename, a removal, a flush: platform/core/stephook.h);
// then another program changes the files (changes.h); then the program starts (start.h) and is
// killed before one of its own acts (or not); then a power cut takes back every name change no
// flush of its folder followed (or none: tests/support/powercut.h); then a last start.
//
// The oracle, per cell:
//   - every content that a file the user sees held before the step, or at the kill (with a power
//     cut: what of it the disk held then), or that the other program wrote, and that some file (a
//     temporary too) still held when the program started, is in a file the user sees after the last
//     start (whole-file hashes). A content the step drops by design when it completes (its `drops`,
//     and the order files, which the open builds anew) is exempt when the step was shown complete
//     (told so, or it ended itself before the kill), the order files also where the start told that
//     the main file was neither the old nor the new one;
//   - every sentence of each start's message is true of the files when it is shown (claims.h), and
//     still after the power cut;
//   - a start ends by itself, or where it was killed.
// A cell is written "<step>/<act>/<change>[:<n>]/<start act>/<cut|nocut>[/flagless]" ("-" for a start
// that is not killed; "flagless": the data and stock folders lie on a file system that refuses rename
// flags, tests/support/fusemount.h), so that a failing one replays (scripts/step-matrix.sh --cell).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "domain/steps/changes.h"
#include "domain/steps/claims.h"
#include "domain/steps/contents.h"
#include "domain/steps/scene.h"

namespace korvan::domain::steps::testing {

struct CellId {
    std::string step;
    long act = 1;  // the step is killed before this act (one past its last: it runs to its end)
    std::string change = "none";
    int param = -1;         // the change's file among those it may take (-1: it takes none)
    long startAct = 0;      // the first start is killed before this act (0: not)
    bool cut = false;       // a power cut after the first start
    bool flagless = false;  // the data and stock folders on a file system that refuses rename flags
};

std::string textOf(const CellId& c);
std::optional<CellId> cellOf(const std::string& text);

// A fault put into the start around the settling, for the oracle's own test: the oracle is trusted
// because each of these makes it fail.
enum class StartFault {
    None,
    RemovesTheMainFileOfAStepTakenBack,  // after the settling, when it told the step took no effect
    RenamesAStagedFileOverAnotherFile,   // before the settling, a staged file over what stands at its target
    TellsCompleteWhatWasTakenBack,       // the message tells every step complete
};

struct CellResult {
    bool ran = false;                 // false: the cell does not apply (its change has no file to take)
    std::string why;                  // why it does not apply
    std::string story;                // what happened, for a failure's report
    std::vector<std::string> faults;  // what the oracle found
    long startActs = 0;               // the acts the first start made (when it was not killed)
    int choices = 0;                  // the files of the kind the change takes that the step left
};

class Matrix {
public:
    // The matrix works below memory (a folder in memory, emptied by the caller).
    explicit Matrix(const fs::path& memory);
    ~Matrix();

    // The acts of a step run to its end, as "<kind> <file>" ("L", "R", "D", "F").
    const std::vector<std::string>& actsOf(const StepRow& step);

    // The cells of one step killed before one act, with one change: each start act of the list
    // (0: a start not killed; an empty list: 0 and every act of the start) with and without a
    // power cut. `param` < 0 with an indexed change picks one by pick (the number of files given).
    struct Triple {
        std::string step;
        long act = 1;
        std::string change = "none";
        int param = -1;
        bool flagless = false;
    };
    std::vector<std::pair<CellId, CellResult>> run(const Triple& t, const std::vector<long>& startActs,
                                                   const std::vector<bool>& cuts = {false, true}, uint64_t pick = 0);
    // A sample of one step: `triples` random (act, change) pairs that apply, drawn with the seed, each with a
    // start not killed and `startKills` random start acts, with and without a power cut; one pair in
    // four with the data and stock folders on a file system that refuses rename flags (such a cell
    // does not apply where that file system cannot be mounted, and says why).
    std::vector<std::pair<CellId, CellResult>> sample(const StepRow& step, uint64_t seed, int triples, int startKills);
    // Every cell of one step, each handed to `each` as it is done (a long run: scripts/step-matrix.sh).
    void all(const StepRow& step, const std::function<void(const CellId&, const CellResult&)>& each);

    StartFault fault = StartFault::None;
    // The changes the sample and the whole matrix take (their words; empty: every one).
    std::vector<std::string> changes;

private:
    struct Impl;
    Impl* impl_;
};

// A failing cell as its report: the cell, what happened, the oracle's findings and how to replay it
// (drawnBy: the command that draws the sample it came from again, where it was drawn anew).
std::string reportOf(const CellId& id, const CellResult& r, const std::string& drawnBy = {});

}  // namespace korvan::domain::steps::testing

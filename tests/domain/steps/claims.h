#pragma once
// What the start's message about interrupted steps claims of the files, and whether a claim is true
// of the files at a moment. claimsOf() reads the claims out of the message text and what the
// settling answered (SettledStep): each sentence the text holds becomes what it says of one file.
// falsity() looks at a claim against the files.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/core/filestep.h"
#include "platform/core/stepsettling.h"
#include "platform/core/value.h"
#include "tests/domain/steps/contents.h"

namespace korvan::domain::steps::testing {

struct Claim {
    enum class Says {
        Made,                // the file holds what the whole step leaves there
        AsBefore,            // the file holds what it held before the step (one that was not: nothing the step makes)
        HoldsBefore,         // the file holds the bytes `of` held before the step
        Neither,             // the file holds neither what it held before the step nor what the step makes
        LeftAlone,           // the start left the file as it found it
        NotMade,             // the file is missing or holds something else than what the step makes there
        NoCopy,              // no file holds what the main file `file` held before the step
        NothingMoved,        // the start renamed and removed nothing
        RecordLeft,          // a record of the step is left for the next start
        HeldBefore,          // the file holds the bytes some file held before the step (data of before)
        Changed,             // the file is not as before the step (another program changed, replaced or removed it)
        NothingOverwritten,  // the start overwrote and removed no file (it may have moved one to a free name)
        Foreign,             // the file holds what no file held before the step and not what the step makes
        NothingOfTheStep,    // no file holds what the step makes (unless a file held it before), nor is a
                             // temporary that was not there before the step
        RecordDamaged,       // the step's record does not hold what the step wrote (a line lost or changed)
    };
    std::string sentence;  // the words of the message that claim it (UTF-8, for the report)
    Says says = Says::Made;
    std::string file;  // below the root
    std::string of;
};

// What a step's sentences speak of: its kind, its main file, and the files its sentences name besides
// it (scene.h StepRow says which).
struct StepFiles {
    FileStep::Kind kind = FileStep::Kind::Unknown;
    std::string main;
    std::vector<std::string> made;  // told complete: they hold what the step makes
    std::vector<std::pair<std::string, std::string>>
        keeps;                           // told complete: file, the file whose bytes of before it holds
    std::vector<std::string> unchanged;  // told taken back: they are as before
    bool sameEachTime = true;            // false: the main file the step makes is known by newMain alone
};

// What the claims are looked at against: the files before the step, after the whole step (done),
// what the step made as its main file in this run (newMain: the done file's bytes, and for a step
// that never leaves the same bytes twice what it made in this run), and the files as the start
// found them.
struct Truth {
    const StepFiles* step = nullptr;
    Files before, done, atStart;
    std::set<Content> newMain;
    // The step's records as it left them at the kill, where nothing but the step wrote them before
    // this start (none: not known).
    std::optional<Files> recordsWritten;
};

// Every claim the message makes (the text as the user reads it, code page 850, and what the
// settling answered), with the file names below root.
std::vector<Claim> claimsOf(const Bytes& text, const std::vector<SettledStep>& settled, const StepFiles& step,
                            const fs::path& root);

// Why the claim is not true of the files now (nothing when it is).
std::optional<std::string> falsity(const Claim& c, const Files& now, const Truth& t);

// A claim as one line of text and back (a child process hands them over so).
std::string lineOf(const Claim& c);
Claim claimOf(const std::string& line);

}  // namespace korvan::domain::steps::testing

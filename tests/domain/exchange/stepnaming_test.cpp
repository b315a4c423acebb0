// A failure of a step that replaces the stocktaking file and its orders names the files the user
// knows: INVENT42.DBF and its order files, never the temporaries they are built under, nor the name
// a table copy writes under first. The texts are the ones the windows show, byte for byte.
#include <cerrno>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "domain/exchange/stagedstocktaking.h"
#include "domain/stocktake/stocktakefile.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "platform/core/codepage.h"
#include "platform/core/filenaming.h"
#include "platform/core/filestep.h"
#include "platform/core/status.h"
#include "support/tempfolder.h"

namespace korvan::domain::exchange::testing {
namespace {

namespace fs = std::filesystem;

// The temporaries a step's record names, by the file each stands for.
std::map<fs::path, fs::path> temporariesOf(const fs::path& record) {
    std::map<fs::path, fs::path> out;
    std::ifstream in(record);
    for (std::string line; std::getline(in, line);) {
        if (line.size() < 2 || (line[0] != 'S' && line[0] != 'I') || line[1] != ' ') continue;
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        out[line.substr(2, tab - 2)] = line.substr(tab + 1);
    }
    return out;
}

Status failure(int genCode, const fs::path& file, int osCode) {
    ErrorRecord e;
    e.genCode = genCode;
    e.subSystem = "DBFNTX";
    e.osCode = osCode;
    e.fileName = file.string();
    return Status::of(e);
}

Status plain(Status::Code code, const std::string& text) {
    return Status::error(code, utf8ToCp850(std::u8string(text.begin(), text.end())));
}

// The staged stocktaking file and its orders of a data folder, and how a failure is told by them.
struct Staged {
    korvan::testing::TempFolder start, data;
    fs::path file, orderFile;  // INVENT42.DBF and its third order file
    fs::path temporary, orderTemporary;
    StagedStocktaking staged;

    Staged() {
        EXPECT_TRUE(staged.prepare(start.path, data.path, FileStep::Kind::Import));
        file = stocktake::stocktakingFile(data.path);
        orderFile = stocktake::orderFile(data.path, stocktake::stocktakingOrders()[2]);
        const auto temporaries = temporariesOf(staged.step().record());
        EXPECT_EQ(temporaries.size(), 9u);
        temporary = temporaries.at(file);
        orderTemporary = temporaries.at(orderFile);
    }
};

struct Case {
    const char* name;
    std::function<Status(const Staged&)> status;
    std::function<Status(const Staged&)> want;
};

const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"a failure naming the temporary of the DBF",
         [](const Staged& s) { return failure(gen::Write, s.temporary, ENOSPC); },
         [](const Staged& s) { return failure(gen::Write, s.file, ENOSPC); }},
        {"a failure naming what an order build writes beside an order file's temporary",
         [](const Staged& s) { return failure(gen::Create, s.orderTemporary.string() + ".neu", EACCES); },
         [](const Staged& s) { return failure(gen::Create, s.orderFile, EACCES); }},
        {"a system's failure naming an order file's temporary",
         [](const Staged& s) { return plain(Status::Code::Failed, s.orderTemporary.string() + ": kein Platz"); },
         [](const Staged& s) { return plain(Status::Code::Failed, s.orderFile.string() + ": kein Platz"); }},
        {"a failure naming another file",
         [](const Staged& s) { return failure(gen::Open, s.data.path / "LAGER.DBF", ENOENT); },
         [](const Staged& s) { return failure(gen::Open, s.data.path / "LAGER.DBF", ENOENT); }},
        {"a refusal naming no file", [](const Staged&) { return plain(Status::Code::Refused, "Zeile 3 ist kaputt"); },
         [](const Staged&) { return plain(Status::Code::Refused, "Zeile 3 ist kaputt"); }},
        {"a failure naming the table copy's own name",
         [](const Staged& s) { return failure(gen::Write, tableCopyName(s.temporary), ENOSPC); },
         [](const Staged& s) { return failure(gen::Write, s.file, ENOSPC); }},
        {"an ok status", [](const Staged&) { return Status::okay(); }, [](const Staged&) { return Status::okay(); }},
    };
    return all;
}

void expectSame(const Status& got, const Status& want) {
    EXPECT_EQ(got.code, want.code);
    EXPECT_EQ(got.text, want.text);
    ASSERT_EQ(got.failure.has_value(), want.failure.has_value());
    if (got.failure) {
        EXPECT_EQ(got.failure->fileName, want.failure->fileName);
    }
}

TEST(StepNaming, AStepsFailureNamesTheStocktakingFileAndItsOrders) {
    Staged s;
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        expectSame(s.staged.step().named(c.status(s)), c.want(s));
    }
}

// A failed swap abandons the step before its failure is told: the names are still known then, and
// go with the next step begun.
TEST(StepNaming, TheNamesStayKnownUntilTheNextStep) {
    Staged s;
    s.staged.abandon();
    EXPECT_FALSE(fs::exists(s.staged.step().record()));
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        expectSame(s.staged.step().named(c.status(s)), c.want(s));
    }
    FileStep& next = s.staged.step();
    ASSERT_TRUE(next.begin(s.start.path, FileStep::Kind::Import));
    const Status unnamed = failure(gen::Write, s.temporary, ENOSPC);
    expectSame(next.named(unnamed), unnamed);
    next.abandon();
}

// Each temporary named on its own, as the file naming does it for a single file, gives the same.
TEST(StepNaming, EachTemporaryNamedOnItsOwnGivesTheSame) {
    Staged s;
    const auto temporaries = temporariesOf(s.staged.step().record());
    auto told = [&](Status status) {
        for (const auto& [target, temporary] : temporaries) status = namingTarget(status, temporary, target);
        return status;
    };
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        expectSame(told(c.status(s)), c.want(s));
    }
}

}  // namespace
}  // namespace korvan::domain::exchange::testing

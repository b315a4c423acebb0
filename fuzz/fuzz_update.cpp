// An update package as the update dialog gets it: taken apart (only QLMUPD.DBF and QLMUPD.DBT),
// installed as the pool when there is none, and merged into the pool so made by a second run. The
// names of the package's members are read as well: a package the update took its table from names
// a member QLMUPD.DBF (in any folder, in any letter case).
//
// Input: the package (a ZIP, 7z or CAB archive, by its signature); any other input is the update
// table's .DBF and .DBT as one (support.h, TableInput), packed into a ZIP package here, so that
// inputs whose archive checksums no mutation keeps still reach the merge.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/poolseed.h"
#include "fuzz/support.h"
#include "platform/core/error.h"
#include "platform/os/archive.h"
#include "platform/os/extract.h"
#include "platform/table/workarea.h"
#include "pool/pool.h"
#include "pool/update.h"
#include "tests/support/opentable.h"

using namespace korvan;
using namespace korvan::fuzz;

namespace {

// Whether the bytes begin as an archive the update takes apart: ZIP, 7z, CAB.
bool archive(std::string_view bytes) {
    for (const std::string_view signature :
         {std::string_view("PK"), std::string_view("7z\xBC\xAF\x27\x1C"), std::string_view("MSCF")})
        if (bytes.substr(0, signature.size()) == signature) return true;
    return false;
}

// The base name of a member (after its last / or \) in capitals.
std::string baseName(const std::string& name) {
    std::string base = name.substr(name.find_last_of("/\\") == std::string::npos ? 0 : name.find_last_of("/\\") + 1);
    for (char& c : base)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return base;
}

void seeds(const fs::path& folder) {
    const fs::path dbf = dataFolder() / "QLMUPD.DBF";
    makePoolTable(dbf, true);
    if (const Status s = os::zipFiles(folder / "package.zip", {dbf, dataFolder() / "QLMUPD.DBT"}); !s)
        fail("cannot write a package: " + s.text);
    if (const Status s = os::zipFiles(folder / "table-only.zip", {dbf}); !s) fail("cannot write a package: " + s.text);
    // The update table itself, for the target to pack: the table with its memo file, and the
    // same with fields full of zeros and of digits to their last byte.
    writeFile(folder / "table", packTableInput(readFile(dbf), readFile(dataFolder() / "QLMUPD.DBT")));
    {
        bool refused = false;
        auto t = db::OpenForTests::open(dbf, db::Share::Exclusive, false, "", refused);
        if (!t) fail("cannot open the update table of the seeds");
        t->goTop();
        for (int n = 2; n <= t->fieldCount(); ++n)
            if (t->field(n).type == 'C') t->putRaw(n, std::string(t->field(n).length, n % 2 ? '0' : '9'));
        t->appendBlank();
        t->putRaw(1, "0000000000000");
        for (int n = 2; n <= t->fieldCount(); ++n)
            if (t->field(n).type == 'C') t->putRaw(n, "0." + std::string(t->field(n).length, '0'));
    }
    writeFile(folder / "table-zeros", packTableInput(readFile(dbf), readFile(dataFolder() / "QLMUPD.DBT")));
}

}  // namespace

KORVAN_FUZZ_INITIALIZE(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    reset();
    poolSettings(true);
    const fs::path package = startFolder() / "QLM01IFS.EXE";
    const std::string_view bytes = asText(data, size);
    if (archive(bytes)) {
        writeFile(package, bytes);
    } else {
        const TableInput table = splitTableInput(bytes);
        const fs::path packing = workFolder() / "packing";
        std::error_code ec;
        fs::remove_all(packing, ec);
        fs::create_directories(packing);
        std::vector<fs::path> members{writeFile(packing / "QLMUPD.DBF", table.dbf)};
        if (!table.dbt.empty()) members.push_back(writeFile(packing / "QLMUPD.DBT", table.dbt));
        if (const Status s = os::zipFiles(package, members); !s) fail("cannot pack an update table: " + s.text);
    }
    bool tookTable = false;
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
            tookTable = true;
        } catch (const BreakException&) {
            break;
        }
        db::closeAll();
    }
    db::closeAll();
    const std::vector<std::string> names = os::archiveMemberNames(package);
    if (tookTable &&
        std::none_of(names.begin(), names.end(), [](const std::string& n) { return baseName(n) == "QLMUPD.DBF"; }))
        fail("the update took its table from a package whose members name no QLMUPD.DBF");
    return 0;
}

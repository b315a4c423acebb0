// Times the pool update from packages on generated files:
//
//   pool_update_bench [FOLDER] [RECORDS]      (defaults: a temporary folder, 300000)
//
// prints "install <ms>" (a first installation from a package holding an update table of RECORDS
// distributor records: unpacking, the copy into QLMDBF.DBF and its five orders) and "merge <ms>"
// (a package of RECORDS update records, half of them new articles and half new prices of known
// ones, merged into the pool of RECORDS records the installation made), each followed by a line
// "<name> cpu <ms>" with the processor time it took (the wall time on a busy machine says little).

#include <archive.h>
#include <archive_entry.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/fixtures.h"
#include "domain/settings/settings.h"
#include "frame/didavero.h"
#include "platform/core/codepage.h"
#include "platform/core/error.h"
#include "platform/memvar/memvar.h"
#include "platform/table/table.h"
#include "platform/table/workarea.h"
#include "pool/pool.h"
#include "pool/update.h"
#include "tests/support/opentable.h"

namespace db = korvan::db;
namespace fs = std::filesystem;
using korvan::bench::Clock;
using korvan::bench::msSince;

namespace {

long long cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

std::string number(int prefix, long i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d%011ld", prefix, (i * 7919) % 99999999977L);
    return buf;
}

// An update table in the distributor layout: records from..to of a prefix; `priceOnly` fills only
// the number and the sales price (an update of known articles).
void addRecords(db::Table& t, int prefix, long from, long to, bool priceOnly) {
    char buf[80];
    for (long i = from; i <= to; ++i) {
        t.appendBlank();
        t.putText(1, number(prefix, i));
        std::snprintf(buf, sizeof buf, "%10.2f", double(i % 10000) / 10.0 + (priceOnly ? 1 : 0));
        t.putText(3, buf);
        if (priceOnly) continue;
        std::snprintf(buf, sizeof buf, "Artikel %07ld Sorte %02ld", (i * 104729) % 999983, i % 97);
        t.putText(2, buf);
        t.putText(4, buf + 0);
        t.putText(5, "Verteiler");
        std::snprintf(buf, sizeof buf, "S%06ld", (i * 31) % 500000);
        t.putText(8, buf);
        std::snprintf(buf, sizeof buf, "WG%03ld", i % 300);
        t.putText(9, buf);
        std::snprintf(buf, sizeof buf, "B%09ld", (i * 13) % 1000000);
        t.putText(13, buf);
    }
}

std::unique_ptr<db::Table> newUpdateTable(const fs::path& file) {
    const int widths[17] = {13, 50, 10, 10, 30, 60, 40, 40, 13, 2, 30, 1, 13, 30, 10, 10, 60};
    std::vector<db::FieldSpec> fields;
    for (int n = 1; n <= 17; ++n) fields.push_back({"FELD" + std::to_string(n), 'C', widths[n - 1], 0});
    db::Table::create(file, fields);
    bool refused = false;
    return db::OpenForTests::open(file, db::Share::Exclusive, false, "U", refused);
}

// Packs the table into a ZIP package (deflated, as packages come).
bool pack(const fs::path& table, const fs::path& package) {
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    if (archive_write_open_filename(a, package.c_str()) != ARCHIVE_OK) return false;
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, "QLMUPD.DBF");
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_size(e, la_int64_t(fs::file_size(table)));
    archive_write_header(a, e);
    std::ifstream in(table, std::ios::binary);
    std::vector<char> buf(1 << 20);
    while (in) {
        in.read(buf.data(), std::streamsize(buf.size()));
        if (in.gcount() > 0) archive_write_data(a, buf.data(), size_t(in.gcount()));
    }
    archive_entry_free(e);
    archive_write_close(a);
    archive_write_free(a);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "korvan-pool-update-bench";
    const long records = argc > 2 ? std::atol(argv[2]) : 300000;
    fs::create_directories(folder);
    for (const auto& e : fs::directory_iterator(folder)) fs::remove_all(e.path());
    const fs::path made = folder / "paket";
    fs::create_directories(made);

    korvan::setErrorHandler({});
    for (auto name : korvan::domain::settings::names())
        korvan::memvars().set(name, korvan::domain::settings::defaultValue(name));
    korvan::domain::settings::setINVPFAD(korvan::Value(korvan::utf8ToCp850(folder.u8string())));
    korvan::domain::settings::setINVLQLM(korvan::Value(true));
    korvan::domain::settings::setINVGHART(korvan::Value(false));
    korvan::domain::settings::setINVGHOWN(korvan::Value(false));
    korvan::domain::settings::setINVINDEX(korvan::Value(false));
    korvan::memvars().set("GHLAGER", korvan::Value(korvan::Bytes("QLMDBF")));
    // The settings file goes into the bench folder, not the caller's working folder.
    const fs::path previous = fs::current_path();
    fs::current_path(folder);

    korvan::domain::pool::UpdateHooks hooks;
    hooks.openPool = [](bool rebuild) {
        return korvan::domain::pool::openPool(rebuild).outcome == korvan::domain::pool::PoolOutcome::Opened;
    };
    hooks.switchOn = [] {
        korvan::domain::settings::setINVGHART(korvan::Value(true));
        korvan::domain::settings::setINVINDEX(korvan::Value(true));
    };

    // install
    {
        auto t = newUpdateTable(made / "QLMUPD.DBF");
        addRecords(*t, 4, 1, records, false);
        t->commit();
    }
    pack(made / "QLMUPD.DBF", made / "INSTALL.QLM");
    auto t0 = Clock::now();
    long long c0 = cpuMs();
    auto r = korvan::domain::pool::runPoolUpdate(made / "INSTALL.QLM", hooks);
    std::printf("install %lld\n", msSince(t0));
    std::printf("install cpu %lld\n", cpuMs() - c0);
    if (r.outcome != korvan::domain::pool::UpdateOutcome::Installed) std::fprintf(stderr, "the installation failed\n");
    db::closeAll();

    // merge: new prices for the first half, new articles for the second.
    {
        auto t = newUpdateTable(made / "QLMUPD.DBF");
        addRecords(*t, 4, 1, records / 2, true);
        addRecords(*t, 5, 1, records - records / 2, false);
        t->commit();
    }
    pack(made / "QLMUPD.DBF", made / "MERGE.QLM");
    t0 = Clock::now();
    c0 = cpuMs();
    r = korvan::domain::pool::runPoolUpdate(made / "MERGE.QLM", hooks);
    std::printf("merge %lld\n", msSince(t0));
    std::printf("merge cpu %lld\n", cpuMs() - c0);
    if (r.outcome != korvan::domain::pool::UpdateOutcome::Merged || r.count.passedOver != 0)
        std::fprintf(stderr, "the merge failed\n");
    db::closeAll();
    fs::current_path(previous);
    return 0;
}

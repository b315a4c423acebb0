// A backup of the stocktaking file as the backup viewer meets it: the choice checked, the backup
// opened for the viewer (itself, or through a copy in the current layout where it has an older
// one), its sums taken, the newest backup named as the message about a damaged stocktaking file
// names it, and the backup made the stocktaking file again.
//
// What must hold whatever the backup holds:
// - the backup (and its memo file) keeps its bytes through all of it;
// - a choice the check lets pass opens for the viewer where it has the current layout;
// - the sums are exactly those of a model over the fields' texts as the file holds them (the shown
//   table's: the backup's, or its copy's); a copy holds the backup's records in their order with
//   their deletion marks, article numbers and counted stock;
// - the newest backup is the regular file among the generations, the copy made on leaving and the
//   deletion backup with the latest time of change (a folder of such a name is none), and the
//   message names it with the date of that change;
// - a reactivation that went through leaves the backup's records as the stocktaking file, which
//   opens; one that did not leaves the stocktaking file and its orders byte for byte as they were;
//   neither leaves the record of its step or a file of its own in the data folder.
//
// Input: byte 0 where the backup lies and what is beside it, then the backup's .DBF and .DBT as one
// (support.h, TableInput). Bits 0-3 (modulo 10): INVSAVE/INVENT0n.DBF of the start folder for 0
// to 7, INVSAVE/INVENT42.DBF there for 8, INVSAVE/INVENTSS.DBF of the data folder for 9; bit 4:
// the name in small letters; bit 5: another generation beside it (a backup of the stocktaking
// file), changed three days later (bit 6) or earlier; bit 7: a folder named as a third generation,
// changed ten days later than all.

#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "domain/stocktake/backups.h"
#include "domain/stocktake/backupview.h"
#include "domain/stocktake/stocktakefile.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "fuzz/exactmodel.h"
#include "fuzz/support.h"
#include "platform/core/codepage.h"
#include "platform/core/date.h"
#include "platform/core/decimal.h"
#include "platform/core/error.h"
#include "platform/core/text.h"
#include "platform/table/table.h"
#include "platform/table/workarea.h"
#include "tests/support/opentable.h"
#include "tests/table/rawtable.h"

using namespace korvan;
using namespace korvan::fuzz;
namespace stocktake = korvan::domain::stocktake;
using model::Exact;

namespace {

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return s;
}

// Where the input's backup lies.
fs::path backupPlace(uint8_t flags) {
    const int n = (flags & 15) % 10;
    std::string name = n <= 7 ? "INVENT0" + std::to_string(n) + ".DBF" : n == 8 ? "INVENT42.DBF" : "INVENTSS.DBF";
    if (flags & 16) name = lower(name);
    const fs::path folder = (n == 9 ? dataFolder() : startFolder()) / "INVSAVE";
    fs::create_directories(folder);
    return folder / name;
}

// A time of change: noon of 6 May 2024 and the given days later.
fs::file_time_type changedAt(int days, std::time_t& at) {
    std::tm tm{};
    tm.tm_year = 2024 - 1900;
    tm.tm_mon = 4;
    tm.tm_mday = 6 + days;
    tm.tm_hour = 12;
    tm.tm_isdst = -1;
    at = std::mktime(&tm);
    return fs::file_time_type::clock::from_sys(std::chrono::system_clock::from_time_t(at));
}

Date dateOf(std::time_t at) {
    std::tm tm{};
    ::localtime_r(&at, &tm);
    return makeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

// Whether a table holds every field of the stocktaking record by name and type (current), or an
// older layout of it (no field of another type, the article number, its name and the counted
// stock there).
enum class Layout { Current, Older, Foreign };
Layout layoutOf(const db::Table& t) {
    bool all = true;
    for (const db::FieldSpec& f : stocktake::stocktakingFields()) {
        const int pos = t.fieldPos(f.name);
        if (pos == 0) all = false;
        else if (t.field(pos).type != f.type) return Layout::Foreign;
    }
    if (all) return Layout::Current;
    for (const char* needed : {"ARTNUM", "ARTBEZ", "IVSTK"})
        if (t.fieldPos(needed) == 0) return Layout::Foreign;
    return Layout::Older;
}

// The backup as the target opens it itself (shared, read-only); nothing when it does not open.
std::unique_ptr<db::Table> openItself(const fs::path& file) {
    bool refused = false;
    try {
        return db::OpenForTests::open(file, db::Share::Shared, true, "OWN", refused);
    } catch (const BreakException&) {
        return nullptr;
    }
}

// The sums of the model: the counted quantity IVSTK - IVkor of every record where it is above 0,
// and that quantity times EKPR, exactly.
struct ModelSums {
    Exact value, quantity;
};
ModelSums modelSums(const model::Records& r) {
    const db::FieldInfo *stk = r.field("IVSTK"), *kor = r.field("IVKOR"), *ekpr = r.field("EKPR");
    ModelSums s;
    for (size_t i = 0; i < r.images.size(); ++i) {
        const Exact counted = r.number(i, stk) - r.number(i, kor);
        if (counted.sign() <= 0 && counted.known()) continue;
        s.value = s.value + counted * r.number(i, ekpr);
        s.quantity = s.quantity + counted;
    }
    return s;
}

// A number's digits without the zeros that end its decimals (and without a point left alone).
std::string normalised(std::string t) {
    if (t.find('.') == std::string::npos) return t;
    while (t.back() == '0') t.pop_back();
    if (t.back() == '.') t.pop_back();
    return t == "-0" ? "0" : t;
}
std::string digitsOf(const Decimal& n) {
    char buf[Decimal::kTextSize];
    return n.tooLarge() ? std::string("too large") : normalised(std::string(n.text(buf)));
}

// The sums must be the model's exactly (the viewer rounds them once, where it shows them).
void checkSums(db::Table& shown, const model::Records& records) {
    const stocktake::BackupSums sums = stocktake::sumBackup(shown);
    const ModelSums want = modelSums(records);
    if (want.value.known() && digitsOf(sums.value) != normalised(want.value.text()))
        fail("the backup's value is " + digitsOf(sums.value) + ", exactly it is " + want.value.text());
    if (want.quantity.known() && digitsOf(sums.quantity) != normalised(want.quantity.text()))
        fail("the backup's quantity is " + digitsOf(sums.quantity) + ", exactly it is " + want.quantity.text());
    if (shown.recCount() > 0 && shown.recNo() != 1) fail("the sums leave the backup off its first record");
}

// The copy of a backup of an older layout holds its records: in their order, with their deletion
// marks, the article number cut or filled to its field, and the counted stock at the field's
// decimals where it was a number that fits.
void checkCopy(const model::Records& backup, const model::Records& copy) {
    if (copy.images.size() != backup.images.size()) fail("the copy of an older backup has other records");
    const db::FieldInfo *fromNumber = backup.field("ARTNUM"), *toNumber = copy.field("ARTNUM");
    const db::FieldInfo *fromStock = backup.field("IVSTK"), *toStock = copy.field("IVSTK");
    for (size_t i = 0; i < copy.images.size(); ++i) {
        if ((copy.images[i][0] == '*') != (backup.images[i][0] == '*'))
            fail("record " + std::to_string(i + 1) + " of an older backup lost its deletion mark in the copy");
        if (fromNumber->type == 'C') {
            std::string want(backup.text(i, *fromNumber));
            want.resize(toNumber->length, ' ');
            if (copy.text(i, *toNumber) != want)
                fail("record " + std::to_string(i + 1) + " of an older backup has another article number in the copy");
        }
        if (fromStock->type == 'N') {
            // A field of the same width and decimals may keep its bytes, whatever they are (a
            // blank field, one another program wrote): the copy reads them as the backup does.
            const auto want = backup.number(i, fromStock).field(toStock->length, toStock->decimals);
            const bool carried = fromStock->length == toStock->length && fromStock->decimals == toStock->decimals &&
                                 copy.text(i, *toStock) == backup.text(i, *fromStock);
            if (want && !carried && copy.text(i, *toStock) != *want)
                fail("record " + std::to_string(i + 1) + " of an older backup shows the counted stock '" +
                     model::printable(copy.text(i, *toStock)) + "', its own is '" +
                     model::printable(backup.text(i, *fromStock)) + "'");
        }
    }
}

// The generations beside the backup as the input asks, with their times of change; answers the
// newest backup as the model sees it, and the time it was changed.
fs::path placeGenerations(uint8_t flags, const fs::path& backup, std::time_t& newestAt) {
    std::error_code ec;
    fs::last_write_time(backup, changedAt(0, newestAt), ec);
    fs::path newest = backup;
    const int n = (flags & 15) % 10;
    const fs::path saves = startFolder() / "INVSAVE";
    fs::create_directories(saves);
    if (flags & 32) {
        const fs::path other = saves / ("INVENT0" + std::to_string((n + 1) % 8) + ".DBF");
        if (!fs::exists(other, ec) && !fs::exists(saves / lower(other.filename().string()), ec)) {
            fs::copy_file(templateFolder() / "INVENT42.DBF", other, ec);
            std::time_t at;
            fs::last_write_time(other, changedAt(flags & 64 ? 3 : -3, at), ec);
            if (flags & 64) {
                newest = other;
                newestAt = at;
            }
        }
    }
    if (flags & 128) {
        const fs::path folder = saves / ("INVENT0" + std::to_string((n + 2) % 8) + ".DBF");
        if (!fs::exists(folder, ec) && !fs::exists(saves / lower(folder.filename().string()), ec)) {
            fs::create_directories(folder, ec);
            std::time_t at;
            fs::last_write_time(folder, changedAt(10, at), ec);
        }
    }
    return newest;
}

void checkNewest(const fs::path& want, std::time_t changed) {
    const fs::path newest = stocktake::newestBackup(startFolder(), dataFolder());
    std::error_code ec;
    if (newest.empty() || !fs::equivalent(newest, want, ec))
        fail("the newest backup is said to be '" + newest.string() + "', it is '" + want.string() + "'");
    stocktake::OpenResult damaged;
    damaged.outcome = stocktake::OpenOutcome::Failed;
    damaged.status = Status::error(Status::Code::Damaged, Bytes("INVENT42.DBF"));
    const Bytes text = stocktake::openFailureText(damaged, startFolder(), dataFolder());
    const Bytes named = utf8ToCp850(newest.u8string()) + " vom " + dtoc(dateOf(changed)) + ".";
    if (text.find(named) == Bytes::npos) fail("the message about a damaged file does not name '" + named + "'");
}

void checkReactivated(const stocktake::ReactivateResult& r, const model::Records& shown,
                      const std::map<std::string, std::string>& liveBefore) {
    if (stepRecordLeft()) fail("the reactivation left the record of its step in the start folder");
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dataFolder(), ec)) {
        const fs::path name = e.path().filename();
        if (name != "INVENT42.DBF" && name.extension() != ".NTX" && name != "INVSAVE")
            fail("the reactivation left " + name.string() + " in the data folder");
    }
    if (r.outcome != stocktake::ReactivateOutcome::Replaced) {
        if (r.status.text.empty()) fail("a reactivation that did not go through says nothing");
        if (filesIn(dataFolder()) != liveBefore) fail("a reactivation that did not go through changed the data folder");
        return;
    }
    const fs::path live = dataFolder() / "INVENT42.DBF";
    auto t = openItself(live);
    if (!t) fail("the reactivated stocktaking file does not open");
    const auto records = model::recordsOf(*t, readFile(live));
    if (!records || !model::sameRecords(records->images, shown.images))
        fail("the reactivated stocktaking file holds other records");
    t.reset();
    const stocktake::OpenResult opened = stocktake::openStocktaking(dataFolder(), false, false);
    if (opened.outcome != stocktake::OpenOutcome::Opened)
        fail("the reactivated stocktaking file does not open as the program opens it: " + opened.status.text);
}

void viewAndReactivate(uint8_t flags, const fs::path& backup) {
    const stocktake::BackupRefusal refusal = stocktake::checkBackupChoice(backup, dataFolder());
    Layout layout = Layout::Foreign;
    if (auto own = openItself(backup)) layout = layoutOf(*own);
    if (refusal == stocktake::BackupRefusal::NotABackup || refusal == stocktake::BackupRefusal::LiveFile)
        fail("a backup in INVSAVE is refused as no backup or as the stocktaking file");
    if ((refusal == stocktake::BackupRefusal::None) != (layout != Layout::Foreign))
        fail(std::string("the check ") + (layout == Layout::Foreign ? "takes" : "refuses") + " a table of " +
             (layout == Layout::Foreign ? "another" : "the stocktaking file's") + " layout");
    if (refusal != stocktake::BackupRefusal::None) return;

    const std::map<std::string, std::string> liveBefore = filesIn(dataFolder());
    std::time_t newestAt = 0;
    const fs::path newest = placeGenerations(flags, backup, newestAt);
    checkNewest(newest, newestAt);

    stocktake::BackupForView view;
    const stocktake::ViewOpenResult opened = view.open(backup);
    if (opened.outcome != stocktake::ViewOpenOutcome::Opened) {
        if (layout == Layout::Current) fail("a backup of the current layout does not open for the viewer");
        return;
    }
    db::Table* shown = stocktake::shownBackup();
    if (!shown || !stocktake::hasStocktakingLayout(*shown)) fail("the viewer shows no table of the current layout");
    std::error_code ec;
    const bool itself = fs::equivalent(shown->path(), backup, ec);
    if (itself != (layout == Layout::Current)) fail("the viewer shows a copy of a backup of the current layout");
    const auto records = model::recordsOf(*shown, readFile(shown->path()));
    if (!records) fail("the shown table's records do not lie in its file as it counts them");
    if (!itself) {
        auto own = openItself(backup);
        const auto original = own ? model::recordsOf(*own, readFile(backup)) : std::nullopt;
        if (original) checkCopy(*original, *records);
    }
    checkSums(*shown, *records);
    const stocktake::ReactivateResult r = stocktake::reactivateShownBackup(*shown, backup, dataFolder());
    checkReactivated(r, *records, liveBefore);
}

// ---- Seeds: backups made by the program's own backup steps

struct Article {
    const char* number;
    double stock, correction, price;
    bool deleted = false;
};

// A stocktaking file with the articles (written by the table), backed up as the deletion backs it
// up (INVSAVE/INVENTSS.DBF); its bytes.
std::string backupOf(const std::vector<Article>& articles) {
    const fs::path folder = workFolder() / "seed";
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder);
    const fs::path file = folder / "INVENT42.DBF";
    if (!db::Table::create(file, stocktake::stocktakingFields())) fail("cannot create a stocktaking file");
    bool refused = false;
    auto t = db::OpenForTests::open(file, db::Share::Exclusive, false, "IV", refused);
    if (!t) fail("cannot open a stocktaking file");
    for (const Article& a : articles) {
        t->appendBlank();
        t->put("ARTNUM", Value(Bytes(a.number)));
        t->put("ARTBEZ", Value(Bytes("Artikel ") + a.number));
        t->put("IVSTK", Value(a.stock, 2));
        t->put("IVKOR", Value(a.correction, 2));
        t->put("EKPR", Value(a.price, 2));
        t->put("IZAEH", Value(1.0, 0));
        if (a.deleted) t->deleteRecord();
    }
    t->commit();
    if (!stocktake::writeDeletionBackup(*t, folder)) fail("cannot back the stocktaking file up");
    t.reset();
    return readFile(stocktake::deletionBackupFile(folder));
}

void seeds(const fs::path& folder) {
    const std::vector<Article> plain = {
        {"4711", 5, 1, 2.5}, {"0815", 3, 3, 9}, {"A-1", 1, 4, 7}, {"12345678", 2, 0, 10, true}, {"77", 0.5, 0, 3}};
    writeFile(folder / "generation", std::string(1, char(0x20)) + packTableInput(backupOf(plain), ""));
    // Quantities and prices whose products end on a half cent, and many small ones.
    std::vector<Article> halves = {
        {"H1", 1.15, 0, 0.1}, {"H2", 0.01, 0, 0.5}, {"H3", 2.675, 0, 1}, {"H4", 3.35, 0.2, 0.3}, {"H5", -2, 0, 4.99}};
    for (int i = 0; i < 40; ++i) halves.push_back({"S", 0.07, 0, 0.15});
    writeFile(folder / "half-cents", std::string(1, char(0x69)) + packTableInput(backupOf(halves), ""));
    // Many counts whose worth ends on half a cent: 67 of 0.50 at 99.99 are worth 3,349.665.
    writeFile(
        folder / "half-cent-total",
        std::string(1, char(0x01)) + packTableInput(backupOf(std::vector<Article>(67, {"S", 0.5, 0, 99.99})), ""));
    writeFile(folder / "deletion-backup", std::string(1, char(0xB9)) + packTableInput(backupOf(plain), ""));
    writeFile(folder / "empty", std::string(1, char(0x08)) + packTableInput(backupOf({}), ""));
    // An older layout: fewer fields, a wider article number, the counted stock at three decimals.
    writeFile(folder / "older-layout",
              std::string(1, char(0x13)) +
                  packTableInput(rawtable::dbfBytes({{"ARTNUM", 'C', 13, 0},
                                                     {"ARTBEZ", 'C', 30, 0},
                                                     {"IVSTK", 'N', 10, 3},
                                                     {"EKPR", 'N', 10, 2},
                                                     {"IVKOR", 'N', 9, 2}},
                                                    {{"4711", "Erste", "     2.005", "      1.10", "     0.00"},
                                                     {"*0815", "Zweite", "    -1.000", "      3.00", ""},
                                                     {"1234567890123", "Dritte", "     0.115", "     10.00", "  0.10"}},
                                                    false),
                                 ""));
    // Another program's table under a backup's name.
    writeFile(folder / "foreign",
              std::string(1, char(0x02)) +
                  packTableInput(
                      rawtable::dbfBytes({{"NAME", 'C', 10, 0}, {"MENGE", 'N', 8, 2}}, {{"x", "1.00"}}, false), ""));
}

}  // namespace

KORVAN_FUZZ_INITIALIZE(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    reset();
    if (!openStocktakingFile()) fail("the stocktaking file cannot be opened");
    const uint8_t flags = data[0];
    const TableInput input = splitTableInput(asText(data + 1, size - 1));
    const fs::path backup = backupPlace(flags);
    writeFile(backup, input.dbf);
    const fs::path memo = fs::path(backup).replace_extension(flags & 16 ? ".dbt" : ".DBT");
    if (!input.dbt.empty()) writeFile(memo, input.dbt);
    try {
        viewAndReactivate(flags, backup);
    } catch (const BreakException&) {
        // An error the engine raised on the backup: the viewer's command ends there.
    }
    db::closeAll();
    if (readFile(backup) != input.dbf) fail("the backup changed");
    if (!input.dbt.empty() && readFile(memo) != input.dbt) fail("the backup's memo file changed");
    reset();
    return 0;
}

// The whole steps a user starts on the open stocktaking file, run on a stocktaking file made of the
// input (opened as the program opens it, beside the order files of an empty file, which the open
// builds anew): the currency conversion, the deletion after its backup, and the backup archive made
// when the program ends with a data backup.
//
// What must hold whatever the file holds (its records read from the file's bytes, fuzz/exactmodel.h):
// - a conversion done leaves every record as it was but for EKPR and PREIS, which hold the old
//   figure divided by the factor and rounded half away from zero to the field's decimals (worked out
//   exactly here), keeps the file as it was in its backup copy INVENTSS.DEM and the new currency in
//   the settings; it is refused as too large exactly when such a figure does not fit its field; one
//   not done leaves the records, the currency, and no backup copy;
// - a deletion done leaves the file of its layout without records, and its records in the backup
//   INVSAVE/INVENTSS.DBF of the data folder; one not done leaves the records;
// - a backup archive made holds (read by a reader of the ZIP layout of our own,
//   tests/support/zipmembers.h) the tables of INVSAVE byte for byte, the copy of the stocktaking
//   file INVENT42.DBF among them; one not made leaves INVSAVE and TEMP as they were;
// - none of them leaves the record of its step or a temporary of ours (read by a reader of the
//   names' layout of our own) in the start or data folder or INVSAVE.
//
// Input: byte 0, bits 0-1 the step (a conversion by 1.95583, the deletion, the backup archive, a
// conversion by 0.51129, which makes the prices larger), bit 2: INVSAVE of the start folder holds
// an older copy of the stocktaking file and the stock file's backup already; then the stocktaking
// file's .DBF and .DBT as one (support.h, TableInput).

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "domain/exchange/backuparchive.h"
#include "domain/settings/settings.h"
#include "domain/stocktake/backups.h"
#include "domain/stocktake/conversion.h"
#include "domain/stocktake/stocktakefile.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "fuzz/exactmodel.h"
#include "fuzz/support.h"
#include "platform/core/date.h"
#include "platform/core/error.h"
#include "platform/memvar/memvar.h"
#include "platform/table/table.h"
#include "platform/table/workarea.h"
#include "tests/support/opentable.h"
#include "tests/support/temporarynames.h"
#include "tests/support/zipmembers.h"

using namespace korvan;
using namespace korvan::fuzz;
namespace st = domain::stocktake;

namespace {

__extension__ using Wide = __int128;

// The conversions: the factor as its digits over 10^5.
struct Conversion {
    double factor;
    long long hundredThousandths;
};
constexpr Conversion kConversions[] = {{1.95583, 195583}, {0.51129, 51129}};

// The order files of an empty stocktaking file, made at the first use.
const fs::path& emptyOrders() {
    static const fs::path folder = [] {
        const fs::path f = workFolder() / "empty-orders";
        makeStocktakingFolder(f, 0);
        return f;
    }();
    return folder;
}

std::unique_ptr<db::Table> openTable(const fs::path& file) {
    bool refused = false;
    try {
        return db::OpenForTests::open(file, db::Share::Exclusive, true, "", refused);
    } catch (const BreakException&) {
        return nullptr;
    }
}

// The records of a table file as its bytes hold them, by the layout the open table reports.
std::optional<model::Records> recordsOfFile(const fs::path& file) {
    auto t = openTable(file);
    if (!t) return std::nullopt;
    return model::recordsOf(*t, readFile(file));
}

// A numeric field's text as a clean number (blanks, a sign, digits with at most one point, nothing
// after them): its units at the scale of its decimals written; nothing for any other text.
struct Units {
    Wide units;
    int scale;
};
std::optional<Units> cleanNumber(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    if (s.empty()) return Units{0, 0};
    const bool negative = s[0] == '-';
    if (s[0] == '-' || s[0] == '+') s.remove_prefix(1);
    Wide u = 0;
    int scale = -1, digits = 0;
    for (const char c : s) {
        if (c == '.' && scale < 0) {
            scale = 0;
        } else if (c >= '0' && c <= '9') {
            if (++digits > 30) return std::nullopt;
            u = u * 10 + (c - '0');
            if (scale >= 0) ++scale;
        } else {
            return std::nullopt;
        }
    }
    if (digits == 0) return std::nullopt;
    return Units{negative ? -u : u, std::max(scale, 0)};
}

Wide power10(int n) {
    Wide p = 1;
    for (int i = 0; i < n; ++i) p *= 10;
    return p;
}

// The figure divided by the factor, rounded half away from zero to `decimals`, in units of them.
Wide divided(const Units& v, long long hundredThousandths, int decimals) {
    const Wide numerator = v.units * power10(decimals) * 100000;
    const Wide denominator = power10(v.scale) * hundredThousandths;
    const Wide magnitude = numerator < 0 ? -numerator : numerator;
    Wide q = magnitude / denominator;
    if (magnitude % denominator * 2 >= denominator) ++q;
    return numerator < 0 ? -q : q;
}

// Units at `decimals` as a numeric field of `length` holds them; nothing when they do not fit.
std::optional<std::string> fieldText(Wide units, int length, int decimals) {
    Wide m = units < 0 ? -units : units;
    std::string digits;
    do {
        digits.insert(digits.begin(), char('0' + int(m % 10)));
        m /= 10;
    } while (m != 0);
    if (digits.size() <= size_t(decimals)) digits.insert(0, size_t(decimals) + 1 - digits.size(), '0');
    if (decimals > 0) digits.insert(digits.size() - size_t(decimals), ".");
    if (units < 0) digits.insert(0, "-");
    if (digits.size() > size_t(length)) return std::nullopt;
    return digits;
}

bool isPrice(const std::string& name) { return name == "EKPR" || name == "PREIS"; }

std::string currency() {
    MemvarStore store;
    if (!restoreMemFile(startFolder() / "ZAVOINV.XPF", store).ok()) return "";
    const Value v = store.get("_INVWSYM");
    return v.isText() ? std::string(v.text()) : "";
}

// Nothing of the step left behind: its record, a temporary of ours, a record journal.
void nothingLeft(const char* step) {
    if (stepRecordLeft()) fail(std::string(step) + " left its record in the start folder");
    for (const fs::path& folder :
         {startFolder(), dataFolder(), startFolder() / "INVSAVE", startFolder() / "TEMP", dataFolder() / "INVSAVE"})
        for (const auto& [name, bytes] : filesIn(folder))
            if (testsupport::aTemporaryNameOfOurs(name) || name.ends_with(".JRN"))
                fail(std::string(step) + " left " + name + " in " + folder.string());
}

void checkConversion(const model::Records& before, const Conversion& c) {
    const fs::path file = dataFolder() / "INVENT42.DBF";
    const fs::path backup = dataFolder() / "INVENTSS.DEM";
    // What the division gives, record by record: the records whose figures do not fit their fields.
    bool fits = true;
    for (size_t r = 0; r < before.images.size(); ++r)
        for (const db::FieldInfo& f : before.fields) {
            if (!isPrice(f.name) || f.type != 'N') continue;
            const std::optional<Units> v = cleanNumber(before.text(r, f));
            if (v && !fieldText(divided(*v, c.hundredThousandths, f.decimals), f.length, f.decimals)) fits = false;
        }
    const st::ConversionResult result = st::convertStocktaking(startFolder(), c.factor, "EUR", backup);
    nothingLeft("the conversion");
    if (result.outcome != st::ConversionOutcome::Converted) {
        if (result.outcome == st::ConversionOutcome::TooLarge && fits)
            fail("the conversion is refused as too large, and every figure fits its field");
        std::error_code ec;
        if (fs::exists(backup, ec)) fail("a conversion not done left its backup copy");
        if (currency() == "EUR") fail("a conversion not done changed the currency");
        if (db::used(st::kStocktakingArea)) db::closeAll();
        const std::optional<model::Records> now = recordsOfFile(file);
        if (!now || !model::sameRecords(now->images, before.images)) fail("a conversion not done changed the records");
        return;
    }
    if (!fits) fail("the conversion is done, and a figure does not fit its field");
    if (currency() != "EUR") fail("the conversion did not keep the new currency in the settings");
    const std::optional<model::Records> kept = recordsOfFile(backup);
    if (!kept || !model::sameRecords(kept->images, before.images))
        fail("the backup copy of the conversion does not hold the records of before");
    db::closeAll();
    const std::optional<model::Records> now = recordsOfFile(file);
    if (!now || now->images.size() != before.images.size() || now->fields.size() != before.fields.size())
        fail("the converted file does not hold the records of before");
    for (size_t r = 0; r < before.images.size(); ++r) {
        if ((now->images[r][0] == '*') != (before.images[r][0] == '*'))
            fail("the conversion changed the deletion mark of record " + std::to_string(r + 1));
        for (const db::FieldInfo& f : before.fields) {
            const std::string_view was = before.text(r, f), is = now->text(r, f);
            if (!isPrice(f.name) || f.type != 'N') {
                if (was != is) fail("the conversion changed " + f.name + " of record " + std::to_string(r + 1));
                continue;
            }
            const std::optional<Units> v = cleanNumber(was), got = cleanNumber(is);
            if (!v) continue;
            const Wide want = divided(*v, c.hundredThousandths, f.decimals);
            if (!got || got->scale > f.decimals || got->units * power10(f.decimals - got->scale) != want)
                fail("record " + std::to_string(r + 1) + ": " + f.name + " [" + model::printable(was) + "] / " +
                     std::to_string(c.factor) + " is [" + model::printable(is) + "], not " +
                     fieldText(want, 40, f.decimals).value_or("?"));
        }
    }
}

void checkDeletion(const model::Records& before) {
    const fs::path file = dataFolder() / "INVENT42.DBF";
    st::DeletionHooks hooks;
    hooks.confirm = [] { return true; };
    const st::DeletionResult result = st::deleteStocktaking(dataFolder(), startFolder(), hooks);
    nothingLeft("the deletion");
    db::closeAll();
    const std::optional<model::Records> now = recordsOfFile(file);
    if (result.outcome != st::DeletionOutcome::Deleted) {
        if (!now || !model::sameRecords(now->images, before.images)) fail("a deletion not done changed the records");
        return;
    }
    if (!now || !now->images.empty()) fail("the deletion left records in the file");
    if (now->fields.size() != before.fields.size()) fail("the deletion left a file of another layout");
    for (size_t i = 0; i < now->fields.size(); ++i)
        if (now->fields[i].name != before.fields[i].name || now->fields[i].length != before.fields[i].length)
            fail("the deletion left a file of another layout");
    if (!st::allOrderFilesPresent(dataFolder())) fail("the deletion left the file without its orders");
    const std::optional<model::Records> kept = recordsOfFile(st::deletionBackupFile(dataFolder()));
    if (!kept || !model::sameRecords(kept->images, before.images))
        fail("the deletion's backup does not hold the records of before");
}

void checkArchive() {
    const fs::path saves = startFolder() / "INVSAVE", temp = startFolder() / "TEMP";
    const std::map<std::string, std::string> savedBefore = filesIn(saves);
    db::Table& iv = db::area(st::kStocktakingArea);
    const domain::exchange::ArchiveResult result =
        domain::exchange::makeBackupArchive(iv, startFolder(), makeDate(2026, 12, 12));
    nothingLeft("the backup archive");
    const std::string file = readFile(dataFolder() / "INVENT42.DBF");
    if (!result.status.ok()) {
        if (filesIn(saves) != savedBefore || !filesIn(temp).empty())
            fail("a backup archive not made left INVSAVE or TEMP otherwise than they were");
        return;
    }
    if (readFile(saves / "INVENT42.DBF") != file) fail("the backup's copy is not the stocktaking file");
    const std::optional<std::map<std::string, std::string>> members = testsupport::zipMembers(readFile(result.archive));
    if (!members) fail("the backup archive does not read as a ZIP archive");
    const std::map<std::string, std::string> tables = filesIn(saves);
    bool copy = false;
    for (const auto& [name, bytes] : *members) {
        const std::string base = fs::path(name).filename().string();
        const auto t = tables.find(base);
        if (t == tables.end() || t->second != bytes) fail("the archive's " + name + " is no table of INVSAVE as it is");
        copy = copy || base == "INVENT42.DBF";
    }
    if (!copy) fail("the archive does not hold the copy of the stocktaking file");
    if (members->size() != tables.size()) fail("the archive holds other tables than INVSAVE");
}

void seeds(const fs::path& folder) {
    const fs::path made = dataFolder() / "SEEDIV.DBF";
    db::Table::create(made, st::stocktakingFields());
    {
        bool refused = false;
        auto t = db::OpenForTests::open(made, db::Share::Exclusive, false, "", refused);
        if (!t) fail("cannot make the seeds' stocktaking file");
        // Prices as they stand: plain, large (too large when multiplied), negative, none, with
        // more decimals than the field, a text that is no number; one record deleted.
        const char* prices[][3] = {{"4711", "      1.99", "     12.50"},
                                   {"0815", "9999999.99", "   9999.99"},
                                   {"A-1", "     -3.33", "          "},
                                   {"12", "    0.0049", "  1,50 EUR"},
                                   {"13", "      1.95", "      0.01"}};
        for (const auto& p : prices) {
            t->appendBlank();
            t->put("ARTNUM", Value(Bytes(p[0])));
            t->put("ARTBEZ", Value(Bytes("Artikel ") + p[0]));
            t->put("IVSTK", Value(2.0, 2));
            t->putRaw(t->fieldPos("EKPR"), p[1]);
            t->putRaw(t->fieldPos("PREIS"), p[2]);
        }
        t->goTo(3);
        t->deleteRecord();
    }
    const std::string file = readFile(made);
    for (int step = 0; step < 4; ++step)
        writeFile(folder / ("stocktaking-" + std::to_string(step)),
                  std::string(1, char(step)) + packTableInput(file, ""));
    const std::string empty = readFile(emptyOrders() / "INVENT42.DBF");
    for (int step = 0; step < 4; ++step)
        writeFile(folder / ("empty-" + std::to_string(step)), std::string(1, char(step)) + packTableInput(empty, ""));
    // A memo file beside it: the archive packs only the tables of INVSAVE.
    writeFile(folder / "with-memo-2", std::string(1, '\2') + packTableInput(file, "Memo ohne Bezug"));
    for (int step = 0; step < 4; ++step)
        writeFile(folder / ("older-saves-" + std::to_string(step)),
                  std::string(1, char(4 | step)) + packTableInput(file, ""));
}

}  // namespace

KORVAN_FUZZ_INITIALIZE(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    reset();
    const int step = data[0] & 3;
    if (data[0] & 4) {
        // What INVSAVE holds from before: an older copy of the stocktaking file, the stock file's
        // backup with its memo file.
        fs::create_directories(startFolder() / "INVSAVE");
        writeFile(startFolder() / "INVSAVE" / "INVENT42.DBF", readFile(emptyOrders() / "INVENT42.DBF"));
        writeFile(startFolder() / "INVSAVE" / "MLAGER.DBF", "Lager vom letzten Abschluss");
        writeFile(startFolder() / "INVSAVE" / "MLAGER.DBT", "Memos vom letzten Abschluss");
    }
    const TableInput p = splitTableInput(asText(data + 1, size - 1));
    writeFile(dataFolder() / "INVENT42.DBF", p.dbf);
    if (!p.dbt.empty()) writeFile(dataFolder() / "INVENT42.DBT", p.dbt);
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(emptyOrders(), ec))
        if (e.path().extension() == ".NTX")
            fs::copy_file(e.path(), dataFolder() / e.path().filename(), fs::copy_options::overwrite_existing, ec);
    domain::settings::setINVWSYM(Value("DEM"));
    (void)domain::settings::saveSettings(domain::settings::kSaveAll, startFolder());
    try {
        if (st::openStocktaking(dataFolder(), false, false).outcome != st::OpenOutcome::Opened) {
            reset();
            return 0;
        }
        db::Table& iv = db::area(st::kStocktakingArea);
        iv.commit();
        const std::optional<model::Records> before = model::recordsOf(iv, readFile(dataFolder() / "INVENT42.DBF"));
        if (!before) {
            reset();
            return 0;
        }
        if (step == 0 || step == 3) checkConversion(*before, kConversions[step == 0 ? 0 : 1]);
        else if (step == 1) checkDeletion(*before);
        else checkArchive();
    } catch (const BreakException&) {
    }
    db::closeAll();
    reset();
    return 0;
}

/*
 * Defines the stocktaking table's record layout and its eight orders, and builds or attaches the
 * order files that belong to a folder. The field list fixes the record length, and the order list
 * fixes each order's file name, key expression and flags. The position of an order in that list is
 * its order number minus one. Attaching checks all eight files first, then opens each one. The
 * table's orders are replaced only when every file opened, and attachStocktakingOrders turns the
 * outcome into a Status.
 */
#include "domain/stocktake/stocktakinglayout.h"

#include <cerrno>

#include "platform/core/error.h"
#include "platform/core/path.h"
#include "platform/table/ntxorder.h"

namespace korvan::domain::stocktake {

const std::vector<db::FieldSpec>& stocktakingFields() {
    // Built once on first use; the sequence of entries is the field sequence of a record.
    static const std::vector<db::FieldSpec> fields = {
        {"ARTBEZ", 'C', 50, 0},  {"TEX1", 'C', 50, 0},     {"ARTNUM", 'C', 20, 0},    {"EANCD2", 'C', 13, 0},
        {"EKPR", 'N', 10, 2},    {"PREIS", 'N', 10, 2},    {"Stink", 'L', 1, 0},      {"Stsatz", 'N', 1, 0},
        {"SUCHCOD", 'C', 13, 0}, {"DATUM", 'D', 8, 0},     {"WGRUPP", 'C', 13, 0},    {"ZUGA", 'N', 9, 2},
        {"ABGA", 'N', 9, 2},     {"VjABGA", 'N', 9, 2},    {"IVSTK", 'N', 9, 2},      {"IVkor", 'N', 9, 2},
        {"izaeh", 'N', 8, 0},    {"ivneu", 'C', 1, 0},     {"ivart", 'C', 13, 0},     {"kond", 'N', 10, 2},
        {"LAORT", 'N', 8, 0},    {"midlek", 'N', 9, 2},    {"IBild1", 'C', 30, 0},    {"nSort", 'N', 10, 0},
        {"cSort", 'C', 20, 0},   {"Liferant", 'C', 30, 0}, {"WebArtikel", 'L', 1, 0}, {"etikett", 'N', 6, 0},
    };
    return fields;
}

// Starts at 1 for the byte before the fields, then adds every field length: 380 for the list
// above, so 381, the length a file is compared against for a restructure.
int stocktakingRecordLength() {
    int n = 1;
    for (const auto& f : stocktakingFields()) n += f.length;
    return n;
}

const std::array<StocktakingOrder, 8>& stocktakingOrders() {
    // Flags read as unique then hand-filled, the way defs takes them below: IV8 is unique and
    // AJOKER is filled by hand.
    static const std::array<StocktakingOrder, 8> orders = {{
        {"IV1", "iv->artnum+STR(iv->laort,3)", false, false, u8"erzeuge Index   Didavero1  ....."},
        {"IV2", "UPPER(iv->artbez)", false, false, u8"erzeuge Index   Didavero2  ....."},
        {"IV3", "UPPER(iv->SUCHCOD)+UPPER(iv->artbez)", false, false, u8"erzeuge Index   Didavero3  ....."},
        {"IV4", "UPPER(iv->wgrupp+LEFT(iv->artbez,20))", false, false, u8"erzeuge Index   Didavero4  ....."},
        {"IV5", "STR(iv->laort,3)+iv->artnum", false, false, u8"erzeuge Index   Didavero5  ....."},
        {"IV6", "iv->datum", false, false, u8"erzeuge Index   Didavero6  ....."},
        {"AJOKER", "UPPER(iv->artbez)", false, true, u8"Joker ....."},
        {"IV8", "UPPER(iv->liferant)", true, false, u8"Lieferant ....."},
    }};
    return orders;
}

fs::path orderFile(const fs::path& folder, const StocktakingOrder& order) {
    // Name is the order's file stem plus ".NTX", joined under the folder.
    return hostPath((folder / (std::string(order.file) + ".NTX")).u8string());
}

bool allOrderFilesPresent(const fs::path& folder) {
    std::error_code ec;
    // The error_code overload does not throw; a file that cannot be examined counts as absent.
    for (const auto& o : stocktakingOrders())
        if (!fs::is_regular_file(orderFile(folder, o), ec)) return false;
    return true;
}

std::vector<db::OrderPtr> buildStocktakingOrders(db::Table& table, const fs::path& folder,
                                                 const OrderBuildProgress& progress) {
    std::array<fs::path, 8> files;
    // Paths are filled in list sequence, so files[i] belongs to stocktakingOrders()[i] in the
    // overload below.
    for (size_t i = 0; i < files.size(); ++i) files[i] = orderFile(folder, stocktakingOrders()[i]);
    return buildStocktakingOrders(table, files, progress);
}

std::vector<db::OrderPtr> buildStocktakingOrders(db::Table& table, const std::array<fs::path, 8>& files,
                                                 const OrderBuildProgress& progress) {
    // One pass over the records builds all eight side by side: three to four times faster than one
    // pass per order on a shop's file. The progress follows the record numbers once.
    std::vector<db::NtxOrderSpec> defs;
    for (size_t i = 0; i < files.size(); ++i) {
        const StocktakingOrder& o = stocktakingOrders()[i];
        defs.push_back({files[i], std::string(o.keyText), {}, o.unique, o.handFilled});
    }
    // The bar is restarted once for all eight orders, not once per order.
    if (progress.starting) progress.starting(1);
    db::NtxProgress step;
    if (progress.record)
        step = [&](size_t order, uint32_t recno, uint32_t count) {
            // Only the first order's callbacks are passed on, so the bar runs through the record
            // numbers a single time although eight orders advance together.
            if (order == 0) progress.record(1, recno, count);
        };
    return db::NtxOrder::createAll(table, defs, step);
}

OrderAttach attachOrders(db::Table& table, const fs::path& folder) {
    OrderAttach result;
    std::error_code ec;
    for (const auto& o : stocktakingOrders()) {
        // Every file is checked before any is opened, so a missing one leaves the table's current
        // orders untouched.
        if (fs::is_regular_file(orderFile(folder, o), ec)) continue;
        result.failedFile = orderFile(folder, o);
        return result;
    }
    // A file that cannot be used is reported by the caller's rebuild, not by an error box here.
    std::vector<db::OrderPtr> opened;
    for (const auto& o : stocktakingOrders()) {
        const fs::path file = orderFile(folder, o);
        // A file made for another key is no order of this file: it is built anew like a damaged one.
        db::NtxOrder::Opened order = db::NtxOrder::tryOpen(table, file, o.keyText);
        // Leaving here drops the orders opened so far, and the table keeps the orders it had.
        if (!order.order) {
            result.error = order.status.failure;
            result.failedFile = file;
            return result;
        }
        opened.push_back(std::move(order.order));
    }
    // Reached only when all eight opened; they become orders 1 to 8 in list sequence, with IV1
    // active and the first record current.
    table.clearOrders();
    for (auto& o : opened) table.addOrder(std::move(o));
    table.setOrder(1);
    table.goTop();
    result.attached = true;
    return result;
}

Status attachStocktakingOrders(db::Table& table, const fs::path& folder) {
    const OrderAttach attach = attachOrders(table, folder);
    if (attach.attached) return Status::okay();
    if (attach.error) return Status::of(*attach.error);
    // A missing file has no record of the table engine: it is told as a failed open of that file.
    ErrorRecord missing;
    missing.genCode = gen::Open;
    missing.subSystem = "DBFNTX";
    missing.operation = "DBSETINDEX";
    missing.osCode = ENOENT;
    missing.fileName = attach.failedFile.string();
    Status status = Status::of(missing);
    // NotFound instead of the Status::of code keeps a missing order file apart from one that was
    // present but failed to open.
    status.code = Status::Code::NotFound;
    return status;
}

}  // namespace korvan::domain::stocktake

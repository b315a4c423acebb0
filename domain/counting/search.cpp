// The quick search over the first six orders and the Joker search into the hand-filled order
// AJOKER, without any window.
//
// The hit list is emptied before each search while the stocktaking file stays open: its filter is
// cleared and AJOKER is created anew. Closing and reopening the file for this would leave the
// program without its stocktaking file when the reopen failed.
#include "domain/counting/search.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "domain/stocktake/stocktakefile.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "platform/core/codepage.h"
#include "platform/core/error.h"
#include "platform/core/text.h"
#include "platform/table/ntxorder.h"
#include "platform/table/table.h"

namespace korvan::domain::counting {

int seekFirstSixOrders(db::Table& table, std::string_view text) {
    const int orders = std::min(6, table.orderCount());
    for (int k = 1; k <= orders; ++k) {
        table.setOrder(k);
        if (table.seek(text)) return k;
    }
    return 0;
}

Bytes jokerPattern(std::string_view text) {
    Bytes pattern = alltrim(Bytes(text));
    if (pattern.empty()) return pattern;
    if (pattern.front() != '*') pattern.insert(pattern.begin(), '*');
    if (pattern.back() != '*') pattern.push_back('*');
    return pattern;
}

namespace {

// An order file that cannot be opened again (damaged meanwhile) is built anew with all the others,
// as the open of the stocktaking file repairs them. A failure leaves the table without orders and
// answers what failed.
Status rebuildOrders(db::Table& table, const std::filesystem::path& folder) {
    std::vector<db::OrderPtr> built;
    const Status status = quietly([&] { built = stocktake::buildStocktakingOrders(table, folder); });
    if (!status.ok()) return status;
    const Status incomplete = Status::error(Status::Code::Failed, {});
    if (built.size() != stocktake::stocktakingOrders().size()) return incomplete;
    for (const db::OrderPtr& o : built)
        if (!o) return incomplete;
    table.clearOrders();
    for (db::OrderPtr& o : built) table.addOrder(std::move(o));
    return status;
}

// After a failed rebuild the table is not left without orders: from order 1 on, each order file
// that can be used is attached again and one that cannot is built anew on its own, up to the first
// that can be neither. Every attached order keeps its number, so the file goes on answering in its
// orders; the ones after that gap stay away. Order 1 becomes current, first record.
void reattachSoundOrders(db::Table& table, const std::filesystem::path& folder) {
    table.clearOrders();
    for (const stocktake::StocktakingOrder& o : stocktake::stocktakingOrders()) {
        const std::filesystem::path file = stocktake::orderFile(folder, o);
        db::OrderPtr order;
        // An order that can be neither opened nor built is the gap the head of this function names.
        static_cast<void>(quietly([&] {
            order = db::NtxOrder::tryOpen(table, file, o.keyText).order;
            if (!order) order = db::NtxOrder::create(table, {file, std::string(o.keyText), {}, o.unique, o.handFilled});
        }));
        if (!order) break;
        table.addOrder(std::move(order));
    }
    if (table.orderCount() == 0) return;
    table.setOrder(1);
    table.goTop();
}

}  // namespace

Status renewJokerList(db::Table& table, const std::filesystem::path& folder) {
    const stocktake::StocktakingOrder& joker = stocktake::stocktakingOrders()[kJokerOrder - 1];
    const std::filesystem::path file = stocktake::orderFile(folder, joker);
    // A failure is reported here, with the search not run, instead of through the error box.
    bool created = false;
    Status status = quietly([&] {
        db::NtxOrderSpec spec{file, std::string(joker.keyText), {}, joker.unique, true};
        created = db::NtxOrder::create(table, spec) != nullptr;
    });
    if (!created || !stocktake::allOrderFilesPresent(folder)) {
        Bytes text = cp(u8"Die Joker-Liste ") + utf8ToCp850(file.u8string()) + cp(u8" kann nicht angelegt werden!");
        if (status.failure) text += "\r\r" + utf8ToCp850(utf8Of(status.failure->description));
        status.code = status.ok() ? Status::Code::Failed : status.code;
        status.text = std::move(text);
        return status;
    }
    // The attached files are held open (and locked) by the table: they are let go first, then
    // the eight are attached again, the new hit list among them.
    table.clearOrders();
    if (!stocktake::attachStocktakingOrders(table, folder)) {
        status = rebuildOrders(table, folder);
        if (!status.ok()) {
            reattachSoundOrders(table, folder);
            status.text =
                cp(u8"Die Indexdateien in ") + utf8ToCp850(folder.u8string()) + cp(u8" können nicht geöffnet werden!");
            return status;
        }
    }
    return quietly([&table] {
        table.clearFilter();
        table.setOrder(1);
        table.goTop();
    });
}

long collectJokerHits(db::Table& table, std::string_view pattern, const std::function<void(long hits)>& progress) {
    db::Order* hits = table.order(kJokerOrder);
    table.setOrder(kNameOrder);
    long n = 0;
    for (bool found = table.wildSeek(pattern); found; found = table.wildSeek(pattern, true)) {
        hits->addKey(table.recNo(), table.record());
        ++n;
        if (n % 100 == 0 && progress) progress(n);
    }
    hits->flush();
    return n;
}

void showJokerList(db::Table& table) {
    if (table.orderCount() >= kJokerOrder) table.setOrder(kJokerOrder);
}

void showJokerHits(db::Table& table) {
    table.setOrder(kJokerOrder);
    table.goTop();
}

void backToNameOrder(db::Table& table, uint32_t record) {
    table.setOrder(std::min(kNameOrder, table.orderCount()));
    table.goTo(record);
}

Bytes jokerResultLine(long hits, std::string_view pattern) {
    const Bytes count = hits == 0 ? Bytes("   0") : Bytes(std::to_string(hits));
    return count + " Joker [" + Bytes(pattern) + cp(u8"] gefunden!");
}

}  // namespace korvan::domain::counting

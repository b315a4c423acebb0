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

namespace korvan::counting {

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

// Runs work with the errors it raises answered quietly (the default where there is one, else a
// break): answers whether it ran through and, when not, the first reason given.
template <class Work>
bool quietly(Work&& work, std::string& reason) {
    ScopedErrorHandler quiet([&](ErrorRecord& e) {
        if (reason.empty()) reason = e.description;
        return e.canDefault ? ErrorAnswer::useDefault() : ErrorAnswer::breakOut();
    });
    try {
        return work();
    } catch (const BreakException& e) {
        if (reason.empty()) reason = e.record().description;
    } catch (const std::exception& e) {
        if (reason.empty()) reason = e.what();
    }
    return false;
}

// An order file that cannot be opened again (damaged meanwhile) is built anew with all the others,
// as the open of the stocktaking file repairs them. A failure leaves the table without orders and
// its reason in reason.
bool rebuildOrders(db::Table& table, const std::filesystem::path& folder, std::string& reason) {
    std::vector<db::OrderPtr> built;
    const bool ran = quietly(
        [&] {
            built = stocktake::buildStocktakingOrders(table, folder);
            return true;
        },
        reason);
    if (!ran || built.size() != stocktake::stocktakingOrders().size()) return false;
    for (const db::OrderPtr& o : built)
        if (!o) return false;
    table.clearOrders();
    for (db::OrderPtr& o : built) table.addOrder(std::move(o));
    return true;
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
        std::string ignored;
        quietly(
            [&] {
                std::optional<ErrorRecord> failure;
                order = db::NtxOrder::tryOpen(table, file, failure);
                if (!order) order = db::NtxOrder::create(table, {file, std::string(o.keyText), {}, o.unique, o.handFilled});
                return order != nullptr;
            },
            ignored);
        if (!order) break;
        table.addOrder(std::move(order));
    }
    if (table.orderCount() == 0) return;
    table.setOrder(1);
    table.goTop();
}

}  // namespace

JokerListRenewal renewJokerList(db::Table& table, const std::filesystem::path& folder) {
    const stocktake::StocktakingOrder& joker = stocktake::stocktakingOrders()[kJokerOrder - 1];
    const std::filesystem::path file = stocktake::orderFile(folder, joker);
    JokerListRenewal r;
    // A failure is reported here, with the search not run, instead of through the error box.
    std::string reason;
    const bool created = quietly(
        [&] {
            db::NtxOrderSpec spec{file, std::string(joker.keyText), {}, joker.unique, true};
            return db::NtxOrder::create(table, spec) != nullptr;
        },
        reason);
    if (!created || !stocktake::allOrderFilesPresent(folder)) {
        r.reason = reason;
        r.message = cp(u8"Die Joker-Liste ") + utf8ToCp850(file.u8string()) + cp(u8" kann nicht angelegt werden!");
        if (!r.reason.empty()) r.message += "\r\r" + utf8ToCp850(utf8Of(r.reason));
        return r;
    }
    // The attached files are held open (and locked) by the table: they are let go first, then
    // the eight are attached again, the new hit list among them.
    table.clearOrders();
    reason.clear();
    if (!stocktake::attachStocktakingOrders(table, folder) && !rebuildOrders(table, folder, reason)) {
        reattachSoundOrders(table, folder);
        r.reason = reason;
        r.message = cp(u8"Die Indexdateien in ") + utf8ToCp850(folder.u8string()) +
                    cp(u8" können nicht geöffnet werden!");
        return r;
    }
    table.clearFilter();
    table.setOrder(1);
    table.goTop();
    r.renewed = true;
    return r;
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

Bytes jokerResultLine(long hits, std::string_view pattern) {
    const Bytes count = hits == 0 ? Bytes("   0") : Bytes(std::to_string(hits));
    return count + " Joker [" + Bytes(pattern) + cp(u8"] gefunden!");
}

}  // namespace korvan::counting

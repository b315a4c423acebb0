// The quick search over the first six orders and the Joker search into the hand-filled order
// AJOKER, without any window.
//
// The hit list is emptied before each search while the stocktaking file stays open: its filter is
// cleared and AJOKER is created anew. Closing and reopening the file for this would leave the
// program without its stocktaking file when the reopen failed.
#include "domain/counting/search.h"

#include <algorithm>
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

// An order file that cannot be opened again (damaged meanwhile) is built anew with all the others,
// as the open of the stocktaking file repairs them.
bool rebuildOrders(db::Table& table, const std::filesystem::path& folder) {
    std::vector<db::OrderPtr> built;
    {
        ScopedErrorHandler quiet([](ErrorRecord& e) {
            return e.canDefault ? ErrorAnswer::useDefault() : ErrorAnswer::breakOut();
        });
        try {
            built = stocktake::buildStocktakingOrders(table, folder);
        } catch (const std::exception&) {
            return false;
        }
    }
    if (built.size() != stocktake::stocktakingOrders().size()) return false;
    for (const db::OrderPtr& o : built)
        if (!o) return false;
    table.clearOrders();
    for (db::OrderPtr& o : built) table.addOrder(std::move(o));
    return true;
}

}  // namespace

bool renewJokerList(db::Table& table, const std::filesystem::path& folder, std::string& message) {
    const stocktake::StocktakingOrder& joker = stocktake::stocktakingOrders()[kJokerOrder - 1];
    const std::filesystem::path file = stocktake::orderFile(folder, joker);
    std::string reason;
    bool created = false;
    {
        // A failure is reported here, with the search not run, instead of through the error box.
        ScopedErrorHandler quiet([&](ErrorRecord& e) {
            if (reason.empty()) reason = e.description;
            return e.canDefault ? ErrorAnswer::useDefault() : ErrorAnswer::breakOut();
        });
        try {
            db::NtxOrderSpec spec{file, std::string(joker.keyText), {}, joker.unique, true};
            created = db::NtxOrder::create(table, spec) != nullptr;
        } catch (const BreakException&) {
            created = false;
        } catch (const std::exception& e) {
            if (reason.empty()) reason = e.what();
            created = false;
        }
    }
    if (!created || !stocktake::allOrderFilesPresent(folder)) {
        message = cp(u8"Die Joker-Liste ") + utf8ToCp850(file.u8string()) + cp(u8" kann nicht angelegt werden!");
        if (!reason.empty()) message += "\r\r" + utf8ToCp850(utf8Of(reason));
        return false;
    }
    // The attached files are held open (and locked) by the table: they are let go first, then
    // the eight are attached again, the new hit list among them.
    table.clearOrders();
    if (!stocktake::attachStocktakingOrders(table, folder) && !rebuildOrders(table, folder)) {
        message = cp(u8"Die Indexdateien in ") + utf8ToCp850(folder.u8string()) +
                  cp(u8" können nicht geöffnet werden!");
        return false;
    }
    table.clearFilter();
    table.setOrder(1);
    table.goTop();
    return true;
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

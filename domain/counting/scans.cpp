// The counting paths' sequences: look the code up, decide, store, answer.
#include "domain/counting/scans.h"

#include <optional>

#include "domain/settings/settings.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "platform/core/number.h"
#include "platform/core/text.h"
#include "platform/table/table.h"
#include "platform/table/workarea.h"

namespace korvan::domain::counting {

namespace {

// The pool's record for a code the file lacks, when automatic creation is on.
bool createdFromPool(const Bytes& code, const ScanHooks& hooks) {
    // The hook is asked only with automatic creation on and only when it is set; otherwise a miss
    // stays a miss.
    return settings::INVAUTOA() && hooks.createFromPool && hooks.createFromPool(code);
}

// Follows the current record's second code with second codes on: into entry.
void followLink(ScanEntry& entry, int width) {
    if (!settings::INVEAN2()) return;
    // The main article's code replaces the one scanned, so the dialog names the article that took
    // the count.
    if (const std::optional<Bytes> main = followSecondCode(width)) {
        entry.code = *main;
        entry.linked = true;
    }
}

void store(ScanEntry& entry, const count::Change& change, MonitorFeed monitor) {
    entry.counted = true;
    entry.stored = storeCount(ivFields(), change, monitor.totals, monitor.history);
    entry.status = entry.stored.status;
}

}  // namespace

ScannedCode lookupScanned(const Bytes& code, double location, const ScanHooks& hooks) {
    ScannedCode scanned;
    // The order in force before the lookup is kept as the answer's order, so after a miss or a
    // failed seek the caller restores it; a find replaces it below.
    scanned.order = iv().currentOrder();
    iv().setOrder(1);
    const ArticleSeek sought = seekArticle(code, location);
    if (!sought.status.ok()) {
        scanned.status = sought.status;
        return scanned;
    }
    if (sought.found) {
        scanned.found = Found::Yes;
        // Both sides are trimmed because ARTNUM is padded to 20; only a code that is the article's
        // own number follows the link.
        if (settings::INVEAN2() && trim(code) == trim(iv().get("ARTNUM").text())) {
            if (const std::optional<Bytes> main = followSecondCode(13)) {
                scanned.linked = true;
                scanned.mainCode = *main;
            }
        }
        scanned.order = iv().currentOrder();
    } else if (createdFromPool(code, hooks)) {
        scanned.found = Found::Created;
    }
    // A record created by the pool is current too, so both outcomes report its number and LAORT.
    if (scanned.found != Found::No) {
        db::Table& t = iv();
        scanned.record = t.recNo();
        scanned.location = t.get("LAORT").num();
    }
    return scanned;
}

bool standsOnArticle(const Bytes& code) {
    db::Table& t = iv();
    return !t.eof() && t.get("ARTNUM").text() == padr(code, 20);
}

ScanEntry QuickScan::enter(const Bytes& code, double location, MonitorFeed monitor, const ScanHooks& hooks) {
    ScanEntry entry;
    entry.code = code;
    // compare with an empty prefix matches every code, so with no prefix every entry is a quantity
    // barcode.
    if (code.compare(0, prefix_.size(), prefix_) == 0) {
        entry.quantity = true;
        pending_ += prefixQuantity(code, prefix_.size());
        return entry;
    }
    const uint32_t saved = iv().recNo();
    iv().setOrder(1);
    // The pending quantity is taken and cleared before the seek, so any article code ends it, even
    // one whose seek fails: quantity barcodes adding 2 and 3, then an article code, store one
    // count of 5.
    const Decimal pending = pending_;
    pending_ = Decimal();
    const ArticleSeek sought = seekArticle(code, location);
    if (!sought.status.ok()) {
        entry.status = sought.status;
        return entry;
    }
    if (sought.found && iv().get("ARTNUM").text() == padr(code, 20)) {
        entry.found = Found::Yes;
        followLink(entry, 20);
        // Without a positive pending quantity the article is only found; nothing is stored.
        if (pending.sign() > 0) store(entry, count::countOf(pending, count::kUpperOnly, true), monitor);
    } else if (createdFromPool(padr(code, 20), hooks)) {
        entry.found = Found::Created;
        // A created record is no count for the monitor.
        if (pending.sign() > 0) store(entry, count::countOf(pending, count::kUpperOnly, false), monitor);
    } else {
        iv().goTo(saved);
    }
    return entry;
}

ScanEntry expressScan(const Bytes& code, MonitorFeed monitor, const ScanHooks& hooks) {
    ScanEntry entry;
    entry.code = code;
    // home is taken before the seek so that a miss can return to it.
    entry.home = iv().recNo();
    iv().setOrder(1);
    if (iv().seek(code) && iv().get("ARTNUM").text() == padr(code, 20)) {
        entry.found = Found::Yes;
        // Linked, the scan goes back to the article scanned, not to where it stood before.
        if (settings::INVEAN2()) entry.home = iv().recNo();
        followLink(entry, 13);
        store(entry, count::countOf(Decimal::whole(1), count::kUpperOnly, true), monitor);
        if (entry.stored.outcome.stored()) {
            // The express scan writes every piece to the disk at once.
            entry.stored.status = commitStocktaking();
            entry.status = entry.stored.status;
            // IVSTK and the number are read on the counted record, the main article when linked,
            // before the file returns home.
            const count::Quantities now = count::read(iv(), ivFields());
            entry.artnum = iv().get("ARTNUM").text();
            entry.ivstk = now.ivstk;
        }
        iv().goTo(entry.home);
    } else if (createdFromPool(padr(code, 13), hooks)) {
        entry.found = Found::Created;
        // One piece on the created record, which starts at 0: no limit to test, no count for the
        // monitor.
        store(entry, count::countOf(Decimal::whole(1), count::kNoLimits, false), monitor);
    } else {
        iv().goTo(entry.home);
    }
    return entry;
}

Refusal checkEntered(const count::Fields& fields, const Decimal& quantity) {
    return count::check(count::read(iv(), fields), count::countOf(quantity, count::kBothLimits, true));
}

ScanEntry storeEntered(const count::Fields& fields, const Decimal& quantity, MonitorFeed monitor) {
    ScanEntry entry;
    // Only 0 is skipped; a negative quantity goes to storeCount like any other.
    if (quantity.sign() == 0) return entry;
    entry.counted = true;
    entry.stored =
        storeCount(fields, count::countOf(quantity, count::kBothLimits, true), monitor.totals, monitor.history);
    return entry;
}

Margin enteredMargin(const Bytes& salesText, const Bytes& purchaseText) {
    Margin m;
    m.value = RENDITE(val(salesText).num(), val(purchaseText).num());
    m.loss = m.value <= 0;
    return m;
}

SaveOutcome saveStoredCount(int& saves, const std::function<void()>& open) {
    SaveOutcome r;
    // The area is selected before the record number is read, so the reopen returns to a record of
    // the stocktaking file whatever area was selected before.
    db::select(stocktake::kStocktakingArea);
    const uint32_t record = iv().recNo();
    // Every stored count reaches the disk at once: a crash loses at most the count being typed.
    r.status = commitStocktaking();
    // A failed commit returns before saves is raised, so it does not count toward the reopen.
    if (!r.status.ok()) return r;
    saves += 1;
    // With kSavesPerReopen at 20, saves 1 to 19 return here; the 20th successful save resets saves
    // to 0 and reopens.
    if (saves < kSavesPerReopen) return r;
    saves = 0;
    db::closeAll();
    if (open) open();
    // If the open could not bring the stocktaking area back, there is no record to return to.
    if (!db::used(stocktake::kStocktakingArea)) {
        r.lost = true;
        return r;
    }
    db::select(stocktake::kStocktakingArea);
    r.status = quietly([record] { iv().goTo(record); });
    r.reopened = true;
    return r;
}

}  // namespace korvan::domain::counting

// The Joker search of the main window (DIDAVERO:JOKSEEK): every article whose name matches a
// wildcard pattern goes into the hand-filled order AJOKER, which the main browse then shows.
//
// The hit list is emptied before each search while the stocktaking file stays open: its filter is
// cleared and AJOKER is created anew. Closing and reopening the file for this would leave the
// program without its stocktaking file when the reopen failed. As the hits come from all records,
// the supplier filter is reset and the main window's filter line says so.
#include <chrono>
#include <memory>

#include "controls/routines.h"
#include "controls/sound.h"
#include "counting/countingapp.h"
#include "counting/search.h"
#include "platform/core/codepage.h"
#include "platform/core/error.h"
#include "platform/core/text.h"
#include "platform/table/ntxorder.h"
#include "platform/table/table.h"
#include "platform/table/workarea.h"
#include "platform/ui/browse.h"
#include "platform/ui/controls.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/style.h"
#include "domain/settings/settings.h"
#include "domain/stocktake/stocktakefile.h"
#include "domain/stocktake/stocktakinglayout.h"

namespace korvan {

namespace counting {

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

}  // namespace counting

Value CountingApp::JOKSEEK(ui::Window* oOwner, const Bytes& cText) {
    KORVAN_FRAME("DIDAVERO:JOKSEEK");
    (void)oOwner;
    db::Table* t = db::find(stocktake::kStocktakingArea);
    if (!t) return {};
    db::select(stocktake::kStocktakingArea);
    const uint32_t before = t->recNo();
    nSeekOrder = t->currentOrder();
    lFound = false;
    const Bytes pattern = counting::jokerPattern(cText);
    if (pattern.empty()) return {};
    if (indxsle) {
        indxsle->setColorBG(ui::rgb(220, 220, 140));
        indxsle->setCaption("suche Joker");
    }
    t->setOrder(counting::kJokerOrder);
    if (pattern == "*") {
        lFound = true;
        return {};
    }

    std::string message;
    if (!counting::renewJokerList(*t, stocktake::dataFolder(settings::INVPFAD()), message)) {
        // The former orders stay; the search does not run.
        controls::PLAYSOUND(4);
        ui::messageBox(MDIALOG, message, cp(u8"Joker Suche:"), ui::mb::Ok | ui::mb::IconStop);
        t->setOrder(counting::kNameOrder);
        t->goTo(before);
        if (indxsle) {
            indxsle->setColorBG(ui::color::SystemRows);
            indxsle->setCaption(" " + (aSortNames.isArray() && aSortNames.items().size() >= 2
                                           ? aSortNames.items()[1].text()
                                           : Bytes("Bezeichnung")));
        }
        if (joksle) joksle->setFocus();
        controls::DELKEY();
        return Value(false);
    }
    // The hits come from all records: the supplier filter no longer applies.
    settings::setINVCFILTER(Value(cp(u8"Alle Datensätze")));
    if (fsle) fsle->setCaption(settings::INVCFILTER());

    // The result line is the only sign of a long search: it is shown at most every 50 ms.
    auto lastPaint = std::chrono::steady_clock::now();
    const long hits = counting::collectJokerHits(*t, pattern, [&](long n) {
        if (!jokst) return;
        jokst->setCaption(counting::jokerResultLine(n, pattern));
        const auto now = std::chrono::steady_clock::now();
        if (now - lastPaint >= std::chrono::milliseconds(50)) {
            ui::processPaintEvents();
            lastPaint = now;
        }
    });
    if (hits > 0) {
        lFound = true;
        t->setOrder(counting::kJokerOrder);
        t->goTop();
        if (indxsle) {
            indxsle->setCaption("Joker");
            indxsle->setColorBG(ui::color::SystemRows);
        }
        if (jokst) jokst->setCaption(counting::jokerResultLine(hits, pattern));
        controls::DELKEY();
        if (hBrowse) {
            hBrowse->setFocus();
            hBrowse->refreshAll();
        }
        return Value(true);
    }
    if (jokst) jokst->setCaption(counting::jokerResultLine(0, pattern));
    if (joksle) joksle->setFocus();
    t->goTo(before);
    controls::DELKEY();
    return Value(false);
}

}  // namespace korvan

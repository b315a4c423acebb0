/*
 * Helpers around the address table: finding a place for a postcode, turning "last, first" into
 * "first last", formatting the customer number by a global length, and recording a document in an
 * archive table or a customer's memo while adding its amounts to the customer's totals. ADRMEMO
 * runs a modal memo editor that follows the record pointer its caller moves. The routines work on
 * the current area, area "A1" or area 1. PLZSEEK puts back the record and order it found, and
 * AHIST puts back the selected area. Record locks go through TakenLock, so a lock the caller
 * already held stays in place.
 */
#include "extras/addresses.h"

#include <charconv>
#include <cmath>

#include "controls/help.h"
#include "controls/keyboard.h"
#include "controls/locks.h"
#include "controls/modalloop.h"
#include "domain/common/common.h"
#include "extras/environment.h"
#include "extras/globals.h"
#include "platform/core/date.h"
#include "platform/core/number.h"
#include "platform/core/scopeexit.h"
#include "platform/core/text.h"
#include "platform/table/workarea.h"
#include "platform/ui/controls.h"
#include "platform/ui/keys.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/window.h"

namespace korvan::extras {

namespace {

// A number as plain decimal text, without blanks.
Bytes ntoc(double n) {
    // Whole numbers below 1e15 are printed as integers, so 1234.0 becomes "1234". Other values use
    // the shortest form of to_chars, so 12.5 stays "12.5".
    char buf[64];
    auto r = std::abs(n) < 1e15 && n == std::trunc(n) ? std::to_chars(buf, buf + sizeof buf, (long long)n)
                                                      : std::to_chars(buf, buf + sizeof buf, n);
    return Bytes(buf, r.ptr);
}

// The same key is used for the seek in order 2 and for the "knum" field of the archive, so the two
// match.
Bytes customerKey(double number) { return domain::common::STRNULL(number, 7); }

// Releases the record lock a routine took, not one its caller held before.
struct TakenLock {
    db::Table& t;
    uint32_t recno;
    bool heldBefore;
    explicit TakenLock(db::Table& table) : t(table), recno(table.recNo()), heldBefore(table.recordLocked(recno)) {}
    void release() {
        if (!heldBefore) t.unlockRecord(recno);
    }
};

}  // namespace

Bytes PLZSEEK(std::string_view postcode) {
    db::Table& t = db::current();
    const uint32_t rec = t.recNo();
    const int order = t.currentOrder();
    // An empty postcode returns before the order is changed, so nothing needs restoring.
    if (postcode.empty()) return {};
    t.setOrder(4);
    Bytes result;
    if (t.seek(postcode)) result = trim(db::area("A1").get("ort").text());
    // Puts back both the record and the order that were current on entry, whether or not the seek
    // found the postcode.
    t.goTo(rec);
    t.setOrder(order);
    t.goTo(rec);
    return result;
}

Bytes NAMTOK(std::string_view name, Bytes* byRef) {
    Tokenizer tok(name, ",");
    const Bytes last = tok.next();
    const Bytes first = tok.next();
    // For "Meier, Hans", last is "Meier" and first is " Hans", giving "Hans Meier". Without a
    // comma, first is empty and the name comes back unchanged.
    Bytes result = isEmptyText(first) ? Bytes(name) : alltrim(first) + " " + last;
    if (byRef) *byRef = result;
    return result;
}

Bytes KDNFUNK(const Value&) {
    const double number = db::area("A1").get("ndat").num();
    const Bytes plain = alltrim(str(number, 7));
    // The length wanted comes from "_HD_KDNLEN". For example, with a value of 0 the number 42
    // comes back as plain "42".
    const int wanted = int(globalVar("_HD_KDNLEN").num());
    if (wanted >= 6) {
        // Numbers of seven digits do not fit behind the leading "1": they stay as they are.
        return plain.size() > 6 ? plain : "1" + domain::common::STRNULL(number, 6);
    }
    if (wanted > 0) return domain::common::STRNULL(number, std::max(int(plain.size()), wanted));
    return plain;
}

bool AHIST(const Document& doc) {
    const int remembered = db::select();
    const bool toArchive = globalVar("_GL_AHISTO").logical();
    const bool toMemo = globalVar("_GL_MHISTO").logical();
    // With neither history flag set, no area, record or lock is touched.
    if (!toArchive && !toMemo) return true;
    const Bytes symbol = globalVar("_GL_WSYMB1").text();

    db::select(1);
    db::Table& adr = db::current();
    adr.setOrder(2);
    const bool found = adr.seek(customerKey(doc.customer));
    const Bytes numberText = padr(ntoc(doc.number), 10);

    // The archive table is used when it is wanted and open. Otherwise a found customer gets the
    // line in the memo.
    if (toArchive && db::areaOf("ARC") && db::used(db::areaOf("ARC"))) {
        // The name is read while area 1 is still positioned on the customer, before the selection
        // moves to the archive.
        const Bytes name = adr.get("name1").text();
        db::select("ARC");
        db::Table& arc = db::current();
        if (controls::FILLOCK()) {
            arc.appendBlank();
            arc.put("datum", Value(doc.date));
            // Type 4 stores only the text. Other types add the document number, the currency
            // symbol and the amount.
            arc.put("bezeichn", Value(doc.type == 4 ? doc.text
                                                    : doc.text + " " + numberText + " " + trim(symbol) + " " +
                                                          ltrim(str(doc.amount, 10, 2))));
            arc.put("knum", Value(customerKey(doc.customer)));
            arc.put("archiv", Value(doc.text));
            arc.put("name", Value(name));
            if (doc.type != 4) arc.put("umsatz", Value(doc.amount - doc.deduction, 2));
            arc.commit();
            arc.unlockAll();
        }
        db::select(1);
    } else if (found) {
        TakenLock lock(adr);
        if (controls::RECLOCK()) {
            const Bytes line = doc.text + "Nr." + numberText + " vom " + dtoc(doc.date) + " " + symbol +
                               str(doc.amount, 10, 2) + "\r\n";
            // The new line goes on top of the trimmed old memo, which is cut to 40000 characters.
            adr.put("memo", Value(line + left(trim(adr.get("memo").text()), 40000)));
            adr.commit();
            lock.release();
        }
    }

    // Only types 1 and 2 add to the customer's totals. Both add the net amount to "umsa", and only
    // type 2 also adds it to "konto".
    if ((doc.type == 1 || doc.type == 2) && found) {
        db::select(1);
        TakenLock lock(adr);
        if (controls::RECLOCK()) {
            const double net = doc.amount - doc.deduction;
            adr.put("umsa", Value(adr.get("umsa").num() + net, 2));
            if (doc.type == 2) adr.put("konto", Value(adr.get("konto").num() + net, 2));
            adr.put("bonkont", Value(adr.get("bonkont").num() + doc.bonus, 2));
            adr.put("udat", Value(doc.date));
            adr.commit();
            lock.release();
        }
    }
    // Puts back the area that was selected on entry.
    db::select(remembered);
    return true;
}

namespace {

Bytes memoTitle() {
    db::Table& a1 = db::area("A1");
    return " Memo:  " + trim(a1.get("name1").text()) + "  " + a1.get("plz").text() + "  " + trim(a1.get("ort").text());
}

}  // namespace

void ADRMEMO(ui::Dialog& window) {
    controls::DELKEY();
    uint32_t shownRecord = db::current().recNo();
    Bytes text = db::area("A1").get("memo").text();

    const ui::Point at{window.pos().x + 110, window.pos().y + 100};
    // The memo window opens 110 pixels right of and 100 pixels below the calling window.
    auto dlg = std::make_unique<ui::Dialog>(window.parent(), &window, at, ui::Size{558, 278});
    dlg->setTitle(memoTitle());
    dlg->setSysMenu(false);
    auto help = controls::makeHelpLabel(controls::HELPOBJECT(), "adressen.html#memo");
    dlg->setHelpLink(help.get());
    ui::DrawingArea* area = dlg->drawingArea();

    auto* edit = new ui::MultiLineEdit(area, {2, 32}, {548, 216});
    edit->setFontName("9.Arial");
    edit->setWordWrap(true);
    edit->setTabStop(true);
    edit->setColorBG(-57);
    // text is captured by reference. getData after the loop writes the edited text back into it.
    edit->dataLink = {[&text] { return Value(text); }, [&text](const Value& v) { text = v.text(); }};
    edit->setData();

    auto* button = new ui::PushButton(area, {446, 4}, {90, 22}, "Beenden ESC");
    button->setFontName("8.Arial");
    // The button posts a close. Because the loop's close goes nowhere, that close ends only this
    // editor.
    button->onActivate = [button] {
        const ui::Event& ev = ui::lastAppEvent();
        ui::postAppEvent(ui::event::Close, ev.mp1, ev.mp2, button);
    };
    (new ui::Static(area, {18, 4}, {150, 18}))->setCaption("Menu  rechte Maustaste");

    // Runs on every exit from the function, so the window leaves the modal state before it is
    // destroyed.
    const ScopeExit teardown([&dlg] {
        dlg->setModalState(ui::modal::Modeless);
        dlg.reset();
    });
    dlg->setModalState(ui::modal::AppModal);
    dlg->show();
    edit->setFocus();
    // The baseline for telling whether the user changed the memo. It is taken again whenever the
    // record changes.
    Bytes shown = edit->text();
    if (extrasEnv().addressMemoShown) extrasEnv().addressMemoShown(*dlg);

    // Every event, the close that ends the editor too, is followed by a look at the record pointer.
    controls::ModalLoop how;
    how.close = controls::CloseGoes::Nowhere;
    how.deliver = [&](const ui::Event& ev) {
        ui::handleEvent(ev);
        db::Table& t = db::current();
        if (t.recNo() != shownRecord) {
            // The caller moved the pointer: the editor shows the memo of the record now current.
            dlg->setTitle(memoTitle());
            text = db::area("A1").get("memo").text();
            edit->setData();
            shown = edit->text();
            shownRecord = t.recNo();
            edit->setFocus();
        }
    };
    controls::runModal(
        [](const ui::Event& ev) {
            // Esc is turned into the same close that the button posts.
            if (ev.isKey() && ev.key() == ui::key::Esc) {
                controls::DELKEY();
                ui::postAppEvent(ui::event::Close, ev.mp1, ev.mp2, ev.target());
            }
            return controls::Step::Continue;
        },
        how);

    // Only a text the user changed is written (the edit's own line breaks do not count as a change).
    const bool changed = edit->text() != shown;
    edit->getData();
    if (changed) {
        db::Table& t = db::current();
        TakenLock lock(t);
        // The waiting lock, and a word when it still fails: the edited text is not silently lost.
        if (controls::RECLOCK()) {
            db::area("A1").put("memo", Value(text));
            t.commit();
            lock.release();
        } else {
            // The message goes to the calling window because the memo dialog is already gone at
            // this point.
            ui::messageBox(&window, "Memo wurde nicht gespeichert: Datensatz gesperrt.", " Memo:", ui::mb::IconWarning);
        }
    }
}

}  // namespace korvan::extras

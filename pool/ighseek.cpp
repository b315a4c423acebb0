// The pool search dialog: its window, its keys and its edits over the window-free search
// (domain/pool/poolsearch.h).
#include "pool/ighseek.h"

#include <cmath>
#include <utility>

#include "controls/dialogframe.h"
#include "controls/keyboard.h"
#include "controls/locks.h"
#include "controls/modalloop.h"
#include "controls/progresswindow.h"
#include "controls/sound.h"
#include "domain/settings/settings.h"
#include "env/environment.h"
#include "pictures/pictures.h"
#include "platform/core/codepage.h"
#include "platform/core/number.h"
#include "platform/core/path.h"
#include "platform/core/text.h"
#include "platform/memvar/memvar.h"
#include "platform/table/workarea.h"
#include "platform/ui/events.h"
#include "platform/ui/keys.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/style.h"
#include "pool/exseek.h"
#include "pool/iupdate.h"
#include "pool/pool.h"

namespace korvan::pool {

PoolSearchState& poolSearchState() {
    static PoolSearchState state;
    return state;
}

const std::array<PoolColumn, 8>& poolColumns() {
    static const std::array<PoolColumn, 8> cols = {
        PoolColumn{cp(u8"Artikel Nummer"), 90}, PoolColumn{cp(u8"Artikel Bezeichnung "), 227},
        PoolColumn{cp(u8"  Suchcode"), 96},     PoolColumn{cp(u8" Vk. Preis"), 70},
        PoolColumn{cp(u8" Lager Ek."), 60},     PoolColumn{cp(u8"Warengr."), 60},
        PoolColumn{cp(u8"  Lieferant"), 88},    PoolColumn{cp(u8"  Bestellnummer"), 88},
    };
    return cols;
}

// ---- The dialog

namespace {

// The price field: Enter and Esc always reach the dialog (the masked editor keeps Enter for itself
// behind a typed digit).
class PriceField : public controls::XBPGET {
public:
    using controls::XBPGET::XBPGET;
    void keyboard(int key) override {
        const bool kept = KEYBOARD(key);
        if (kept && (key == ui::key::Enter || key == ui::key::Esc) && onKeyboard) onKeyboard(key);
    }
};

int skipPool(int n) { return db::skipRows(db::find(domain::pool::kPoolArea), n); }

}  // namespace

namespace {
IGHSEEK* running = nullptr;
}  // namespace

IGHSEEK::IGHSEEK() : distributor_(domain::settings::INVLQLM()) { running = this; }

IGHSEEK::~IGHSEEK() {
    if (running == this) running = nullptr;
    if (mdialog) mdialog->destroy();
}

IGHSEEK* IGHSEEK::active() { return running; }

db::Table* IGHSEEK::pool() const { return db::find(domain::pool::kPoolArea); }

void IGHSEEK::focusGrid() {
    if (oBrowse) oBrowse->setFocus();
}

void IGHSEEK::closeDialog() {
    closePosted_ = true;
    ui::postAppEvent(ui::event::Close, {}, {}, mdialog.get());
}

uint32_t IGHSEEK::currentRec() const {
    db::Table* t = pool();
    return t && !t->eof() ? t->recNo() : 0;
}

void IGHSEEK::openEdit(ui::Window* field) {
    // The edit belongs to the record it began on, whatever the grid does meanwhile.
    if (field == preissle) {
        priceRec_ = currentRec();
        preissle->setEditable(true);
    }
    if (field == infmle) {
        infoRec_ = currentRec();
        infmle->setEditable(true);
    }
    field->setFocus();
}

void IGHSEEK::dropPriceEdit() {
    priceRec_.reset();
    if (!preissle) return;
    preissle->setEditable(false);
    preissle->SETDATA();
}

void IGHSEEK::tellFailure(const Status& status) {
    if (status.ok() || status.code == Status::Code::InUse) return;
    ui::messageBox(mdialog.get(), status.text, cp(u8"Artikel Suche:"), ui::mb::Ok | ui::mb::IconStop);
}

void IGHSEEK::dropInfoEdit() {
    infoRec_.reset();
    if (!infmle) return;
    infmle->setEditable(false);
    infmle->setData();
}

IGHSEEK& IGHSEEK::CREATE(ui::Window* parent, ui::Window* owner) {
    const ui::Size parentSize = parent ? parent->size() : ui::desktopSize();
    const ui::Point parentPos = parent ? parent->pos() : ui::Point{0, 0};
    const int width = 580;
    const int H = parentSize.height;
    PoolSearchState& st = poolSearchState();
    controls::FramedDialog framed = controls::openDialog({.owner = owner,
                                                          .pos = {parentPos.x + parentSize.width - width, parentPos.y},
                                                          .size = {width, H},
                                                          .title = st.cPoolTitle,
                                                          .border = 11,
                                                          .font = {},
                                                          .helpTopic = "invent1.html#ghstamm",
                                                          .show = false});
    mdialog = std::move(framed.dialog);
    help = std::move(framed.help);
    mdialog->onSetDisplayFocus = [this] {
        domain::pool::makePoolCurrent();
        focusGrid();
    };
    ui::Window* area = mdialog->drawingArea();
    ARTBROWSE(area, {0, 78}, {width - 10, H - 134});

    infmle = new ui::MultiLineEdit(area, {88, 26}, {260, 50});
    infmle->dataLink = {[this] {
                            db::Table* t = pool();
                            return Value(t ? domain::pool::poolInfoForEdit(*t, distributor_) : Bytes());
                        },
                        // The info text is stored by INFEDIT, under the record lock.
                        [](const Value&) {}};
    infmle->onKeyboard = [this](int key) { INFEDIT(key); };
    infmle->onKillInputFocus = [this] {
        infoRec_.reset();
        infmle->setEditable(false);
    };
    otxt1 = new ui::Static(area, {4, H - 55}, {68, 16}, ui::statictype::Text);
    otxt1->setCaption(cp(u8"Suchbegriff:"));
    preisbtn = new ui::PushButton(area, {368, 27}, {114, 22}, cp(u8"Preis ändern F3"));
    preisbtn->onActivate = [this] { openEdit(preissle); };
    otxt2 = new ui::Static(area, {196, H - 57}, {64, 18}, ui::statictype::Text);
    otxt2->setCaption(cp(u8"Sortierung:"));
    seeksle = new ui::SingleLineEdit(area, {72, H - 57}, {120, 20});
    seeksle->dataLink = {[] { return Value(upper(poolSearchState().cseek)); }, [](const Value&) {}};
    indxsle = new ui::SingleLineEdit(area, {260, H - 57}, {95, 20});
    indxsle->setEditable(false);
    indxsle->dataLink = {[this] {
                             const int n = std::clamp(poolSearchState().nIndex, 1, 5);
                             return Value(domain::pool::poolOrderNames(distributor_)[size_t(n - 1)]);
                         },
                         [](const Value&) {}};
    mlebtn = new ui::PushButton(area, {2, 52}, {84, 24}, cp(u8"Artikel ~Info"));
    mlebtn->onActivate = [this] { openEdit(infmle); };
    auto* basisFrame = new ui::Static(area, {368, 52}, {16, 24}, ui::statictype::RecessedBox);
    nesle =
        new ui::Static(basisFrame, {2, 2}, {12, 20}, ui::statictype::Text, ui::textopt::Center | ui::textopt::VCenter);
    nesle->setFontName("9.Arial");
    nesle->setColorFG(ui::color::Red);
    nesle->setColorBG(ui::color::SystemRows);
    preissle = new PriceField(area, {384, 52}, {96, 24});
    preissle->Picture = "99999999.99";
    preissle->dataLink = {[this] {
                              db::Table* t = pool();
                              return Value(t ? domain::pool::poolDetails(*t, distributor_).price : 0.0, 2);
                          },
                          [this](const Value& v) { enteredPrice_ = v.num(); }};
    preissle->onKeyboard = [this](int key) { PREISEDIT(key); };
    preissle->onKillInputFocus = [this] {
        priceRec_.reset();
        preissle->setEditable(false);
    };
    preissle->setFontName("9.Fixedsys");
    preissle->CREATE();
    xbptx = new ui::Static(area, {370, H - 57}, {112, 20}, ui::statictype::RecessedBox);
    statsle = new ui::Static(xbptx, {2, 2}, {108, 16}, ui::statictype::Text);
    statsle->setFontName("9.Arial");
    statsle->setColorFG(ui::color::Red);
    statsle->setColorBG(ui::color::SystemRows);
    pictbtn = new ui::PushButton(area, {2, 26}, {84, 24}, cp(u8"~Bild zeigen"));
    pictbtn->onActivate = [this] { AHANDLEKEY(ui::key::altChar('B'), oBrowse); };
    btngrp = new ui::Static(area, {0, 0}, {620, 25}, ui::statictype::Text);
    btngrp->setColorBG(ui::color::DarkGreen);
    okbtn = new ui::PushButton(btngrp, {352, 2}, {130, 20}, cp(u8"Übernahme ENTER"));
    okbtn->onActivate = [this] { AHANDLEKEY(ui::key::Enter, oBrowse); };
    okbtn->setEnabled(st.nPickMode != 0);
    f5btn = new ui::PushButton(btngrp, {94, 2}, {82, 20}, cp(u8"Update F5"));
    f5btn->onActivate = [this] { AHANDLEKEY(ui::key::F5, oBrowse); };
    f6btn = new ui::PushButton(btngrp, {178, 2}, {82, 20}, cp(u8"Filter F6"));
    f6btn->onActivate = [this] { AHANDLEKEY(ui::key::F6, oBrowse); };
    f8btn = new ui::PushButton(btngrp, {262, 2}, {88, 20}, cp(u8"Löschen F8"));
    f8btn->onActivate = [this] { RECDEL(); };
    escbtn = new ui::PushButton(btngrp, {2, 2}, {90, 20}, cp(u8"Beenden  ESC"));
    escbtn->onActivate = [this] { AHANDLEKEY(ui::key::Esc, oBrowse); };

    mdialog->show();
    area->setFontName("9.Arial");
    infmle->setData();
    infmle->setEditable(false);
    seeksle->setData();
    indxsle->setData();
    preissle->SETDATA();
    preissle->setEditable(false);
    return *this;
}

IGHSEEK& IGHSEEK::ARTBROWSE(ui::Window* parent, ui::Point pos, ui::Size size) {
    domain::pool::makePoolCurrent();
    auto* b = new ui::Browse(parent, pos, size);
    b->hide();
    oBrowse = b;
    // The grid moves through the pool's orders: damage found there is noted and mended, never the
    // error box's; a move that met it moved nothing.
    b->nav.skip = [this](int n) {
        int moved = 0;
        watchOrders([&] { moved = skipPool(n); });
        return moved;
    };
    b->nav.goTop = [this] {
        watchOrders([] {
            if (db::Table* t = db::find(domain::pool::kPoolArea)) t->goTop();
        });
    };
    b->nav.goBottom = [this] {
        watchOrders([] {
            if (db::Table* t = db::find(domain::pool::kPoolArea)) t->goBottom();
        });
    };
    b->nav.physicalPos = [] {
        db::Table* t = db::find(domain::pool::kPoolArea);
        return t ? long(t->recNo()) : 0L;
    };
    b->nav.logicalPos = [this] {
        long at = 0;
        watchOrders([&at] {
            if (db::Table* t = db::find(domain::pool::kPoolArea)) at = long(t->keyNo());
        });
        return at;
    };
    b->nav.firstPos = [] { return 1L; };
    b->nav.lastPos = [] {
        db::Table* t = db::find(domain::pool::kPoolArea);
        return t ? long(t->recCount()) : 0L;
    };
    auto edge = [] {
        controls::DELKEY();
        controls::PLAYSOUND(0);
    };
    b->onHitTop = edge;
    b->onHitBottom = edge;
    b->onStable = [this] { INFSET(); };
    // Every key goes to the dialog's key handler and the details follow; the grid then moves on
    // its own navigation keys.
    b->onKeyboard = [this](int key) {
        AHANDLEKEY(key, oBrowse);
        INFSET();
    };
    // A double click on a row of the grid takes over through the loop; nothing is posted for it.
    // The headings, the scroll bar and the empty space below the last row choose nothing.
    b->onItemSelected = [this](const Value& mp1, const Value&) {
        if (!mp1.isArray() || mp1.items().size() < 2 || !oBrowse) return;
        const Array& p = mp1.items();
        const int row = oBrowse->rowAt({int(p[0].num()), int(p[1].num())});
        rowChosen_ = row >= 0 && row == oBrowse->cursorRow() && currentRec() != 0;
    };
    b->setCursorMode(true);
    b->setScrollBars(false, true);
    b->setFontName("9.Helv");
    const bool distributor = distributor_;
    for (int c = 0; c < 8; ++c) {
        const PoolColumn& col = poolColumns()[size_t(c)];
        b->addColumn({col.heading, col.width, [c, distributor] {
                          db::Table* t = db::find(domain::pool::kPoolArea);
                          return t ? domain::pool::poolCells(*t, distributor)[size_t(c)] : Value();
                      }});
    }
    // The article number (13 characters) must show whole: the 90 pixels were measured for a
    // narrower screen font than this platform's, so the column grows to the number's width.
    const int numberWidth = ui::textExtent(Bytes(13, '0'), ui::fontFromName("9.Helv")).width() + 6;
    if (numberWidth > poolColumns()[0].width) b->setColumnWidth(1, numberWidth);
    b->setFrozenLeft(1);
    return *this;
}

void IGHSEEK::INFSET() {
    db::Table* t = pool();
    if (!t || !mdialog) return;
    // Another record under the grid ends an open edit; nothing typed there is stored.
    const uint32_t rec = currentRec();
    if (priceRec_ && *priceRec_ != rec) dropPriceEdit();
    if (infoRec_ && *infoRec_ != rec) dropInfoEdit();
    const domain::pool::PoolDetails d = domain::pool::poolDetails(*t, distributor_);
    if (preissle && !priceRec_) preissle->SETDATA();
    if (infmle && !infoRec_) infmle->setData();
    nesle->setCaption(d.letter);
    statsle->setCaption(d.status);
    f8btn->setCaption(d.deleteCaption);
}

void IGHSEEK::watchOrders(const std::function<void()>& step) {
    std::optional<ErrorRecord> damage = domain::pool::catchPoolOrderDamage(step);
    if (damage && !damage_) damage_ = std::move(damage);
}

void IGHSEEK::mendOrders() {
    if (!damage_) return;
    const ErrorRecord damage = *std::exchange(damage_, std::nullopt);
    db::Table* t = pool();
    if (!t || !mdialog) return;
    controls::ProgressWindow window;
    const Status mended = domain::pool::mendPoolOrders(*t, damage, indexProgress(window));
    window.close();
    damage_.reset();  // what the grid met on orders now gone
    if (!mended.ok()) {
        endUnmended(mended);
        return;
    }
    oBrowse->refreshAll();
    INFSET();
}

void IGHSEEK::endUnmended(const Status& status) {
    controls::PLAYSOUND(4);
    ui::messageBox(mdialog.get(), status.text, cp(u8"Artikel Suche:"), ui::mb::Ok | ui::mb::IconStop);
    closeDialog();
}

IGHSEEK& IGHSEEK::SEEK() {
    PoolSearchState& st = poolSearchState();
    db::Table* t = pool();
    if (st.cseek.empty() || !t) return *this;
    controls::ProgressWindow window;
    const domain::pool::TypeAheadResult r = domain::pool::searchPool(*t, st.cseek, distributor_, indexProgress(window));
    window.close();
    if (!r.status.ok()) {
        endUnmended(r.status);
        return *this;
    }
    st.nIndex = r.order;
    if (r.found) {
        st.lPicked = true;
        indxsle->setData();
        oBrowse->refreshAll();
        return *this;
    }
    oBrowse->refreshAll();
    ui::messageBox(mdialog.get(), r.missText, cp(u8"Artikel Suche:"), ui::mb::Ok | ui::mb::IconQuestion);
    st.cseek = r.nextText;
    seeksle->setData();
    focusGrid();
    return *this;
}

IGHSEEK& IGHSEEK::AHANDLEKEY(int key, ui::Window* control) {
    (void)control;
    PoolSearchState& st = poolSearchState();
    namespace k = ui::key;
    if (key == k::Home) {
        st.lFullSearch = true;
        st.cseek.clear();
        seeksle->setData();
        otxt1->setColorFG(ui::color::Pink);
        otxt1->setFontName("9.Arial Fett");
        otxt1->setCaption(cp(u8"Vollsuche:"));
    } else if (key == k::Enter && st.lFullSearch) {
        st.lFullSearch = false;
        otxt1->setColorFG(ui::color::Blue);
        otxt1->setFontName("9.Helv");
        otxt1->setCaption(cp(u8"Suchbegriff:"));
        seeksle->setData();
        SEEK();
        focusGrid();
    } else if (key == k::F3) {
        openEdit(preissle);
    } else if (key == k::altChar('I')) {
        openEdit(infmle);
    } else if (key == k::altChar('B')) {
        // The article number goes to the viewer whole: it refuses a number that is no file name of
        // its own ("AB/12"), where cutting it down would show and import article 12's picture.
        if (db::Table* t = pool()) {
            const Bytes number = domain::pool::poolArticleNumber(*t);
            if (!number.empty()) pictures::FULLVIEW(number + ".bmp");
        }
        focusGrid();
    } else if (key == k::F8) {
        RECDEL();
    } else if (key == k::Esc) {
        st.lPicked = false;
        focusGrid();
        closeDialog();
    } else if (key == k::F5) {
        IUPDATE();
        if (db::Table* t = domain::pool::makePoolCurrent()) st.cPoolTitle = domain::pool::poolTitle(t->recCount());
        mdialog->setTitle(st.cPoolTitle);
        oBrowse->refreshAll();
        focusGrid();
    } else if (key == k::F6) {
        if (domain::pool::searchFilterSet()) {
            domain::pool::clearSearchFilter(pool());
            f6btn->setCaption(cp(u8"Filter  F6"));
            oBrowse->refreshAll();
        } else if (env().extendedSearch) {
            env().extendedSearch();
        } else {
            EXSEEK();
        }
        focusGrid();
    } else if (key == k::Enter && st.nPickMode > 0) {
        st.lPicked = true;
        closeDialog();
    } else if (key == k::Backspace) {
        if (!st.cseek.empty()) st.cseek.pop_back();
        seeksle->setData();
    } else if (key == k::Del) {
        st.cseek.clear();
        seeksle->setData();
    } else if (const std::optional<char> c = domain::pool::searchCharacter(key)) {
        st.cseek = ltrim(st.cseek + *c);
        if (!st.cseek.empty()) {
            seeksle->setData();
            if (!st.lFullSearch) {
                SEEK();
                focusGrid();
            }
        }
    }
    return *this;
}

void IGHSEEK::PREISEDIT(int key) {
    db::Table* t = pool();
    if (!t) return;
    // A field whose edit has ended (or began on no record) stores nothing.
    const bool open = priceRec_ && *priceRec_ != 0 && *priceRec_ == currentRec();
    if ((key == ui::key::Enter || key == ui::key::Esc) && !open) {
        dropPriceEdit();
        focusGrid();
        return;
    }
    if (key == ui::key::Enter) {
        preissle->GETDATA();
        // The record lock is the pool area's: it is made current for the lock's question.
        const Status out = domain::pool::storePoolPrice(*t, distributor_, enteredPrice_, [] {
            domain::pool::makePoolCurrent();
            return controls::RECLOCK();
        });
        if (out.code == Status::Code::Refused) {
            // An amount the pool field cannot hold is refused; the field stays open.
            controls::PLAYSOUND(3);
            ui::messageBox(mdialog.get(), out.text, cp(u8"Info:"), ui::mb::Foreground | ui::mb::IconInformation);
            preissle->setFocus();
            return;
        }
        priceRec_.reset();
        tellFailure(out);
        if (out.ok()) {
            focusGrid();
            oBrowse->refreshCurrent();
        }
        preissle->setEditable(false);
    } else if (key == ui::key::Esc) {
        priceRec_.reset();
        focusGrid();
        oBrowse->refreshCurrent();
        preissle->setEditable(false);
    }
}

void IGHSEEK::INFEDIT(int key) {
    if (key != ui::key::Esc) return;
    db::Table* t = pool();
    if (!t) return;
    // An edit that has ended (or began on no record) stores nothing; Esc leaves the editor.
    if (!infoRec_ || *infoRec_ == 0 || *infoRec_ != currentRec()) {
        dropInfoEdit();
        focusGrid();
        return;
    }
    infoRec_.reset();
    const bool cut = domain::pool::poolInfoCut(*t, distributor_, infmle->text());
    const Status out = domain::pool::storePoolInfo(*t, distributor_, infmle->text(), [t] { return t->lockRecord(); });
    tellFailure(out);
    if (out.ok() && cut) {
        ui::messageBox(mdialog.get(), domain::pool::infoCutText(domain::pool::poolInfoWidth(*t, distributor_)),
                       cp(u8"Info:"), ui::mb::Foreground | ui::mb::IconInformation);
        infmle->setData();
    }
    if (out.ok()) {
        controls::DELKEY();
        focusGrid();
    }
    infmle->setEditable(false);
}

void IGHSEEK::RECDEL() {
    if (db::Table* t = pool()) tellFailure(domain::pool::togglePoolDeleted(*t, [t] { return t->lockRecord(); }));
    INFSET();
    focusGrid();
}

bool IGHSEEK::SUCHE(const Bytes& text) {
    PoolSearchState& st = poolSearchState();
    // The extended search's entries and the text of its filter, for the time the dialog runs.
    domain::pool::PrivateVariables search{{"cIndex", Value()}, {"wgrtx", Value()},   {"cTex1", Value()},
                                          {"cTex2", Value()},  {"abpreis", Value()}, {"seekfilt", Value(Bytes())}};
    st.lPicked = false;
    closePosted_ = false;
    // A text of blanks only (the new-article dialog's empty number field) is no search text.
    if (!isEmptyText(text)) st.cseek = text;
    else oBrowse->goTop();
    oBrowse->show();
    seeksle->setData();
    SEEK();
    INFSET();
    focusGrid();
    controls::ModalLoop how;
    // A close ends the dialog without being handed to any window, and goes no further. Only a
    // close of this dialog's window counts: one left over from a dialog opened over it (the
    // extended search, the update) does not end the pool search.
    how.deliver = [](const ui::Event& ev) {
        if (ev.code != ui::event::Close) ui::handleEvent(ev);
    };
    how.close = controls::CloseGoes::Stays;
    bool closed = false;
    how.before = [this](const ui::Event&) { rowChosen_ = false; };
    controls::runModal(
        [&](const ui::Event& ev) {
            if (ev.code == ui::event::Close) {
                if (ev.target() != mdialog.get()) return controls::Step::Continue;
                closed = true;
                return controls::Step::End;
            }
            // Damage the grid met while the event was handled is mended now, outside its painting.
            mendOrders();
            if (seeksle && seeksle->hasFocus()) focusGrid();
            // Only the grid's own row selection takes over; a double click anywhere else does not.
            const bool chosen = rowChosen_ && ev.code == ui::event::LbDblClick && ev.target() == oBrowse;
            rowChosen_ = false;
            if (chosen && st.nPickMode > 0) {
                st.lPicked = true;
                return controls::Step::End;
            }
            return controls::Step::Continue;
        },
        how);
    // The window's own close button hands back nothing, like Esc.
    if (closed && !closePosted_) st.lPicked = false;
    // The filter goes before the variables it reads.
    domain::pool::clearSearchFilter(pool());
    controls::closeDialog(mdialog);
    return st.lPicked;
}

Value IGHSUCHE(ui::Window* parent, ui::Window* owner, const Bytes& text, int mode) {
    PoolSearchState& st = poolSearchState();
    const domain::pool::PoolVisit visit;
    ui::Ref<ui::Window> focus(ui::Window::focusWindow());
    st.nPickMode = mode;
    // Each opening starts in the normal search mode on order 1.
    st.lFullSearch = false;
    st.nIndex = 1;
    const bool distributor = domain::settings::INVLQLM();
    if (!GHOPEN(false) || !visit.pool()) {
        st.aPickResult = Value();
        return st.aPickResult;
    }
    st.cPoolTitle = domain::pool::preparePoolSearch(*visit.pool());
    {
        IGHSEEK dlg;
        dlg.CREATE(parent, owner);
        dlg.SUCHE(text);
    }
    db::Table* pool = visit.pool();
    st.aPickResult = st.lPicked && pool ? domain::pool::pickResult(*pool, distributor) : Value();
    controls::DELKEY();
    if (ui::Window* w = focus.get()) w->setFocus();
    return st.aPickResult;
}

}  // namespace korvan::pool

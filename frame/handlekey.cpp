// The main window's dispatcher: keys, buttons and menu items meet here. A table binds each key to
// the command it runs; typed characters build the quick-search text, F11 switches to the Joker
// search and back.
#include <cstddef>
#include <iterator>

#include "controls/sound.h"
#include "controls/xbpget.h"
#include "domain/counting/article.h"
#include "domain/counting/recordedits.h"
#include "domain/settings/settings.h"
#include "domain/stocktake/openfiles.h"
#include "frame/commands.h"
#include "frame/didavero.h"
#include "frame/frame.h"
#include "pictures/pictures.h"
#include "platform/core/text.h"
#include "platform/table/workarea.h"
#include "platform/ui/browse.h"
#include "platform/ui/controls.h"
#include "platform/ui/events.h"
#include "platform/ui/keys.h"
#include "platform/ui/msgbox.h"

namespace korvan {

namespace {

namespace k = ui::key;

frame::Commands& svc() { return frame::commands(); }

void show(ui::Window* field) {
    if (auto* f = dynamic_cast<controls::XBPGET*>(field)) f->SETDATA();
}

void focus(ui::Window* w) {
    if (w) w->setFocus();
}

void refreshAll(DIDAVERO& app) {
    if (app.mainWindow.hBrowse) app.mainWindow.hBrowse->refreshAll();
}

// After a change of the current row: the row drawn anew, the browse at rest and in the focus.
void refreshCurrentRow(DIDAVERO& app) {
    if (!app.mainWindow.hBrowse) return;
    app.mainWindow.hBrowse->refreshCurrent();
    app.mainWindow.hBrowse->stabilize();
    app.mainWindow.hBrowse->setFocus();
}

// The first key or click of the run: the picture check box takes its setting, the splash goes.
void takeSplashAwayOnFirstInput(DIDAVERO& app, int nKey, int nEvent) {
    app.pictureWindow.lshow = domain::settings::INVLPICT();
    if (app.pictureWindow.psle) app.pictureWindow.psle->setData();
    // The key goes on to take its action: the rest of what was typed with it (a scanned code
    // and its Enter) is the main window's input, not something typed while the picture showed.
    ui::keyTakesItsAction();
    app.takeSplashAway(!(nEvent == ui::event::Keyboard && ui::isModifierKey(nKey)));
}

// ---- The article's record.

// An edit whose write failed is told; one that had no record to write says nothing.
void tellFailedEdit(const Status& status) {
    if (status.ok() || status.text.empty()) return;
    ui::messageBox(nullptr, status.text, cp(u8"Didavero Info:"), ui::mb::Ok | ui::mb::IconStop);
}

// Alt+B: the picture viewer for the current article; a picture imported from it becomes the
// record's picture name.
void pictureFromViewer(DIDAVERO& app) {
    db::Table* t = domain::counting::currentArticle();
    // The viewer's import dialog is not modal: the browse may move meanwhile, and the name
    // belongs to the article Alt+B was pressed on.
    const uint32_t pressedOn = t ? t->recNo() : 0;
    const Bytes name = pictures::FULLVIEW(trim(t ? t->get("ARTNUM").text() : Bytes()) + ".jpg", false);
    tellFailedEdit(domain::counting::storePictureName(pressedOn, name));
    refreshAll(app);
}

// Alt+F5: the web-shop mark of the current article turned over.
void toggleOnline(DIDAVERO& app) {
    controls::PLAYSOUND(0);
    tellFailedEdit(domain::counting::toggleWebArticle());
    refreshCurrentRow(app);
}

// F8: the current article deleted, or recalled when it is deleted.
void toggleDeleted(DIDAVERO& app) {
    controls::PLAYSOUND(0);
    tellFailedEdit(domain::counting::toggleDeleted());
    refreshCurrentRow(app);
}

// ---- Counting and article entry.

// Enter: in the Joker field the Joker search of its text, elsewhere the scan with the current
// article.
void enter(DIDAVERO& app) {
    if (app.mainSearch.joksle && ui::Window::focusWindow() == app.mainSearch.joksle) {
        if (!trim(app.mainSearch.cSeek).empty()) svc().JOKSEEK(app, app.mainWindow.MDIALOG, app.mainSearch.cSeek);
        return;
    }
    lScanOpen = true;
    svc().ISCAN(app, 1);
    focus(app.mainWindow.MDIALOG);
}

// F2: the scan with an empty article.
void scanEmpty(DIDAVERO& app) {
    lScanOpen = true;
    svc().ISCAN(app, 2);
    focus(app.mainWindow.MDIALOG);
}

// F3
void quickScan(DIDAVERO& app) {
    lScanOpen = true;
    svc().SSCAN(app);
    focus(app.mainWindow.MDIALOG);
}

// F4
void expressScan(DIDAVERO& app) {
    lScanOpen = true;
    svc().XSCAN(app);
    focus(app.mainWindow.MDIALOG);
}

// F5
void newArticle(DIDAVERO& app) {
    app.articleDialogs.lanew = true;
    svc().IVNEW(app, {}, false);
    focus(app.mainWindow.MDIALOG);
}

// Ins: a new article as a copy of the current one.
void copyArticle(DIDAVERO& app) {
    app.articleDialogs.lanew = true;
    svc().IVNEW(app, {}, true);
    focus(app.mainWindow.MDIALOG);
}

// F6: the storage location, when locations are on.
void storageLocation(DIDAVERO& app) {
    if (!domain::settings::INVLORT()) return;
    svc().LAGERORT(app);
    focus(app.mainWindow.MDIALOG);
}

// F7: the sums, after the storage location when locations are on.
void sums(DIDAVERO& app) {
    if (domain::settings::INVLORT()) svc().LAGERORT(app);
    app.ISUMMS();
    focus(app.mainWindow.MDIALOG);
}

// F9
void correction(DIDAVERO& app) { svc().IVKORR(app); }

// F12
void photoBags(DIDAVERO& app) { svc().EANFINV(app.mainWindow.MDIALOG); }

// Alt+M
void monitor(DIDAVERO& app) {
    svc().MONITOR(app);
    refreshAll(app);
}

// Alt+F: the supplier filter; the browse goes back to sort order 1.
void supplierFilter(DIDAVERO& app) {
    svc().LSELECT(app);
    domain::stocktake::showByArticleNumber();
    refreshAll(app);
}

// ---- The article pool and the CSV import.

// Alt+F2: the article pool, the main window's buttons off and no picture window meanwhile.
void articlePool(DIDAVERO& app) {
    app.pictureWindow.lshow = false;
    app.BTNDIS();
    svc().GHSUCHE(app.mainWindow.MDIALOG, {}, 0);
    app.BTNENA();
    app.pictureWindow.lshow = domain::settings::INVLPICT();
    focus(app.mainWindow.MDIALOG);
    focus(app.mainWindow.hBrowse);
}

// Alt+X
void csvImport(DIDAVERO& app) {
    svc().EXTIMPORT(app.mainWindow.MDIALOG);
    refreshAll(app);
}

// ---- The search text and the program end.

// Esc: swallowed once after a scan dialog, else the quit question.
void escape(DIDAVERO& app) {
    if (lScanOpen) {
        lScanOpen = false;
        return;
    }
    app.APPQUIT();
}

// F11: quick search and Joker search change places.
void switchSearch(DIDAVERO& app) {
    lJoker = !lJoker;
    app.JOKSWITCH(lJoker);
}

// Backspace: the last character of the search text goes.
void dropLastSearchCharacter(DIDAVERO& app) {
    if (!app.mainSearch.cSeek.empty()) app.mainSearch.cSeek.pop_back();
    if (lJoker) {
        show(app.mainSearch.joksle);
        focus(app.mainSearch.joksle);
    } else {
        show(app.mainSearch.seeksle);
    }
}

// Del: the search text emptied; the quick search shows the file from the start of sort order 1.
void clearSearch(DIDAVERO& app) {
    app.mainSearch.cSeek.clear();
    if (lJoker) {
        show(app.mainSearch.joksle);
        focus(app.mainSearch.joksle);
        return;
    }
    show(app.mainSearch.seeksle);
    domain::stocktake::showByArticleNumber();
    refreshAll(app);
}

// A typed character extends the search text: the Joker field only shows it, the quick search
// seeks it at once.
void typeSearchCharacter(DIDAVERO& app, int nKey) {
    app.mainSearch.cSeek = alltrim(app.mainSearch.cSeek) + upper(Bytes(1, char(nKey)));
    if (lJoker) {
        show(app.mainSearch.joksle);
        focus(app.mainSearch.joksle);
        return;
    }
    if (trim(app.mainSearch.cSeek).empty()) return;
    show(app.mainSearch.seeksle);
    svc().INVSEEK(app, app.mainWindow.MDIALOG, app.mainSearch.cSeek, app.mainSearch.seeksle, false);
    // A miss drops the character that spoiled the match. A new-article dialog opened from the miss
    // has emptied the text already: there is nothing left to drop.
    if (!lFound) {
        if (!app.mainSearch.cSeek.empty()) app.mainSearch.cSeek.pop_back();
        show(app.mainSearch.seeksle);
    }
}

// The main window's keys and the commands they run. A key not named here is a search character
// or nothing.
struct KeyCommand {
    int key;
    void (*run)(DIDAVERO&);
};

constexpr KeyCommand kKeyCommands[] = {
    {k::altChar('B'), pictureFromViewer},
    {k::altChar('M'), monitor},
    {k::altChar('F'), supplierFilter},
    {k::Esc, escape},
    {k::F11, switchSearch},
    {k::alt(k::F2), articlePool},
    {k::Enter, enter},
    {k::F2, scanEmpty},
    {k::F3, quickScan},
    {k::F4, expressScan},
    {k::altChar('X'), csvImport},
    {k::alt(k::F5), toggleOnline},
    {k::F5, newArticle},
    {k::Ins, copyArticle},
    {k::F6, storageLocation},
    {k::F7, sums},
    {k::F8, toggleDeleted},
    {k::F9, correction},
    {k::F12, photoBags},
    {k::Backspace, dropLastSearchCharacter},
    {k::Del, clearSearch},
};

constexpr bool eachKeyBoundOnce() {
    for (std::size_t i = 0; i < std::size(kKeyCommands); ++i)
        for (std::size_t j = i + 1; j < std::size(kKeyCommands); ++j)
            if (kKeyCommands[i].key == kKeyCommands[j].key) return false;
    return true;
}
static_assert(eachKeyBoundOnce(), "a key bound twice would run only its first command");

const KeyCommand* commandFor(int nKey) {
    for (const KeyCommand& c : kKeyCommands)
        if (c.key == nKey) return &c;
    return nullptr;
}

}  // namespace

namespace frame {
bool isSearchCharacter(int key) {
    if (key > 31 && key < 123) return true;
    if (key < 0 || key > 255) return false;
    const Bytes up = upper(Bytes(1, char(key)));
    const unsigned char c = static_cast<unsigned char>(up[0]);
    return c == 0x8E || c == 0x99 || c == 0x9A || c == 0xE1;  // Ä Ö Ü ß
}
}  // namespace frame

void DIDAVERO::HANDLEKEY(int nKey, int nEvent) {
    KORVAN_FRAME("DIDAVERO:HANDLEKEY");
    if (!lSplashGone && (nEvent == ui::event::Keyboard || nEvent == ui::event::LbClick))
        takeSplashAwayOnFirstInput(*this, nKey, nEvent);
    KORVAN_LINE();
    if (const KeyCommand* c = commandFor(nKey)) c->run(*this);
    else if (frame::isSearchCharacter(nKey)) typeSearchCharacter(*this, nKey);
}

void DIDAVERO::JOKSWITCH(bool lOn) {
    KORVAN_FRAME("DIDAVERO:JOKSWITCH");
    lJoker = lOn;
    if (lOn) {
        if (mainSearch.seekbtn) mainSearch.seekbtn->setCaption("Schnellsuche F11");
        if (mainSearch.seegrp) mainSearch.seegrp->hide();
        if (mainSearch.jokst) mainSearch.jokst->setCaption("Joker = [wort1*wort2*wort3) usw.");
        if (mainSearch.jokgrp) mainSearch.jokgrp->show();
        mainSearch.cSeek.clear();
        show(mainSearch.joksle);
        if (mainWindow.hBrowse) mainWindow.hBrowse->deHilite();
        focus(mainSearch.joksle);
        return;
    }
    if (mainSearch.seekbtn) mainSearch.seekbtn->setCaption("Joker F11");
    if (mainSearch.seegrp) mainSearch.seegrp->show();
    if (mainSearch.jokgrp) mainSearch.jokgrp->hide();
    mainSearch.cSeek.clear();
    show(mainSearch.seeksle);
    focus(mainWindow.MDIALOG);
    if (mainWindow.hBrowse) mainWindow.hBrowse->hilite();
    domain::stocktake::showByArticleNumber();
    if (mainWindow.hBrowse) mainWindow.hBrowse->refreshAll();
}

}  // namespace korvan

/*
 * Prints a list onto a print space, with y counting down from top. printCopies starts one document
 * per copy and runs printList, which draws a header with the first row of each page, one 50-unit
 * row per accepted record, and a page end once y falls below 250; closing draws the last page's
 * foot and totals. The ListHooks add each list's columns, sums and totals at fixed points. The
 * free printList lets the user choose the printer, shows a small progress window, and puts the
 * record back however the run ends.
 */
#include "lists/pagerun.h"

#include <QTime>
#include <chrono>

#include "controls/dialogframe.h"
#include "controls/righttext.h"
#include "domain/settings/settings.h"
#include "platform/core/codepage.h"
#include "platform/core/date.h"
#include "platform/core/error.h"
#include "platform/core/number.h"
#include "platform/core/scopeexit.h"
#include "platform/core/text.h"
#include "platform/ui/controls.h"
#include "platform/ui/window.h"

namespace korvan::lists {

namespace {

constexpr const char* kTitle = "Didavero Liste";

// How often the progress window is painted at most while a list prints (as often as the progress
// bars are painted).
constexpr auto kCaptionInterval = std::chrono::milliseconds(40);

// Used as the clock, so each header is stamped with the date and time its page was drawn.
Bytes nowStamp() { return dtoc(today()) + "  " + QTime::currentTime().toString("hh:mm").toStdString(); }

}  // namespace

// top is derived from two entries of the printer's paper size, less the firm font's height and the
// settings' offset.
PageRun::PageRun(print::Space& space, const ListHooks& list, domain::lists::Records& records, bool grid, int topOffset)
    : space(space), list(list), records(records), grid(grid), clock(nowStamp) {
    firmFont = space.makeFont("10.Arial Fett");
    boldFont = space.makeFont("9.Arial Fett");
    normalFont = space.makeFont(list.textFont);
    smallFont = space.makeFont("8.Arial");
    const print::PaperSize paper = space.printer().paperSize();
    top = paper[5] - paper[3] - firmFont.height - topOffset;
    y = top;
}

void PageRun::rightAt(int dx, std::string_view cp850) { controls::GRARIGHTAT(space, x + dx, y, cp850); }

void PageRun::rule(int at) { space.line({x, at}, {right, at}); }

// Two vertical lines from 100 below top down to 35 above y, the baseline of the rows' grid.
void PageRun::frame() {
    space.line({x, top - 100}, {x, y + 35});
    space.line({right, top - 100}, {right, y + 35});
}

void PageRun::printCopies(int copies, const RunView& view) {
    // A break out of the run (the error handler's) drops the document it was drawing.
    ScopeExit dropBroken([this] { space.printer().abortDoc(); });
    y = top;
    // Three copies report 3, 2 and 1 to copiesLeft as each one starts. Each copy resets the sums,
    // the page and row state and starts again from the first record. A failing startDocument stops
    // the remaining copies, and a list cut off at a page break still ends its document before it
    // stops.
    while (copies > 0) {
        // A list printed into a file is proposed under its own title.
        if (!startDocument(space.printer(), kTitle, alltrim(list.fileName.empty() ? list.title : list.fileName)))
            return;
        copiesLeft = copies;
        --copies;
        if (view.copiesLeft) view.copiesLeft(copiesLeft);
        if (list.resetSums) list.resetSums(*this);
        y = top;
        page = 0;
        started = false;
        rows = 0;
        endedByLast_ = false;
        records.first();
        const bool whole = printList(view);
        if (whole) closing();
        endDocument(space.printer());
        if (!whole) return;
    }
}

bool PageRun::printList(const RunView& view) {
    // Records refused by accept are skipped without drawing; the header comes with the first
    // accepted row of each page, and the sums hook runs before the row is drawn.
    while (!records.eof()) {
        if (!records.accept()) {
            records.next();
            continue;
        }
        if (!started) header(view);
        if (list.beforeRow) list.beforeRow(*this);
        if (list.addToSums) list.addToSums(*this);
        ++rows;
        space.setFont(normalFont);
        left(10, records.artnum());
        left(270, records.artbez());
        if (list.rowValues) list.rowValues(*this);
        y -= 50;
        if (grid) rule(y + 35);
        records.next();
        if (list.afterNext) list.afterNext(*this);
        // Starting from a top of 3000, the header leaves y at 2800, and fifty-two rows bring it to
        // 200, below 250, so the page ends; a false pageEnd stops the list.
        if (y < 250 && !pageEnd()) return false;
    }
    return true;
}

void PageRun::header(const RunView& view) {
    started = true;
    space.setLineType(0);
    ++page;
    if (view.caption)
        view.caption(ltrim(str(copiesLeft, 3)) + " x  Didavero Liste Blatt" + str(page, 4) + " wird gedruckt !");
    y = top;
    space.setFont(firmFont);
    left(0, domain::settings::INVNAME());
    space.setFont(normalFont);
    if (list.countingSheet) rightAt(1850, "Name: _____________________________");
    y -= 80;
    space.setFont(boldFont);
    if (list.titleLine) {
        list.titleLine(*this);
    } else {
        left(0, "Didavero:");
        left(200, list.title);
    }
    space.setFont(normalFont);
    if (list.location != 0) rightAt(1250, "Lagerort " + str(list.location, 3));
    rightAt(1500, "Blatt: " + str(page, 4));
    rightAt(1850, clock());
    y -= 20;
    rule(y);
    y -= 40;
    left(10, "Artikel-Nummer");
    left(270, "Artikelbezeichnung");
    if (list.columnHeadings) list.columnHeadings(*this);
    y -= 60;
    if (grid) rule(y + 35);
    if (list.pageHeading) list.pageHeading(*this);
}

bool PageRun::pageEnd() {
    if (list.pageEndSubtotal) list.pageEndSubtotal(*this);
    if (grid || list.frameOnFullPages) frame();
    if (list.innerGrid) list.innerGrid(*this);
    y -= 70;
    // At the end of the records no "folgt" line and no new page are drawn; endedByLast_ tells
    // closing that the page is already framed.
    if (records.eof()) {
        endedByLast_ = true;
        return true;
    }
    left(0, ltrim(str(rows, 6)) + " Positionen    Blatt " + str(page + 1, 4) + "  folgt");
    if (list.runningTotals) list.runningTotals(*this);
    // A failing nextPage ends the list; the next header sets y back to top.
    if (!nextPage(space.printer())) return false;
    started = false;
    rows = 0;
    return true;
}

void PageRun::closing() {
    space.setFont(normalFont);
    if (!endedByLast_ && list.innerGrid) list.innerGrid(*this);
    if (list.closingSubtotals) list.closingSubtotals(*this);
    // A page with no row has no header and y still at top, so top + 35 is not below top - 100 and
    // the frame is skipped.
    if (!endedByLast_) {
        // A page without rows has no frame to close (its top would stand below its foot).
        if (grid && y + 35 < top - 100) frame();
        y -= 70;
    }
    // rows holds only the last page's rows, because pageEnd resets it.
    left(0, ltrim(str(rows, 6)) + " Positionen");
    space.setFont(boldFont);
    if (list.grandTotals) list.grandTotals(*this);
}

void printList(ui::Window* owner, PrintModule& module, const ListHooks& list, domain::lists::Records& records,
               int copies, const std::function<void(int)>& copiesField) {
    // The focus is remembered before PRLIST; a cancelled printer choice gives no space, and the
    // focus is given back.
    ui::Ref<ui::Window> focus(ui::Window::focusWindow());
    std::unique_ptr<print::Space> space = PRLIST(owner, module);
    if (!space) {
        if (ui::Window* f = focus.get()) f->setFocus();
        return;
    }
    // noGrid switches module.lline off, and PageRun takes that flag as grid.
    if (list.noGrid) module.lline = false;
    const uint32_t remembered = records.position ? records.position() : 0;

    const ui::Size size{300, 80};
    const ui::Size desk = ui::desktopSize();
    controls::FramedDialog framed =
        controls::openDialog({.owner = owner,
                              .pos = {(desk.width - size.width) / 2, (desk.height - size.height) / 2},
                              .size = size,
                              .title = " Listen Druck:",
                              .icon = 0,
                              .sysMenu = false,
                              .border = 11,
                              .font = "10.Arial",
                              .background = 7});
    auto* caption = new ui::Static(framed.area, {0, 10}, {290, 25}, ui::statictype::Text,
                                   ui::textopt::Center | ui::textopt::VCenter);
    caption->setFontName("10.Arial Fett");
    caption->setColorBG(7);
    caption->setColorFG(2);
    framed.dialog->setFocus();
    // On every exit, a thrown exception included, the record is put back and the progress window
    // destroyed.
    ScopeExit teardown([&] {
        if (records.restore) records.restore(remembered);
        if (framed.dialog) framed.dialog->destroy();
    });

    PageRun run(*space, list, records, module.lline, int(domain::settings::INVPOSO()));
    RunView view;
    view.copiesLeft = copiesField;
    // The caption names every page as it starts; the window is painted with it only when the last
    // paint lies kCaptionInterval back. Each paint waits for the window system to take the window,
    // which for a page of a long list took about as long as drawing the page.
    view.caption = [caption, painted = std::chrono::steady_clock::time_point()](const Bytes& text) mutable {
        caption->setCaption(text);
        const auto now = std::chrono::steady_clock::now();
        // painted starts at the clock's epoch, so the first caption is always painted; captions
        // set 10 ms apart are all set but painted at most once in 40 ms.
        if (now - painted < kCaptionInterval) return;
        painted = now;
        ui::processPaintEvents();
    };
    run.printCopies(copies, view);
}

}  // namespace korvan::lists

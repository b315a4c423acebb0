#pragma once
// The page model the printed lists share: 0.1 mm, origin at the bottom left of the printable area,
// left margin 100, a frame 1850 wide, a page header, rows 50 apart, a page end with its footer and
// frame when a row leaves the baseline below 250, the closing lines of the last page, and every
// copy as a document of its own titled "Didavero Liste".
//
// A list fills in what is its own through hooks (title, column headings, group headings, row
// values, subtotals, inner grid, running and grand totals). The hooks get the run and draw at its
// baseline `y` through its space; a hook that adds a line lowers `y` itself.

#include <cstdint>
#include <functional>
#include <string_view>

#include "domain/lists/listrecords.h"
#include "lists/printerchoice.h"
#include "platform/core/value.h"
#include "platform/print/space.h"

namespace korvan::ui {
class Window;
}

namespace korvan::lists {

class PageRun;
using Hook = std::function<void(PageRun&)>;

struct ListHooks {
    Bytes title;                   // after "Didavero:" at x + 200
    Bytes fileName;                // proposed when the list is printed into a file (empty: the title)
    Bytes textFont = "9.Arial";    // header details, headings, rows, footers (a list may print smaller)
    bool countingSheet = false;    // "Name: ____" at the right of the firm line
    int location = 0;              // the storage-location filter; 0 shows none
    bool frameOnFullPages = true;  // a full page gets its frame whatever the grid flag
    bool noGrid = false;           // never grid lines: the module's flag is cleared after the choice
    Hook titleLine;                // draws the title line itself instead of "Didavero:" and the title
    Hook resetSums;                // at the start of each copy
    Hook columnHeadings;           // on the headings' base line, font "9.Arial"
    Hook pageHeading;              // the first group's heading on a new page
    Hook beforeRow;                // heading lines the record brings (groups, suppliers)
    Hook addToSums;                // the record counts into the sums
    Hook rowValues;                // the value columns on the row's base line
    Hook afterNext;                // the file has moved on from a printed row (before the page test)
    Hook pageEndSubtotal;          // the group's subtotal when a page ends
    Hook innerGrid;                // grid lines of the list's own
    Hook runningTotals;            // beside the footer of a continued page
    Hook closingSubtotals;         // the last group's or supplier's subtotal (see endedByLast)
    Hook grandTotals;              // beside the closing footer, font "9.Arial Fett"
};

// What a run shows while it works.
struct RunView {
    std::function<void(int)> copiesLeft;        // the dialog's copies field
    std::function<void(const Bytes&)> caption;  // the progress caption
};

class PageRun {
public:
    PageRun(print::Space& space, const ListHooks& list, domain::lists::Records& records, bool grid, int topOffset);

    // Prints the copies, each a document of its own. A document the printer refuses goes to the
    // error handler (general code gen::Print); when it does not retry, the run stops there.
    void printCopies(int copies, const RunView& view = {});

    // For the hooks.
    print::Space& space;
    const ListHooks& list;
    domain::lists::Records& records;
    const bool grid;
    static constexpr int x = 100;
    static constexpr int right = x + 1850;
    int top = 0;   // page top, computed once
    int y = 0;     // base line
    int page = 0;  // within the copy, from 1
    bool started = false;
    int rows = 0;                                           // rows on the page
    int copiesLeft = 0;                                     // copies still to print, counting the running one
    print::Font firmFont, boldFont, normalFont, smallFont;  // 10 bold, 9 bold, the text font, 8
    // Today's date and the time as the header shows them ("dd.mm.yyyy  hh:mm").
    std::function<Bytes()> clock;

    void left(int dx, std::string_view cp850) { space.text({x + dx, y}, cp850); }
    void rightAt(int dx, std::string_view cp850);
    void rule(int at);  // a line from x to x + 1850
    void frame();       // the two sides from page top - 100 down to y + 35
    // The last record ended the page: its subtotal, frame and inner grid stand, the closing lines
    // follow on the footer's base line (closing hooks look at this to add nothing twice).
    bool endedByLast() const { return endedByLast_; }

private:
    bool printList(const RunView& view);
    void header(const RunView& view);
    bool pageEnd();
    void closing();

    bool endedByLast_ = false;
};

// The whole print of a list: the printer choice of the module, the progress window, the copies,
// the record put back. `copies` is the dialog's field, counted down as the copies go out.
void printList(ui::Window* owner, PrintModule& module, const ListHooks& list, domain::lists::Records& records,
               int copies, const std::function<void(int)>& copiesField);

}  // namespace korvan::lists

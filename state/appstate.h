#pragma once
// The application object's state. One instance lives for the whole run (the class DIDAVERO of the
// shell, frame/didavero.h, is the one concrete kind); its instance variables hold the main window's
// controls, the main browse, the search text, the monitor totals and list and the picture window.
//
// The application object is composed: DIDAVERO holds this state and one part per subsystem, each a
// class of its own folder that declares and defines that subsystem's methods (PictureApp in
// pictures/, StocktakeApp in stocktake/, PoolApp in pool/, CountingApp in counting/, EvaluationApp in
// evaluation/). A part reaches the state and the shell's operations below (AppShell) through the
// references it is built with, and the parts below it through theirs; what a lower part needs of a
// higher one it declares itself as a hook that DIDAVERO wires (stocktake/stocktakeapp.h).
//
// Windows are held by plain pointers: the windows belong to their parents (ui::Window), and nullptr
// stands for "not created". The instance variables and the process-wide values (current storage
// location, search state, splash window, ...) are grouped by the window or subsystem that owns them,
// each group with its start values and its reset(). Counts, rows, storage locations and field
// numbers are integers; amounts (the monitor's and the evaluation's money and quantity sums) are
// numbers with decimals.

#include <optional>
#include <string_view>

#include "controls/mainplace.h"
#include "platform/core/error.h"
#include "platform/core/value.h"

namespace korvan::ui {
class Window;
class Dialog;
class DrawingArea;
class Static;
class PushButton;
class CheckBox;
class Browse;
class SingleLineEdit;
class MenuBar;
}  // namespace korvan::ui

namespace korvan {

// ---- The application object's state, grouped by the window or subsystem that owns it. Each group
// holds the members of that part (windows by plain pointer, nullptr for "not created") and, as
// static members, the process-wide values it owns; reset() puts both back to their start values.
// AppState holds one of each group as a part named for its owner (app.mainWindow.MDIALOG,
// app.monitor.mondlg, ...); the process-wide values keep their program-wide names below the class.

// The main window (frame/): its dialog, panels, button bar, status texts and the article browse.
struct MainWindowState {
    ui::Dialog* MDIALOG = nullptr;     // the main window; the program's dialogs open over it
    ui::Window* area = nullptr;        // drawing area of MDIALOG; its size lays out the main window
    ui::Window* oxbp1 = nullptr;       // top panel: search panels, buttons, status texts, browse
    ui::Static* indxsle = nullptr;     // name of the sort order in use and the search state
    ui::Static* statsle = nullptr;     // the status text
    ui::Static* fsle = nullptr;        // shows the supplier filter in force
    ui::Window* pbgrp = nullptr;       // the button bar
    ui::Browse* hBrowse = nullptr;     // the main article browse
    ui::PushButton* fbtn = nullptr;    // the "Filter" button (supplier filter)
    ui::PushButton* delbtn = nullptr;  // "löschen  F8"
    ui::PushButton* korbtn = nullptr;  // "Korrektur  F9"
    ui::PushButton* picbtn = nullptr;  // "Bild ALT+B"
    ui::PushButton* sumbtn = nullptr;  // "Summen  F7"
    ui::PushButton* ortbtn = nullptr;  // "Lager-Ort  F6"
    ui::PushButton* edibtn = nullptr;  // "Eingabe ENTER"
    ui::PushButton* newbtn = nullptr;  // "Satz Neuanlage  F5"
    ui::PushButton* f5btn = nullptr;   // "online  Alt + F5" / "offline  Alt + F5"
    Value abtns;                       // the button-bar buttons in creation order

    static inline bool lStarted = false;  // the application object exists
    static inline Bytes cStatusText;      // mode text of the status line
    static inline int nColorBG1 = 3;      // background of deleted rows
    static inline int nColorBG2 = -57;    // background of ordinary rows
    static inline int nColorBG3 = 7;      // background that marks a cell

    void reset() {
        *this = MainWindowState();
        lStarted = false;
        cStatusText.clear();
        nColorBG1 = 3;
        nColorBG2 = -57;
        nColorBG3 = 7;
        asyspos = Value();
        asysize = Value();
    }
};

// The start splash window (frame/startup.cpp), removed by the first key or click.
struct SplashState {
    ui::Static* oxbp2 = nullptr;  // the picture inside the start splash window

    static inline ui::Window* oSplash = nullptr;  // the start splash window
    static inline bool lSplashGone = false;       // the start splash window has been removed

    void reset() {
        *this = SplashState();
        oSplash = nullptr;
        lSplashGone = false;
    }
};

// The main window's quick and Joker search (counting/mainsearch.cpp, counting/joker.cpp) and the
// result of the last article search or lookup.
struct SearchState {
    ui::PushButton* seekbtn = nullptr;  // switches between quick search and Joker search
    ui::Window* seegrp = nullptr;       // the quick-search panel
    ui::Static* seekst = nullptr;       // hint text of the quick-search panel
    ui::Window* seeksle = nullptr;      // the quick-search field
    ui::Window* jokgrp = nullptr;       // the Joker search panel
    ui::Static* jokst = nullptr;        // hint and result text of the Joker panel
    ui::Window* joksle = nullptr;       // the Joker search field
    Bytes cSeek;                        // current search text of the main window and the scan dialogs

    static inline Value aSortNames;      // display names of sort orders 1..6
    static inline int nSeekOrder = 1;    // order in which the last search found its article
    static inline bool lFound = false;   // result of the last article search or lookup
    static inline bool lLinked = false;  // the scanned code was resolved through its second-code link
    static inline bool lJoker = false;   // Joker search mode is on

    void reset() {
        *this = SearchState();
        aSortNames = Value();
        nSeekOrder = 1;
        lFound = false;
        lLinked = false;
        lJoker = false;
    }
};

// The counting and article dialogs (counting/): scan, count entry, correction, new article,
// article information and edit, storage location.
struct CountingState {
    Value edits;         // entry fields of the article information and edit dialogs
    Value aedits;        // entry fields of new-article, count-entry and correction dialogs
    bool lanew = false;  // new-article entry runs; no picture window opens then

    static inline int lagort = 0;          // current storage location: 0 none, else 1..999
    static inline int nSaveCount = 0;      // stored counts since the tables were last reopened
    static inline bool lScanOpen = false;  // the next Esc reaching the main window is swallowed
    static inline bool lAutoNext = false;  // field-advance flag of the article dialogs
    static inline int nEditField = 1;      // current entry field of the article dialogs
    // How many counting dialogs are open (the save step's reopen keeps the main window disabled).
    static inline int openDialogs = 0;
    // Counts the calls of the field navigation (the count entry tells whether an Enter reached it).
    static inline long navigationCalls = 0;

    void reset() {
        *this = CountingState();
        lagort = 0;
        nSaveCount = 0;
        lScanOpen = false;
        lAutoNext = false;
        nEditField = 1;
        openDialogs = 0;
        navigationCalls = 0;
    }
};

// The monitor window of the latest counts (counting/monitorwindow.cpp).
struct MonitorState {
    ui::Dialog* mondlg = nullptr;  // the monitor window of the latest counts
    ui::Static* omon1 = nullptr;   // monitor: value fields 1 to 4
    ui::Static* omon2 = nullptr;
    ui::Static* omon3 = nullptr;
    ui::Static* omon4 = nullptr;
    double mond1 = 0;                 // monitor total "Warenwert netto"
    double mond2 = 0;                 // monitor total "Mittlerer E.K. netto"
    int mond3 = 0;                    // monitor count "Artikel ohne Bestand"
    int mond4 = 0;                    // monitor count "Menge Zählungen"
    Value amond;                      // latest counted articles {article number, name, count}
    ui::Window* abarea = nullptr;     // drawing area of the monitor window
    Value abrsize;                    // size of the monitor window {286, 316}
    ui::Browse* abrowse = nullptr;    // browse of the latest counted articles
    int nRecno = 0;                   // current row of that browse
    int nlastrec = 0;                 // number of rows of that browse
    bool historyUnsavedTold = false;  // a failed save of MONITOR.XPF has been told (once per run)

    void reset() { *this = MonitorState(); }
};

// The evaluation screen (evaluation/).
struct EvaluationState {
    ui::Browse* ifbrowse = nullptr;        // browse of the evaluation screen
    ui::Static* infdsp = nullptr;          // evaluation screen: a text panel
    ui::Window* infdlg = nullptr;          // evaluation screen: the panel that holds the screen
    ui::Window* infmen = nullptr;          // evaluation screen: the sums panel and its progress bar
    Value infilter;                        // evaluation screen: filter texts of the fixed evaluations
    ui::Static* oxbf = nullptr;            // evaluation screen: the active extra filter
    double infmeng = 0;                    // evaluation sums: quantity
    double infabga = 0;                    // evaluation sums: issues
    double infvjab = 0;                    // evaluation sums: previous year's issues
    double infwwert = 0;                   // evaluation sums: value
    ui::Window* infsle = nullptr;          // evaluation screen: search field
    ui::PushButton* infseekBtn = nullptr;  // evaluation screen: "Suche F2" (the method infseek shares the name)
    ui::PushButton* infdel = nullptr;      // evaluation screen: "löschen F8"
    ui::PushButton* infedit = nullptr;     // evaluation screen: edit button
    ui::PushButton* inff5 = nullptr;       // evaluation screen: "online  Alt + F5"

    void reset() { *this = EvaluationState(); }
};

// The article picture window (pictures/) and its switch in the main window.
struct PictureWindowState {
    ui::Dialog* picdlg = nullptr;  // the article picture window
    bool lshow = false;            // the article picture window may open now
    ui::CheckBox* psle = nullptr;  // " Bild anzeigen "

    static inline bool lbild = false;  // the article picture window is open

    void reset() {
        *this = PictureWindowState();
        lbild = false;
    }
};

// The stocktaking file and the backup viewer (stocktake/).
struct StocktakingState {
    Bytes idatei;                   // full name of the stocktaking file as shown (INVENT42.DBF in the data folder)
    ui::Browse* rbrowse = nullptr;  // browse of a backup file (backup viewer)

    void reset() { *this = StocktakingState(); }
};

// ---- The main window's operations that every part asks for. The shell implements them (DIDAVERO:
// frame/buttons.cpp, frame/mainwindow.cpp, frame/mainbrowse.cpp, frame/mainmenu.cpp,
// frame/startup.cpp); a part calls them through the reference it is built with.
class AppShell {
public:
    // Quit question and program end; with a non-empty argument it ends without question or backup.
    // Returns (empty) only when the user stays.
    virtual Value APPQUIT(Value arg = {}) = 0;
    // Builds the main article browse in oParent.
    virtual Value IBROWSE(ui::Window* oParent, ui::Window* oOwner, Value aPos, Value aSize) = 0;
    virtual void BTNENA() = 0;
    virtual void BTNDIS() = 0;
    virtual void STATSET() = 0;
    // Takes the start splash away if it is still shown (the first key or click, and the operations
    // that fill the main window), with the pending keys, and redraws the browse.
    virtual void removeSplash() = 0;
    // Fills the main menu bar.
    virtual void SMENU(ui::MenuBar* oMenuBar) = 0;

protected:
    AppShell() = default;
    AppShell(const AppShell&) = default;
    AppShell& operator=(const AppShell&) = default;
    ~AppShell() = default;
};

// The state of the application object: one part for each window or subsystem that owns a group
// above, each reset() at once.
class AppState {
public:
    AppState() = default;
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;
    virtual ~AppState() = default;

    MainWindowState mainWindow;        // the main window (frame/)
    SplashState splash;                // the start splash window
    SearchState mainSearch;            // the quick and Joker search, the last lookup
    CountingState articleDialogs;      // the counting and article dialogs (counting/)
    MonitorState monitor;              // the monitor window of the latest counts
    EvaluationState evalScreen;        // the evaluation screen (evaluation/)
    PictureWindowState pictureWindow;  // the article picture window (pictures/)
    StocktakingState stocktakeFile;    // the stocktaking file and the backup viewer (stocktake/)

    // Every part back to its start values (windows forgotten, not destroyed).
    void reset() {
        mainWindow.reset();
        splash.reset();
        mainSearch.reset();
        articleDialogs.reset();
        monitor.reset();
        evalScreen.reset();
        pictureWindow.reset();
        stocktakeFile.reset();
    }

    // The shell that drives the main window of this state (the application object sets itself).
    AppShell* shell = nullptr;
};

// The one application object (set by the entry procedure; nullptr before).
inline AppState* theApp = nullptr;

// ---- The process-wide values under the names the whole program uses; each lives in its group above.
inline bool& lStarted = MainWindowState::lStarted;
inline Bytes& cStatusText = MainWindowState::cStatusText;
inline int& nColorBG1 = MainWindowState::nColorBG1;
inline int& nColorBG2 = MainWindowState::nColorBG2;
inline int& nColorBG3 = MainWindowState::nColorBG3;
inline ui::Window*& oSplash = SplashState::oSplash;
inline bool& lSplashGone = SplashState::lSplashGone;
inline Value& aSortNames = SearchState::aSortNames;
inline int& nSeekOrder = SearchState::nSeekOrder;
inline bool& lFound = SearchState::lFound;
inline bool& lLinked = SearchState::lLinked;
inline bool& lJoker = SearchState::lJoker;
inline int& lagort = CountingState::lagort;
inline int& nSaveCount = CountingState::nSaveCount;
inline bool& lScanOpen = CountingState::lScanOpen;
inline bool& lAutoNext = CountingState::lAutoNext;
inline int& nEditField = CountingState::nEditField;
inline bool& lbild = PictureWindowState::lbild;

}  // namespace korvan

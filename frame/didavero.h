#pragma once
// The application object. One instance lives for the whole run; its instance variables hold the main
// window's controls, the main browse, the search text, the monitor totals and list and the picture
// window, and its methods are the operations that work on the main window and the stocktaking file.
// Every method of every subsystem reads and writes these members directly.
//
// The class is declared here once; each method is defined in the folder of the subsystem it belongs
// to (frame/, stocktake/, counting/, pool/, evaluation/, pictures/). Windows are held by plain
// pointers: the windows belong to their parents (ui::Window), and nullptr stands for "not created".
//
// Beside the object, the module-wide variables shared by several subsystems (current storage
// location, search state, splash window, ...) are declared below with their start values.

#include <optional>
#include <string_view>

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

class DIDAVERO {
public:
    DIDAVERO() = default;
    DIDAVERO(const DIDAVERO&) = delete;
    DIDAVERO& operator=(const DIDAVERO&) = delete;

    // ---- Instance variables, in definition order. All public; nothing assigned means empty.
    ui::Dialog* MDIALOG = nullptr;        // the main window; the program's dialogs open over it
    ui::Window* area = nullptr;           // drawing area of MDIALOG; its size lays out the main window
    ui::Window* oxbp1 = nullptr;          // top panel: search panels, buttons, status texts, browse
    ui::Static* oxbp2 = nullptr;          // the picture inside the start splash window
    Bytes idatei;                         // full name of the stocktaking file (data folder + "\INVENT42.DBF")
    ui::PushButton* seekbtn = nullptr;    // switches between quick search and Joker search
    ui::PushButton* fbtn = nullptr;       // the "Filter" button (supplier filter)
    ui::Static* seekst = nullptr;         // hint text of the quick-search panel
    ui::Window* seegrp = nullptr;         // the quick-search panel
    ui::Static* jokst = nullptr;          // hint and result text of the Joker panel
    ui::Window* jokgrp = nullptr;         // the Joker search panel
    Value edits;                          // entry fields of the article information and edit dialogs
    Value aedits;                         // entry fields of new-article, count-entry and correction dialogs
    Bytes cSeek;                          // current search text of the main window and the scan dialogs
    ui::Window* seeksle = nullptr;        // the quick-search field
    ui::Window* joksle = nullptr;         // the Joker search field
    ui::Static* indxsle = nullptr;        // name of the sort order in use and the search state
    ui::Static* statsle = nullptr;        // the status text
    ui::Window* pbgrp = nullptr;          // the button bar
    ui::Browse* hBrowse = nullptr;        // the main article browse
    ui::Browse* rbrowse = nullptr;        // browse of a backup file (backup viewer)
    ui::Browse* ifbrowse = nullptr;       // browse of the evaluation screen
    ui::PushButton* delbtn = nullptr;     // "löschen  F8"
    ui::PushButton* korbtn = nullptr;     // "Korrektur  F9"
    ui::PushButton* picbtn = nullptr;     // "Bild ALT+B"
    ui::PushButton* sumbtn = nullptr;     // "Summen  F7"
    ui::PushButton* ortbtn = nullptr;     // "Lager-Ort  F6"
    ui::PushButton* edibtn = nullptr;     // "Eingabe ENTER"
    ui::PushButton* newbtn = nullptr;     // "Satz Neuanlage  F5"
    ui::PushButton* f5btn = nullptr;      // "online  Alt + F5" / "offline  Alt + F5"
    Value abtns;                          // the button-bar buttons in creation order
    ui::Static* infdsp = nullptr;         // evaluation screen: a text panel
    ui::Window* infdlg = nullptr;         // evaluation screen: the panel that holds the screen
    ui::Window* infmen = nullptr;         // evaluation screen: the sums panel and its progress bar
    Value infilter;                       // evaluation screen: filter texts of the fixed evaluations
    ui::Static* oxbf = nullptr;           // evaluation screen: the active extra filter
    double infmeng = 0;                   // evaluation sums: quantity
    double infabga = 0;                   // evaluation sums: issues
    double infvjab = 0;                   // evaluation sums: previous year's issues
    double infwwert = 0;                  // evaluation sums: value
    ui::Window* infsle = nullptr;         // evaluation screen: search field
    ui::PushButton* infseekBtn = nullptr; // evaluation screen: "Suche F2" (the method infseek shares the name)
    ui::PushButton* infdel = nullptr;     // evaluation screen: "löschen F8"
    ui::PushButton* infedit = nullptr;    // evaluation screen: edit button
    ui::PushButton* inff5 = nullptr;      // evaluation screen: "online  Alt + F5"
    ui::Dialog* picdlg = nullptr;         // the article picture window
    bool lshow = false;                   // the article picture window may open now
    bool lanew = false;                   // new-article entry runs; no picture window opens then
    ui::CheckBox* psle = nullptr;         // " Bild anzeigen "
    ui::Static* fsle = nullptr;           // shows the supplier filter in force
    ui::Dialog* mondlg = nullptr;         // the monitor window of the latest counts
    ui::Static* omon1 = nullptr;          // monitor: value fields 1 to 4
    ui::Static* omon2 = nullptr;
    ui::Static* omon3 = nullptr;
    ui::Static* omon4 = nullptr;
    double mond1 = 0;                     // monitor total "Warenwert netto"
    double mond2 = 0;                     // monitor total "Mittlerer E.K. netto"
    double mond3 = 0;                     // monitor count "Artikel ohne Bestand"
    double mond4 = 0;                     // monitor count "Menge Zählungen"
    Value amond;                          // latest counted articles {article number, name, count}
    ui::Window* abarea = nullptr;         // drawing area of the monitor window
    Value abrsize;                        // size of the monitor window {286, 316}
    ui::Browse* abrowse = nullptr;        // browse of the latest counted articles
    double nRecno = 0;                    // current row of that browse
    double nlastrec = 0;                  // number of rows of that browse

    // ---- Methods, in definition order. Optional arguments left out are empty.
    // Quit question and program end; with a non-empty argument it ends without question or backup.
    // Returns (empty) only when the user stays.
    Value APPQUIT(Value arg = {});
    Value INIT();                                                 // object set-up, main window
    // Builds the main window's contents; the first build (lRebuild false) then runs the main loop.
    Value PSTART(bool lRebuild = false);
    void SMENU(ui::MenuBar* oMenuBar);                            // fills the main menu bar
    // Opens (creates, restructures, packs, zeroes, reindexes) the stocktaking file; always true.
    bool IVOPEN(ui::Window* oParent, std::optional<bool> lReorg = {}, std::optional<bool> lZero = {});
    Value IBROWSE(ui::Window* oParent, ui::Window* oOwner, Value aPos, Value aSize);
    Value ISCAN(Value nMode = {});
    Value SSCAN();
    Value XSCAN();
    Value EDIT(Value nKey = {}, Value nField = {});
    Value IEDIT(Value nKey = {}, Value nField = {});
    // Quick search of cText over sort orders 1 to 6 (lFound, nSeekOrder, indxsle); a miss asks
    // whether to create the article (question owned by oParent, oField coloured while it asks).
    DIDAVERO& INVSEEK(ui::Window* oParent, const Bytes& cText, ui::Window* oField, bool lSound = false);
    // Joker search of cText: true with hits, false without; empty for an empty text and for "*".
    Value JOKSEEK(ui::Window* oOwner, const Bytes& cText);
    Value EANSEEK(Value cCode = {});
    void BTNENA();
    void BTNDIS();
    void STATSET();
    Value IVEDIT(Value a1 = {}, Value a2 = {});
    Value HANDLEKEY(Value nKey = {}, Value nEvent = {});
    Value IVKORR();
    Value LAGERORT();
    // Stock sums; the result window unless lNoDialog is true; always true.
    bool ISUMMS(std::optional<bool> lNoDialog = {});
    Value IVNEW(Value cArtnum = {}, Value lCopy = {});
    Value INVNEU();
    Value INVFINI();
    Value INVCONVERT();
    bool INVDEL();                                                // deletion dialog
    Value POOL2INV();
    DIDAVERO& EXPO(bool lExport);                                 // exchange file with buttons off
    DIDAVERO& OPEN();                                             // full re-open under the supplier filter
    Value RESAVE();
    Value SBROWSE(Value oParent = {}, Value oOwner = {}, Value aPos = {}, Value aSize = {});
    Value RSUMMS();
    Value IVSEEK(Value cCode = {});
    Value SAVAKTIV();
    DIDAVERO& INVNULL();                                          // zeroing of all counts
    Value IVSHOW(Value lEdit = {});
    Value AWSHOW(Value lEdit = {});
    Value INVSAVE();
    Value MINFO();
    Value infseek();
    Value infact(Value n = {});
    Value infbrowse();
    Value infset();
    Value infsums();
    Value FULLPICT(Value cFile = {});
    Value MONITOR();
    Value SHOWHIST();
    Value SKIP(Value n = {});
    void SETMON();
    void JOKSWITCH(bool lOn);
    Value LSELECT();
    static void INITCLASS();
};

// The one application object (set by the entry procedure; nullptr before).
inline DIDAVERO* theApp = nullptr;

// ---- Module-wide variables (one value each for the whole process), with their start values.
inline double lagort = 0;          // current storage location: 0 none, else 1..999
inline bool lbild = false;         // the article picture window is open
inline int nColorBG1 = 3;          // background of deleted rows
inline int nColorBG2 = -57;        // background of ordinary rows
inline int nColorBG3 = 7;          // background that marks a cell
inline Value aSortNames;           // display names of sort orders 1..6
inline double nSeekOrder = 1;      // order in which the last search found its article
inline bool lFound = false;        // result of the last article search or lookup
inline Bytes cStatusText;          // mode text of the status line
inline double nSaveCount = 0;      // stored counts since the tables were last reopened
inline bool lSplashGone = false;   // the start splash window has been removed
inline ui::Window* oSplash = nullptr;  // the start splash window
inline bool lJoker = false;        // Joker search mode is on
inline bool lScanOpen = false;     // the next Esc reaching the main window is swallowed
inline bool lStarted = false;      // the application object exists
inline bool lAutoNext = false;     // field-advance flag of the article dialogs
inline bool lLinked = false;       // the scanned code was resolved through its second-code link
inline double nEditField = 1;      // current entry field of the article dialogs

// Main window position {x, y} and size {width, height} as recorded at start.
inline Value asyspos;
inline Value asysize;

}  // namespace korvan

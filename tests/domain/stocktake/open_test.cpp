// Opening the stocktaking file without any window: what the user reads about a failure. The open
// with its progress, questions and repairs is tested through DIDAVERO:IVOPEN in tests/stocktake.
#include <cerrno>
#include <fstream>

#include "domain/stocktake/folderfixture.h"

namespace korvan::stocktake::testing {
namespace {

// A failed open is told with its message, then the newest backup of a damaged file (or that there
// is none) and where the backups are, or else the advice about rights and the data folder.
TEST_F(DomainTest, AFailedOpenNamesTheNewestBackupOfADamagedFile) {
    const fs::path saves = start / "INVSAVE";
    const Bytes savesText = utf8ToCp850(saves.u8string());
    const Bytes where = cp(u8"Die Sicherungen liegen im Ordner ") + savesText + cp(u8" (Optionen, Sicherung zeigen).") + "\r\r";
    OpenResult r;
    r.message = "Nachricht";
    EXPECT_EQ(openFailureText(r, start, data),
              "Nachricht\r\r" + cp(u8"Bitte die Zugriffsrechte prüfen oder einen anderen Daten-Pfad wählen.") + "\r");
    r.damaged = true;
    EXPECT_EQ(openFailureText(r, start, data),
              "Nachricht\r\r" + cp(u8"Eine Sicherung der Didavero-Datei ist nicht vorhanden.") + "\r" + where);
    // The deletion backup of the data folder is newer than generation 00: it is named.
    fs::create_directories(saves);
    fs::create_directories(data / "INVSAVE");
    std::ofstream(saves / "INVENT00.DBF") << "alt";
    std::ofstream(data / "INVSAVE" / "INVENTSS.DBF") << "neu";
    fs::last_write_time(saves / "INVENT00.DBF", fs::last_write_time(data / "INVSAVE" / "INVENTSS.DBF") - std::chrono::hours(1));
    const fs::path newest = data / "INVSAVE" / "INVENTSS.DBF";
    EXPECT_EQ(openFailureText(r, start, data),
              "Nachricht\r\r" + cp(u8"Die letzte Sicherung ist ") + utf8ToCp850(newest.u8string()) + cp(u8" vom ") +
                  dtoc(db::fileDate(newest)) + ".\r" + where);
}

// What the user reads about a run-time error: German words from the error's kind, never the table
// engine's own description.
TEST(ErrorTexts, TheUserReadsGermanWordsForTheErrorsKind) {
    struct Case {
        int genCode, osCode;
        std::string expected;
    } cases[] = {
        {gen::Corruption, 0, narrowUtf8(u8"Die Datei /d/INVENT42.DBF ist beschädigt")},
        {gen::Read, 0, narrowUtf8(u8"Die Datei /d/INVENT42.DBF ist beschädigt")},
        {gen::Read, EIO, "Die Datei /d/INVENT42.DBF kann nicht gelesen werden (Ein-/Ausgabefehler des Laufwerks)"},
        {gen::Open, EACCES, narrowUtf8(u8"Die Datei /d/INVENT42.DBF kann nicht geöffnet werden (es fehlen die Zugriffsrechte)")},
        {gen::Write, ENOSPC, "Die Datei /d/INVENT42.DBF kann nicht geschrieben werden (das Laufwerk ist voll)"},
        {gen::DataWidth, 0, narrowUtf8(u8"Ein Wert ist zu groß für sein Feld")},
        {gen::Lock, 0, "Die Datei /d/INVENT42.DBF ist von einer anderen Station oder einem anderen Programm gesperrt"},
        {gen::Open, 32, narrowUtf8(u8"Die Datei /d/INVENT42.DBF kann nicht geöffnet werden (sie wird von einer anderen "
                                   u8"Station oder einem anderen Programm benutzt)")},
        {9999, 77, "Fehler 9999/1012 (Systemfehler 77)"},
    };
    for (const Case& c : cases) {
        ErrorRecord e;
        e.genCode = c.genCode;
        e.subCode = 1012;
        e.osCode = c.osCode;
        e.description = narrowUtf8(u8"Datei beschädigt: der Dateikopf zählt 309 Sätze, die Datei enthält 100");
        e.fileName = "/d/INVENT42.DBF";
        EXPECT_EQ(narrowUtf8(germanDescription(e)), c.expected);
    }
}

}  // namespace
}  // namespace korvan::stocktake::testing

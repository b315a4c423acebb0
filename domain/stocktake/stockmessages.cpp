/*
 * Turns the outcome of a new stocktaking or of a finishing, and the articles a finishing left
 * unchanged, into the code page 850 texts the dialogs show, with lines separated by "\r". Each
 * function answers empty when there is nothing to tell. NoStockFile gives the same text for both
 * results.
 */
#include "domain/stocktake/stockmessages.h"

#include <string>

#include "domain/settings/settings.h"
#include "platform/core/codepage.h"
#include "platform/core/path.h"
#include "platform/core/text.h"

namespace korvan::domain::stocktake {

namespace {

// At most this many article lines in the text about articles left unchanged.
constexpr size_t kListedProblems = 15;

// Shared by both NoStockFile cases: it names the stock file by its host path.
Bytes noStockFileText() {
    return cp(u8"Datei  ") + pathText(stockFilePath()) + cp(u8"  kann nicht geöffnet werden!") + "\r\r" +
           cp(u8"bitte  Pfad  und  Dateiname  Lager  überprüfen.");
}

}  // namespace

Bytes newStocktakingText(const NewStocktakingResult& r) {
    switch (r.outcome) {
    case NewOutcome::Made: return {};
    case NewOutcome::NoStockFile: return noStockFileText();
    case NewOutcome::NotSaved:
        // The error text is added on a line of its own only when there is one, so an empty status
        // leaves no trailing "\r".
        return cp(u8"Die Sicherung der Didavero-Datei konnte nicht erstellt werden.") + "\r\r" +
               cp(u8"Didavero wird nicht neu erstellt, die Datei bleibt unverändert.") +
               (r.error.text.empty() ? Bytes() : "\r" + r.error.text);
    case NewOutcome::Failed:
        return cp(u8"Die neue Didavero-Datei konnte nicht erstellt werden:") + "\r" + r.error.text + "\r\r" +
               cp(u8"Die Didavero-Datei ") + utf8ToCp850(r.file.u8string()) +
               cp(u8", ihre Sicherungen und die Einstellungen bleiben unverändert.");
    }
    // Reached only by an outcome value outside the listed ones, which answers empty as Made does.
    return {};
}

Bytes finishText(const FinishResult& r) {
    switch (r.outcome) {
    case FinishOutcome::Finished: return {};
    case FinishOutcome::NoStockFile: return noStockFileText();
    case FinishOutcome::Refused:
        // Names the file by the trimmed setting INVLNAME plus ".DBF", not by the host path.
        return cp(u8"Datei  ") + trim(settings::INVLNAME()) + cp(u8".DBF  kann nicht exclusive geöffnet werden!") +
               "\r\r" + cp(u8"bitte  Vururar  schließen ...");
    case FinishOutcome::NoTempOrder:
        return cp(u8"Die Hilfsdatei MLTEMP.NTX kann nicht erstellt werden.") + "\r\r" +
               (r.status.text.empty() ? Bytes() : r.status.text + ".\r\r") +
               cp(u8"Der Abschluss wird abgebrochen, das Lager bleibt unverändert.");
    case FinishOutcome::NotSaved:
        return badRecordMessage(r.failure.artnum, r.failure.error) +
               cp(u8"Der Abschluss wird abgebrochen, das Lager bleibt unverändert.");
    case FinishOutcome::Failed:
        return cp(u8"Der Abschluss wurde abgebrochen:") + "\r" + r.status.text + ".\r\r" + cp(u8"Die Lagerdatei ") +
               pathText(stockFilePath()) + cp(u8" bleibt unverändert.");
    }
    return {};
}

Bytes problemsText(const Problems& problems) {
    if (problems.empty()) return {};
    Bytes text = cp(u8"Folgende Artikel wurden nicht an das Lager übergeben, ihre Werte passen nicht in die "
                    u8"Felder der Lagerdatei:") +
                 "\r\r";
    // Example: 20 problems list the first 15 articles, then "... und 5 weitere".
    for (size_t i = 0; i < problems.size() && i < kListedProblems; ++i) text += problems[i] + "\r";
    if (problems.size() > kListedProblems)
        text += cp(u8"... und ") + std::to_string(problems.size() - kListedProblems) + cp(u8" weitere") + "\r";
    text += "\r" + cp(u8"Bitte diese Artikel im Lager prüfen und korrigieren.");
    return text;
}

}  // namespace korvan::domain::stocktake

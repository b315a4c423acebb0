/*
 * Builds the start-up message about steps the last run left broken off. A static table gives each
 * step kind its name and its sentences for the undone and the completed case. interruptedStepsText
 * walks the settled steps in order, finds each one's table entry and appends one paragraph per
 * step, whose verdict is picked by trying its states in a fixed order: waiting, damaged, failed
 * status, unproven, took effect, before any file, not done. Only the last four verdicts are
 * followed by the notes on a source file, on written files and on files set aside. Lines are
 * separated by a carriage return, paragraphs by two.
 */
#include "domain/common/interruptedsteps.h"

#include "platform/core/codepage.h"
#include "platform/core/text.h"

namespace korvan::domain::common {

namespace {

// A file as this machine names it, in code page 850.
Bytes fileName(const fs::path& file) { return utf8ToCp850(file.u8string()); }

}  // namespace

// The table is built on the first call and the same object is answered each time, so the pointers
// into it that interruptedStepsText keeps stay valid. Only Backup fills mainLies and only
// BackupCopy fills sourceLies; every other entry leaves both empty, so no sentence about where a
// file lies follows for those kinds.
const std::vector<StepKind>& stepKinds() {
    static const std::vector<StepKind> kinds = {
        {FileStep::Kind::Finish, u8"Der Abschluss der Inventur in das Lager",
         u8"Das Lager und die Didavero-Datei sind unverändert, es wurde nichts übertragen.",
         u8"Die Zählungen sind vollständig in das Lager übertragen."},
        {FileStep::Kind::New, u8"Die neue Inventur (Didavero neu)",
         u8"Die bisherige Didavero-Datei und ihre Sicherungen sind unverändert.",
         u8"Die neue Didavero-Datei ist vollständig erstellt."},
        {FileStep::Kind::Import, u8"Der Didavero-Import",
         u8"Die Didavero-Datei ist unverändert, es wurde nichts importiert.",
         u8"Der Import ist vollständig übernommen."},
        {FileStep::Kind::Csv, u8"Der CSV-Import", u8"Die Didavero-Datei ist unverändert, es wurde nichts importiert.",
         u8"Der Import ist vollständig übernommen."},
        {FileStep::Kind::Zero, u8"Das Setzen der Bestandswerte auf Null",
         u8"Die Didavero-Datei und ihre Sicherungen sind unverändert, die Bestandswerte sind erhalten.",
         u8"Alle Bestandswerte stehen auf Null, die vorige Datei liegt als neueste Sicherung bereit."},
        {FileStep::Kind::Convert, u8"Die Währungsumrechnung", u8"Die Preise und die Währung sind unverändert.",
         u8"Alle Preise sind umgerechnet, die neue Währung ist eingestellt."},
        {FileStep::Kind::Restructure, u8"Die Reorganisation der Didavero-Datei",
         u8"Die Didavero-Datei ist unverändert.", u8"Die Didavero-Datei ist vollständig reorganisiert."},
        {FileStep::Kind::Restore, u8"Das Aktivieren einer Sicherung", u8"Die Didavero-Datei ist unverändert.",
         u8"Die Sicherung ist als Didavero-Datei aktiviert."},
        {FileStep::Kind::Backup, u8"Die Datensicherung", u8"Die vorhandenen Sicherungen sind unverändert.",
         u8"Das Archiv der Sicherung ist vollständig erstellt; in eine gewählte Datei wurde es nicht mehr kopiert.",
         u8"Das Archiv liegt als "},
        {FileStep::Kind::BackupCopy,
         u8"Das Kopieren der Datensicherung in die gewählte Datei",
         u8"Die gewählte Datei ist unverändert.",
         u8"Die Sicherung ist vollständig erstellt.",
         {},
         u8"Das Archiv der Sicherung liegt als "},
        {FileStep::Kind::Delete, u8"Das Löschen der Didavero-Daten",
         u8"Die Didavero-Datei ist unverändert, es wurde nichts gelöscht.",
         u8"Alle Datensätze sind gelöscht, die bisherigen liegen in der Sicherungs-Datei INVSAVE\\INVENTSS.DBF bereit."},
        {FileStep::Kind::Settings, u8"Das Speichern der Einstellungen",
         u8"Die bisherigen Einstellungen sind unverändert.", u8"Die neuen Einstellungen sind vollständig gespeichert."},
    };
    return kinds;
}

Bytes interruptedStepsText(const std::vector<SettledStep>& settled) {
    if (settled.empty()) return {};
    // One settled step takes the singular heading; two or more take the plural.
    Bytes text = cp(settled.size() == 1 ? u8"Beim letzten Programmlauf wurde ein Arbeitsschritt unterbrochen "
                                          u8"(Programmabbruch oder Stromausfall):"
                                        : u8"Beim letzten Programmlauf wurden Arbeitsschritte unterbrochen "
                                          u8"(Programmabbruch oder Stromausfall):");
    // A list of files, one a line.
    auto files = [](const std::vector<fs::path>& list) {
        Bytes out;
        // Each name is preceded by a carriage return, so the list starts on a fresh line after the
        // sentence it follows. An empty list adds nothing.
        for (const fs::path& f : list) out += "\r" + fileName(f);
        return out;
    };
    for (const SettledStep& s : settled) {
        const StepKind* kind = nullptr;
        // The whole table is searched and Unknown never matches. A step recorded as Unknown, or of
        // a kind the table lacks, is named by its recorded word, or generically when the word is
        // empty, and gets none of the kind's sentences.
        for (const StepKind& k : stepKinds())
            if (s.kind != FileStep::Kind::Unknown && k.kind == s.kind) kind = &k;
        // Two carriage returns open every step's paragraph, the first one included, which leaves
        // an empty line below the heading.
        text += "\r\r";
        if (kind) text += cp(kind->name);
        else if (s.word.empty()) text += cp(u8"Ein Arbeitsschritt");
        else text += cp(u8"Ein Arbeitsschritt (") + Bytes(s.word) + ")";
        // A waiting step ends here, before every later branch and note, even when other fields of
        // it are set. Nothing was changed, so all the user can do is remove the cause and restart.
        if (s.waits != SettledStep::Wait::None) {
            // Nothing was done for the step: what it waits for, and what the user can do.
            text += cp(u8" wurde noch nicht in Ordnung gebracht: ");
            switch (s.waits) {
            case SettledStep::Wait::Folder:
                text += cp(u8"Der Ordner ") + fileName(s.waitsFor) +
                        cp(u8" ist nicht erreichbar. Verbinden Sie das Laufwerk oder die Netzwerkfreigabe, auf der er "
                           u8"liegt, und starten Sie das Programm erneut.");
                break;
            case SettledStep::Wait::Unreadable:
                text += cp(u8"Die Datei ") + fileName(s.waitsFor) +
                        cp(u8" kann nicht gelesen werden. Geben Sie dem Programm das Recht, sie zu lesen, und starten "
                           u8"Sie es erneut.");
                break;
            case SettledStep::Wait::InUse:
                text += cp(u8"Die Datei ") + fileName(s.waitsFor) +
                        cp(u8" wird von einem anderen Programm benutzt. Beenden Sie das andere Programm und starten "
                           u8"Sie dieses Programm erneut.");
                break;
            // None cannot reach the switch because of the test above; the case only keeps the
            // switch complete over Wait.
            case SettledStep::Wait::None: break;
            }
            text += "\r" + cp(u8"Bis dahin bleiben alle Dateien des Arbeitsschritts, wie sie sind.");
            continue;
        }
        // Damage is checked before the status and before the recovery outcome. The status text is
        // then shown as the reason.
        if (s.damaged) {
            text += cp(u8" konnte nicht in Ordnung gebracht werden:") + "\r" + s.status.text;
            // Without kept copies the user is only told to check the files. With kept copies,
            // these are listed and said to survive the removal of the record, so the user knows it
            // is safe to remove it afterwards.
            if (s.kept.empty()) {
                text += "\r" + cp(u8"Die Dateien des Arbeitsschritts bleiben, wie sie sind; bitte prüfen Sie sie und "
                                  u8"entfernen Sie danach die Aufzeichnung.");
            } else {
                // The data of before, out of the names that a clearing of temporaries removes.
                text += "\r" + cp(u8"Die Daten von vorher liegen in diesen Dateien bereit:") + files(s.kept) + "\r" +
                        cp(u8"Sie bleiben erhalten, auch wenn die Aufzeichnung entfernt wird. Bitte prüfen Sie sie und "
                           u8"entfernen Sie danach die Aufzeichnung.");
            }
            continue;
        }
        // A settling that failed without damage is tried again at the next start, so the message
        // promises that instead of describing the files.
        if (!s.status) {
            text += cp(u8" konnte nicht in Ordnung gebracht werden:") + "\r" + s.status.text + "\r" +
                    cp(u8"Beim nächsten Start wird es erneut versucht.");
            continue;
        }
        // From here on the settling succeeded. unproven is tested before tookEffect, so a step
        // whose file is neither the old one nor the new one is never reported as completed.
        if (s.unproven) {
            // Neither the file of before nor the new one is in place: nothing is claimed of either.
            text += cp(u8" wurde weder abgeschlossen noch zurückgenommen: Die Datei ") + fileName(s.found) +
                    cp(u8" ist weder die vorige noch die neue (von einem anderen Programm geändert, ersetzt oder "
                       u8"entfernt) und wurde so gelassen.");
            // When a copy of the previous file exists, the user may replace the found file with
            // it. Without such a copy, only activating a backup is offered.
            if (!s.before.empty()) {
                text += "\r" + cp(u8"Die vorige Datei liegt als ") + fileName(s.before) + cp(u8" bereit.") + "\r" +
                        cp(u8"Bitte prüfen Sie, welche der beiden Dateien gelten soll; soll es die vorige sein, "
                           u8"ersetzen Sie ") +
                        fileName(s.found) + cp(u8" durch sie.");
            } else {
                text += "\r" + cp(u8"Eine Kopie der vorigen Datei wurde nicht gefunden.") + "\r" +
                        cp(u8"Bitte prüfen Sie die Datei ") + fileName(s.found) +
                        cp(u8"; soll sie nicht gelten, aktivieren Sie eine Sicherung.");
            }
            // The kept files are introduced as "further" data when the previous file was already
            // named, so the wording does not suggest they are the only copies.
            if (!s.kept.empty())
                text += "\r" +
                        cp(s.before.empty() ? u8"Daten von vorher liegen in diesen Dateien bereit:"
                                            : u8"Weitere Daten von vorher liegen in diesen Dateien bereit:") +
                        files(s.kept);
        } else if (s.tookEffect) {
            text += cp(u8" war schon wirksam und wurde abgeschlossen.");
            if (!s.kept.empty())
                text += "\r" + cp(u8"Die Daten von vorher liegen in diesen Dateien bereit:") + files(s.kept);
            // The kind's completed sentence appears only when no file is missing, none was set
            // aside and none kept. Otherwise the listed files say what is so.
            if (!s.missing.empty()) {
                // What the step's own words would claim is not so: the files are named instead.
                text += "\r" + cp(u8"Diese Dateien fehlen aber oder wurden von einem anderen Programm ersetzt:") +
                        files(s.missing);
            } else if (kind && s.aside.empty() && s.kept.empty()) {
                text += "\r" + cp(kind->completed);
                // For Backup the main file completes the sentence as "Das Archiv liegt als <main>
                // bereit." It is left out when the step recorded no main file.
                if (!kind->mainLies.empty() && !s.main.empty())
                    text += " " + cp(kind->mainLies) + fileName(s.main) + cp(u8" bereit.");
            }
        } else if (s.beforeAnyFile) {
            // Nothing recorded which files the step would have changed: nothing is claimed of them.
            text +=
                cp(u8" wurde abgebrochen, bevor eine Datei geändert war: Es wurde keine Datei geändert, und "
                   u8"was der Arbeitsschritt schon angelegt hatte, wurde entfernt.");
        } else {
            text += cp(u8" wurde nicht ausgeführt, nichts davon ist wirksam.");
            // Files that another program changed replace the kind's undone sentence. Files set
            // aside or kept also withhold that sentence, and kept files get their own note below.
            if (!s.changed.empty()) {
                text += "\r" +
                        cp(u8"Diese Dateien wurden aber von einem anderen Programm geändert, ersetzt oder entfernt:") +
                        files(s.changed);
            } else if (kind && s.aside.empty() && s.kept.empty()) {
                text += "\r" + cp(kind->undone);
            }
            if (!s.kept.empty()) {
                // Copies whose files of before another program changed: the data of before is in them.
                text += "\r" + cp(u8"Die Daten von vorher liegen in diesen Dateien bereit:") + files(s.kept) + "\r" +
                        cp(u8"Bitte prüfen Sie sie; werden sie nicht mehr gebraucht, können Sie sie entfernen.");
            }
        }
        // This note follows each verdict whose tookEffect is false: unproven, before any file and
        // not done. For BackupCopy the place of the archive it was copying is named, because the
        // copy into the chosen file never happened.
        if (kind && !kind->sourceLies.empty() && !s.source.empty() && !s.tookEffect)
            text += "\r" + cp(kind->sourceLies) + fileName(s.source) + cp(u8" bereit.");
        // This note applies to every verdict except the waiting, damaged and failed ones, which
        // leave the loop earlier.
        if (!s.written.empty()) {
            // New files of the step that another program wrote into: its bytes are kept.
            text += "\r" +
                    cp(u8"In diese neuen Dateien des Arbeitsschritts hat ein anderes Programm geschrieben; sie "
                       u8"liegen unter diesen Namen bereit:") +
                    files(s.written) + "\r" +
                    cp(u8"Bitte prüfen Sie sie; werden sie nicht mehr gebraucht, können Sie sie entfernen.");
        }
        if (!s.aside.empty()) {
            // Another program's files where the step's were to go: both are kept.
            text += "\r" + cp(u8"An diesen Stellen steht eine Datei eines anderen Programms; sie wurde so gelassen, "
                              u8"und die Datei des Arbeitsschritts liegt daneben bereit:");
            // Each line names the place of the other program's file and the step's own file beside
            // it, tagged by a.before as data of before or as new.
            for (const SettledStep::Aside& a : s.aside)
                text += "\r" + fileName(a.at) + cp(u8": die Datei des Arbeitsschritts liegt als ") + fileName(a.kept) +
                        cp(a.before ? u8" (Daten von vorher) bereit" : u8" (neu) bereit");
            text += "\r" + cp(u8"Bitte prüfen Sie jeweils, welche der beiden Dateien gelten soll, und entfernen Sie "
                              u8"danach die andere.");
        }
    }
    // The text is code page 850 throughout: cp turns each literal and fileName turns each path
    // before appending.
    return text;
}

}  // namespace korvan::domain::common

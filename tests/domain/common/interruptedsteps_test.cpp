// The start-up notice about steps a kill or a power cut broke off in the last run.

#include <gtest/gtest.h>

#include "domain/common/interruptedsteps.h"
#include "platform/core/codepage.h"
#include "platform/core/text.h"

using namespace korvan;
using namespace korvan::domain::common;

namespace {

bool holds(const Bytes& text, std::u8string_view part) { return text.find(cp(part)) != Bytes::npos; }

}  // namespace

// Every word a step of the program begins its record with has its own name and both outcomes in
// the notice, never the general words for an unknown step.
TEST(InterruptedSteps, EveryKindOfStepIsToldByNameWithWhatBecameOfIt) {
    const struct {
        FileStep::Kind kind;
        const char* word;
        std::u8string_view name;
    } cases[] = {
        {FileStep::Kind::Finish, "finish", u8"Der Abschluss der Inventur in das Lager"},
        {FileStep::Kind::New, "new", u8"Die neue Inventur (Didavero neu)"},
        {FileStep::Kind::Import, "import", u8"Der Didavero-Import"},
        {FileStep::Kind::Csv, "csv", u8"Der CSV-Import"},
        {FileStep::Kind::Zero, "zero", u8"Das Setzen der Bestandswerte auf Null"},
        {FileStep::Kind::Convert, "convert", u8"Die Währungsumrechnung"},
        {FileStep::Kind::Restructure, "restructure", u8"Die Reorganisation der Didavero-Datei"},
        {FileStep::Kind::Restore, "restore", u8"Das Aktivieren einer Sicherung"},
        {FileStep::Kind::Backup, "backup", u8"Die Datensicherung"},
        {FileStep::Kind::BackupCopy, "backupcopy", u8"Das Kopieren der Datensicherung in die gewählte Datei"},
        {FileStep::Kind::Delete, "delete", u8"Das Löschen der Didavero-Daten"},
        {FileStep::Kind::Settings, "settings", u8"Das Speichern der Einstellungen"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        const StepKind* kind = nullptr;
        for (const StepKind& k : stepKinds())
            if (k.kind == c.kind) kind = &k;
        ASSERT_NE(kind, nullptr);
        // The word on the disk stays what it was, and reads back as its kind.
        EXPECT_EQ(stepWord(c.kind), c.word);
        EXPECT_EQ(stepKindOf(c.word), c.kind);
        EXPECT_EQ(kind->name, c.name);
        for (bool tookEffect : {false, true}) {
            const Bytes text = interruptedStepsText({SettledStep{c.kind, tookEffect, Status::okay(), c.word}});
            EXPECT_TRUE(holds(text, u8"Beim letzten Programmlauf wurde ein Arbeitsschritt unterbrochen")) << text;
            EXPECT_TRUE(holds(text, c.name)) << text;
            EXPECT_TRUE(holds(text, tookEffect ? kind->completed : kind->undone)) << text;
            EXPECT_TRUE(holds(text, tookEffect ? u8" war schon wirksam und wurde abgeschlossen."
                                               : u8" wurde nicht ausgeführt, nichts davon ist wirksam."))
                << text;
            EXPECT_FALSE(holds(text, u8"Ein Arbeitsschritt (")) << text;
        }
    }
    EXPECT_EQ(stepKinds().size(), std::size(cases));
}

// No step, no notice; several steps in one notice; a step of an unknown word by its word; a step
// whose files could not be put in order with the reason and that the next start tries again.
TEST(InterruptedSteps, SeveralUnknownAndUnsettledSteps) {
    EXPECT_TRUE(interruptedStepsText({}).empty());
    const Status refused = Status::error(Status::Code::Failed, cp(u8"Zugriff verweigert: INVENT42.DBF"));
    const Bytes text = interruptedStepsText({SettledStep{FileStep::Kind::Zero, false, Status::okay(), "zero"},
                                             SettledStep{stepKindOf("later"), true, Status::okay(), "later"},
                                             SettledStep{FileStep::Kind::New, false, refused, "new"}});
    EXPECT_TRUE(holds(text, u8"Beim letzten Programmlauf wurden Arbeitsschritte unterbrochen")) << text;
    EXPECT_TRUE(holds(text, u8"Das Setzen der Bestandswerte auf Null wurde nicht ausgeführt")) << text;
    EXPECT_TRUE(holds(text, u8"Ein Arbeitsschritt (later) war schon wirksam und wurde abgeschlossen.")) << text;
    EXPECT_TRUE(holds(text,
                      u8"Die neue Inventur (Didavero neu) konnte nicht in Ordnung gebracht werden:\r"
                      u8"Zugriff verweigert: INVENT42.DBF\r"
                      u8"Beim nächsten Start wird es erneut versucht."))
        << text;
}

// What the settling could not prove is told as it is: a step whose main file is neither the old
// nor the new one names that file and where the copy of before lies (or that none was found), and
// claims nothing of the file or its backups; a step completed with a staged file that another
// program took away names that file instead of the step's words (which claim the backup); a step
// taken back while another program changed one of its files names that file instead of saying
// that it is unchanged, and where the step's copy of before was kept; a file kept beside another
// program's is named with what to do; a damaged record says that nothing was done for it, not that
// the next start tries again, and names the files that hold the data of before where it kept any.
TEST(InterruptedSteps, WhatTheSettlingCouldNotProveIsToldAsItIs) {
    const fs::path found = "/daten/INVENT42.DBF", kept = "/start/INVSAVE/INVENT00_VORHER.DBF";
    const fs::path backup = "/start/INVSAVE/INVENT00.DBF";
    const StepKind* zero = nullptr;
    for (const StepKind& k : stepKinds())
        if (k.kind == FileStep::Kind::Zero) zero = &k;
    ASSERT_NE(zero, nullptr);
    SettledStep unproven{FileStep::Kind::Zero, false, Status::okay(), "zero"};
    unproven.unproven = true;
    unproven.found = found;
    SettledStep unprovenKept = unproven;
    unprovenKept.before = kept;
    SettledStep deletionBackup{FileStep::Kind::Delete, false, Status::okay(), "delete"};
    deletionBackup.unproven = true;
    deletionBackup.found = found;
    deletionBackup.before = "/daten/INVSAVE/INVENTSS.DBF";
    SettledStep folderAway{FileStep::Kind::Zero, false, Status::error(Status::Code::NotFound, "away"), "zero"};
    folderAway.waits = SettledStep::Wait::Folder;
    folderAway.waitsFor = "/start/INVSAVE";
    SettledStep unreadable = folderAway;
    unreadable.waits = SettledStep::Wait::Unreadable;
    unreadable.waitsFor = found;
    SettledStep held = folderAway;
    held.waits = SettledStep::Wait::InUse;
    held.waitsFor = found;
    SettledStep archived{FileStep::Kind::Backup, true, Status::okay(), "backup"};
    archived.main = "/start/TEMP/INV6350.ZIP";
    SettledStep notCopied{FileStep::Kind::BackupCopy, false, Status::okay(), "backupcopy"};
    notCopied.main = "/media/stick/INV6350_14.ZIP";
    notCopied.source = "/start/TEMP/INV6350.ZIP";
    SettledStep copyCutBeforeTarget = notCopied;
    copyCutBeforeTarget.main.clear();
    copyCutBeforeTarget.beforeAnyFile = true;
    SettledStep missing{FileStep::Kind::Zero, true, Status::okay(), "zero"};
    missing.missing = {backup};
    SettledStep damaged{FileStep::Kind::Unknown, false,
                        Status::error(Status::Code::Failed, cp(u8"Die Aufzeichnung /start/STEP-1.LOG ist beschädigt")),
                        ""};
    damaged.damaged = true;
    SettledStep damagedKept = damaged;
    damagedKept.kept = {kept};
    SettledStep changed{FileStep::Kind::Zero, false, Status::okay(), "zero"};
    changed.changed = {found};
    SettledStep changedKept{FileStep::Kind::Finish, false, Status::okay(), "finish"};
    changedKept.changed = {"/lager/MLAGER.DBF"};
    changedKept.kept = {"/start/INVSAVE/MLAGER_VORHER.DBF"};
    SettledStep aside{FileStep::Kind::Convert, true, Status::okay(), "convert"};
    aside.aside = {{"/start/ZAVOINV_NEU.XPF", "/start/ZAVOINV.XPF", false}};
    const struct {
        const char* what;
        SettledStep step;
        std::vector<std::u8string> told, never;
    } cases[] = {
        {"neither file, a copy kept",
         unprovenKept,
         {u8"Das Setzen der Bestandswerte auf Null wurde weder abgeschlossen noch zurückgenommen: Die Datei "
          u8"/daten/INVENT42.DBF ist weder die vorige noch die neue",
          u8"Die vorige Datei liegt als /start/INVSAVE/INVENT00_VORHER.DBF bereit."},
         {u8"unverändert", u8"erhalten", u8"wurde nicht ausgeführt", u8"war schon wirksam", u8"neueste Sicherung"}},
        {"neither file, no copy",
         unproven,
         {u8"/daten/INVENT42.DBF ist weder die vorige noch die neue",
          u8"Eine Kopie der vorigen Datei wurde nicht gefunden.\rBitte prüfen Sie die Datei /daten/INVENT42.DBF"},
         {u8"unverändert", u8"erhalten", u8"bereit", u8"wurde nicht ausgeführt", u8"war schon wirksam"}},
        {"neither file, the deletion's backup holds the file of before",
         deletionBackup,
         {u8"Das Löschen der Didavero-Daten wurde weder abgeschlossen noch zurückgenommen",
          u8"Die vorige Datei liegt als /daten/INVSAVE/INVENTSS.DBF bereit.",
          u8"ersetzen Sie /daten/INVENT42.DBF durch sie."},
         {u8"nicht gefunden", u8"gelöscht"}},
        {"a folder out of reach",
         folderAway,
         {u8"Das Setzen der Bestandswerte auf Null wurde noch nicht in Ordnung gebracht: Der Ordner /start/INVSAVE "
          u8"ist nicht erreichbar. Verbinden Sie das Laufwerk oder die Netzwerkfreigabe, auf der er liegt, und "
          u8"starten Sie das Programm erneut.",
          u8"Bis dahin bleiben alle Dateien des Arbeitsschritts, wie sie sind."},
         {u8"unverändert", u8"wirksam", u8"away", u8"beschädigt"}},
        {"the main file unreadable",
         unreadable,
         {u8"Die Datei /daten/INVENT42.DBF kann nicht gelesen werden. Geben Sie dem Programm das Recht, sie zu lesen, "
          u8"und starten Sie es erneut."},
         {u8"geändert", u8"wirksam", u8"weder"}},
        {"the main file held by another program",
         held,
         {u8"Die Datei /daten/INVENT42.DBF wird von einem anderen Programm benutzt. Beenden Sie das andere Programm "
          u8"und starten Sie dieses Programm erneut."},
         {u8"geändert", u8"wirksam", u8"weder"}},
        {"the backup's archive made, not copied",
         archived,
         {u8"Die Datensicherung war schon wirksam und wurde abgeschlossen.",
          u8"Das Archiv der Sicherung ist vollständig erstellt; in eine gewählte Datei wurde es nicht mehr kopiert. "
          u8"Das Archiv liegt als /start/TEMP/INV6350.ZIP bereit."},
         {u8"Die Sicherung ist vollständig erstellt."}},
        {"the backup's copy taken back",
         notCopied,
         {u8"Das Kopieren der Datensicherung in die gewählte Datei wurde nicht ausgeführt, nichts davon ist wirksam.",
          u8"Die gewählte Datei ist unverändert.",
          u8"Das Archiv der Sicherung liegt als /start/TEMP/INV6350.ZIP bereit."},
         {u8"vollständig erstellt"}},
        {"the backup's copy cut off while the user chose the file",
         copyCutBeforeTarget,
         {u8"Das Kopieren der Datensicherung in die gewählte Datei wurde abgebrochen, bevor eine Datei geändert war",
          u8"Das Archiv der Sicherung liegt als /start/TEMP/INV6350.ZIP bereit."},
         {u8"vollständig erstellt"}},
        {"completed, a backup taken away",
         missing,
         {u8"Das Setzen der Bestandswerte auf Null war schon wirksam und wurde abgeschlossen.",
          u8"Diese Dateien fehlen aber oder wurden von einem anderen Programm ersetzt:\r/start/INVSAVE/INVENT00.DBF"},
         {std::u8string(zero->completed), u8"bereit"}},
        {"a damaged record",
         damaged,
         {u8"Ein Arbeitsschritt konnte nicht in Ordnung gebracht werden:\rDie Aufzeichnung /start/STEP-1.LOG ist "
          u8"beschädigt",
          u8"Die Dateien des Arbeitsschritts bleiben, wie sie sind"},
         {u8"erneut versucht", u8"Ein Arbeitsschritt ()"}},
        {"a damaged record, the data of before kept",
         damagedKept,
         {u8"Die Daten von vorher liegen in diesen Dateien bereit:\r/start/INVSAVE/INVENT00_VORHER.DBF",
          u8"Sie bleiben erhalten, auch wenn die Aufzeichnung entfernt wird."},
         {u8"bleiben, wie sie sind", u8"erneut versucht"}},
        {"taken back, the file changed by another program",
         changed,
         {u8"Das Setzen der Bestandswerte auf Null wurde nicht ausgeführt, nichts davon ist wirksam.",
          u8"Diese Dateien wurden aber von einem anderen Programm geändert, ersetzt oder entfernt:\r"
          u8"/daten/INVENT42.DBF"},
         {std::u8string(zero->undone), u8"unverändert", u8"erhalten"}},
        {"taken back, the copy of before kept",
         changedKept,
         {u8"/lager/MLAGER.DBF",
          u8"Die Daten von vorher liegen in diesen Dateien bereit:\r/start/INVSAVE/MLAGER_VORHER.DBF"},
         {u8"unverändert"}},
        {"completed, another program's file where a staged file goes",
         aside,
         {u8"Die Währungsumrechnung war schon wirksam und wurde abgeschlossen.",
          u8"/start/ZAVOINV.XPF: die Datei des Arbeitsschritts liegt als /start/ZAVOINV_NEU.XPF (neu) bereit",
          u8"Bitte prüfen Sie jeweils, welche der beiden Dateien gelten soll"},
         {u8"Alle Preise sind umgerechnet"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes text = interruptedStepsText({c.step});
        for (const std::u8string& t : c.told) EXPECT_TRUE(holds(text, t)) << text;
        for (const std::u8string& t : c.never) EXPECT_FALSE(holds(text, t)) << text;
    }
}

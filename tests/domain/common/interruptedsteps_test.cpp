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
        {FileStep::Kind::Delete, "delete", u8"Das Löschen der Didavero-Daten"},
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

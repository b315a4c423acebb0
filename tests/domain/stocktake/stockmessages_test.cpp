// What the user reads after a new stocktaking or a finishing that did not go through: one text
// per outcome, byte for byte. The dialogs that show them are tested in tests/stocktake.
#include "domain/stocktake/folderfixture.h"
#include "domain/stocktake/stockmessages.h"

namespace korvan::domain::stocktake::testing {
namespace {

class StockMessages : public DomainTest {
protected:
    void SetUp() override {
        DomainTest::SetUp();
        // The settings are padded to their field widths of 80 and 8, yet every expected text shows
        // /srv/Lager/MLAGER.DBF without the padding.
        settings::setINVQUELL(Value(padr("/srv/Lager", 80)));
        settings::setINVLNAME(Value(padr("MLAGER", 8)));
    }
};

TEST_F(StockMessages, ANewStocktakingThatDidNotGoThroughSaysWhy) {
    const Bytes noStock =
        cp(u8"Datei  /srv/Lager/MLAGER.DBF  kann nicht geöffnet werden!\r\r"
           u8"bitte  Pfad  und  Dateiname  Lager  überprüfen.");
    const Bytes notSaved =
        cp(u8"Die Sicherung der Didavero-Datei konnte nicht erstellt werden.\r\r"
           u8"Didavero wird nicht neu erstellt, die Datei bleibt unverändert.");
    const Bytes failed =
        cp(u8"Die neue Didavero-Datei konnte nicht erstellt werden:\r"
           u8"/daten/Größe/INVENT42.DBF.1.tmp: das Laufwerk ist voll\r\r"
           u8"Die Didavero-Datei /daten/Größe/INVENT42.DBF, ihre Sicherungen und die Einstellungen "
           u8"bleiben unverändert.");
    // Each case pairs an outcome and an optional error detail with the exact bytes expected; Made
    // expects an empty text, so a successful stocktaking shows nothing.
    struct Case {
        NewOutcome outcome;
        std::u8string error;
        Bytes text;
    } cases[] = {
        {NewOutcome::Made, {}, {}},
        {NewOutcome::NoStockFile, {}, noStock},
        {NewOutcome::NotSaved, {}, notSaved},
        {NewOutcome::NotSaved, u8"Kein Platz für INVENT00.DBF", notSaved + cp(u8"\rKein Platz für INVENT00.DBF")},
        {NewOutcome::Failed, u8"/daten/Größe/INVENT42.DBF.1.tmp: das Laufwerk ist voll", failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.outcome));
        NewStocktakingResult r;
        r.outcome = c.outcome;
        // The path holds a non-ASCII folder name, and the Failed text must carry both it and the
        // error detail converted the same way.
        r.file = fs::path(u8"/daten/Größe/INVENT42.DBF");
        // Only cases with an error detail set r.error; the others leave it at its default, so
        // their texts must not depend on it.
        if (!c.error.empty()) r.error = Status::error(Status::Code::Failed, cp(c.error));
        EXPECT_EQ(newStocktakingText(r), c.text);
    }
}

TEST_F(StockMessages, AFinishingThatStoppedSaysWhy) {
    const Bytes unchanged = cp(u8"Der Abschluss wird abgebrochen, das Lager bleibt unverändert.");
    // One error record serves every case, and only the NotSaved text uses it, placing errorText(e)
    // between the record line and the advice.
    ErrorRecord e;
    e.description = "Schreibfehler";
    e.operation = "COPY";
    struct Case {
        FinishOutcome outcome;
        Bytes text;
    } cases[] = {
        {FinishOutcome::Finished, {}},
        {FinishOutcome::NoStockFile, cp(u8"Datei  /srv/Lager/MLAGER.DBF  kann nicht geöffnet werden!\r\r"
                                        u8"bitte  Pfad  und  Dateiname  Lager  überprüfen.")},
        {FinishOutcome::Refused,
         cp(u8"Datei  MLAGER.DBF  kann nicht exclusive geöffnet werden!\r\rbitte  Vururar  schließen ...")},
        {FinishOutcome::NoTempOrder, cp(u8"Die Hilfsdatei MLTEMP.NTX kann nicht erstellt werden.\r\r") + unchanged},
        {FinishOutcome::NotSaved, cp(u8"Datensatz  Artikel   [ 4711 ]  ist fehlerhaft!\n\n") + errorText(e) + "\n\n" +
                                      cp(u8"überprüfen und korrigieren Sie den Datensatz!\n\n") + unchanged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.outcome));
        FinishResult r;
        r.outcome = c.outcome;
        // The article key "4711  " has trailing spaces, and the NotSaved text shows it trimmed
        // inside [ 4711 ].
        r.failure = {e, "4711  "};
        EXPECT_EQ(finishText(r), c.text);
    }
}

TEST(StockMessageList, TheArticlesLeftAloneAreNamedUpToFifteen) {
    const Bytes head =
        cp(u8"Folgende Artikel wurden nicht an das Lager übergeben, ihre Werte passen nicht in die "
           u8"Felder der Lagerdatei:\r\r");
    const Bytes tail = cp(u8"\rBitte diese Artikel im Lager prüfen und korrigieren.");
    // Builds the expected name block for the inclusive range, one "A<i>\r" line per article.
    auto lines = [](int from, int to) {
        Bytes text;
        for (int i = from; i <= to; ++i) text += "A" + std::to_string(i) + "\r";
        return text;
    };
    struct Case {
        int count;
        Bytes text;
    } cases[] = {
        {0, {}},
        {1, head + lines(1, 1) + tail},
        {15, head + lines(1, 15) + tail},
        {16, head + lines(1, 15) + cp(u8"... und 1 weitere\r") + tail},
        {40, head + lines(1, 15) + cp(u8"... und 25 weitere\r") + tail},
    };
    // Zero problems gives an empty text, with neither head nor tail.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        Problems problems;
        for (int i = 1; i <= c.count; ++i) problems.push_back("A" + std::to_string(i));
        EXPECT_EQ(problemsText(problems), c.text);
    }
}

}  // namespace
}  // namespace korvan::domain::stocktake::testing

// The currency conversion's list of conversions and the checks of a chosen line. The dialog and the
// conversion of a file are tested in tests/stocktake.
#include <vector>

#include <gtest/gtest.h>

#include "domain/stocktake/conversion.h"
#include "domain/stocktake/folderfixture.h"
#include "platform/core/codepage.h"
#include "platform/core/filestep.h"
#include "platform/core/stepsettling.h"
#include "platform/core/text.h"

namespace korvan::domain::stocktake::testing {
namespace {

// Each row is three values, from-currency, factor text and to-currency, in the order
// conversionLines reads them.
Value row(const char* from, const char* factor, const char* to) {
    return Value::array({Value(from), Value(factor), Value(to)});
}
// conversionLines takes a shared array reference, so the rows are moved into a new shared Array.
ArrayRef rows(std::vector<Value> r) { return std::make_shared<Array>(std::move(r)); }

// A usable row gives its own line and the reciprocal's, at five decimals: 1 / 1.95583 =
// 0.511292... shows as 0.51129, 1 / 1.5 as 0.66667 and 1 / 13.7603 as 0.07267. An all-blank row
// gives nothing, and so does 1.000001, whose reciprocal 0.999999 rounds to 1.00000.
TEST(ConversionList, TwoLinesPerUsableRowInFixedColumns) {
    const Value none = row("", "", "");
    struct Case {
        std::vector<Value> rows;
        std::vector<Bytes> lines;
    } cases[] = {
        {{row("DM ", "  1.95583", "EUR"), none, none}, {"DM  /    1.95583 = EUR ", "EUR /    0.51129 = DM  "}},
        {{row("DM ", "1", "EUR")}, {}},             // factor 1
        {{row("DM ", "0", "EUR")}, {}},             // factor 0
        {{row("ATS", "1.000001", "EUR")}, {}},      // reciprocal rounds to 1
        {{row("   ", "1.95583", "EUR")}, {}},       // no from-currency
        {{row("DMARK", "1.95583", "EUR")}, {}},     // would be cut by the columns
        {{row("DM ", "123456789012", "EUR")}, {}},  // factor text longer than ten
        {{none, row("CHF", "1.5", "EUR"), row("S", "13.7603", "EUR")},
         {"CHF /        1.5 = EUR ", "EUR /    0.66667 = CHF ", "S   /    13.7603 = EUR ", "EUR /    0.07267 = S   "}},
    };
    // The trace shows how many rows the case had, since the cases carry no name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows.size());
        EXPECT_EQ(conversionLines(rows(c.rows)), c.lines);
    }
    // Fixed columns: three for the currency, " / ", ten for the factor, " = ", three for the
    // currency and one trailing blank, 23 in all.
    for (const Bytes& l : conversionLines(rows({row("DM ", "  1.95583", "EUR")}))) EXPECT_EQ(l.size(), 23u);
}

// A line read back gives the currencies with their padding ("DM ") and the factor as a number, for
// the forward line and its reverse alike.
TEST(ConversionList, ChosenLineIsCheckedInOrder) {
    const ConversionChoice forward = parseConversionLine("DM  /    1.95583 = EUR ");
    EXPECT_EQ(forward.from, "DM ");
    EXPECT_EQ(forward.to, "EUR");
    EXPECT_DOUBLE_EQ(forward.factor, 1.95583);
    const ConversionChoice reverse = parseConversionLine("EUR /    0.51129 = DM  ");
    struct Case {
        ConversionChoice choice;
        const char* current;
        ConversionRefusal refusal;
        // The refusal texts are written in UTF-8 and turned into the program's code page with cp
        // before they are compared.
        std::u8string text;  // UTF-8
    } cases[] = {
        {forward, "DM ", ConversionRefusal::None, u8""},
        {reverse, "EUR", ConversionRefusal::None, u8""},
        {reverse, "DM ", ConversionRefusal::NotCurrent, u8"Aktuelle Währung ist DM und nicht EUR ..."},
        {forward, "EUR", ConversionRefusal::NotCurrent, u8"Aktuelle Währung ist EUR und nicht DM  ..."},
        {forward, "CHF", ConversionRefusal::NotCurrent, u8"Aktuelle Währung ist CHF und nicht DM  ..."},
        {{"DM ", "", "DM ", 2}, "DM ", ConversionRefusal::AlreadyCurrent, u8"Aktuelle Währung ist breits DM  ..."},
        {{"DM ", "1", "EUR", 1}, "DM ", ConversionRefusal::BadFactor, u8"Faktor  1 oder 0  ist nicht möglich!"},
        {parseConversionLine(""), "DM ", ConversionRefusal::NoTarget, u8"Angabe von Währungs-Name erforderlich!"},
        {{"D/M", "2", "EUR", 2},
         "D/M",
         ConversionRefusal::BadSymbol,
         u8"Das Währungs-Symbol [D/M] kann nicht Teil eines Datei-Namens sein!\r\rBitte das Währungs-Symbol in den "
         u8"Parametern ändern."},
        {{"DM ", "2", "E.U", 2},
         "DM ",
         ConversionRefusal::BadSymbol,
         u8"Das Währungs-Symbol [E.U] kann nicht Teil eines Datei-Namens sein!\r\rBitte das Währungs-Symbol in den "
         u8"Parametern ändern."},
    };
    // Each choice is checked against the current currency, and its refusal must give exactly the
    // expected text. An empty text stands for no refusal.
    for (const Case& c : cases) {
        SCOPED_TRACE(narrowUtf8(c.text));
        EXPECT_EQ(checkConversion(c.choice, c.current), c.refusal);
        EXPECT_EQ(refusalText(c.refusal, c.choice, c.current), cp(c.text));
    }
    // A symbol is refused when it is empty or blank, has a blank inside, or holds a dot, a
    // backslash or a wildcard.
    for (const char* bad : {"", "   ", "A B", "..", "a\\b", "*", "?"}) EXPECT_FALSE(currencyFitsFileName(bad)) << bad;
    // A trailing blank, as in "DM ", is accepted, and so is a single character.
    for (const char* good : {"DM ", "EUR", "$", "S"}) EXPECT_TRUE(currencyFitsFileName(good)) << good;
}

// The text names the article for a price too large, and the backup file for a failed backup. The
// currency that stays comes between the first sentence and the status text.
TEST(ConversionText, AConversionThatDidNotGoThroughNamesTheBackupAndTheCurrencyThatStays) {
    const Bytes backup = "/daten\\INVENTSS.DM";
    const Bytes stays = cp(u8"\r\rDie Währung bleibt DM.");
    struct Case {
        ConversionOutcome outcome;
        std::u8string error;
        Bytes text;
    } cases[] = {
        {ConversionOutcome::Converted, {}, {}},
        {ConversionOutcome::TooLarge,
         {},
         cp(u8"Ein umgerechneter Preis des Artikels [4711] ist für das Preisfeld zu groß.") + stays},
        {ConversionOutcome::BackupFailed, u8"Kein Platz auf dem Datenträger",
         cp(u8"Die Sicherungs-Datei /daten\\INVENTSS.DM konnte nicht erstellt werden.") + stays +
             cp(u8"\rKein Platz auf dem Datenträger")},
        {ConversionOutcome::Failed, u8"/daten/INVENT42.DBF: das Laufwerk ist voll",
         cp(u8"Die Preise konnten nicht umgerechnet werden; die Didavero-Datei ist unverändert.") + stays +
             cp(u8"\r/daten/INVENT42.DBF: das Laufwerk ist voll")},
    };
    // Only a case with an error string gets a failed status, so its text is added after a "\r".
    // The other cases leave the status as constructed.
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.outcome));
        ConversionResult r;
        r.outcome = c.outcome;
        r.artnum = "4711";
        if (!c.error.empty()) r.status = Status::error(Status::Code::Failed, utf8ToCp850(c.error));
        EXPECT_EQ(conversionFailureText(r, backup, "DM "), c.text);
    }
}

// The conversion as one step: converted prices, the old ones in the backup and the new currency in
// the settings file, or nothing changed at all (prices, backup, currency) when a price would not
// fit or the backup cannot be written, and that said.
TEST_F(DomainTest, PricesAreConvertedOnlyWithTheBackupAndTheNewCurrency) {
    // A conversion divides each price by the factor: 10 / 2 = 5, and 1.25 / 2 = 0.625, stored as
    // 0.63. With 1e-7, 10 would become 100,000,000, which the price field cannot hold.
    struct Case {
        const char* name;
        double factor;
        bool blockBackup;
        ConversionOutcome outcome;
        std::vector<double> ekpr;  // afterwards
    } cases[] = {
        {"converted", 2, false, ConversionOutcome::Converted, {5, 0.63}},
        {"a price too large", 1e-7, false, ConversionOutcome::TooLarge, {10, 1.25}},
        {"the backup blocked", 2, true, ConversionOutcome::BackupFailed, {10, 1.25}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db::closeAll();
        // The backup and the settings file are removed first, so a case never sees what the one
        // before left.
        const fs::path backup = data / "INVENTSS.DM";
        std::error_code ec;
        fs::remove_all(backup, ec);
        fs::remove(domain::settings::settingsFile(start), ec);
        // A folder with a child in the backup's place keeps the backup file from being written.
        if (c.blockBackup) fs::create_directories(backup / "occupied");
        domain::settings::setINVWSYM(Value("DM "));
        writeStocktaking(data, {{.artnum = "A1", .ekpr = 10}, {.artnum = "A2", .ekpr = 1.25}});
        // The bytes before the conversion are what a written backup must hold, and what the file
        // must still hold after a blocked backup.
        const std::string before = fileBytes(data / "INVENT42.DBF");
        ASSERT_EQ(openStocktaking(data, false, false).outcome, OpenOutcome::Opened);
        const ConversionResult r = convertStocktaking(start, c.factor, "EUR", backup);
        EXPECT_EQ(r.outcome, c.outcome);
        // Only a blocked backup gives a failed status. A price too large is a refused outcome with
        // an ok status.
        EXPECT_EQ(r.status.ok(), c.outcome != ConversionOutcome::BackupFailed);
        if (!r.status.ok()) {
            EXPECT_FALSE(r.status.text.empty()) << "a failure says why";
        }
        const bool converted = c.outcome == ConversionOutcome::Converted;
        // The new currency reaches the settings, and the settings file is written, only when the
        // prices were converted.
        EXPECT_EQ(domain::settings::INVWSYM(), converted ? "EUR" : "DM ");
        EXPECT_EQ(fs::exists(domain::settings::settingsFile(start)), converted);
        if (converted) {
            EXPECT_EQ(fileBytes(backup), before);
        } else if (c.outcome != ConversionOutcome::TooLarge) {
            db::closeAll();
            EXPECT_EQ(fileBytes(data / "INVENT42.DBF"), before);
        }
        // When the stocktaking area is closed after the conversion, it is opened again so the
        // prices can be read.
        if (!db::used(kStocktakingArea)) {
            ASSERT_EQ(openStocktaking(data, false, false).outcome, OpenOutcome::Opened);
        }
        std::vector<double> ekpr;
        // Records are numbered from 1.
        for (uint32_t rec = 1; rec <= iv().recCount(); ++rec) {
            iv().goTo(rec);
            ekpr.push_back(iv().get("EKPR").num());
        }
        EXPECT_EQ(ekpr, c.ekpr);
        EXPECT_EQ(fs::is_regular_file(backup), converted);
        // Every case, whatever its outcome, leaves no interrupted step to settle in the start
        // folder.
        EXPECT_TRUE(settleInterruptedSteps(start).empty());
    }
}

}  // namespace
}  // namespace korvan::domain::stocktake::testing

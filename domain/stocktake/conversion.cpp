/*
 * Builds, checks and carries out the currency conversion of the stocktaking file's prices.
 * conversionLines turns up to three settings rows into fixed-column list lines, and
 * parseConversionLine reads them back by column. checkConversion and refusalText vet the chosen
 * line against the current currency. convertStocktaking first tests every converted price against
 * its field's range without writing anything. It then stages, in one FileStep, a converted copy of
 * the file, the backup copy under the old currency's name and the settings with the new currency,
 * and commits them together.
 */
#include "domain/stocktake/conversion.h"

#include <cerrno>
#include <cmath>
#include <memory>
#include <system_error>
#include <utility>

#include "domain/settings/settings.h"
#include "domain/stocktake/stocktakefile.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "domain/stocktake/wholestep.h"
#include "platform/core/codepage.h"
#include "platform/core/error.h"
#include "platform/core/number.h"
#include "platform/core/oserror.h"
#include "platform/core/path.h"
#include "platform/core/text.h"
#include "platform/memvar/memvar.h"
#include "platform/table/workarea.h"

namespace korvan::domain::stocktake {

namespace {

// Gives an empty text for a row that is not an array, is too short, or holds no text at position
// i, so the checks below skip malformed rows.
Bytes rowText(const Value& row, size_t i) {
    if (!row.isArray() || row.items().size() <= i || !row.items()[i].isText()) return {};
    return row.items()[i].text();
}

// Fixed columns, 23 characters: from at 1-3, factor right-aligned at 7-16, to at 20-22, as
// parseConversionLine reads them.
Bytes line(std::string_view from, std::string_view factor, std::string_view to) {
    return padr(from, 3) + " / " + padl(factor, 10) + " = " + padr(to, 3) + " ";
}

// The largest magnitude a numeric field holds, for positive and negative values.
std::pair<double, double> fieldRange(const db::FieldInfo& f) {
    // The decimal point takes one character of the length. Example: length 10 with 2 decimals
    // gives 7 integer digits, a maximum of 9999999.99 and a minimum of -999999.99, as the minus
    // sign takes a digit's place.
    const int intDigits = f.length - f.decimals - (f.decimals > 0 ? 1 : 0);
    const double step = std::pow(10.0, -f.decimals);
    return {std::pow(10.0, intDigits) - step, -(std::pow(10.0, intDigits - 1) - step)};
}

}  // namespace

std::vector<Bytes> conversionLines(const ArrayRef& rows) {
    std::vector<Bytes> lines;
    if (!rows) return lines;
    // Only the first three rows are read.
    for (size_t i = 0; i < rows->size() && i < 3; ++i) {
        const Value& row = (*rows)[i];
        const Bytes from = trim(rowText(row, 0));
        const Bytes factorText = alltrim(rowText(row, 1));
        const Bytes to = trim(rowText(row, 2));
        // An unreadable factor reads as 0 and is skipped.
        const double factor = val(factorText).num();
        if (factor == 0) continue;
        // The reciprocal is formatted to width 10 with five decimals and read back, so the tests
        // use the rounded value the reverse line shows. Example: factor 1.95583 gives "   0.51129"
        // and the lines "ABC /    1.95583 = XYZ " and "XYZ /    0.51129 = ABC ".
        const Bytes reciprocal = str(1.0 / factor, 10, 5);
        const double r = val(reciprocal).num();
        // A very large or negative factor gives a reciprocal of 0 or below, and one near 1 a
        // reciprocal of 1; both rows are dropped.
        if (r <= 0 || r == 1 || from.empty()) continue;
        // The list is read back by its columns: longer texts would be cut and misread.
        if (from.size() > 3 || to.size() > 3 || factorText.size() > 10 || reciprocal.size() > 10) continue;
        lines.push_back(line(from, factorText, to));
        lines.push_back(line(to, reciprocal, from));
    }
    return lines;
}

ConversionChoice parseConversionLine(std::string_view text) {
    ConversionChoice c;
    // Columns are counted from 1, matching the layout that line builds.
    c.from = substr(text, 1, 3);
    c.factorText = substr(text, 7, 10);
    c.to = substr(text, 20, 3);
    // An empty or unreadable factor column parses to 0, which checkConversion refuses.
    c.factor = val(c.factorText).num();
    return c;
}

bool currencyFitsFileName(std::string_view symbol) {
    const Bytes s = trim(symbol);
    if (s.empty()) return false;
    for (unsigned char ch : s) {
        // Blanks and control characters fall below 33; bytes above 127, such as code page 850
        // letters, are allowed.
        if (ch < 33 || ch == 127) return false;
        if (Bytes("\\/:*?\"<>|.").find(char(ch)) != Bytes::npos) return false;
    }
    return true;
}

Bytes conversionBackupName(std::string_view symbol) { return "INVENTSS." + trim(symbol); }

fs::path conversionBackupFile(const fs::path& dataFolder, std::string_view symbol) {
    if (!currencyFitsFileName(symbol)) return {};
    // The code page 850 name is converted to UTF-8 before the path is built.
    return folderFile(dataFolder, cp850ToUtf8(conversionBackupName(symbol)));
}

Bytes conversionFailureText(const ConversionResult& r, std::string_view backupText, std::string_view currency) {
    Bytes why;
    switch (r.outcome) {
    case ConversionOutcome::Converted: return {};
    case ConversionOutcome::TooLarge:
        why = cp(u8"Ein umgerechneter Preis des Artikels [") + r.artnum + cp(u8"] ist für das Preisfeld zu groß.");
        break;
    case ConversionOutcome::BackupFailed:
        why = cp(u8"Die Sicherungs-Datei ") + Bytes(backupText) + cp(u8" konnte nicht erstellt werden.");
        break;
    case ConversionOutcome::Failed:
        why = cp(u8"Die Preise konnten nicht umgerechnet werden; die Didavero-Datei ist unverändert.");
        break;
    }
    // The reason comes first, then a blank line, the currency that stays, and any status text on
    // its own line.
    return why + "\r\r" + cp(u8"Die Währung bleibt ") + trim(currency) + "." +
           (r.status.text.empty() ? Bytes() : "\r" + r.status.text);
}

// The first failing check is returned; currencies are compared with prefixEquals on trimmed texts,
// and the factor exactly against 1 and 0.
ConversionRefusal checkConversion(const ConversionChoice& c, std::string_view current) {
    if (trim(c.to).empty()) return ConversionRefusal::NoTarget;
    if (!prefixEquals(trim(c.from), trim(current))) return ConversionRefusal::NotCurrent;
    if (prefixEquals(trim(c.to), trim(current))) return ConversionRefusal::AlreadyCurrent;
    if (c.factor == 1 || c.factor == 0) return ConversionRefusal::BadFactor;
    // The old currency names the backup copy, the new one the next conversion's.
    if (!currencyFitsFileName(current) || !currencyFitsFileName(c.to)) return ConversionRefusal::BadSymbol;
    return ConversionRefusal::None;
}

Bytes refusalText(ConversionRefusal r, const ConversionChoice& c, std::string_view current) {
    switch (r) {
    case ConversionRefusal::None: return {};
    case ConversionRefusal::NoTarget: return cp(u8"Angabe von Währungs-Name erforderlich!");
    case ConversionRefusal::NotCurrent:
        return cp(u8"Aktuelle Währung ist ") + trim(current) + cp(u8" und nicht ") + c.from + cp(u8" ...");
    case ConversionRefusal::AlreadyCurrent: return cp(u8"Aktuelle Währung ist breits ") + c.to + cp(u8" ...");
    case ConversionRefusal::BadFactor: return cp(u8"Faktor  1 oder 0  ist nicht möglich!");
    case ConversionRefusal::BadSymbol: {
        // current is checked first in checkConversion, so the symbol named is the one that failed
        // there.
        const Bytes bad = currencyFitsFileName(current) ? trim(c.to) : trim(current);
        return cp(u8"Das Währungs-Symbol [") + bad + cp(u8"] kann nicht Teil eines Datei-Namens sein!") + "\r\r" +
               cp(u8"Bitte das Währungs-Symbol in den Parametern ändern.");
    }
    }
    return {};
}

namespace {

// The converted copy under the step's temporary name: the file's bytes, then the prices divided in
// every record; the table is closed at the end.
Status convertedCopy(const fs::path& file, const fs::path& temporary, double factor, uint32_t count,
                     const std::function<void(uint32_t)>& converting) {
    // The copy starts as the file's exact bytes, so fields other than the prices, and the deletion
    // marks, stay as they were.
    if (Status s = copyStatus(copyFile(file, temporary)); !s) return s;
    db::Opened opened = openTemporary(temporary);
    if (!opened.table) return opened.status;
    std::unique_ptr<db::Table>& table = opened.table;
    Status s;
    s = quietly([&] {
        db::Table& t = *table;
        const int pEk = t.fieldPos("EKPR"), pVk = t.fieldPos("PREIS");
        const int ekDecimals = t.field(pEk).decimals, vkDecimals = t.field(pVk).decimals;
        for (uint32_t r = 1; r <= count; ++r) {
            // converting gets a counter from 0, one less than the record number, before that
            // record is changed.
            if (converting) converting(r - 1);
            t.goTo(r);
            // Each price is divided and rounded half away from zero to its field's decimals, the
            // same rounding the range check in convertStocktaking used.
            t.putNum(pEk, roundHalfAway(t.num(pEk) / factor, ekDecimals));
            t.putNum(pVk, roundHalfAway(t.num(pVk) / factor, vkDecimals));
        }
        t.commit();
    });
    // The table is released inside quietly, so a failure while closing becomes a status; an
    // earlier failure, if any, is the one returned.
    const Status closed = quietly([&] { table.reset(); });
    return s ? closed : s;
}

}  // namespace

ConversionResult convertStocktaking(const fs::path& startFolder, double factor, std::string_view newCurrency,
                                    const fs::path& backup, const std::function<void(uint32_t)>& converting) {
    ConversionResult result;
    db::Table* open = db::find(kStocktakingArea);
    // A missing table or field gives position 0, which refuses the conversion before anything is
    // read; factor 0 is refused because every price is divided by it.
    const int pEk = open ? open->fieldPos("EKPR") : 0;
    const int pVk = open ? open->fieldPos("PREIS") : 0;
    if (!pEk || !pVk || factor == 0) {
        result.status = Status::error(Status::Code::Refused, "EKPR / PREIS");
        return result;
    }
    db::Table& t = *open;
    // The record position is kept so that it can be restored when a price does not fit.
    const uint32_t keep = t.recNo();
    const db::FieldInfo fEk = t.field(pEk);
    const db::FieldInfo fVk = t.field(pVk);
    const auto [ekMax, ekMin] = fieldRange(fEk);
    const auto [vkMax, vkMin] = fieldRange(fVk);
    auto converted = [factor](double v, const db::FieldInfo& f) { return roundHalfAway(v / factor, f.decimals); };
    const uint32_t count = t.recCount();

    // Every record by its number: the supplier filter and the order do not narrow the conversion.
    for (uint32_t r = 1; r <= count; ++r) {
        t.goTo(r);
        const double ek = converted(t.num(pEk), fEk);
        const double vk = converted(t.num(pVk), fVk);
        // Example: factor 0.5 and EKPR 6000000.00 in a field of length 10 with 2 decimals gives
        // 12000000.00, above 9999999.99, so the conversion stops at that article with nothing
        // written.
        if (ek > ekMax || ek < ekMin || vk > vkMax || vk < vkMin) {
            result.outcome = ConversionOutcome::TooLarge;
            // The article number is empty when the table has no ARTNUM field.
            result.artnum = t.fieldPos("ARTNUM") ? trim(t.get("ARTNUM").text()) : Bytes();
            t.goTo(keep);
            return result;
        }
    }

    // A folder standing where the backup copy goes cannot be replaced by it.
    std::error_code ec;
    // The error codes are not examined: a path that cannot be queried counts as not existing.
    if (fs::exists(backup, ec) && !fs::is_regular_file(backup, ec)) {
        result.outcome = ConversionOutcome::BackupFailed;
        result.status = fileFailure(backup, EISDIR);
        return result;
    }
    // The file stays open, and held, until the converted one has taken its place; its changes are
    // on the disk first: the backup copy is the file itself.
    const fs::path file = t.path();
    result.status = quietly([&] { t.commit(); });
    if (!result.status) return result;
    FileStep step;
    // The step's record lives in the start folder, the same folder whose settings file is
    // replaced.
    if (result.status = step.begin(startFolder, FileStep::Kind::Convert); !result.status) return result;
    const FileStep::Staged prices = step.stage(file);
    if (!prices) {
        result.status = prices.status;
        return result;
    }
    // The file as it was is the backup copy: a second name of it, since the step replaces it.
    const FileStep::Staged saved = step.stageCopy(backup, file);
    // Short-circuiting leaves result.status untouched when staging failed; that staging status is
    // reported then, and otherwise the failed second name wrapped by step.named.
    if (!saved || !(result.status = secondName(file, saved.temporary))) {
        result.status = saved ? step.named(result.status) : saved.status;
        result.outcome = ConversionOutcome::BackupFailed;
        return result;
    }
    // A failed conversion keeps the default outcome Failed.
    if (result.status = convertedCopy(file, prices.temporary, factor, count, converting); !result.status) {
        result.status = step.named(result.status);
        return result;
    }
    // The new currency reaches the settings file with the new prices, or neither does.
    const Value before = memvars().get("_INVWSYM");
    settings::setINVWSYM(Value(Bytes(newCurrency)));
    result.status = settings::saveSettingsInStep(step, startFolder);
    if (result.status) result.status = step.commit();
    if (!result.status) {
        settings::setINVWSYM(before);
        result.status = step.named(result.status);
        return result;
    }
    db::close(kStocktakingArea);
    touch(backup);
    // records is the count taken before the range check, the same count convertedCopy walked.
    result.records = count;
    result.outcome = ConversionOutcome::Converted;
    return result;
}

}  // namespace korvan::domain::stocktake

#include "domain/stocktake/conversion.h"

#include <cmath>
#include <system_error>
#include <utility>

#include "platform/core/codepage.h"
#include "platform/core/error.h"
#include "platform/core/number.h"
#include "platform/core/oserror.h"
#include "platform/core/path.h"
#include "platform/core/text.h"
#include "domain/stocktake/stocktakefile.h"

namespace korvan::domain::stocktake {

namespace {

Bytes rowText(const Value& row, size_t i) {
    if (!row.isArray() || row.items().size() <= i || !row.items()[i].isText()) return {};
    return row.items()[i].text();
}

Bytes line(std::string_view from, std::string_view factor, std::string_view to) {
    return padr(from, 3) + " / " + padl(factor, 10) + " = " + padr(to, 3) + " ";
}

// The largest magnitude a numeric field holds, for positive and negative values.
std::pair<double, double> fieldRange(const db::FieldInfo& f) {
    const int intDigits = f.length - f.decimals - (f.decimals > 0 ? 1 : 0);
    const double step = std::pow(10.0, -f.decimals);
    return {std::pow(10.0, intDigits) - step, -(std::pow(10.0, intDigits - 1) - step)};
}

}  // namespace

std::vector<Bytes> conversionLines(const ArrayRef& rows) {
    std::vector<Bytes> lines;
    if (!rows) return lines;
    for (size_t i = 0; i < rows->size() && i < 3; ++i) {
        const Value& row = (*rows)[i];
        const Bytes from = trim(rowText(row, 0));
        const Bytes factorText = alltrim(rowText(row, 1));
        const Bytes to = trim(rowText(row, 2));
        const double factor = val(factorText).num();
        if (factor == 0) continue;
        const Bytes reciprocal = str(1.0 / factor, 10, 5);
        const double r = val(reciprocal).num();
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
    c.from = substr(text, 1, 3);
    c.factorText = substr(text, 7, 10);
    c.to = substr(text, 20, 3);
    c.factor = val(c.factorText).num();
    return c;
}

bool currencyFitsFileName(std::string_view symbol) {
    const Bytes s = trim(symbol);
    if (s.empty()) return false;
    for (unsigned char ch : s) {
        if (ch < 33 || ch == 127) return false;
        if (Bytes("\\/:*?\"<>|.").find(char(ch)) != Bytes::npos) return false;
    }
    return true;
}

Bytes conversionBackupName(std::string_view symbol) {
    return "INVENTSS." + trim(symbol);
}

fs::path conversionBackupFile(const fs::path& dataFolder, std::string_view symbol) {
    if (!currencyFitsFileName(symbol)) return {};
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
        why = cp(u8"Die Preise konnten nicht umgerechnet werden; die alten Preise wurden zurückgeschrieben.") + "\r" +
              cp(u8"Die Sicherungs-Datei ") + Bytes(backupText) + cp(u8" enthält die Preise in ") + trim(currency) + ".";
        break;
    case ConversionOutcome::NotRestored:
        why = cp(u8"Die Preise konnten nicht umgerechnet und auch nicht alle zurückgeschrieben werden.") + "\r" +
              cp(u8"Die Sicherungs-Datei ") + Bytes(backupText) + cp(u8" enthält die Preise in ") + trim(currency) + ".";
        break;
    }
    return why + "\r\r" + cp(u8"Die Währung bleibt ") + trim(currency) + "." +
           (r.status.text.empty() ? Bytes() : "\r" + r.status.text);
}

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
        const Bytes bad = currencyFitsFileName(current) ? trim(c.to) : trim(current);
        return cp(u8"Das Währungs-Symbol [") + bad + cp(u8"] kann nicht Teil eines Datei-Namens sein!") + "\r\r" +
               cp(u8"Bitte das Währungs-Symbol in den Parametern ändern.");
    }
    }
    return {};
}

ConversionResult convertPrices(db::Table& t, double factor, const fs::path& backup,
                               const std::function<void(uint32_t)>& converting) {
    ConversionResult result;
    const uint32_t keep = t.recNo();
    const int pEk = t.fieldPos("EKPR");
    const int pVk = t.fieldPos("PREIS");
    if (!pEk || !pVk || factor == 0) {
        result.status = Status::error(Status::Code::Refused, "EKPR / PREIS");
        return result;
    }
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
        if (ek > ekMax || ek < ekMin || vk > vkMax || vk < vkMin) {
            result.outcome = ConversionOutcome::TooLarge;
            result.artnum = t.fieldPos("ARTNUM") ? trim(t.get("ARTNUM").text()) : Bytes();
            t.goTo(keep);
            return result;
        }
    }

    // The committed file copied whole: a temporary file beside the backup, synced, renamed over it.
    Status notCopied;
    result.status = quietly([&] {
        t.commit();
        try {
            copyFileSynced(t.path(), backup);
        } catch (const std::system_error& e) {
            notCopied = Status::error(Status::Code::Failed, utf8ToCp850(germanReason(e.code().value())));
        }
    });
    if (result.status && !notCopied) result.status = notCopied;
    if (!result.status) {
        result.outcome = ConversionOutcome::BackupFailed;
        t.goTo(keep);
        return result;
    }

    std::vector<std::pair<double, double>> before;
    before.reserve(count);
    result.status = quietly([&] {
        for (uint32_t r = 1; r <= count; ++r) {
            if (converting) converting(r - 1);
            t.goTo(r);
            const double ek = t.num(pEk);
            const double vk = t.num(pVk);
            before.emplace_back(ek, vk);
            t.putNum(pEk, converted(ek, fEk));
            t.putNum(pVk, converted(vk, fVk));
        }
        t.commit();
    });
    if (!result.status) {
        // Back to the old prices, so that the file holds one currency only. What failed first is
        // what the user is told; a way back that fails too is told as well.
        const Status restored = quietly([&] {
            for (uint32_t r = 1; r <= before.size(); ++r) {
                t.goTo(r);
                t.putNum(pEk, before[r - 1].first);
                t.putNum(pVk, before[r - 1].second);
            }
            t.commit();
        });
        t.goTo(keep);
        result.outcome = restored ? ConversionOutcome::Failed : ConversionOutcome::NotRestored;
        return result;
    }
    result.records = count;
    result.outcome = ConversionOutcome::Converted;
    t.goTo(keep);
    return result;
}

}  // namespace korvan::domain::stocktake

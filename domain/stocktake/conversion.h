#pragma once
// Currency conversion of the stocktaking file's prices, without any window: the list of
// conversions built from the setting _INVCONV, the checks of a chosen line, the backup copy
// INVENTSS.<old currency> and the division of EKPR and PREIS. DIDAVERO:INVCONVERT holds the dialog
// around these.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "platform/core/status.h"
#include "platform/core/value.h"
#include "platform/table/table.h"

namespace korvan::domain::stocktake {

namespace fs = std::filesystem;

// The lines of the conversion list, 23 characters each: currency (3), " / ", factor right-aligned
// in 10, " = ", currency (3), a blank. Each usable row gives its forward line and then its reverse
// line (factor 1 / factor with five decimals). A row gives none when its factor is 0, its
// reciprocal rounds to 0 or 1, its from-currency is empty, a currency is longer than three
// characters or its factor text longer than ten.
std::vector<Bytes> conversionLines(const ArrayRef& rows);

struct ConversionChoice {
    Bytes from;        // three characters
    Bytes factorText;  // ten characters
    Bytes to;          // three characters
    double factor = 0;
};
// Splits a list line by its columns (an empty line gives empty texts and factor 0).
ConversionChoice parseConversionLine(std::string_view line);

enum class ConversionRefusal {
    None,
    NoTarget,        // the to-currency is empty
    NotCurrent,      // the from-currency is not the current currency
    AlreadyCurrent,  // the to-currency is the current currency already
    BadFactor,       // factor 0 or 1
    BadSymbol,       // a currency symbol that cannot be part of a file name
};
// The checks in the order the dialog makes them, against the current currency _INVWSYM.
ConversionRefusal checkConversion(const ConversionChoice& c, std::string_view current);
// The message of a refusal (code page 850); empty for None.
Bytes refusalText(ConversionRefusal r, const ConversionChoice& c, std::string_view current);

// Whether a currency symbol (trailing blanks dropped) can stand as the extension of the backup
// copy's name: not empty, no separators, dots, wildcards, blanks or control characters.
bool currencyFitsFileName(std::string_view symbol);
// The backup copy's name "INVENTSS." + the symbol without trailing blanks.
Bytes conversionBackupName(std::string_view symbol);
// That copy in the data folder, found whatever its letter case; empty when the symbol cannot stand
// in a file name.
fs::path conversionBackupFile(const fs::path& dataFolder, std::string_view symbol);

enum class ConversionOutcome {
    Converted,
    TooLarge,      // a converted price does not fit its field; nothing was changed
    BackupFailed,  // the backup copy could not be made; nothing was changed
    Failed,        // the conversion could not be made (a full or refusing folder); nothing was changed
};

struct ConversionResult {
    ConversionOutcome outcome = ConversionOutcome::Failed;
    uint32_t records = 0;  // records converted
    Bytes artnum;          // TooLarge: the first article whose price does not fit
    Status status;         // unless Converted or TooLarge: the file and the system's reason
};

// What the user reads about a conversion that did not go through (code page 850), naming the
// backup copy as the dialog shows it and the currency that stays; empty for Converted.
Bytes conversionFailureText(const ConversionResult& r, std::string_view backupText, std::string_view currency);

// The whole conversion as one step (platform/core/filestep.h, its record in the start folder),
// for every record of the stocktaking file in work area 25 whatever its filter and order, deleted
// ones included. First every converted price is checked to fit its field: when one does not,
// nothing is changed (TooLarge). Otherwise the file is committed, and beside it are made: a copy
// with EKPR and PREIS divided by the factor (rounded to the field's decimals), the backup copy (the
// file as it was), and the settings file of the start folder with the new currency in _INVWSYM.
// They take the places of the file, of an older backup copy and of the settings file at once: all
// of it, or (a failure, a kill) nothing, with the currency setting as it was. The file stays open
// unless it was converted: then it is closed, and the caller opens the converted one.
// converting(counter) runs before each record is converted (0, 1, ...).
ConversionResult convertStocktaking(const fs::path& startFolder, double factor, std::string_view newCurrency,
                                    const fs::path& backup, const std::function<void(uint32_t)>& converting = {});

}  // namespace korvan::domain::stocktake

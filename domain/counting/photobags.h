#pragma once
// Photo-bag counting without any window: bags with a 13-digit code beginning with "2" whose digits
// 8 to 12 hold the sales value in hundredths are counted apart from the stocktaking file. The whole
// state lives in six named variables _EAI_1 (the last 17 bag lines, newest first), _EAI_2 (date of
// the last change), _EAI_SUM and _EAI_MENG (value and number of the bags), _EAI_S1 and _EAI_S2
// (start quantity and value entered by hand), kept in EANFINV.XPF in the start folder.
//
// The functions below work on those variables in the program's variable store; EANFINV
// (counting/photobag.h) is the dialog over them.

#include <filesystem>
#include <string_view>

#include "platform/core/value.h"
#include "platform/memvar/memvar.h"

namespace korvan::domain::counting {

inline constexpr int kBagLines = 17;

// EANFINV.XPF in the start folder.
std::filesystem::path photoBagFile();

// Declares the six variables with their start values (17 lines "-", today, zeros), then restores
// the file when it exists and puts any restored value of the wrong type or shape right. Answers
// the restore's result (NotFound when there is no file).
MemFileResult loadPhotoBags(const std::filesystem::path& file);
// Makes the six variables what they must be: _EAI_1 a list of exactly 17 texts, _EAI_2 a date, the
// others numbers.
void normalisePhotoBags();
// Saves the variables matching "_EAI*" to the file (replacing it).
MemFileResult savePhotoBags(const std::filesystem::path& file);
// Removes the six variables from the store.
void erasePhotoBagVariables();

enum class BagCheck { Empty, Refused, Accepted };
// A bag number as typed (trailing blanks do not count): empty, accepted (13 digits beginning with
// "2"), or refused.
BagCheck checkBag(std::string_view text);
// The value a bag number carries: digits 8 to 12 in hundredths.
double bagValue(std::string_view bag);
// The list line of a bag: the number padded to 13 and the value in 9 places with 2 decimals.
Bytes bagLine(std::string_view bag, double value);
// Counts an accepted bag: value and piece to the totals, its line in front of the list (the 17th
// drops off), today as the date of the last change.
void countBag(std::string_view bag);
// Deletes all values: 17 empty lines, today, zeros.
void clearPhotoBags();

// The value of the bags with the start value (_EAI_SUM + _EAI_S2) as the dialog shows it: the exact
// sum the stock sums show as "Vk. Wert Fototaschen:", rounded once at 2 decimals.
Value shownBagValue();

}  // namespace korvan::domain::counting

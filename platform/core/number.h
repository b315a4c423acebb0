#pragma once
// Number formatting and parsing with the runtime's semantics.

#include <string_view>

#include "platform/core/value.h"

namespace korvan {

// Rounds halves away from zero at the given decimals, robust against binary representation
// (2.675 at 2 decimals gives 2.68).
double roundHalfAway(double n, int decimals);

// STR(n[, len[, dec]]): right-aligned in len characters with dec decimals; without len the
// runtime's default width (10 for the integer part plus the decimals); asterisks when it does not fit.
Bytes str(double n, int len, int dec);
Bytes str(double n, int len);
Bytes str(const Value& n);
Bytes strzero(double n, int len, int dec = 0);  // STR with leading zeros; a minus sign keeps its place

// A number's decimal text written the way a numeric field holds it, exactly whatever its width:
// the text (leading blanks, an optional sign, digits with at most one point; whatever follows ends
// the number, nothing readable is 0) rounded half away from zero at dec decimals from all of its
// digits, right-aligned in len bytes, with "-" only before a number that is not zero. False when
// it does not fit (out is then partly written).
bool formatDecimalText(std::string_view text, int len, int dec, char* out);

// The same for a double: the decimal it stands for, the shortest text that reads back as it
// (1.005 is the double nearest to 1.005, so it is written at two decimals as 1.01), rounded from
// all of that text's digits, whatever the width. False for a number that does not fit, an
// infinity or a NaN.
bool formatShortest(double n, int len, int dec, char* out);

// VAL: leading blanks skipped, optional sign, digits and one decimal point; stops at the first other
// character. The decimals of the result are the digits written after the point.
Value val(std::string_view s);

// TRANSFORM(value, picture) for the pictures the program uses: function part "@Z" (blank when
// zero), "@!" (upper case), "@N"/"@R" (shown as is), and template characters 9 # ! X A N . , and
// literal characters. Numbers that do not fit show asterisks in the template's width.
Bytes transform(const Value& v, std::string_view picture);

// The decimal and thousands separators TRANSFORM writes for "." and "," of a picture ("." and ","
// unless the program sets others; the "@E" function swaps them).
void setNumberSeparators(char decimal, char thousand);
char decimalSeparator();
char thousandSeparator();

// Safe division: x / 0 gives 0, as the program's error handler answers a division by zero.
double safeDiv(double x, double y);

}  // namespace korvan

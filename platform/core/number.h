#pragma once
// Number formatting and parsing with the runtime's semantics.

#include <string_view>

#include "platform/core/value.h"

namespace korvan {

// The program's one way from a number to its text, used by STR, the numeric fields, the index keys,
// TRANSFORM, the entry field and every figure a user reads. A double is written from the decimal it
// stands for: its shortest text that reads back as the same double (1.005 is the double nearest to
// 1.005, so at two decimals it is 1.01; 333333333333333333 is 333333333333333300), rounded half away
// from zero at the decimals from all of that text's digits. An exact decimal text is rounded the same
// way from all of its own digits. The text is right-aligned with leading blanks, "-" only before a
// number that is not zero, the point only with decimals; a number whose text is wider than the place
// does not fit (STR shows asterisks, a field refuses it).

// A number's decimal text at dec decimals right-aligned in len bytes: the text (leading blanks, an
// optional sign, digits with at most one point; whatever follows ends the number, nothing readable is
// 0) rounded from all of its digits. False when it does not fit (out is then partly written).
bool formatDecimalText(std::string_view text, int len, int dec, char* out);

// The same for a double. False for a number that does not fit, an infinity or a NaN.
bool formatShortest(double n, int len, int dec, char* out);

// Room for numberText and shortestText: a sign, a double's 309 whole digits or the 324 places after
// the point of the smallest, the point, and decimals.
constexpr int kNumberTextSize = 360;

// The text a double is written with at dec decimals (0 to 30), without blanks ("-12.50", "0.000");
// empty for an infinity or a NaN. The answer views buf.
std::string_view numberText(double n, int dec, char (&buf)[kNumberTextSize]);

// The double's shortest text that reads back as it, in plain notation with all its decimals
// ("0.45499999999999996", "333333333333333300"); empty for an infinity or a NaN. The answer views buf.
std::string_view shortestText(double n, char (&buf)[kNumberTextSize]);

// The number STR writes at the given decimals (half away from zero from the decimal the double stands
// for: 2.675 at 2 decimals gives 2.68); negative decimals round to tens, hundreds, ...
double roundHalfAway(double n, int decimals);

// STR(n[, len[, dec]]): right-aligned in len characters with dec decimals; without len the
// runtime's default width (10 for the integer part plus the decimals); asterisks when it does not fit.
Bytes str(double n, int len, int dec);
Bytes str(double n, int len);
// STR of a value: a number read from a field from the field's digits (Value::fieldText), every one
// of them, as the keys of an order on STR() of the field hold them; any other number as str(double);
// no text for a value that is no number. Without len (0 or less) the default width of its number and
// its own decimals.
Bytes str(const Value& n, int len, int dec);
Bytes str(const Value& n);
Bytes strzero(double n, int len, int dec = 0);  // STR with leading zeros; a minus sign keeps its place
// STR of a decimal text (a field's or an exact number's): as formatDecimalText, asterisks when it does
// not fit; len 0 or less takes the default width of the rounded number.
Bytes strOfText(std::string_view text, int len, int dec);
// The width STR takes without a length for a number whose text at dec decimals has intPlaces places
// before the point (its sign among them): ten places, twenty when ten are too few, as many as it
// needs when twenty are too few, then the point and the decimals.
int strDefaultWidth(int intPlaces, int dec);
int strDefaultWidth(double n, int dec);
// The same for a number's decimal text (a field's): 10 when it does not read as a number.
int strDefaultWidthOfText(std::string_view text, int dec);

// A number read from a numeric field's text: its double n at the field's decimals, keeping the text
// (Number::fieldText) where the double does not hold every digit of it, that is where the number has
// more than 15 significant digits; any other text gives the same figures from the double.
Value fieldNumber(std::string_view fieldText, double n, int decimals);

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

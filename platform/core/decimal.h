#pragma once
// Exact decimal numbers for the sums a user reads: a whole number of units of 10^-scale in 128
// bits. A numeric field is read at its own decimals, a product keeps the decimals of both factors,
// a sum the larger of its terms', so a sum comes out the same whatever order its terms are taken
// in; it is rounded once, where it is shown (half away from zero, as STR rounds).
//
// 38 digits hold every figure of the stocktaking file: a field of 9 or 10 digits times another,
// summed over any number of records. A result beyond them (a damaged file with very wide fields)
// is "too large": its sign stays, toDouble gives an infinity and the display shows asterisks.

#include <compare>
#include <cstdint>
#include <string_view>

#include "platform/core/value.h"

namespace korvan {

class Decimal {
public:
    // The most decimals a figure read from a field keeps: a field (or a text) of more decimals is
    // read at these, rounded.
    static constexpr int kMaxFieldDecimals = 15;

    Decimal() = default;
    static Decimal whole(long long n) { return Decimal(n, 0); }
    // The text of a numeric field (blanks, a sign, digits, one point) read as it is written, at
    // least at the field's decimals: a text with more decimals than the field has (written by
    // another program) keeps them, up to kMaxFieldDecimals; only digits beyond those round half
    // away from zero (the first of them decides) and go. What follows the number is ignored, an
    // empty or blank text is 0.
    static Decimal ofField(std::string_view text, int decimals);
    // A number the program holds as a double (a setting, a limit typed in), taken at the digits of
    // its shortest text and rounded half away from zero at `decimals`.
    static Decimal ofDouble(double n, int decimals);

    Decimal operator+(const Decimal& o) const;
    Decimal operator-(const Decimal& o) const;
    Decimal operator*(const Decimal& o) const;
    Decimal operator-() const;
    Decimal& operator+=(const Decimal& o) { return *this = *this + o; }
    Decimal& operator-=(const Decimal& o) { return *this = *this - o; }
    // The quotient rounded half away from zero at `decimals`; a division by zero gives 0, as the
    // program's division does.
    Decimal dividedBy(const Decimal& d, int decimals) const;

    // Half away from zero at `decimals` (a number with fewer decimals stays as it is).
    Decimal rounded(int decimals) const;

    int sign() const { return units_ > 0 ? 1 : units_ < 0 ? -1 : 0; }
    bool tooLarge() const { return tooLarge_; }
    int scale() const { return scale_; }
    // The double nearest to the number (an infinity of its sign when too large).
    double toDouble() const;

    // Room for text(): a sign, 39 digits, the point and a zero before it.
    static constexpr int kTextSize = 48;
    // The number's exact digits at its scale ("-" in front of a negative number, the point and
    // `scale` decimals, a "0" before a point with no whole digit) written into buf, which the
    // answer views; "0" for a number too large (its sign is all it keeps).
    std::string_view text(char (&buf)[kTextSize]) const;

    // Compared by value, whatever the scales (2.5 == 2.50).
    friend bool operator==(const Decimal& a, const Decimal& b) { return a.compare(b) == 0; }
    friend std::strong_ordering operator<=>(const Decimal& a, const Decimal& b) { return a.compare(b) <=> 0; }

private:
    __extension__ using Wide = __int128;
    Decimal(Wide units, int scale) : units_(units), scale_(scale) {}
    static Decimal overflow(int sign);
    int compare(const Decimal& o) const;

    Wide units_ = 0;
    int scale_ = 0;
    bool tooLarge_ = false;
};

// STR(n, len, dec) of an exact number: rounded once at dec decimals from all of its digits and
// written as STR writes it, whatever the width; asterisks when it does not fit (or is too large).
Bytes str(const Decimal& n, int len, int dec);
Bytes str(const Decimal& n, int len);  // no decimals

}  // namespace korvan

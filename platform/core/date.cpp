/*
 * Converts calendar dates to and from Julian day numbers, the one integer a Date holds, and reads
 * and writes the "dd.mm.yyyy" and "yyyymmdd" texts, weekday numbers and German month and weekday
 * names. Every public function that takes a Date answers an empty date first (blanks, zeros or an
 * empty text) and otherwise goes through splitDate, which inverts toJulian. Only makeDate builds a
 * non-empty date, so every text reader checks ranges and month lengths there.
 */
#include "platform/core/date.h"

#include <charconv>
#include <ctime>

#include "platform/core/text.h"

namespace korvan {

namespace {

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Expects m in 1..12; makeDate checks the month before it asks for its length.
int daysInMonth(int y, int m) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

// Julian day number of a Gregorian date (valid from year 1 on).
int32_t toJulian(int y, int m, int d) {
    // a is 1 for January and February and 0 otherwise, so the year counts from March and the leap
    // day falls at its end; e.g. 1.1.2000 gives a=1, yy=6799, mm=10 and the Julian day 2451545.
    const int a = (14 - m) / 12;
    const int yy = y + 4800 - a;
    const int mm = m + 12 * a - 3;
    return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

// Inverse of toJulian: 2451545 gives back 2000, 1, 1.
void fromJulian(int32_t j, int& y, int& m, int& d) {
    const int a = j + 32044;
    const int b = (4 * a + 3) / 146097;
    const int c = a - 146097 * b / 4;
    const int dd = (4 * c + 3) / 1461;
    const int e = c - 1461 * dd / 4;
    const int mm = (5 * e + 2) / 153;
    d = e - (153 * mm + 2) / 5 + 1;
    m = mm + 3 - 12 * (mm / 10);
    y = 100 * b + dd - 4800 + mm / 10;
}

// Reads exactly `len` digits at s[pos]; false when any is not a digit.
bool digits(std::string_view s, size_t pos, size_t len, int& out) {
    if (pos + len > s.size()) return false;
    out = 0;
    for (size_t i = pos; i < pos + len; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

// Only the last two decimal digits of v are written, so put4 needs v in 0..9999, which makeDate's
// year range ensures.
void put2(char* p, int v) {
    p[0] = static_cast<char>('0' + v / 10 % 10);
    p[1] = static_cast<char>('0' + v % 10);
}
void put4(char* p, int v) {
    put2(p, v / 100);
    put2(p + 2, v % 100);
}

}  // namespace

Date makeDate(int year, int month, int day) {
    // The year range keeps every date at four digits for dtoc and dtos.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return {};
    return Date{toJulian(year, month, day)};
}

void splitDate(Date d, int& year, int& month, int& day) {
    if (d.empty()) {
        year = month = day = 0;
        return;
    }
    fromJulian(d.julian, year, month, day);
}

Date today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // Uses the local time zone's calendar day, not UTC.
    localtime_r(&now, &local);
    return makeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

Bytes dtoc(Date d) {
    if (d.empty()) return "  .  .    ";
    int y, m, day;
    splitDate(d, y, m, day);
    // The template's dots stay where they are; only the digit places are overwritten.
    Bytes out = "dd.mm.yyyy";
    put2(out.data(), day);
    put2(out.data() + 3, m);
    put4(out.data() + 6, y);
    return out;
}

Bytes dtos(Date d) {
    if (d.empty()) return Bytes(8, ' ');
    int y, m, day;
    splitDate(d, y, m, day);
    Bytes out(8, '0');
    put4(out.data(), y);
    put2(out.data() + 4, m);
    put2(out.data() + 6, day);
    return out;
}

Date ctod(std::string_view text) {
    const Bytes t = alltrim(text);
    int d, m, y;
    // digits checks its own bounds, so a text shorter than two characters fails there before t[2]
    // is read; "1.2.2003" fails because it has no leading zeros.
    if (!digits(t, 0, 2, d) || t.size() < 6 || t[2] != '.' || !digits(t, 3, 2, m) || t[5] != '.') return {};
    if (t.size() == 10 && digits(t, 6, 4, y)) return makeDate(y, m, d);
    // Two-digit years fall in 1950..2049.
    if (t.size() == 8 && digits(t, 6, 2, y)) return makeDate(y < 50 ? 2000 + y : 1900 + y, m, d);
    return {};
}

Date stod(std::string_view text) {
    int y, m, d;
    if (text.size() != 8 || !digits(text, 0, 4, y) || !digits(text, 4, 2, m) || !digits(text, 6, 2, d)) return {};
    return makeDate(y, m, d);
}

int dayOfYear(Date d) {
    if (d.empty()) return 0;
    int y, m, day;
    splitDate(d, y, m, day);
    // 1 February gives 32 in any year.
    return d.julian - toJulian(y, 1, 1) + 1;
}

int dow(Date d) {
    if (d.empty()) return 0;
    // Julian day 0 was a Monday; (j + 1) % 7 is 0 on Sundays.
    return (d.julian + 1) % 7 + 1;
}

Bytes cmonth(Date d) {
    static const char8_t* const names[] = {u8"Januar",    u8"Februar", u8"März",     u8"April",
                                           u8"Mai",       u8"Juni",    u8"Juli",     u8"August",
                                           u8"September", u8"Oktober", u8"November", u8"Dezember"};
    if (d.empty()) return {};
    int y, m, day;
    splitDate(d, y, m, day);
    return cp(names[m - 1]);
}

Bytes cdow(Date d) {
    static const char* const names[] = {"Sonntag",    "Montag",  "Dienstag", "Mittwoch",
                                        "Donnerstag", "Freitag", "Samstag"};
    if (d.empty()) return {};
    // The table starts at Sunday, matching dow's 1 = Sunday.
    return names[dow(d) - 1];
}

}  // namespace korvan

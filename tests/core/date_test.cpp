/*
 * Checks the date functions against each other rather than against stored tables. Dates are built
 * with makeDate and compared by their julian day number. Each one is split back, written as
 * "dd.mm.yyyy" with dtoc and as "yyyymmdd" with dtos, and read again with ctod and stod. An
 * impossible date comes back as the empty Date{}, and every function tested here answers the empty
 * date with blanks, an empty string or 0.
 */
#include <gtest/gtest.h>

#include "platform/core/date.h"
#include "platform/core/text.h"

using namespace korvan;

namespace {

TEST(Date, CalendarRoundTripOverFourCenturies) {
    // Every day from 1900 to 2299 survives split, text and back, and days follow one another.
    int32_t previous = makeDate(1899, 12, 31).julian;
    for (int y = 1900; y < 2300; ++y) {
        for (int m = 1; m <= 12; ++m) {
            for (int d = 1; d <= 31; ++d) {
                const Date date = makeDate(y, m, d);
                // Days past a month's end, such as 1900-02-29 or the 31st of April, come back
                // empty and are skipped. Only real days are checked for succession.
                if (date.empty()) continue;
                ASSERT_EQ(date.julian, previous + 1) << y << "-" << m << "-" << d;
                previous = date.julian;
                int yy, mm, dd;
                splitDate(date, yy, mm, dd);
                // Packing all three parts as yyyymmdd (2024-03-05 gives 20240305) checks them in
                // one assertion.
                ASSERT_EQ(yy * 10000 + mm * 100 + dd, y * 10000 + m * 100 + d);
                ASSERT_EQ(korvan::stod(dtos(date)), date);
                ASSERT_EQ(ctod(dtoc(date)), date);
            }
        }
    }
}

TEST(Date, InvalidDatesAreEmpty) {
    // Cases: 2023 is not a leap year, 1900 is a century year that is not one, April has 30 days,
    // then month 13, month 0, day 0 and year 0.
    const int invalid[][3] = {{2023, 2, 29}, {1900, 2, 29}, {2024, 4, 31}, {2024, 13, 1},
                              {2024, 0, 10}, {2024, 1, 0},  {0, 1, 1}};
    for (const auto& d : invalid) EXPECT_TRUE(makeDate(d[0], d[1], d[2]).empty()) << d[0] << "-" << d[1] << "-" << d[2];
    // 2000 is divisible by 400 and so keeps its 29th of February, unlike 1900.
    EXPECT_FALSE(makeDate(2000, 2, 29).empty());
    EXPECT_FALSE(makeDate(2024, 2, 29).empty());
}

TEST(Date, TextForms) {
    const Date d = makeDate(2024, 3, 5);
    EXPECT_EQ(dtoc(d), "05.03.2024");
    EXPECT_EQ(dtos(d), "20240305");
    EXPECT_EQ(dtoc(Date{}), "  .  .    ");
    EXPECT_EQ(dtos(Date{}), "        ");
    EXPECT_EQ(cmonth(d), cp(u8"März"));
    EXPECT_EQ(cdow(d), "Dienstag");
    EXPECT_EQ(cmonth(Date{}), "");
    EXPECT_EQ(cdow(Date{}), "");
}

TEST(Date, ReadingText) {
    const struct {
        const char* text;
        int y, m, d;  // 0 for the empty date
    } cases[] = {
        {"05.03.2024", 2024, 3, 5},   {"31.12.1999", 1999, 12, 31}, {"05.03.24", 2024, 3, 5}, {"05.03.50", 1950, 3, 5},
        {" 05.03.2024 ", 2024, 3, 5}, {"30.02.2024", 0, 0, 0},      {"  .  .    ", 0, 0, 0},  {"", 0, 0, 0},
        {"5.3.2024", 0, 0, 0},        {"05-03-2024", 0, 0, 0},      {"05.03.202", 0, 0, 0},
    };
    for (const auto& c : cases) {
        const Date got = ctod(c.text);
        // A case with year 0 stands for the empty date, whatever its month and day.
        const Date expected = c.y == 0 ? Date{} : makeDate(c.y, c.m, c.d);
        EXPECT_EQ(got, expected) << c.text;
    }
    EXPECT_EQ(korvan::stod("20240229"), makeDate(2024, 2, 29));
    EXPECT_TRUE(korvan::stod("20230229").empty());
    EXPECT_TRUE(korvan::stod("        ").empty());
    EXPECT_TRUE(korvan::stod("2024031").empty());
}

TEST(Date, DayOfYearAndWeekday) {
    const struct {
        int y, m, d;
        int doy;
        // With 1 for Sunday, 2024-01-01, a Monday, gives 2 and 2000-01-01, a Saturday, gives 7.
        int dow;  // 1 = Sunday
    } cases[] = {
        {2024, 1, 1, 1, 2}, {2024, 3, 5, 65, 3},  {2024, 12, 31, 366, 3}, {2023, 12, 31, 365, 1},
        {2000, 1, 1, 1, 7}, {2014, 7, 7, 188, 2}, {1970, 1, 1, 1, 5},
    };
    for (const auto& c : cases) {
        const Date date = makeDate(c.y, c.m, c.d);
        EXPECT_EQ(dayOfYear(date), c.doy) << c.y << "-" << c.m << "-" << c.d;
        EXPECT_EQ(dow(date), c.dow) << c.y << "-" << c.m << "-" << c.d;
    }
    EXPECT_EQ(dayOfYear(Date{}), 0);
    EXPECT_EQ(dow(Date{}), 0);
}

TEST(Date, TodayIsAValidDate) {
    const Date t = today();
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(korvan::stod(dtos(t)), t);
}

TEST(Date, ArithmeticIsByDays) {
    // Because a date is its day number, adding 1 to the 28th of February 2024 steps onto the leap
    // day.
    EXPECT_EQ(Date{makeDate(2024, 2, 28).julian + 1}, makeDate(2024, 2, 29));
    EXPECT_EQ(makeDate(2025, 1, 1).julian - makeDate(2024, 1, 1).julian, 366);
}

}  // namespace

#pragma once
// Calendar dates. DTOC shows dd.mm.yyyy (the program sets German dates with four-digit years).

#include <string_view>

#include "platform/core/value.h"

namespace korvan {

Date makeDate(int year, int month, int day);              // empty date when invalid
void splitDate(Date d, int& year, int& month, int& day);  // 0,0,0 for the empty date
Date today();
Bytes dtoc(Date d);                // "dd.mm.yyyy", blanks "  .  .    " for the empty date
Bytes dtos(Date d);                // "yyyymmdd", eight blanks for the empty date
Date ctod(std::string_view text);  // "dd.mm.yyyy" or "dd.mm.yy" (1950..2049); empty date when invalid
// "yyyymmdd"; empty date when blank or invalid. With a std::string argument, write korvan::stod:
// argument-dependent lookup would otherwise pick std::stod.
Date stod(std::string_view text);
int dayOfYear(Date d);
int dow(Date d);       // 1 = Sunday .. 7 = Saturday, 0 for the empty date
Bytes cmonth(Date d);  // German month name
Bytes cdow(Date d);    // German weekday name

}  // namespace korvan

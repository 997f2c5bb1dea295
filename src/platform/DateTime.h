#pragma once
// Date-time values as the project files and plug-ins store them: a double counting days
// since 1899-12-30 00:00, the fraction being the time of day.
//
// Before 1899-12-30 the value is negative and, by the usual convention of this format,
// the integral part (rounded toward zero) is the day while the fraction's absolute value
// is still the time of day: -1.25 is 1899-12-29 06:00, not 1899-12-28 18:00. So -0.5 and
// 0.5 both mean 1899-12-30 12:00. Every function here follows that convention.
#include "base/Exception.h"

#include <cstdint>
#include <ctime>
#include <string>

namespace glimar {

using TDateTime = double;

constexpr double MSecsPerDay = 86400000.0;
constexpr double SecsPerDay = 86400.0;
// Days from 1899-12-30 to 1970-01-01.
constexpr int UnixDateDelta = 25569;

struct TDateParts {
    int Year = 0;
    int Month = 0;
    int Day = 0;
};

struct TTimeParts {
    int Hour = 0;
    int Minute = 0;
    int Second = 0;
    int MilliSecond = 0;
};

// Years 1 to 9999. The Try forms return false for an invalid argument; the others raise
// glimar::Exception "Invalid argument to date encode" / "Invalid argument to time encode".
bool TryEncodeDate(int year, int month, int day, TDateTime& result);
bool TryEncodeTime(int hour, int minute, int second, int milliSecond, TDateTime& result);
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int milliSecond = 0);
// Joins a date (whole days) and a time of day under the sign convention above.
TDateTime ComposeDateTime(TDateTime date, TDateTime time);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                         int milliSecond = 0);

// Decoding rounds to the nearest millisecond (so 23:59:59.9996 becomes the next day). A value
// outside the years 1 to 9999 (or not a number, as a damaged file may hold) decodes as the
// nearest end of that range, NaN as 0.
TDateParts DecodeDate(TDateTime value);
TTimeParts DecodeTime(TDateTime value);
void DecodeDateTime(TDateTime value, TDateParts& date, TTimeParts& time);
// 1 = Monday ... 7 = Sunday.
int DayOfTheWeek(TDateTime value);
bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

// The day part alone (the time of day cut away, toward zero) and the time part alone.
TDateTime DateOf(TDateTime value);
TDateTime TimeOf(TDateTime value);

// Unix time counts seconds in UTC; these convert without a time-zone shift.
TDateTime UnixToDateTime(int64_t unixSeconds);
int64_t DateTimeToUnix(TDateTime value); // whole seconds, toward the earlier second
// Between Unix time and the local wall clock (the time zone of the process).
TDateTime UnixToLocalDateTime(int64_t unixSeconds);
int64_t LocalDateTimeToUnix(TDateTime value);

// A year written with two digits, read as HTTP dates read it: 70 to 99 in the 1900s, the
// rest in the 2000s.
constexpr int FullYear(int twoDigitYear) {
    return twoDigitYear + (twoDigitYear >= 70 ? 1900 : 2000);
}

// The local wall clock now, and today at 00:00.
TDateTime Now();
TDateTime Date();
// The UTC clock now.
TDateTime NowUTC();

// The displays. The short date format is "yyyy-mm-dd" (ISO 8601: the same in every
// language the program ships, and it sorts as text); the time format is "hh:nn:ss" on a
// 24-hour clock and shows the time of day only, so a duration of a day or more wraps.
std::string FormatShortDate(TDateTime value); // "2000-01-01"
std::string FormatTime(TDateTime value);      // "13:05:09"
std::string FormatDateTime(TDateTime value);  // "2000-01-01 13:05:09"

} // namespace glimar

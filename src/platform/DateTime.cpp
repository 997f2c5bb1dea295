/*
 * Converts between TDateTime, a day count in a double whose fraction is the time of day, and
 * calendar dates, times, Unix seconds and text. Encoding adds DaysFromCivil to UnixDateDelta and
 * joins a millisecond fraction with ComposeDateTime. Every decoder first calls Split, which clamps
 * the value and rounds it to a whole serial day plus milliseconds; CivilFromDays then turns the
 * day back into a date. Local-time conversions use localtime_r and mktime, and fall back to UTC
 * when localtime_r fails.
 */
#include "platform/DateTime.h"

#include <cmath>
#include <cstdio>

namespace glimar {

namespace {

constexpr int64_t MSecsPerDayInt = 86400000;
// Serial days of 0001-01-01 and of 10000-01-01: decoding clamps into this range so that a
// damaged stored value never overflows the arithmetic below.
constexpr double MinSerial = -693593.0;
constexpr double EndSerial = 2958466.0;

// Days since 1970-01-01 of a proleptic Gregorian date; years are shifted so that the leap
// day falls at the end of the counting year, and 400-year eras keep the division exact.
int64_t DaysFromCivil(int64_t year, int month, int day) {
    // Example, 1970-01-01: January moves to counting year 1969, giving era 4, yearOfEra 369 and
    // dayOfYear 306 (March is month 0). dayOfEra is then 135080, and 4 * 146097 + 135080 - 719468
    // = 0.
    year -= month <= 2 ? 1 : 0;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    // (153 * m + 2) / 5 is the number of days before month m of a year that starts in March. For
    // April (m = 1) it is 31.
    const int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

TDateParts CivilFromDays(int64_t days) {
    // Reverses DaysFromCivil. For days 0 it finds dayOfEra 135080, yearOfEra 369, dayOfYear 306
    // and monthIndex 10. These give day 1 and month 1, and since January belongs to the next
    // calendar year, year 1970.
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    TDateParts parts;
    parts.Day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    parts.Month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    parts.Year = static_cast<int>(yearOfEra + era * 400 + (parts.Month <= 2 ? 1 : 0));
    return parts;
}

// Splits a value into its serial day and the milliseconds of its time of day, rounding to
// the millisecond (a carry moves to the next day, away from zero).
void Split(TDateTime value, int64_t& serialDay, int64_t& msOfDay) {
    if (!std::isfinite(value)) value = 0;
    // Limiting the magnitude before multiplying keeps llround within int64_t for huge values.
    if (std::fabs(value) > 2 * EndSerial) value = std::copysign(2 * EndSerial, value);
    // Rounding is done on the magnitude, and the day is negated afterwards, so msOfDay is never
    // negative. Example: -1.25 gives serial day -1 and 21600000 ms (06:00), and 1.9999999999
    // carries to day 2 at 0 ms.
    const int64_t total = std::llround(std::fabs(value) * MSecsPerDay);
    const int64_t days = total / MSecsPerDayInt;
    msOfDay = total % MSecsPerDayInt;
    serialDay = value < 0 ? -days : days;
    // Days before the first serial become its midnight, and days past the last become its last
    // millisecond.
    if (serialDay < MinSerial) {
        serialDay = static_cast<int64_t>(MinSerial);
        msOfDay = 0;
    } else if (serialDay >= EndSerial) {
        serialDay = static_cast<int64_t>(EndSerial) - 1;
        msOfDay = MSecsPerDayInt - 1;
    }
}

int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    // C++ division truncates toward zero, so this step moves the quotient down for negative a.
    // FloorDiv(-1, 86400) is therefore -1, not 0.
    if (a % b < 0) --q;
    return q;
}

std::string Format(const char* pattern, int a, int b, int c) {
    char buffer[48];
    // Output longer than the buffer is cut off.
    std::snprintf(buffer, sizeof buffer, pattern, a, b, c);
    return buffer;
}

} // namespace

bool IsLeapYear(int year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInMonth(int year, int month) {
    static constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Returning 0 for an invalid month makes every day check in TryEncodeDate fail.
    if (month < 1 || month > 12) return 0;
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& result) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
        day > DaysInMonth(year, month))
        return false;
    result = static_cast<double>(DaysFromCivil(year, month, day) + UnixDateDelta);
    return true;
}

bool TryEncodeTime(int hour, int minute, int second, int milliSecond, TDateTime& result) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
        milliSecond < 0 || milliSecond > 999)
        return false;
    // The 1000.0 makes the sum a double before the division. Example: 12:00:00.000 gives 43200000
    // ms, which is half a day.
    result = ((hour * 3600 + minute * 60 + second) * 1000.0 + milliSecond) / MSecsPerDay;
    return true;
}

TDateTime EncodeDate(int year, int month, int day) {
    TDateTime result = 0;
    if (!TryEncodeDate(year, month, day, result))
        throw Exception("Invalid argument to date encode");
    return result;
}

TDateTime EncodeTime(int hour, int minute, int second, int milliSecond) {
    TDateTime result = 0;
    if (!TryEncodeTime(hour, minute, second, milliSecond, result))
        throw Exception("Invalid argument to time encode");
    return result;
}

TDateTime ComposeDateTime(TDateTime date, TDateTime time) {
    // The time is added away from zero. This matches Split, which reads a negative value's
    // fraction as the time within its negative day.
    return date < 0 ? date - std::fabs(time) : date + std::fabs(time);
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                         int milliSecond) {
    return ComposeDateTime(EncodeDate(year, month, day),
                           EncodeTime(hour, minute, second, milliSecond));
}

TDateParts DecodeDate(TDateTime value) {
    int64_t serial = 0, ms = 0;
    Split(value, serial, ms);
    return CivilFromDays(serial - UnixDateDelta);
}

TTimeParts DecodeTime(TDateTime value) {
    int64_t serial = 0, ms = 0;
    Split(value, serial, ms);
    TTimeParts parts;
    parts.MilliSecond = static_cast<int>(ms % 1000);
    const int64_t seconds = ms / 1000;
    parts.Second = static_cast<int>(seconds % 60);
    parts.Minute = static_cast<int>(seconds / 60 % 60);
    parts.Hour = static_cast<int>(seconds / 3600);
    return parts;
}

void DecodeDateTime(TDateTime value, TDateParts& date, TTimeParts& time) {
    date = DecodeDate(value);
    time = DecodeTime(value);
}

int DayOfTheWeek(TDateTime value) {
    int64_t serial = 0, ms = 0;
    Split(value, serial, ms);
    // 1899-12-30 (serial 0) was a Saturday.
    const int64_t fromMonday = ((serial + 5) % 7 + 7) % 7;
    return static_cast<int>(fromMonday) + 1;
}

TDateTime DateOf(TDateTime value) {
    int64_t serial = 0, ms = 0;
    Split(value, serial, ms);
    return static_cast<double>(serial);
}

TDateTime TimeOf(TDateTime value) {
    int64_t serial = 0, ms = 0;
    Split(value, serial, ms);
    return static_cast<double>(ms) / MSecsPerDay;
}

TDateTime UnixToDateTime(int64_t unixSeconds) {
    // Example: -1 second gives day -1 and 86399 seconds, that is 1969-12-31 23:59:59, rather than
    // day 0 with -1 seconds.
    const int64_t days = FloorDiv(unixSeconds, 86400);
    const int64_t seconds = unixSeconds - days * 86400;
    return ComposeDateTime(static_cast<double>(days + UnixDateDelta),
                           static_cast<double>(seconds) / SecsPerDay);
}

int64_t DateTimeToUnix(TDateTime value) {
    int64_t serial = 0, ms = 0;
    Split(value, serial, ms);
    // Milliseconds are truncated to whole seconds.
    return (serial - UnixDateDelta) * 86400 + ms / 1000;
}

namespace {

TDateTime FromTm(const std::tm& tm, int milliSecond) {
    TDateTime date = 0, time = 0;
    // A date outside years 1 to 9999 makes the whole result 0. An invalid time only leaves the
    // time part at 0.
    if (!TryEncodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, date)) return 0;
    // A leap second (tm_sec 60) is shown as the last whole second of its minute.
    const int second = tm.tm_sec > 59 ? 59 : tm.tm_sec;
    TryEncodeTime(tm.tm_hour, tm.tm_min, second, milliSecond, time);
    return ComposeDateTime(date, time);
}

} // namespace

TDateTime UnixToLocalDateTime(int64_t unixSeconds) {
    const std::time_t seconds = static_cast<std::time_t>(unixSeconds);
    std::tm tm{};
    // When localtime_r fails, the UTC value is returned instead.
    if (!localtime_r(&seconds, &tm)) return UnixToDateTime(unixSeconds);
    return FromTm(tm, 0);
}

int64_t LocalDateTimeToUnix(TDateTime value) {
    TDateParts date;
    TTimeParts time;
    DecodeDateTime(value, date, time);
    std::tm tm{};
    tm.tm_year = date.Year - 1900;
    tm.tm_mon = date.Month - 1;
    tm.tm_mday = date.Day;
    tm.tm_hour = time.Hour;
    tm.tm_min = time.Minute;
    tm.tm_sec = time.Second;
    tm.tm_isdst = -1; // let the zone's rules decide whether daylight saving applies
    // mktime's failure value of -1 passes through as -1 seconds, and milliseconds are dropped.
    return static_cast<int64_t>(std::mktime(&tm));
}

TDateTime Now() {
    std::timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm tm{};
    if (!localtime_r(&now.tv_sec, &tm)) return NowUTC();
    // Milliseconds are truncated from the nanoseconds.
    return FromTm(tm, static_cast<int>(now.tv_nsec / 1000000));
}

TDateTime NowUTC() {
    std::timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return ComposeDateTime(UnixToDateTime(now.tv_sec),
                           static_cast<double>(now.tv_nsec / 1000000) / MSecsPerDay);
}

TDateTime Date() {
    // The local date at midnight.
    return DateOf(Now());
}

std::string FormatShortDate(TDateTime value) {
    const TDateParts date = DecodeDate(value);
    return Format("%04d-%02d-%02d", date.Year, date.Month, date.Day);
}

std::string FormatTime(TDateTime value) {
    const TTimeParts time = DecodeTime(value);
    return Format("%02d:%02d:%02d", time.Hour, time.Minute, time.Second);
}

std::string FormatDateTime(TDateTime value) {
    // Each part decodes the value again with the same rounding. So a value just before midnight
    // that rounds up shows the next date together with 00:00:00.
    return FormatShortDate(value) + " " + FormatTime(value);
}

} // namespace glimar

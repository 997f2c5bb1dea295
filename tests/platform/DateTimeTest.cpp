/*
 * Tests the date-time functions, which hold a moment as a double: whole days counted from
 * 1899-12-30 plus the fraction of a day. The cases pin known serial days, walk every day from
 * 0001-01-01 to 9999-12-31, refuse invalid parts, and check negative values, millisecond rounding
 * and damaged values. Further cases check formatting, weekdays and Unix-time conversion.
 * ScopedTimeZone sets TZ for one test, so the local-time conversions work against a zone the test
 * chooses.
 */
#include "platform/DateTime.h"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <limits>
#include <string>

using namespace glimar;

namespace {

// Sets TZ for one test and puts the old zone back.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        // The old value is copied into a string because setenv may invalidate the pointer getenv
        // returned.
        if (const char* old = std::getenv("TZ")) {
            had_ = true;
            old_ = old;
        }
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ScopedTimeZone() {
        // had_ tells an unset TZ from one set to some text, so an unset zone is unset again rather
        // than set to an empty value.
        if (had_) {
            ::setenv("TZ", old_.c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    bool had_ = false;
    std::string old_;
};

} // namespace

TEST(DateTime, KnownDatesEncodeToTheirSerialDaysAndBack) {
    struct Case {
        int year, month, day;
        double serial;
    };
    // Trace for 1900-03-01: 1900-01-01 is 2, 31 January days give February 1 as 33, and 28
    // February days give March 1 as 61.
    static constexpr Case cases[] = {
        {1899, 12, 30, 0},   {1899, 12, 31, 1},   {1900, 1, 1, 2},
        {1900, 3, 1, 61}, // 1900 was no leap year
        {1970, 1, 1, 25569}, {2000, 1, 1, 36526}, {2000, 2, 29, 36585},
        {1899, 12, 29, -1},  {1, 1, 1, -693593},  {9999, 12, 31, 2958465},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serial);
        EXPECT_EQ(EncodeDate(c.year, c.month, c.day), c.serial);
        const TDateParts parts = DecodeDate(c.serial);
        EXPECT_EQ(parts.Year, c.year);
        EXPECT_EQ(parts.Month, c.month);
        EXPECT_EQ(parts.Day, c.day);
    }
}

TEST(DateTime, EveryDayOfTheRangeRoundTripsAndFollowsTheDayBefore) {
    // Starts at 0001-01-01, the first day of the range; each later day must follow the previous
    // one.
    TDateParts previous = DecodeDate(-693593);
    for (int serial = -693592; serial <= 2958465; ++serial) {
        const TDateParts parts = DecodeDate(serial);
        ASSERT_EQ(EncodeDate(parts.Year, parts.Month, parts.Day), serial);
        // Either the same month with the day one higher, or day 1 after the previous month's last
        // day, the month one higher or January after December of the year before.
        const bool nextDay = parts.Year == previous.Year && parts.Month == previous.Month &&
                             parts.Day == previous.Day + 1;
        const bool nextMonth =
            parts.Day == 1 && previous.Day == DaysInMonth(previous.Year, previous.Month) &&
            (parts.Month == previous.Month + 1 ||
             (parts.Month == 1 && previous.Month == 12 && parts.Year == previous.Year + 1));
        // ASSERT stops at the first wrong day instead of reporting millions of them.
        ASSERT_TRUE(nextDay || nextMonth) << serial;
        previous = parts;
    }
}

TEST(DateTime, InvalidPartsAreRefused) {
    struct Case {
        int year, month, day;
    };
    // 1900-02-29 fails because 1900 was no leap year; years 0 and 10000 fall outside 1 to 9999.
    static constexpr Case badDates[] = {{2001, 2, 29}, {1900, 2, 29}, {2000, 13, 1}, {2000, 0, 1},
                                        {2000, 4, 31}, {2000, 1, 0},  {0, 1, 1},     {10000, 1, 1}};
    for (const Case& c : badDates) {
        // TryEncodeDate answers false instead of throwing, which is why the value is not read.
        TDateTime ignored = 0;
        EXPECT_FALSE(TryEncodeDate(c.year, c.month, c.day, ignored)) << c.year << c.month;
        try {
            EncodeDate(c.year, c.month, c.day);
            ADD_FAILURE() << "no exception for " << c.year << "-" << c.month << "-" << c.day;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "Invalid argument to date encode");
        }
    }
    EXPECT_THROW(EncodeTime(24, 0, 0, 0), Exception);
    EXPECT_THROW(EncodeTime(0, 60, 0, 0), Exception);
    EXPECT_THROW(EncodeTime(0, 0, 60, 0), Exception);
    EXPECT_THROW(EncodeTime(0, 0, 0, 1000), Exception);
    // The last millisecond of a day, 86399999 / 86400000, stays below 1 and so inside the day.
    EXPECT_EQ(EncodeTime(23, 59, 59, 999), (86400000.0 - 1) / 86400000.0);
}

TEST(DateTime, TimeOfDayKeepsItsMeaningBeforeTheEpoch) {
    const TDateTime afternoon = EncodeDateTime(2000, 1, 1, 13, 5, 9, 250);
    // 13:05:09.250 is 47109.25 seconds, divided by the 86400 seconds of a day.
    EXPECT_DOUBLE_EQ(afternoon, 36526 + (13 * 3600 + 5 * 60 + 9.25) / 86400);
    const TTimeParts time = DecodeTime(afternoon);
    EXPECT_EQ(time.Hour, 13);
    EXPECT_EQ(time.Minute, 5);
    EXPECT_EQ(time.Second, 9);
    EXPECT_EQ(time.MilliSecond, 250);

    // 1899-12-29 06:00 is -1.25: the day toward zero, the fraction still the time of day.
    const TDateTime early = EncodeDateTime(1899, 12, 29, 6, 0, 0);
    EXPECT_EQ(early, -1.25);
    EXPECT_EQ(FormatDateTime(early), "1899-12-29 06:00:00");
    // DateOf keeps the whole day toward zero (-1) and TimeOf the fraction as a time of day (0.25).
    EXPECT_EQ(DateOf(early), -1);
    EXPECT_EQ(TimeOf(early), 0.25);
    // -0.5 and 0.5 both have day part zero and the same fraction, so both show noon on 1899-12-30.
    EXPECT_EQ(FormatDateTime(-0.5), "1899-12-30 12:00:00");
    EXPECT_EQ(FormatDateTime(0.5), "1899-12-30 12:00:00");
}

TEST(DateTime, DecodingRoundsToTheMillisecondWithACarryIntoTheNextDay) {
    // Near day 1 a double resolves far below a millisecond (near 2000 only to about 0.6 ms).
    EXPECT_EQ(FormatDateTime(1 + (86400000.0 - 0.4) / 86400000.0), "1900-01-01 00:00:00");
    EXPECT_EQ(DecodeTime(1 + 0.4 / 86400000.0).MilliSecond, 0);
    EXPECT_EQ(DecodeTime(1 + 1.6 / 86400000.0).MilliSecond, 2);
    // The same carry below zero: -2 minus nothing is day -2, 1899-12-28.
    EXPECT_EQ(FormatDateTime(-1 - (86400000.0 - 0.4) / 86400000.0), "1899-12-28 00:00:00");
}

TEST(DateTime, DamagedValuesDecodeWithinTheRange) {
    // NaN and infinity decode as day 0; finite values past either end clamp to the first or last
    // moment of the range.
    EXPECT_EQ(FormatShortDate(std::numeric_limits<double>::quiet_NaN()), "1899-12-30");
    EXPECT_EQ(FormatDateTime(1e300), "9999-12-31 23:59:59");
    EXPECT_EQ(FormatShortDate(-1e300), "0001-01-01");
    EXPECT_EQ(FormatShortDate(std::numeric_limits<double>::infinity()), "1899-12-30");
}

TEST(DateTime, DisplaysAndWeekdays) {
    const TDateTime value = EncodeDateTime(2000, 1, 1, 13, 5, 9);
    EXPECT_EQ(FormatShortDate(value), "2000-01-01");
    EXPECT_EQ(FormatTime(value), "13:05:09");
    EXPECT_EQ(FormatDateTime(value), "2000-01-01 13:05:09");
    // A duration shows as a time of day: a day and a half wraps to 12:00:00.
    EXPECT_EQ(FormatTime(1.5), "12:00:00");
    // Weekdays count from 1 for Monday to 7 for Sunday.
    EXPECT_EQ(DayOfTheWeek(0), 6);                        // 1899-12-30, a Saturday
    EXPECT_EQ(DayOfTheWeek(EncodeDate(2024, 1, 1)), 1);   // a Monday
    EXPECT_EQ(DayOfTheWeek(EncodeDate(2023, 12, 31)), 7); // a Sunday
    EXPECT_EQ(DayOfTheWeek(-1.25), 5);                    // 1899-12-29, a Friday
}

TEST(DateTime, UnixTimeConvertsWithoutAZoneShift) {
    struct Case {
        int64_t unix;
        double value;
    };
    // 25569 days lie between 1899-12-30 and 1970-01-01, so Unix second 0 is 25569 and each second
    // is 1 / 86400 of a day.
    static constexpr Case cases[] = {
        {0, 25569},
        {951782400, 36585}, // 2000-02-29 00:00 UTC
        {951782400 + 43200 + 1800, 36585.5 + 1800.0 / 86400},
        {-25569LL * 86400, 0},                // 1899-12-30 00:00
        {-25570LL * 86400 + 6 * 3600, -1.25}, // 1899-12-29 06:00
        {-1, 25569 - 1.0 / 86400},            // 1969-12-31 23:59:59
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unix);
        EXPECT_DOUBLE_EQ(UnixToDateTime(c.unix), c.value);
        EXPECT_EQ(DateTimeToUnix(c.value), c.unix);
    }
}

TEST(DateTime, LocalTimeFollowsTheProcessZone) {
    ScopedTimeZone zone("XYZ-2"); // two hours ahead of UTC, no daylight saving
    EXPECT_EQ(FormatDateTime(UnixToLocalDateTime(0)), "1970-01-01 02:00:00");
    EXPECT_EQ(LocalDateTimeToUnix(EncodeDateTime(1970, 1, 1, 2, 0, 0)), 0);
    // Local midnight in a zone two hours ahead is 7200 seconds earlier in Unix time.
    EXPECT_EQ(LocalDateTimeToUnix(EncodeDateTime(2000, 2, 29, 0, 0, 0)), 951782400 - 7200);

    const TDateTime local = Now();
    const TDateTime utc = NowUTC();
    // Two readings of the clock a moment apart: two hours between them, give or take a minute.
    EXPECT_NEAR(local - utc, 2.0 / 24, 1.0 / 1440);
    EXPECT_NEAR(utc, UnixToDateTime(std::time(nullptr)), 1.0 / 1440);
    // Date() carries no time of day, so truncating it changes nothing.
    EXPECT_EQ(Date(), std::trunc(Date()));
    EXPECT_NEAR(Date(), DateOf(Now()), 1); // equal unless midnight passes in between
}

// The date builtins across time zones (POSIX TZ rules, so no zone database is
// needed), leap years, daylight-saving changes and the 1899 epoch; the
// increments, comparisons, spans and texts; and the fail values for dates
// the C library cannot convert.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "builtins/date.h"
#include "type_test_support.h"

namespace {

using callbyname::Num;
using callbyname::Value;
using typetest::Got;
using typetest::Invoke;

// Dates count days from 30 December 1899, and a composed date lies half a second past its whole
// second: 1 January 1970 00:00:00 UTC comes out as 25569 + 0.5 / 86400. Expected values for
// composed dates add this constant.
constexpr double kHalfSecond = 0.5 / 86400;
const double kDateNaN = std::numeric_limits<double>::quiet_NaN();
const double kDateInf = std::numeric_limits<double>::infinity();

// Sets TZ (and the builtins' zone) for one scope; the old TZ comes back after.
class ZoneScope {
public:
    ZoneScope(const char* tz, bool utc)
    {
        // The text is copied because setenv may invalidate the pointer getenv returned.
        if (const char* old = std::getenv("TZ")) m_old = old;
        setenv("TZ", tz, 1);
        // The C library takes up the new TZ here; without this call, conversions could go on using
        // the previous zone.
        tzset();
        m_savedLocal = Date_LocalTime();
        Date_SetLocalTime(!utc);
    }
    ~ZoneScope()
    {
        // A TZ that was not set before is removed again instead of being left behind with some
        // value.
        if (m_old) setenv("TZ", m_old->c_str(), 1);
        else unsetenv("TZ");
        tzset();
        Date_SetLocalTime(m_savedLocal);
    }

private:
    std::optional<std::string> m_old;
    bool m_savedLocal = true;
};

constexpr const char* kUtc = "UTC0";
constexpr const char* kNewYork = "EST5EDT,M3.2.0,M11.1.0";
constexpr const char* kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";
constexpr const char* kKolkata = "<+0530>-5:30";

double Number(const char* name, std::vector<Value> args)
{
    // Problems are recorded with EXPECT, since ASSERT cannot be used in a function that returns a
    // value. The caller goes on with whatever number the call left.
    Got g = Invoke(name, std::move(args));
    EXPECT_TRUE(g.error.empty()) << name << ": " << g.error;
    EXPECT_EQ(g.Kind(), RV_NUMBER) << name;
    return g.Num();
}

double Create(int y, int mo, int d, int h, int mi, int s)
{
    // Month and day count from 1 here, as the builtin takes them, and the result depends on the
    // zone in force at the time of the call.
    return Number("date_create_datetime", {Num(y), Num(mo), Num(d), Num(h), Num(mi), Num(s)});
}

// The base fixture marks the main thread and sets up the collector before the builtins run.
class DateBuiltins : public callbyname::CollectedTest {};

struct DateRow {
    const char* tz;
    bool utc;
    const char* name;
    std::vector<double> args;
    double want;
};

TEST_F(DateBuiltins, TableAcrossZones)
{
    // Day 45292 is 1 January 2024, and 29 February comes 31 + 28 = 59 days later, hence 45351. The
    // day of the year counts from 1 and gives 60, while the hour of the year counts from zero: 59
    // * 24 + 12 = 1428.
    const double leapDay = 45351.5 + kHalfSecond; // 2024-02-29 12:00:00 UTC
    const DateRow rows[] = {
        // Composition and the fields of one UTC date.
        {kUtc, true, "date_create_datetime", {2024, 2, 29, 12, 0, 0}, leapDay},
        {kUtc, true, "date_get_day_of_year", {leapDay}, 60},
        {kUtc, true, "date_get_week", {leapDay}, 8},
        {kUtc, true, "date_get_weekday", {leapDay}, 4},
        {kUtc, true, "date_get_hour_of_year", {leapDay}, 59 * 24 + 12},
        {kUtc, true, "date_get_minute_of_year", {25569.0 + 1.0 / 24}, 60},
        {kUtc, true, "date_get_second_of_year", {25569.0 + 1.0 / 24}, 3600},
        // Years before 1900 are composed as 1900.
        {kUtc, true, "date_create_datetime", {1800, 1, 1, 0, 0, 0}, 2 + kHalfSecond},
        // Validity.
        {kUtc, true, "date_valid_datetime", {1969, 12, 31, 0, 0, 0}, 0},
        {kUtc, true, "date_valid_datetime", {2023, 2, 29, 0, 0, 0}, 0},
        {kUtc, true, "date_valid_datetime", {2024, 2, 29, 23, 59, 59}, 1},
        {kUtc, true, "date_valid_datetime", {2024, 4, 31, 0, 0, 0}, 0},
        {kUtc, true, "date_valid_datetime", {-5, 1, 1, 0, 0, 0}, 0},
        // Leap years: divisible by 4, and by 400 when by 100.
        {kUtc, true, "date_leap_year", {leapDay}, 1},
        {kUtc, true, "date_leap_year", {36708.5}, 1},          // 2000-07-01
        {kUtc, true, "date_leap_year", {100.5}, 0},            // 1900-04-09
        {kUtc, true, "date_days_in_month", {leapDay}, 29},
        {kUtc, true, "date_days_in_month", {60.5}, 28},        // 1900-02-28
        {kUtc, true, "date_days_in_year", {36708.5}, 366},
        {kUtc, true, "date_days_in_year", {45000.5}, 365},     // 2023
        // The 1899 epoch: day 0 is Saturday 30 December 1899, day 2 is 1 January 1900.
        {kUtc, true, "date_get_year", {0}, 1899},
        {kUtc, true, "date_get_month", {0}, 12},
        {kUtc, true, "date_get_day", {0}, 30},
        {kUtc, true, "date_get_weekday", {0}, 6},
        {kUtc, true, "date_get_hour", {1.5}, 12},
        {kUtc, true, "date_get_day", {1.5}, 31},
        {kUtc, true, "date_get_year", {2}, 1900},
        {kUtc, true, "date_get_day_of_year", {2}, 1},
        {kUtc, true, "date_get_hour", {25569.5}, 12},
        // Local time: New York is UTC-5 in winter and UTC-4 in summer.
        {kNewYork, false, "date_get_hour", {25569.5}, 7},
        {kNewYork, false, "date_get_hour", {45483.5}, 8},      // 2024-07-10 12:00 UTC
        {kNewYork, false, "date_get_day", {45483.1}, 9},       // 02:24 UTC is still the 9th there
        // Berlin is UTC+1 / UTC+2; Kolkata UTC+5:30 all year.
        {kBerlin, false, "date_get_hour", {45483.5}, 14},
        {kBerlin, false, "date_get_hour", {45300.5}, 13},      // January
        {kKolkata, false, "date_get_hour", {45300.5}, 17},
        {kKolkata, false, "date_get_minute", {45300.5}, 30},
        {kKolkata, false, "date_get_year", {45292.8}, 2024},   // 2023-12-31 19:12 UTC is 2024 there
    };
    for (const DateRow& r : rows) {
        // The scope is opened anew for each row, so neighbouring rows may use different zones and
        // the outer TZ is back after each of them.
        ZoneScope zone(r.tz, r.utc);
        std::vector<Value> args;
        for (double a : r.args) args.push_back(Num(a));
        // The tolerance of 1e-9 days is about 86 microseconds, far below the half second in
        // composed dates, so a missing half second would still fail. For whole-number answers it
        // amounts to equality.
        EXPECT_NEAR(Number(r.name, args), r.want, 1e-9) << r.name << " in " << r.tz << (r.utc ? " (UTC)" : " (local)");
    }
}

TEST_F(DateBuiltins, LocalCompositionFollowsDaylightSaving)
{
    double winter, summer;
    {
        // This scope must close before the UTC one opens: the dates are composed as New York noon
        // and then read as UTC, which exposes the offset of 5 hours in winter and 4 in summer.
        ZoneScope zone(kNewYork, false);
        winter = Create(2024, 1, 10, 12, 0, 0);
        summer = Create(2024, 7, 10, 12, 0, 0);
    }
    ZoneScope utc(kUtc, true);
    EXPECT_EQ(Number("date_get_hour", {Num(winter)}), 17);
    EXPECT_EQ(Number("date_get_hour", {Num(summer)}), 16);
}

TEST_F(DateBuiltins, IncrementsKeepTheWallClockAcrossDaylightSaving)
{
    ZoneScope zone(kNewYork, false);
    // The night of 9 to 10 March 2024 is 23 hours long in New York.
    const double before = Create(2024, 3, 9, 12, 0, 0);
    // One is added to the day field and the local time is composed again, so noon stays noon
    // although only 23 hours pass.
    const double after = Number("date_inc_day", {Num(before), Num(1)});
    EXPECT_EQ(Number("date_get_hour", {Num(after)}), 12);
    EXPECT_EQ(Number("date_get_day", {Num(after)}), 10);
    EXPECT_NEAR(Number("date_hour_span", {Num(before), Num(after)}), 23, 1e-6);
    // Hours are added to the hour field too: 24 of them give the same wall-clock time.
    const double plus24 = Number("date_inc_hour", {Num(before), Num(24)});
    // The hour field becomes 12 + 24 = 36, which normalises to noon of the next day. The step
    // therefore covers 23 elapsed hours here, not 24.
    EXPECT_EQ(Number("date_get_hour", {Num(plus24)}), 12);
    // A wall-clock time that the change skips is moved past the gap.
    const double gap = Number("date_inc_hour", {Num(Create(2024, 3, 10, 1, 30, 0)), Num(1)});
    // 01:30 plus one hour is 02:30, which does not exist that night because clocks jump from 02:00
    // to 03:00. Composition gives a time in the hour of 3 instead.
    EXPECT_EQ(Number("date_get_hour", {Num(gap)}), 3);
    // Autumn: 3 November 2024 is 25 hours long.
    const double autumn = Create(2024, 11, 2, 12, 0, 0);
    // The week runs from noon on 2 November to noon on 9 November and contains the long day, so it
    // spans 168 + 1 = 169 hours.
    EXPECT_NEAR(Number("date_hour_span", {Num(autumn), Num(Number("date_inc_week", {Num(autumn), Num(1)}))}),
                7 * 24 + 1, 1e-6);
}

TEST_F(DateBuiltins, IncrementsRollOverAsTheCompositionNormalises)
{
    ZoneScope zone(kUtc, true);
    struct Inc {
        const char* name;
        double from;
        int n;
        int year, month, day;
    };
    const double jan31of2023 = Create(2023, 1, 31, 10, 20, 30);
    const double jan31of2024 = Create(2024, 1, 31, 10, 20, 30);
    // Out-of-range fields carry over instead of being clamped. 31 January plus a month is 31
    // February, which is 3 March in 2023 (31 - 28) and 2 March in 2024 (31 - 29). Five weeks back
    // is 35 days: 31 to reach 31 December, then 4 more to the 27th.
    const Inc incs[] = {
        {"date_inc_month", jan31of2023, 1, 2023, 3, 3},
        {"date_inc_month", jan31of2024, 1, 2024, 3, 2},
        {"date_inc_year", Create(2024, 2, 29, 0, 0, 0), 1, 2025, 3, 1},
        {"date_inc_week", jan31of2024, -5, 2023, 12, 27},
        {"date_inc_day", jan31of2024, 366, 2025, 1, 31},
        {"date_inc_hour", jan31of2024, 14, 2024, 2, 1},
        {"date_inc_minute", jan31of2024, -620, 2024, 1, 31},
        {"date_inc_second", jan31of2024, 29 + 40 * 60 + 13 * 3600, 2024, 2, 1},
    };
    for (const Inc& c : incs) {
        const double d = Number(c.name, {Num(c.from), Num(c.n)});
        EXPECT_EQ(Number("date_get_year", {Num(d)}), c.year) << c.name;
        EXPECT_EQ(Number("date_get_month", {Num(d)}), c.month) << c.name;
        EXPECT_EQ(Number("date_get_day", {Num(d)}), c.day) << c.name;
    }
    // The table checks only the calendar day, so the time of day is checked here. 10:20 is 620
    // minutes after midnight, so the step lands on 00:00:30 of the same day; a single minute more
    // would change the date.
    const double back = Number("date_inc_minute", {Num(jan31of2024), Num(-620)});
    EXPECT_EQ(Number("date_get_hour", {Num(back)}), 0);
    EXPECT_EQ(Number("date_get_minute", {Num(back)}), 0);
    // 10:20:30 plus 13:40:29 is 24:00:59, so the seconds carry through minutes and hours into 1
    // February and leave 59 in the second field.
    const double on = Number("date_inc_second", {Num(jan31of2024), Num(29 + 40 * 60 + 13 * 3600)});
    EXPECT_EQ(Number("date_get_second", {Num(on)}), 59);
}

TEST_F(DateBuiltins, ComparisonsAndSpans)
{
    ZoneScope zone(kUtc, true);
    const double morning = Create(2024, 5, 6, 8, 0, 0);
    const double evening = Create(2024, 5, 6, 20, 30, 0);
    const double nextMorning = Create(2024, 5, 7, 8, 0, 0);
    // Comparing dates ignores the time of day, and comparing times ignores the date: the two
    // mornings are equal as times although they are a day apart.
    EXPECT_EQ(Number("date_compare_date", {Num(morning), Num(evening)}), 0);
    EXPECT_EQ(Number("date_compare_date", {Num(nextMorning), Num(evening)}), 1);
    EXPECT_EQ(Number("date_compare_date", {Num(morning), Num(nextMorning)}), -1);
    EXPECT_EQ(Number("date_compare_time", {Num(morning), Num(nextMorning)}), 0);
    EXPECT_EQ(Number("date_compare_time", {Num(evening), Num(nextMorning)}), 1);
    EXPECT_EQ(Number("date_compare_datetime", {Num(morning), Num(morning)}), 0);
    EXPECT_EQ(Number("date_compare_datetime", {Num(evening), Num(morning)}), 1);
    EXPECT_EQ(Number("date_compare_datetime", {Num(morning), Num(evening)}), -1);
    // An unordered pair answers -1 whichever side holds the NaN, so -1 alone does not prove that
    // the first date is earlier.
    EXPECT_EQ(Number("date_compare_datetime", {Num(kDateNaN), Num(morning)}), -1);
    EXPECT_EQ(Number("date_compare_datetime", {Num(morning), Num(kDateNaN)}), -1);

    // Months and years have fixed average lengths in spans, 365.25 / 12 = 30.4375 days and 365.25
    // days, so calendar months play no part. Spans are also unsigned, and the order of the
    // arguments does not matter.
    EXPECT_DOUBLE_EQ(Number("date_month_span", {Num(100), Num(100 + 30.4375)}), 1);
    EXPECT_DOUBLE_EQ(Number("date_year_span", {Num(1000 + 365.25 * 4), Num(1000)}), 4);
    EXPECT_DOUBLE_EQ(Number("date_week_span", {Num(3), Num(17)}), 2);
    EXPECT_DOUBLE_EQ(Number("date_day_span", {Num(-2.5), Num(1)}), 3.5);
    // From 08:00 to 20:30 is 12.5 hours or 750 minutes. The tolerance grows as the unit shrinks,
    // because the rounding error of the day value is multiplied by 24, 1440 or 86400.
    EXPECT_NEAR(Number("date_hour_span", {Num(morning), Num(evening)}), 12.5, 1e-8);
    EXPECT_NEAR(Number("date_minute_span", {Num(evening), Num(morning)}), 750, 1e-7);
    EXPECT_NEAR(Number("date_second_span", {Num(morning), Num(nextMorning)}), 86400, 1e-4);

    // The date part is midnight of the same day, and the time part is placed on 1 January 1970.
    // Both carry the half second of a composed date, which is why they are compared with Create.
    EXPECT_NEAR(Number("date_date_of", {Num(evening)}), Create(2024, 5, 6, 0, 0, 0), 1e-12);
    EXPECT_NEAR(Number("date_time_of", {Num(evening)}), Create(1970, 1, 1, 20, 30, 0), 1e-12);
}

TEST_F(DateBuiltins, TextsFollowTheCLocale)
{
    // The short date and time texts depend on the locale of the process, so it is fixed before
    // they are compared.
    std::setlocale(LC_TIME, "C");
    ZoneScope zone(kUtc, true);
    const double d = Create(2024, 2, 29, 12, 0, 0);
    EXPECT_EQ(Invoke("date_datetime_string", {Num(d)}).Text(), "Thu Feb 29 12:00:00 2024");
    EXPECT_EQ(Invoke("date_date_string", {Num(d)}).Text(), "02/29/24");
    EXPECT_EQ(Invoke("date_time_string", {Num(d)}).Text(), "12:00:00");
    EXPECT_EQ(Invoke("date_datetime_string", {Num(0)}).Text(), "Sat Dec 30 00:00:00 1899");
    // NaN and the infinities have no calendar date, and 1e300 is finite but far beyond what a
    // 64-bit count of seconds can hold. All of them give this text and not an error.
    for (double bad : {kDateNaN, kDateInf, -kDateInf, 1e300})
        EXPECT_EQ(Invoke("date_datetime_string", {Num(bad)}).Text(), "invalid time") << bad;
}

TEST_F(DateBuiltins, UnconvertibleDatesGiveTheFailValues)
{
    ZoneScope zone(kBerlin, false);
    struct Fail {
        const char* name;
        double want;
    };
    // The fail value differs between builtins: -1 for single calendar fields, 0 for most counts
    // and tests, and 365 for the days in a year. Callers can therefore not test for one common
    // value.
    const Fail fails[] = {
        {"date_get_year", -1},        {"date_get_month", -1},       {"date_get_day", -1},
        {"date_get_hour", -1},        {"date_get_minute", -1},      {"date_get_second", -1},
        {"date_get_weekday", -1},     {"date_get_week", -1},        {"date_get_day_of_year", 0},
        {"date_get_hour_of_year", 0}, {"date_get_minute_of_year", 0}, {"date_get_second_of_year", 0},
        {"date_date_of", -1},         {"date_time_of", -1},         {"date_days_in_month", 0},
        {"date_days_in_year", 365},   {"date_leap_year", 0},        {"date_is_today", 0},
    };
    // The last value is chosen by its seconds: about 9.3e18 is just above the largest signed
    // 64-bit integer, roughly 9.22e18, so it probes the edge of that range where 1e300 lies far
    // outside.
    for (double bad : {kDateNaN, kDateInf, -kDateInf, 1e300, -1e300, 9.3e18 / 86400})
        for (const Fail& f : fails) EXPECT_EQ(Number(f.name, {Num(bad)}), f.want) << f.name << " of " << bad;
    for (const char* inc : {"date_inc_year", "date_inc_month", "date_inc_week", "date_inc_day", "date_inc_hour",
                            "date_inc_minute", "date_inc_second"})
        EXPECT_EQ(Number(inc, {Num(kDateNaN), Num(1)}), -1) << inc;
    // A field pushed past the range of the calendar fields fails instead of
    // overflowing (45000 is the 15th of March).
    for (const char* inc : {"date_inc_year", "date_inc_month", "date_inc_week", "date_inc_day"})
        EXPECT_EQ(Number(inc, {Num(45000), Num(2147483647)}), -1) << inc;
    // The date that cannot be converted is tried once on each side, and either position gives -1.
    EXPECT_EQ(Number("date_compare_date", {Num(kDateNaN), Num(45000)}), -1);
    EXPECT_EQ(Number("date_compare_time", {Num(45000), Num(kDateInf)}), -1);
}

// The increments do not test the composition's answer: fields the library
// cannot compose give its -1, the date of the second before 1970 UTC, where
// creation reports. The last year the fields hold reads back whole.
TEST_F(DateBuiltins, IncrementsTakeTheCompositionAsItStands)
{
    ZoneScope zone(kUtc, true);
    // The year field counts from 1900, so 2024 is held as 124 and this increment brings it to
    // exactly 2147483647, the largest 32-bit value. The year read back is 2147485547, which a
    // 32-bit integer could not hold.
    const double lastYear = Number("date_inc_year", {Num(Create(2024, 6, 15, 0, 0, 0)), Num(2147483647 - 124)});
    EXPECT_EQ(Number("date_get_year", {Num(lastYear)}), 2147483647.0 + 1900);
    EXPECT_EQ(Number("date_get_month", {Num(lastYear)}), 6);
    EXPECT_EQ(Number("date_leap_year", {Num(lastYear)}), 0); // 2147485547 is odd
    // A composition answer of -1 second becomes 25569 - 1 / 86400, and the usual half second is
    // added, which leaves half a second before 1970.
    const double beyond = 25569.0 - kHalfSecond;
    // The fields themselves do not overflow here: the month becomes 5 + 12 = 17. It is the carry
    // into the next year that the library cannot represent, and 400 days from mid-June cross the
    // same boundary.
    EXPECT_EQ(Number("date_inc_month", {Num(lastYear), Num(12)}), beyond);
    EXPECT_EQ(Number("date_inc_day", {Num(lastYear), Num(400)}), beyond);
}

TEST_F(DateBuiltins, CreationThatCannotComposeRaisesTheError)
{
    ZoneScope zone(kUtc, true);
    // Fields no calendar holds, and the one second whose composition is -1
    // (one second before 1970 in UTC) although the library composes it.
    for (const std::vector<double>& fields :
         {std::vector<double>{2147483647, 2147483647, 1, 0, 0, 0}, std::vector<double>{1969, 12, 31, 23, 59, 59}}) {
        // Invoke is used directly because Number would count the expected error as a test failure.
        Got g = Invoke("date_create_datetime", {Num(fields[0]), Num(fields[1]), Num(fields[2]), Num(fields[3]),
                                                Num(fields[4]), Num(fields[5])});
        EXPECT_EQ(g.error, "invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect") << fields[0];
        // The result is 0 after the error, unlike the increments, which turn the same composition
        // answer into a date.
        EXPECT_EQ(g.Num(), 0) << fields[0];
    }
    // The second before it and the one after compose as usual.
    EXPECT_NEAR(Create(1969, 12, 31, 23, 59, 58), 25569.0 - 1.5 / 86400, 1e-9);
    // The neighbours of the rejected second differ from it by 1 / 86400, about 1.2e-5 days, so the
    // tolerance of 1e-9 still tells them apart. Two seconds before 1970 plus the half second gives
    // the -1.5 used above.
    EXPECT_NEAR(Create(1970, 1, 1, 0, 0, 0), 25569.0 + 0.5 / 86400, 1e-9);
}

TEST_F(DateBuiltins, TimezoneSettingAndTheCurrentTime)
{
    ZoneScope zone(kKolkata, false);
    EXPECT_EQ(Number("date_get_timezone", {}), 0);
    // Setting 0 reads dates in local time and 1 reads them in UTC: noon UTC is 17:30 in Kolkata,
    // so the same date gives hour 17 here and 12 after the switch.
    EXPECT_EQ(Number("date_get_hour", {Num(25569.5)}), 17);
    EXPECT_EQ(Number("date_set_timezone", {Num(1)}), 0);
    EXPECT_EQ(Number("date_get_timezone", {}), 1);
    EXPECT_EQ(Number("date_get_hour", {Num(25569.5)}), 12);

    // In UTC mode the current date and the one composed from the current UTC
    // fields differ by less than a second.
    const double now = Number("date_current_datetime", {});
    std::tm t;
    Time_CurrentTm(&t);
    // The C fields count years from 1900 and months from 0, while the builtin expects the full
    // year and months from 1.
    const double composed = Create(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    // The composed date drops the fraction of the current second and adds half a second, so on its
    // own it is at most half a second off. The rest of the limit allows for time passing between
    // the two clock readings.
    EXPECT_LT(std::fabs(now - composed), 1.0 / 86400 + 1e-9);
    EXPECT_EQ(Number("date_is_today", {Num(now)}), 1);
    EXPECT_EQ(Number("date_is_today", {Num(now - 1)}), 0);
    // This checks the way back to local time; the scope restores the setting that was in force
    // before the test in any case.
    Number("date_set_timezone", {Num(0)});
    EXPECT_EQ(Number("date_get_timezone", {}), 0);
}

} // namespace

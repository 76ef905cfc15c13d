/*
 * Implements script dates, which are doubles counting days, on top of the C library's calendar
 * fields. A typical builtin splits a date with Date_ToFields, reads or changes the fields, and
 * rebuilds a date through Compose and DateOfSeconds. Templates produce the families of getters,
 * increments, spans and comparisons, and the registration at the end picks their parameters. One
 * shared flag selects local time or UTC for both directions, so changing it changes the fields
 * read from an existing date. Spans and the plain datetime comparison work on the numbers
 * themselves and ignore the flag.
 */
#include "builtins/date.h"

#include <climits>
#include <cmath>
#include <cstdlib>

#include "builtins/argpad.h"
#include "core/arg.h"
#include "core/builtin.h"
#include "core/builtin_variable.h"
#include "core/error.h"
#include "core/value.h"
#include "platform/clock.h"

namespace {

// The day number of 1 January 1970 UTC. A date of 25570.5 is therefore 1.5 days later, noon UTC on
// 2 January 1970.
constexpr double kUnixEpochDay = 25569.0;
constexpr double kSecondsPerDay = 86400.0;
const int32_t kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// The one timezone setting: local time (else UTC).
bool s_localTime = true;
bool LocalTime() { return s_localTime; }

// The month index counts from 0, as tm_mon does, so index 1 is February: 29 for 2024, 28 for 2023.
// An index outside 0 to 11 gives 0 instead of reading past the table.
int32_t MonthLength(int64_t year, int32_t monthIndex)
{
    if (monthIndex < 0 || monthIndex > 11) return 0;
    return monthIndex == 1 && Date_IsLeapYear(year) ? 29 : kMonthDays[monthIndex];
}

// A 64-bit sum kept only when it fits a calendar field.
bool AddField(int& field, int64_t amount)
{
    // Adding in 64 bits avoids signed overflow in int. On failure the field keeps its old value.
    const int64_t sum = static_cast<int64_t>(field) + amount;
    if (sum < INT_MIN || sum > INT_MAX) return false;
    field = static_cast<int>(sum);
    return true;
}

void SetReal(RValue& result, double d) { RValue_AssignReal(&result, d); }

// The fields composed into seconds since 1970 in the current timezone; -1
// when the library cannot compose them (and for the second before 1970 UTC).
std::time_t Compose(std::tm fields)
{
    // Lets mktime work out daylight saving for the new date. Fields taken from a winter date and
    // moved into summer would otherwise keep the winter flag and come out an hour off. The fields
    // are a copy, so the library's adjustments do not reach the caller.
    fields.tm_isdst = -1;
    // Both functions carry fields that are out of range into the next larger ones, which the
    // increments and date_create_datetime rely on: 31 February 2023 becomes 3 March 2023.
    return LocalTime() ? std::mktime(&fields) : timegm(&fields);
}

// The half second keeps a round trip stable from 1970 on. Dividing by 86400 is inexact, and
// Date_ToFields cuts off the fraction, so a date landing just under a whole second would otherwise
// read as the second before.
double DateOfSeconds(std::time_t s) { return (static_cast<double>(s) + 0.5) / kSecondsPerDay + kUnixEpochDay; }

// ---- conversions shared by the builtins ----------------------------------------------------

// Fields of argument 0; false when the date cannot be converted.
bool FieldsOf(RValue* args, std::tm* fields) { return Date_ToFields(Arg_GetReal(args, 0), fields); }

// The getters: one field, or the fail value.
template <int64_t (*Get)(const std::tm&), int Fail>
void F_Field(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    std::tm t;
    // Fail is chosen at registration, since the getters do not share one failure answer.
    SetReal(result, FieldsOf(a.get(), &t) ? static_cast<double>(Get(t)) : Fail);
}

// The year in 64 bits: the library breaks times down up to tm_year INT_MAX.
int64_t Year(const std::tm& t) { return t.tm_year + int64_t{1900}; }
// The library counts months from 0, scripts from 1.
int64_t Month(const std::tm& t) { return t.tm_mon + 1; }
int64_t Day(const std::tm& t) { return t.tm_mday; }
int64_t Hour(const std::tm& t) { return t.tm_hour; }
int64_t Minute(const std::tm& t) { return t.tm_min; }
int64_t Second(const std::tm& t) { return t.tm_sec; }
// Counts from Sunday as 0 to Saturday as 6.
int64_t Weekday(const std::tm& t) { return t.tm_wday; }
// Counts completed blocks of seven days from 1 January, whatever the weekday: 1 to 6 January give
// 0, 7 January gives 1.
int64_t Week(const std::tm& t) { return (t.tm_yday + 1) / 7; }
// Seconds since the year began, with the day moved on by dayOffset. An offset of 1 lets a plain
// division yield a day number that starts at 1.
int SecondsOfYear(const std::tm& t, int dayOffset)
{
    return Date_SecondsOfYear(Year(t), t.tm_mon + 1, t.tm_mday + dayOffset, t.tm_hour, t.tm_min, t.tm_sec);
}
// 1 February at 10:00 counts 32 full days with the offset, so the answer is 32.
int64_t DayOfYear(const std::tm& t) { return SecondsOfYear(t, 1) / 86400; }
// Without the offset the count starts at 0: 2 January at 03:00 is 97200 seconds, hour 27.
int64_t HourOfYear(const std::tm& t) { return SecondsOfYear(t, 0) / 3600; }
int64_t MinuteOfYear(const std::tm& t) { return SecondsOfYear(t, 0) / 60; }
int64_t SecondOfYear(const std::tm& t) { return SecondsOfYear(t, 0); }
int64_t DaysInMonth(const std::tm& t) { return MonthLength(Year(t), t.tm_mon); }
int64_t DaysInYear(const std::tm& t) { return Date_IsLeapYear(Year(t)) ? 366 : 365; }
int64_t LeapYear(const std::tm& t) { return Date_IsLeapYear(Year(t)) ? 1 : 0; }

// The increments: n units added to one field, recomposed; -1 when the date
// cannot be converted or the field would overflow.
enum class Unit { Year, Month, Week, Day, Hour, Minute, Second };

// Changes only the one field and leaves carrying to Compose, so a month added to 31 January 2023
// asks for 31 February and gives 3 March.
template <Unit U>
void F_Inc(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    const double date = Arg_GetReal(a.get(), 0);
    const int64_t n = Arg_GetInt32(a.get(), 1);
    std::tm t;
    double out = -1;
    if (Date_ToFields(date, &t)) {
        bool ok = false;
        switch (U) {
        case Unit::Year: ok = AddField(t.tm_year, n); break;
        case Unit::Month: ok = AddField(t.tm_mon, n); break;
        // n is 64 bits wide, so the product cannot overflow before AddField checks the sum.
        case Unit::Week: ok = AddField(t.tm_mday, 7 * n); break;
        case Unit::Day: ok = AddField(t.tm_mday, n); break;
        case Unit::Hour: ok = AddField(t.tm_hour, n); break;
        case Unit::Minute: ok = AddField(t.tm_min, n); break;
        case Unit::Second: ok = AddField(t.tm_sec, n); break;
        }
        if (ok) out = Date_FromFields(t);
    }
    SetReal(result, out);
}

// The spans: |a - b| scaled, no calendar involved.
template <int Kind>
void F_Span(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    // The half second that composed dates carry cancels out in this subtraction.
    const double d = Arg_GetReal(a.get(), 0) - Arg_GetReal(a.get(), 1);
    double span = 0;
    // Kind runs from 0 for years to 6 for seconds, as registered below. Fractions are kept: 10.5
    // days are 1.5 weeks.
    switch (Kind) {
    case 0: span = std::fabs(d) * 0.0027378507871321013; break; // / 365.25
    case 1: span = std::fabs(d) * 0.03285420944558522; break;   // / 30.4375
    case 2: span = std::fabs(d) / 7; break;
    case 3: span = std::fabs(d); break;
    case 4: span = std::fabs(d * 24); break;
    case 5: span = std::fabs(d * 1440); break;
    default: span = std::fabs(d * 86400); break;
    }
    SetReal(result, span);
}

// Compares rather than subtracts, so far-apart keys cannot overflow.
int Compare(int64_t a, int64_t b) { return a == b ? 0 : (a > b ? 1 : -1); }

void F_CompareDatetime(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    const double x = Arg_GetReal(a.get(), 0), y = Arg_GetReal(a.get(), 1);
    // Compares the full doubles, so two dates within the same second can still differ. A NaN on
    // either side gives -1.
    SetReal(result, x == y ? 0 : (x > y ? 1 : -1));
}

// Compares a key of both dates' fields; -1 when either cannot be converted.
template <int64_t (*Key)(const std::tm&)>
void F_CompareFields(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    std::tm x, y;
    // The keys are computed only when both conversions succeeded; otherwise x or y may hold unset
    // fields.
    const bool ok = Date_ToFields(Arg_GetReal(a.get(), 0), &x) && Date_ToFields(Arg_GetReal(a.get(), 1), &y);
    SetReal(result, ok ? Compare(Key(x), Key(y)) : -1);
}

int64_t DateKey(const std::tm& t) { return (t.tm_year + 1900LL) * 366 + t.tm_mon * 31LL + t.tm_mday; }
// Seconds since midnight, so the day plays no part: 01:01:01 gives 3661.
int64_t TimeKey(const std::tm& t) { return (t.tm_hour * 60LL + t.tm_min) * 60 + t.tm_sec; }

void F_DateOf(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    std::tm t;
    double out = -1;
    if (FieldsOf(a.get(), &t)) {
        // The result is midnight in the current timezone, not simply the date's whole part.
        t.tm_hour = t.tm_min = t.tm_sec = 0;
        out = Date_FromFields(t);
    }
    SetReal(result, out);
}

void F_TimeOf(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    std::tm t;
    double out = -1;
    if (FieldsOf(a.get(), &t)) {
        // Keeps the clock time but moves it to 1 January 1970. In UTC, 06:00 therefore becomes
        // about 25569.25, not 0.25.
        t.tm_year = 70;
        t.tm_mon = 0;
        t.tm_mday = 1;
        out = Date_FromFields(t);
    }
    SetReal(result, out);
}

template <char Conversion>
void F_String(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    // Conversion is 'c' for date and time, 'x' for the date or 'X' for the time, each written as
    // the C locale in force prescribes.
    static const char format[3] = {'%', Conversion, 0};
    std::tm t;
    char text[1024];
    if (!FieldsOf(a.get(), &t) || std::strftime(text, sizeof text, format, &t) == 0) {
        // An empty conversion is a valid answer only for a format that can
        // give nothing; these three never do.
        RValue_SetString(&result, "invalid time");
        return;
    }
    RValue_SetString(&result, text);
}

void F_CurrentDatetime(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // The timezone plays no part here, since a date is an instant and the flag matters only when
    // it is split into fields. The half second matches DateOfSeconds.
    const double now = static_cast<double>(std::time(nullptr));
    SetReal(result, (now + 0.5) / kSecondsPerDay + kUnixEpochDay);
}

void F_CreateDatetime(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<6> a(argc, args);
    std::tm t{};
    // Widened first, because subtracting 1900 from a very negative 32-bit year would overflow.
    const int64_t year = static_cast<int64_t>(Arg_GetInt32(a.get(), 0)) - 1900;
    // Years before 1900 are taken as 1900.
    t.tm_year = year < 0 ? 0 : static_cast<int>(year);
    const int64_t month = static_cast<int64_t>(Arg_GetInt32(a.get(), 1)) - 1;
    // Only the lower end can leave the int range, when the smallest 32-bit month loses one.
    t.tm_mon = month < INT_MIN ? INT_MIN : static_cast<int>(month);
    // Day and time go in unchecked and Compose carries them: day 0 is the last day of the month
    // before.
    t.tm_mday = Arg_GetInt32(a.get(), 2);
    t.tm_hour = Arg_GetInt32(a.get(), 3);
    t.tm_min = Arg_GetInt32(a.get(), 4);
    t.tm_sec = Arg_GetInt32(a.get(), 5);
    // Any answer of -1 is refused, the one second before 1970 UTC included.
    const std::time_t s = Compose(t);
    if (s == static_cast<std::time_t>(-1)) {
        Runtime_ReportError("invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect");
        // Gives the script a defined value in case it carries on after the error.
        SetReal(result, 0);
        return;
    }
    SetReal(result, DateOfSeconds(s));
}

void F_ValidDatetime(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<6> a(argc, args);
    const int32_t year = Arg_GetInt32(a.get(), 0), month = Arg_GetInt32(a.get(), 1), day = Arg_GetInt32(a.get(), 2);
    const int32_t hour = Arg_GetInt32(a.get(), 3), minute = Arg_GetInt32(a.get(), 4), second = Arg_GetInt32(a.get(), 5);
    // The month is tested before MonthLength is called, and the length depends on the year, so 29
    // February passes for 2024 but not for 2023. Nothing is composed, so the timezone has no
    // influence.
    const bool valid = year >= 1970 && month >= 1 && month <= 12 && day >= 1 && day <= MonthLength(year, month - 1) &&
                       hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
    SetReal(result, valid ? 1 : 0);
}

void F_IsToday(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    std::tm t, now;
    // Stays false for a date that cannot be converted.
    bool today = false;
    if (FieldsOf(a.get(), &t)) {
        Time_CurrentTm(&now);
        // Both sets of fields were split under the same timezone setting, so "today" means the
        // current day in that timezone.
        today = t.tm_year == now.tm_year && t.tm_mon == now.tm_mon && t.tm_yday == now.tm_yday;
    }
    SetReal(result, today ? 1 : 0);
}

void F_SetTimezone(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    // 0 selects local time and any other number UTC. The getter answers only 0 or 1, so a setting
    // of 5 reads back as 1.
    s_localTime = Arg_GetInt32(a.get(), 0) == 0;
    SetReal(result, 0);
}

void F_GetTimezone(RValue& result, CInstance*, CInstance*, int, RValue*) { SetReal(result, LocalTime() ? 0 : 1); }

} // namespace

// Century years count only when divisible by 400: 2000 is a leap year, 1900 is not.
bool Date_IsLeapYear(int64_t year) { return year % 4 == 0 && (year % 400 == 0 || year % 100 != 0); }

bool Date_ToFields(double date, std::tm* fields)
{
    const double seconds = (date - kUnixEpochDay) * kSecondsPerDay;
    // Outside this range (and for NaN) the cast to 64 bits is undefined and no
    // calendar year could hold the time anyway.
    if (!(seconds > -9.0e18 && seconds < 9.0e18)) return false;
    // The cast cuts toward zero, which removes the half second added by DateOfSeconds.
    const std::time_t t = static_cast<std::time_t>(static_cast<int64_t>(seconds));
    // The library returns null when the year does not fit tm_year, and callers then use their
    // failure answer.
    return (LocalTime() ? localtime_r(&t, fields) : gmtime_r(&t, fields)) != nullptr;
}

double Date_FromFields(std::tm fields)
{
    return DateOfSeconds(Compose(fields));
}

int32_t Date_SecondsOfYear(int64_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second)
{
    // A negative year or a month outside 1 to 12 gives 0. The other arguments are not checked.
    if (year < 0 || month < 1 || month > 12) return 0;
    int64_t days = day - 1;
    // Adds the full months before this one: for 1 March 2024 that is 31 + 29 = 60 days.
    for (int32_t m = 0; m < month - 1; ++m) days += MonthLength(year, m);
    const int64_t total = days * 86400 + int64_t{hour} * 3600 + int64_t{minute} * 60 + second;
    // A whole leap year has 31622400 seconds, so ordinary calendar fields fit easily in 32 bits.
    return static_cast<int32_t>(total);
}

void Time_CurrentTm(std::tm* fields)
{
    const std::time_t now = std::time(nullptr);
    if (LocalTime()) localtime_r(&now, fields);
    else gmtime_r(&now, fields);
}

bool Date_LocalTime() { return s_localTime; }
// Sets the same flag as date_set_timezone, so it also affects the script functions and the
// current_* calendar variables.
void Date_SetLocalTime(bool local) { s_localTime = local; }

namespace {
// Field is a position in the values array below, so the order there must match the numbers used in
// Date_BindBuiltinVariables. Weekday sits at 3, between day and hour.
template <int Field>
bool GetDateField(CInstance*, int32_t, RValue* out)
{
    std::tm t{};
    // The clock is read anew on each access, so two variables read around midnight can belong to
    // different days.
    Time_CurrentTm(&t);
    const int values[] = {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_wday, t.tm_hour, t.tm_min, t.tm_sec};
    return Variable_OutNumber(out, values[Field]);
}
} // namespace

void Date_BindBuiltinVariables()
{
    // Comes from the timing clock rather than the calendar, so the timezone flag does not affect
    // it. The leading plus turns the lambda into a plain function pointer.
    Variable_BuiltIn_Bind("current_time", +[](CInstance*, int32_t, RValue* out) -> bool {
        return Variable_OutNumber(out, static_cast<double>(Timing_Microseconds() / 1000));
    }, nullptr);
    Variable_BuiltIn_Bind("current_year", GetDateField<0>, nullptr);
    Variable_BuiltIn_Bind("current_month", GetDateField<1>, nullptr);
    Variable_BuiltIn_Bind("current_day", GetDateField<2>, nullptr);
    Variable_BuiltIn_Bind("current_weekday", GetDateField<3>, nullptr);
    Variable_BuiltIn_Bind("current_hour", GetDateField<4>, nullptr);
    Variable_BuiltIn_Bind("current_minute", GetDateField<5>, nullptr);
    Variable_BuiltIn_Bind("current_second", GetDateField<6>, nullptr);
}

void Date_RegisterBuiltins()
{
    // The last number is the argument count; for functions that read arguments it equals the size
    // of their ArgPad, so change both together.
    Code_Function_Add("date_current_datetime", F_CurrentDatetime, 0);
    Code_Function_Add("date_get_timezone", F_GetTimezone, 0);

    Code_Function_Add("date_get_year", F_Field<Year, -1>, 1);
    Code_Function_Add("date_get_month", F_Field<Month, -1>, 1);
    Code_Function_Add("date_get_week", F_Field<Week, -1>, 1);
    Code_Function_Add("date_get_day", F_Field<Day, -1>, 1);
    Code_Function_Add("date_get_hour", F_Field<Hour, -1>, 1);
    Code_Function_Add("date_get_minute", F_Field<Minute, -1>, 1);
    Code_Function_Add("date_get_second", F_Field<Second, -1>, 1);
    Code_Function_Add("date_get_weekday", F_Field<Weekday, -1>, 1);
    // The of-year getters answer 0 for a date that cannot be converted, where the plain fields
    // above answer -1.
    Code_Function_Add("date_get_day_of_year", F_Field<DayOfYear, 0>, 1);
    Code_Function_Add("date_get_hour_of_year", F_Field<HourOfYear, 0>, 1);
    Code_Function_Add("date_get_minute_of_year", F_Field<MinuteOfYear, 0>, 1);
    Code_Function_Add("date_get_second_of_year", F_Field<SecondOfYear, 0>, 1);
    Code_Function_Add("date_date_of", F_DateOf, 1);
    Code_Function_Add("date_time_of", F_TimeOf, 1);
    Code_Function_Add("date_datetime_string", F_String<'c'>, 1);
    Code_Function_Add("date_date_string", F_String<'x'>, 1);
    Code_Function_Add("date_time_string", F_String<'X'>, 1);
    Code_Function_Add("date_days_in_month", F_Field<DaysInMonth, 0>, 1);
    // An unconvertible date counts as a common year of 365 days.
    Code_Function_Add("date_days_in_year", F_Field<DaysInYear, 365>, 1);
    Code_Function_Add("date_leap_year", F_Field<LeapYear, 0>, 1);
    Code_Function_Add("date_is_today", F_IsToday, 1);
    Code_Function_Add("date_set_timezone", F_SetTimezone, 1);

    Code_Function_Add("date_inc_year", F_Inc<Unit::Year>, 2);
    Code_Function_Add("date_inc_month", F_Inc<Unit::Month>, 2);
    Code_Function_Add("date_inc_week", F_Inc<Unit::Week>, 2);
    Code_Function_Add("date_inc_day", F_Inc<Unit::Day>, 2);
    Code_Function_Add("date_inc_hour", F_Inc<Unit::Hour>, 2);
    Code_Function_Add("date_inc_minute", F_Inc<Unit::Minute>, 2);
    Code_Function_Add("date_inc_second", F_Inc<Unit::Second>, 2);
    // The number selects the case in F_Span's switch.
    Code_Function_Add("date_year_span", F_Span<0>, 2);
    Code_Function_Add("date_month_span", F_Span<1>, 2);
    Code_Function_Add("date_week_span", F_Span<2>, 2);
    Code_Function_Add("date_day_span", F_Span<3>, 2);
    Code_Function_Add("date_hour_span", F_Span<4>, 2);
    Code_Function_Add("date_minute_span", F_Span<5>, 2);
    Code_Function_Add("date_second_span", F_Span<6>, 2);
    Code_Function_Add("date_compare_datetime", F_CompareDatetime, 2);
    Code_Function_Add("date_compare_date", F_CompareFields<DateKey>, 2);
    Code_Function_Add("date_compare_time", F_CompareFields<TimeKey>, 2);

    Code_Function_Add("date_create_datetime", F_CreateDatetime, 6);
    Code_Function_Add("date_valid_datetime", F_ValidDatetime, 6);
}

// Date builtins: calendar dates as real numbers of days since 30 December
// 1899 00:00 (day 25569 is 1 January 1970 UTC), broken into calendar fields
// and composed again by the C library's 64-bit time functions, in local time
// or UTC (the one timezone setting, Date_LocalTime).
//
// Invariants:
// - A date is converted only when its seconds are finite and inside the range
//   the C library can break down; anything else is a failed conversion, which
//   gives the builtin's fail value and no error.
// - Field arithmetic is done in 64 bits and refused (-1) when it leaves the
//   range of the calendar fields, so no increment overflows.
// - Main thread only.
#pragma once

#include <cstdint>
#include <ctime>

// The date's calendar fields in the current timezone; false when the date
// cannot be converted.
bool Date_ToFields(double date, std::tm* fields);
// The date of the fields in the current timezone (daylight saving decided by
// the library). The composition's answer is taken as it stands: fields the
// library cannot compose give its -1, the date of the second before 1970 UTC.
double Date_FromFields(std::tm fields);
// (days of the months before month + day - 1) x 86400 + hour x 3600 +
// minute x 60 + second; 0 for a negative year. Month 1..12.
int32_t Date_SecondsOfYear(int64_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second);
bool Date_IsLeapYear(int64_t year);
// The current time broken into calendar fields in the current timezone.
void Time_CurrentTm(std::tm* fields);

// The timezone setting: local time (the default), else UTC.
bool Date_LocalTime();
void Date_SetLocalTime(bool local);
// Binds the current_ builtin variables (the time and the date's fields).
void Date_BindBuiltinVariables();

// Registers the date builtins of the misc block.
void Date_RegisterBuiltins();

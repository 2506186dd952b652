// Time @functions. Times are seconds since 1970 UTC; calendar fields (@Year, @Date, @Today,
// @Text) are taken in the process's local time zone.
#include <cmath>
#include <cstdio>
#include <ctime>

#include "function_impls.h"

namespace qel::formula {
namespace {

// Keeps calendar arithmetic inside years 1..9999.
constexpr TimeValue kMinTime = -62135596800LL;   // 0001-01-01 00:00:00 UTC
// Both bounds are inclusive and in UTC, so a local time near either end may still fall into the
// year before or after.
constexpr TimeValue kMaxTime = 253402300799LL;   // 9999-12-31 23:59:59 UTC

// Tests the range before calling the library, so the calendar year stays small enough for its
// users. localtime_r writes into the caller's struct rather than a shared buffer, which keeps
// calls from different threads apart.
bool localFields(TimeValue t, std::tm* out) {
  if (t < kMinTime || t > kMaxTime) return false;
  std::time_t tt = static_cast<std::time_t>(t);
  return localtime_r(&tt, out) != nullptr;
}

// Reverse of localFields: turns local calendar fields into seconds. *out is written only on
// success, which midnight() relies on for its fallback.
bool fromLocal(long long y, long long mo, long long d, long long h, long long mi, long long s,
               TimeValue* out) {
  // A coarse check that also makes the casts to int below fit. A day up to 31 passes for any month
  // here; the month's real length is tested after mktime.
  if (y < 1 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 ||
      mi < 0 || mi > 59 || s < 0 || s > 59) {
    return false;
  }
  std::tm tm{};
  // std::tm counts years from 1900 and months from 0, so March 2024 is stored as 124 and 2.
  tm.tm_year = static_cast<int>(y - 1900);
  tm.tm_mon = static_cast<int>(mo - 1);
  tm.tm_mday = static_cast<int>(d);
  tm.tm_hour = static_cast<int>(h);
  tm.tm_min = static_cast<int>(mi);
  tm.tm_sec = static_cast<int>(s);
  // A negative value lets mktime work out whether daylight saving time applies on that date.
  tm.tm_isdst = -1;
  tm.tm_wday = -1;  // mktime sets it on success, so -1 afterwards means failure
  // The result alone cannot show a failure: -1 is also a real time, one second before 1970 began
  // in UTC.
  std::time_t t = std::mktime(&tm);
  if (tm.tm_wday == -1) return false;
  // mktime rolls 31 February into March; such a date does not exist.
  if (tm.tm_mday != d || tm.tm_mon != mo - 1) return false;
  *out = static_cast<TimeValue>(t);
  return true;
}

// Keeps the date of tm and sets the clock to 00:00:00. If fromLocal refuses, the fallback stays in
// t: east of UTC, kMaxTime is already in local year 10000, so the caller's own time is returned.
TimeValue midnight(const std::tm& tm, TimeValue fallback) {
  TimeValue t = fallback;
  fromLocal(tm.tm_year + 1900LL, tm.tm_mon + 1LL, tm.tm_mday, 0, 0, 0, &t);
  return t;
}

// Shared body of @Year to @Second: breaks each time into local fields and lets field pick one as a
// double. A single time out of range turns the whole result into an error.
template <typename F>
Value timeField(const Node& call, const Value& v, F field) {
  if (!v.isTime()) return argumentTypeError(call, 0, "a time", v);
  std::vector<double> out;
  for (TimeValue t : v.timeList()) {
    std::tm tm{};
    if (!localFields(t, &tm)) return Value::error("time out of range");
    out.push_back(field(tm));
  }
  return Value::numbers(std::move(out));
}

}  // namespace

// Also used by @Text. It returns a plain string and cannot report an error value, so a time out of
// range becomes a readable placeholder.
std::string formatTime(TimeValue t) {
  std::tm tm{};
  if (!localFields(t, &tm)) return "(time out of range)";
  char buf[80];
  // Zero-padded and ordered from year to second, so the texts sort in the same order as the local
  // times they show.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

// The clock is read through the note's context, not from the system directly, so the context
// decides what "now" is.
Value fnNow(Evaluator& ev, const Node&, std::vector<Value>&) {
  return Value::time(ev.note().now());
}

Value fnToday(Evaluator& ev, const Node&, std::vector<Value>&) {
  TimeValue now = ev.note().now();
  std::tm tm{};
  if (!localFields(now, &tm)) return Value::error("time out of range");
  // The current time serves as the fallback if local midnight cannot be computed.
  return Value::time(midnight(tm, now));
}

// The time is optional in the context; a missing one gives an error value rather than a made-up
// date.
Value fnCreated(Evaluator& ev, const Node&, std::vector<Value>&) {
  std::optional<TimeValue> t = ev.note().created();
  if (!t) return Value::error("@Created: the note has no creation time");
  return Value::time(*t);
}

Value fnModified(Evaluator& ev, const Node&, std::vector<Value>&) {
  std::optional<TimeValue> t = ev.note().modified();
  if (!t) return Value::error("@Modified: the note has no modification time");
  return Value::time(*t);
}

// @Date(time): the day of a time (local midnight); @Date(y; m; d) and @Date(y; m; d; h; mi; s)
// build a local time.
Value fnDate(Evaluator&, const Node& call, std::vector<Value>& args) {
  if (args.size() == 1) {
    if (!args[0].isTime()) return argumentTypeError(call, 0, "a time", args[0]);
    std::vector<TimeValue> out;
    for (TimeValue t : args[0].timeList()) {
      std::tm tm{};
      if (!localFields(t, &tm)) return Value::error("time out of range");
      out.push_back(midnight(tm, t));
    }
    return Value::times(std::move(out));
  }
  // Hour, minute and second stay 0 when not given, so the three-number form means local midnight.
  // There are six slots, so a call must not bring more than six arguments.
  long long f[6] = {0, 0, 0, 0, 0, 0};
  for (size_t i = 0; i < args.size(); ++i) {
    if (!args[i].isNumber()) return argumentTypeError(call, i, "a number", args[i]);
    double d = args[i].numberList()[0];
    // Refuses NaN, infinity, fractions and huge values before the cast, which is only defined for
    // numbers that fit. Only the first element of each argument is read.
    if (!std::isfinite(d) || std::fabs(d) > 1e6 || d != std::trunc(d)) {
      return Value::error("@Date: argument " + std::to_string(i + 1) + " is not a whole number");
    }
    f[i] = static_cast<long long>(d);
  }
  TimeValue t = 0;
  // Catches fields that are whole numbers but make no date: 2023; 2; 29 rolls over to 1 March
  // inside mktime and is refused.
  if (!fromLocal(f[0], f[1], f[2], f[3], f[4], f[5], &t)) {
    return Value::error("@Date: no such date or time");
  }
  return Value::time(t);
}

// Adding 1900.0 undoes the offset of tm_year and makes the result a double, as the number list
// needs.
Value fnYear(Evaluator&, const Node& call, std::vector<Value>& args) {
  return timeField(call, args[0], [](const std::tm& tm) { return tm.tm_year + 1900.0; });
}
// tm_mon runs from 0 to 11, so January gives 1.
Value fnMonth(Evaluator&, const Node& call, std::vector<Value>& args) {
  return timeField(call, args[0], [](const std::tm& tm) { return tm.tm_mon + 1.0; });
}
// The day already counts from 1; adding 0.0 only turns the int into a double, as in the functions
// below.
Value fnDay(Evaluator&, const Node& call, std::vector<Value>& args) {
  return timeField(call, args[0], [](const std::tm& tm) { return tm.tm_mday + 0.0; });
}
// Local hour from 0 to 23, so the same time can give another hour in another time zone.
Value fnHour(Evaluator&, const Node& call, std::vector<Value>& args) {
  return timeField(call, args[0], [](const std::tm& tm) { return tm.tm_hour + 0.0; });
}
Value fnMinute(Evaluator&, const Node& call, std::vector<Value>& args) {
  return timeField(call, args[0], [](const std::tm& tm) { return tm.tm_min + 0.0; });
}
Value fnSecond(Evaluator&, const Node& call, std::vector<Value>& args) {
  return timeField(call, args[0], [](const std::tm& tm) { return tm.tm_sec + 0.0; });
}

}  // namespace qel::formula

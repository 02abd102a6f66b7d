// Date and time functions. The time of day comes from the run time's clock (virtual in tests).
#include <cstdio>

#include "runtime/expr/args.h"
#include "runtime/expr/builtins.h"
#include "runtime/expr/functions.h"
#include "runtime/runtime.h"
#include "runtime/value/date.h"
#include "runtime/value/number.h"

namespace qz {

namespace {

using Args = std::span<Value>;

// Indexed by weekday(), so Sunday must stay first; DOW adds 1 to the same index, which makes
// Saturday, entry 6, day 7.
constexpr const char* kDayNames[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
constexpr const char* kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                       "July",    "August",   "September", "October", "November", "December"};

// std::tm counts years from 1900 and months from 0, so both are shifted: 124 and 0 become 2024 and
// 1, while the day already starts at 1.
Value fn_date(Runtime& rt, Args) {
  std::tm t = rt.clock().local_time();
  return Value::date(day_number(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday));
}

Value fn_time(Runtime& rt, Args) {
  std::tm t = rt.clock().local_time();
  char buf[16];
  // Each part is padded with a zero to two digits, so five past nine in the morning gives
  // "09:05:00".
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
  return Value::text(buf);
}

// Seconds since midnight, with two decimals. The clock's wall time has whole seconds.
Value fn_seconds(Runtime& rt, Args) {
  std::tm t = rt.clock().local_time();
  // At 01:02:03 the sum is 3600 + 120 + 3 = 3723.
  return make_number(t.tm_hour * 3600.0 + t.tm_min * 60.0 + t.tm_sec, kDefaultIntWidth, 2);
}

Value fn_ctod(Runtime& rt, Args a) {
  auto d = parse_mdy(args::text(rt, a, 0, "CTOD"), rt.settings().dates);
  return Value::date(d ? *d : kBlankDate);  // an impossible date reads as the blank one
}

Value fn_dtoc(Runtime& rt, Args a) {
  return Value::text(format_mdy(args::date(rt, a, 0, "DTOC"), rt.settings().dates));
}
// Takes no date settings, unlike CTOD and DTOC, so changing them leaves this text the same.
Value fn_dtos(Runtime& rt, Args a) { return Value::text(format_dtos(args::date(rt, a, 0, "DTOS"))); }

// A part of a date; the blank date gives 0.
template <int Part>
Value date_part(Runtime& rt, Args a, const char* fn) {
  int32_t d = args::date(rt, a, 0, fn);
  int v = 0;
  // The blank date is kept away from ymd() and weekday(), and v stays 0.
  if (d != kBlankDate) {
    Ymd p = ymd(d);
    v = Part == 0 ? p.day : Part == 1 ? p.month : Part == 2 ? p.year : weekday(d) + 1;
  }
  // A year is given width 5 and the other parts width 3, all without decimals.
  return Value::number(v, Part == 2 ? 5 : 3, 0);
}

Value fn_day(Runtime& rt, Args a) { return date_part<0>(rt, a, "DAY"); }
Value fn_month(Runtime& rt, Args a) { return date_part<1>(rt, a, "MONTH"); }
Value fn_year(Runtime& rt, Args a) { return date_part<2>(rt, a, "YEAR"); }
Value fn_dow(Runtime& rt, Args a) { return date_part<3>(rt, a, "DOW"); }

Value fn_cdow(Runtime& rt, Args a) {
  int32_t d = args::date(rt, a, 0, "CDOW");
  return Value::text(d == kBlankDate ? "" : kDayNames[weekday(d)]);
}

Value fn_cmonth(Runtime& rt, Args a) {
  int32_t d = args::date(rt, a, 0, "CMONTH");
  // The month counts from 1, so January reads entry 0; the blank date is tested first and never
  // reaches the table.
  return Value::text(d == kBlankDate ? "" : kMonthNames[ymd(d).month - 1]);
}

}  // namespace

void register_date_functions(Functions& f) {
  f.add("DATE", fn_date, 0, 0);
  f.add("TIME", fn_time, 0, 0);
  f.add("SECONDS", fn_seconds, 0, 0);
  f.add("CTOD", fn_ctod, 1, 1);
  f.add("DTOC", fn_dtoc, 1, 1);
  f.add("DTOS", fn_dtos, 1, 1);
  f.add("DAY", fn_day, 1, 1);
  f.add("MONTH", fn_month, 1, 1);
  f.add("YEAR", fn_year, 1, 1);
  f.add("DOW", fn_dow, 1, 1);
  f.add("CDOW", fn_cdow, 1, 1);
  f.add("CMONTH", fn_cmonth, 1, 1);
}

}  // namespace qz

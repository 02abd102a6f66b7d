/*
 * Converts between calendar dates, their day numbers and the texts that show or store them.
 * Parsers pull digits apart, check them with valid_ymd and only then call day_number; formatters
 * turn away day numbers of zero or less before calling ymd, since neither conversion checks its
 * input. The functions share no mutable state: the century form and epoch come in with each call.
 */
#include "runtime/value/date.h"

#include <cstdio>
#include <vector>

namespace qz {

namespace {
bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int days_in_month(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : kDays[m - 1];
}
}  // namespace

bool valid_ymd(int y, int m, int d) {
  // The month test must precede days_in_month, which indexes its table with m - 1 unchecked.
  return y >= 1 && y <= 9999 && m >= 1 && m <= 12 && d >= 1 && d <= days_in_month(y, m);
}

// Day-number arithmetic after the well-known civil-from-days algorithm, shifted to Julian day numbers.
int32_t day_number(int y, int m, int d) {
  // January and February count as the end of the previous year, which puts the leap day last,
  // where it shifts no later month. 1 January 1970 becomes year 1969, era 4, yoe 369, doy 306, doe
  // 135080, and so 2440588.
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468 + 2440588;
}

Ymd ymd(int32_t day) {
  int z = day - 2440588 + 719468;
  const int era = (z >= 0 ? z : z - 146096) / 146097;
  const int doe = z - era * 146097;
  // Takes out the leap days before dividing, or the last day of a leap cycle would fall into the
  // next year: doe 1460 gives 1459 / 365 = 3, not 4.
  const int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int mp = (5 * doy + 2) / 153;
  const int d = doy - (153 * mp + 2) / 5 + 1;
  const int m = mp + (mp < 10 ? 3 : -9);
  return {yoe + era * 400 + (m <= 2), m, d};
}

int weekday(int32_t day) { return (day + 1) % 7; }

int expand_year(int yy, int epoch) {
  // With epoch 1950, 50 stays 1950, while 49 gives 1949, before the epoch, and moves to 2049.
  const int year = epoch - epoch % 100 + yy;
  return year < epoch ? year + 100 : year;
}

std::optional<int32_t> parse_mdy(std::string_view text, const DateStyle& style) {
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] < '0' || text[i] > '9')) ++i;
    std::size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    if (i > start) parts.push_back(text.substr(start, i - start));
  }
  // Text without a digit counts as blank, so the bare slashes of format_mdy read back as the blank
  // date.
  if (parts.empty()) return kBlankDate;
  if (parts.size() != 3) return std::nullopt;
  int v[3];
  for (int k = 0; k < 3; ++k) {
    // Four digits at most also keeps the sum below from overflowing.
    if (parts[k].size() > 4) return std::nullopt;
    v[k] = 0;
    for (char c : parts[k]) v[k] = v[k] * 10 + (c - '0');
  }
  int year = parts[2].size() <= 2 ? expand_year(v[2], style.epoch) : v[2];
  if (!valid_ymd(year, v[0], v[1])) return std::nullopt;
  return day_number(year, v[0], v[1]);
}

std::string format_mdy(int32_t day, const DateStyle& style) {
  if (day <= 0) return style.century ? "  /  /    " : "  /  /  ";
  Ymd d = ymd(day);
  char buf[16];
  if (style.century) std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", d.month, d.day, d.year);
  else std::snprintf(buf, sizeof buf, "%02d/%02d/%02d", d.month, d.day, d.year % 100);
  return buf;
}

std::string format_datetime(int32_t day, int32_t ms, const DateStyle& style) {
  if (day <= 0) return format_mdy(kBlankDate, style) + "   :  :  ";
  const int32_t s = ms / 1000;
  char buf[16];
  std::snprintf(buf, sizeof buf, " %02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
  return format_mdy(day, style) + buf;
}

std::optional<DateTime> parse_datetime(std::string_view text, const DateStyle& style) {
  // The date is what stands before the first blank that follows a digit.
  std::size_t cut = 0;
  while (cut < text.size() && text[cut] == ' ') ++cut;
  while (cut < text.size() && text[cut] != ' ') ++cut;
  const std::optional<int32_t> day = parse_mdy(text.substr(0, cut), style);
  if (!day) return std::nullopt;
  int v[3] = {0, 0, 0};
  int parts = 0;
  for (std::size_t i = cut; i < text.size();) {
    while (i < text.size() && (text[i] == ' ' || text[i] == ':')) ++i;
    const std::size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    if (i == start) {
      if (i < text.size()) return std::nullopt;
      break;
    }
    // Checked before v is written, so a fourth number cannot run past the array.
    if (parts == 3 || i - start > 2) return std::nullopt;
    for (std::size_t k = start; k < i; ++k) v[parts] = v[parts] * 10 + (text[k] - '0');
    ++parts;
  }
  if (*day == kBlankDate) {
    if (parts > 0) return std::nullopt;
    return DateTime{kBlankDate, 0};
  }
  // An hour alone is refused; no time at all leaves the zeros, midnight.
  if (parts == 1 || v[0] > 23 || v[1] > 59 || v[2] > 59) return std::nullopt;
  // 03:04:05 gives 11045 seconds, stored as 11045000; the day's last second still fits 32 bits.
  return DateTime{*day, ((v[0] * 60 + v[1]) * 60 + v[2]) * 1000};
}

std::string format_dtos(int32_t day) {
  if (day <= 0) return "        ";
  Ymd d = ymd(day);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", d.year, d.month, d.day);
  return buf;
}

int32_t parse_dtos(std::string_view t) {
  // Only the first eight characters are read; longer text is accepted.
  if (t.size() < 8) return kBlankDate;
  int v = 0;
  for (int k = 0; k < 8; ++k) {
    if (t[k] < '0' || t[k] > '9') return kBlankDate;
    v = v * 10 + (t[k] - '0');
  }
  int y = v / 10000, m = v / 100 % 100, d = v % 100;
  return valid_ymd(y, m, d) ? day_number(y, m, d) : kBlankDate;
}

}  // namespace qz

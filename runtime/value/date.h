// Dates as day numbers.
//
// A date is its Julian day number (2440588 is 1 January 1970), so date - date is a count of days and
// date + n moves by days. 0 is the blank date: it is earlier than every real date and shows as
// "  /  /  ". Years 1 to 9999 of the proleptic Gregorian calendar are representable.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qz {

struct Ymd {
  int year;
  int month;
  int day;
};

constexpr int32_t kBlankDate = 0;

bool valid_ymd(int year, int month, int day);
// REQUIRES: valid_ymd(year, month, day).
int32_t day_number(int year, int month, int day);
// REQUIRES: day > 0.
Ymd ymd(int32_t day);
// 0 Sunday ... 6 Saturday. REQUIRES: day > 0.
int weekday(int32_t day);

// How dates are shown and typed (SET CENTURY, SET EPOCH). The default is the two-digit form with the
// years 00-49 read as 2000-2049 and 50-99 as 1950-1999.
struct DateStyle {
  static constexpr int kDefaultEpoch = 1950;
  // The epochs a hundred of years can start from and stay within years 1 to 9999.
  static constexpr int kFirstEpoch = 1;
  static constexpr int kLastEpoch = 9900;

  bool century = false;       // MM/DD/YYYY where MM/DD/YY
  int epoch = kDefaultEpoch;  // the first year of the hundred that two-digit years fall in
};

// The year of the hundred from epoch on whose last two digits are two_digit_year (0-99).
// REQUIRES: kFirstEpoch <= epoch <= kLastEpoch.
int expand_year(int two_digit_year, int epoch = DateStyle::kDefaultEpoch);

// Reads month/day/year; any run of non-digits separates the parts; a one- or two-digit year goes
// through expand_year with the style's epoch, three or four digits are the year itself whatever the
// style. All blanks (or the empty text) give the blank date. An impossible date gives nullopt.
std::optional<int32_t> parse_mdy(std::string_view text, const DateStyle& style = {});
// "MM/DD/YY", or "MM/DD/YYYY" in the century style; the blank date gives the slashes in as many
// blanks ("  /  /  ", "  /  /    ").
std::string format_mdy(int32_t day, const DateStyle& style = {});
// The width of format_mdy's text: 8, or 10 in the century style.
constexpr int date_width(const DateStyle& style) { return style.century ? 10 : 8; }
// A date and time: the date as format_mdy shows it, a blank, then the time of day as HH:MM:SS (24-hour,
// the milliseconds cut off): "01/02/24 03:04:05". The blank date gives blanks between the slashes and
// the colons.
std::string format_datetime(int32_t day, int32_t ms, const DateStyle& style = {});
constexpr int datetime_width(const DateStyle& style) { return date_width(style) + 9; }
struct DateTime {
  int32_t day;
  int32_t ms;
};
// Reads a date as parse_mdy does, then, after a blank, an optional time HH:MM or HH:MM:SS (24-hour;
// blanks as the time of a date given are midnight). All blanks give the blank date and time (day 0);
// an impossible date or time gives nullopt.
std::optional<DateTime> parse_datetime(std::string_view text, const DateStyle& style = {});
// "YYYYMMDD"; the blank date gives eight blanks.
std::string format_dtos(int32_t day);
// Reads "YYYYMMDD" as a data file stores it; blanks, zeros or an invalid date give the blank date.
int32_t parse_dtos(std::string_view text);

}  // namespace qz

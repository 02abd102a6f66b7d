// Field codec: a field's bytes in a record, and the values and texts they stand for, by the codec of
// its type (field_type.h). Each function switches on the codec, so a new codec is a case in each.
//
//   codec    stored as                                                        blank
//   Text     bytes, left-justified, space-padded                              spaces
//   Number   ASCII right-justified, '.' and exactly dec digits when dec > 0,  spaces, reads as 0
//            '-' before the first digit; leading zeros accepted; a value
//            that does not fit is refused, never written as asterisks
//   Date     YYYYMMDD; 00000000 and invalid dates read as blank               8 spaces
//   Logical  T/F written; TtYy read true, anything else false                 space
//   Memo     the memo's block number, ASCII in 10 bytes (right-justified;     10 spaces: no memo
//            zero-padded or left-justified accepted), or 4 binary bytes       (4 zeros)
//            (little-endian) in a memo field of that length
//   Integer  signed 32-bit, little-endian; a number is rounded to a whole    zeros, reads as 0
//            one and refused outside its range
//   Double   IEEE double, little-endian                                       zeros, reads as 0
//   Currency signed 64-bit ten-thousandths, little-endian; a number is       zeros, reads as 0
//            rounded to 4 decimals and refused outside the range (past 2^53
//            ten-thousandths a value is the double nearest)
//   DateTime 32-bit day number, then 32-bit milliseconds since midnight;      zeros: the blank date
//            a date stored is its midnight                                    and time
//
// Three text forms, for three users:
//   - SDF text (sdf_text, encode_field_text): the stored bytes, a logical as T or F, a binary
//     number as its digits right-justified and a date and time as YYYYMMDDHHMMSS, each in sdf_width
//     columns; read back exactly, a number that does not fit refused.
//   - APPEND FROM between fields of different types or sizes (copy_field): a number by its value,
//     anything else through its text (field_text) written as the new field reads text.
//   - The structure rebuild's conversions (conversion_text, store_converted), which never refuse:
//     what does not fit is cut or lost, and counted.
//   - Delimited text and CSV (put_delimited_text, store_delimited_text): a value as a spreadsheet
//     shows it, read back as the rebuild reads text.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "runtime/db/field_type.h"
#include "runtime/db/status.h"
#include "runtime/value/date.h"
#include "runtime/value/value.h"

namespace qz {

// The digits of a memo's block number: the M row's length.
inline constexpr int kMemoFieldWidth = find_field_type('M')->max_len;

// A number as a field stores it, read as number.h's read_decimal reads text; blank or junk gives 0:
// the nearest double to the digits, never -0 (as Value::number). When the digits are ones the value
// keeps beside its double (number.h), *kept becomes the field's bytes (read_decimal gives the digits);
// otherwise *kept is left as it was.
double read_field_number(const char* bytes, int len, std::string_view* kept);
inline double parse_field_number(const char* bytes, int len) {
  std::string_view kept;
  return read_field_number(bytes, len, &kept);
}
// A memo field's block number; 0 for none (blank or junk).
uint32_t parse_memo_block(const FieldDesc& f, const char* bytes);
// The same, telling junk from none: false when the field holds neither blanks (none, *block 0) nor a
// block number (digits, blank-padded either side or zero-padded; any 4 binary bytes).
bool read_memo_pointer(const FieldDesc& f, const char* bytes, uint32_t* block);
// Writes block into a memo field's bytes (digits right-justified, or binary); 0 (no memo) leaves them
// blank.
void put_memo_pointer(const FieldDesc& f, uint32_t block, char* bytes);

namespace codec_detail {
static_assert(std::endian::native == std::endian::little, "the binary codecs copy little-endian bytes");
inline uint32_t get32(const char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline double get_double(const char* p) {
  double v;
  std::memcpy(&v, p, 8);
  return v == 0 ? 0.0 : v;  // never -0
}
inline int64_t get64(const char* p) {
  int64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
}  // namespace codec_detail

// The value of a field as a view (value.h): text views the bytes themselves (a memo field's too:
// its block number; the memo's text is the work area's to read), and so does a number that keeps
// digits. decode_field is built on it, so the two agree. Written in place and inline: it runs for
// every field a condition reads, and a view returned through memory, read back whole right after its
// parts were stored, stalls the load. Only the type's own parts are written, a number's str only
// when it keeps digits. REQUIRES: *v is a fresh view (its str empty).
inline void view_field(const FieldDesc& f, const char* p, ValueView* v) {
  switch (field_codec(f.type)) {
    case FieldCodec::Number: {
      v->type = Type::N;
      v->num = read_field_number(p, f.len, &v->str);
      break;
    }
    case FieldCodec::Date:
      v->type = Type::D;
      v->day = parse_dtos(std::string_view(p, 8));
      if (v->day < 0) v->day = 0;  // as Value::date
      break;
    case FieldCodec::Logical:
      v->type = Type::L;
      v->log = p[0] == 'T' || p[0] == 't' || p[0] == 'Y' || p[0] == 'y';
      break;
    case FieldCodec::Text:
    case FieldCodec::Memo:
      v->type = Type::C;
      v->str = std::string_view(p, static_cast<std::size_t>(f.len));
      break;
    case FieldCodec::Integer:
      v->type = Type::N;
      v->num = static_cast<int32_t>(codec_detail::get32(p));
      break;
    case FieldCodec::Double:
      v->type = Type::N;
      v->num = codec_detail::get_double(p);
      break;
    case FieldCodec::Currency:
      v->type = Type::N;
      v->num = static_cast<double>(codec_detail::get64(p)) / 10000;
      break;
    case FieldCodec::DateTime: {
      v->type = Type::T;
      const int32_t day = static_cast<int32_t>(codec_detail::get32(p));
      const int32_t ms = static_cast<int32_t>(codec_detail::get32(p + 4));
      const bool blank = day <= 0 || ms < 0 || ms >= kDayMs;  // as Value::datetime
      v->day = blank ? 0 : day;
      v->ms = blank ? 0 : ms;
      break;
    }
  }
}

// The decimals a number field's value has: its own (N, B), 4 (currency, a B without its own), 0
// (integer).
int number_decimals(const FieldDesc& f);
// The value of a field (not a memo) from its bytes in the record.
Value decode_field(const FieldDesc& f, const char* bytes);
// Writes v into the field's bytes (not a memo). A value of another type, or a number that does not
// fit, is refused and the bytes are left as they were. An unset value changes nothing.
Status encode_field(const FieldDesc& f, const Value& v, char* bytes);
// The field's blank bytes.
void blank_field(const FieldDesc& f, char* bytes);
// The value that blanks a field when it is stored (the browse's blanking): what its blank bytes read
// as; unset for a memo, whose text blanking leaves alone.
Value blank_value(const FieldDesc& f);

// The field's bytes for its SDF text: text as is, a number parsed (kept as it stands when it is
// already as this field writes it), a date as YYYYMMDD, a logical by its first character. Refused
// when a number does not fit, and for a memo field (its text is in the memo file).
Status encode_field_text(const FieldDesc& f, std::string_view text, char* bytes);
// Appends the field's SDF text to line: its bytes, a logical as T or F; nothing for a memo.
void append_sdf_text(const FieldDesc& f, const char* bytes, std::string* line);
// The columns of a field's SDF text: its length, or for a binary number or date and time the width of
// its text (11 for an integer, 20 for a double or currency, 14 for a date and time).
int sdf_width(const FieldDesc& f);
// The text of a field's bytes as a field of another type reads it (APPEND FROM): a number without
// its blanks, a logical as T or F, anything else its bytes.
std::string field_text(const FieldDesc& f, const char* bytes);
// Copies field sf's bytes sp into field df's bytes dp as APPEND FROM does (neither a memo): as they
// are when the two are alike, a number into a number by its value, anything else through its text.
// A number that does not fit is refused, with dp as it was.
Status copy_field(const FieldDesc& sf, const char* sp, const FieldDesc& df, char* dp);

// The text of a one-line cell (the browse): "memo" for a memo (v is not read), T or F for a
// logical, any other value as the console writes it (a date in the given style).
std::string cell_text(const FieldDesc& f, const Value& v, const DateStyle& dates);

// --- The structure rebuild's conversions between types ----------------------------------------------
//
// The old value is first read as text: text as stored, a number as its digits (the stored form
// without its blanks), a date in its display form, a logical as T or F, a memo as its text with
// every line end a blank; a blank value reads as the empty text and gives the blank value of the new
// field. The text is then stored as the new type reads it: text left-justified (longer: cut), a
// number when the text is a number (sign, digits, point) that fits (more decimals than the field
// keeps: rounded, counted cut; more digits than a number holds: counted cut), a date from MM/DD/YY,
// MM/DD/YYYY or YYYYMMDD, a logical from its first letter (T Y true, F N false), a memo as it is (the
// caller writes it). Anything else cannot be converted: the field is left blank and counted. Every
// conversion that loses something is counted: what is cut, rounded, a century, a memo's line ends.

enum class Fit { Whole, Cut, Lost };

// The old value of field from (bytes p; a memo's text in memo) as text into *out, for a field of
// type to; Cut when the text already lost something: a date whose century MM/DD/YY, all that a text
// field shorter than MM/DD/YYYY holds, cannot give back (read back, a two-digit year gives the year of
// date.h's window: expand_year), or a memo's hard line end with text after it (a soft one, the memo
// editor's wrapping, is no loss).
Fit conversion_text(const FieldDesc& from, const char* p, const std::string& memo, const FieldDesc& to,
                    std::string* out);
// Text stored into field to at p (not a memo: Lost), its bytes blank first.
Fit store_converted(const FieldDesc& to, std::string_view text, char* p);

// --- Delimited text and CSV ------------------------------------------------------------------------
//
// How a value is written in a delimited file (delimited.h lays out the fields; the transfers enclose
// text and carry it between code pages): Classic, as COPY TO ... DELIMITED writes it, or Csv.

enum class DelimitedForm { Classic, Csv };

namespace field_codec_detail {
// Whether text begins with the eight digits YYYYMMDD of a date: what parse_dtos reads as that date,
// and format_dtos writes again as the same digits (a valid date's day number, from year 1 on, is
// never the blank date's 0). The digits are looked at together: each byte's high half 3, and still 3
// once 6 is added.
inline bool packed_date(std::string_view text) {
  if (text.size() < 8) return false;
  uint64_t w;
  std::memcpy(&w, text.data(), 8);
  constexpr uint64_t kHighHalves = 0xF0F0F0F0F0F0F0F0ull, kThrees = 0x3030303030303030ull;
  if ((w & kHighHalves) != kThrees || ((w + 0x0606060606060606ull) & kHighHalves) != kThrees) return false;
  auto digit = [&](int k) { return text[static_cast<std::size_t>(k)] - '0'; };
  return valid_ymd(digit(0) * 1000 + digit(1) * 100 + digit(2) * 10 + digit(3), digit(4) * 10 + digit(5),
                   digit(6) * 10 + digit(7));
}
// The blanks that begin and end n bytes at p, eight at a time (little-endian words: the first byte
// is the lowest).
inline uint64_t blanks_in(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w ^ 0x2020202020202020ull;  // 0 in each blank byte
}
inline std::size_t leading_blanks(const char* p, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8)
    if (const uint64_t x = blanks_in(p + i)) return i + static_cast<std::size_t>(std::countr_zero(x)) / 8;
  while (i < n && p[i] == ' ') ++i;
  return i;
}
inline std::size_t trailing_blanks(const char* p, std::size_t n) {
  std::size_t k = 0;
  for (; k + 8 <= n; k += 8)
    if (const uint64_t x = blanks_in(p + n - k - 8)) return k + static_cast<std::size_t>(std::countl_zero(x)) / 8;
  while (k < n && p[n - k - 1] == ' ') ++k;
  return k;
}
// n bytes copied by moves of fixed sizes, the last ones overlapping: a field's short text.
inline void copy_short(char* out, const char* p, std::size_t n) {
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 < n; i += 8) std::memcpy(out + i, p + i, 8);
    std::memcpy(out + n - 8, p + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(out, p, 4);
    std::memcpy(out + n - 4, p + n - 4, 4);
  } else if (n >= 2) {
    std::memcpy(out, p, 2);
    std::memcpy(out + n - 2, p + n - 2, 2);
  } else if (n == 1) {
    out[0] = p[0];
  }
}
}  // namespace field_codec_detail

// The room the text of a binary field's value (integer, double, currency, date and time) may take.
inline constexpr std::size_t kBinaryTextRoom = 32;
constexpr bool binary_codec(FieldCodec c) {
  return c == FieldCodec::Integer || c == FieldCodec::Double || c == FieldCodec::Currency || c == FieldCodec::DateTime;
}
inline std::size_t delimited_room(const FieldDesc& f) {
  return binary_codec(field_codec(f.type)) ? kBinaryTextRoom : static_cast<std::size_t>(f.len) + 2;
}
// put_delimited_text for a binary field: a number as its digits (a double as the shortest text that
// reads back as it, currency with its four decimals), a date and time as YYYYMMDDHHMMSS (Classic) or
// YYYY-MM-DD HH:MM:SS (Csv), nothing when blank.
std::size_t put_binary_delimited_text(const FieldDesc& f, const char* bytes, DelimitedForm form, char* out);
// Writes the field's value as text at out, which has room for delimited_room(f) bytes, and gives
// its length: text without its trailing blanks; a number as its digits without blanks; a date
// YYYYMMDD (Classic) or YYYY-MM-DD (Csv), nothing when blank; a logical T or F (Csv: nothing for a
// blank or '?', which hold neither); nothing for a memo (its text is in the memo file). Inline, as
// view_field: it runs for every field a copy writes.
inline std::size_t put_delimited_text(const FieldDesc& f, const char* p, DelimitedForm form, char* out) {
  using namespace field_codec_detail;
  const std::size_t len = static_cast<std::size_t>(f.len);
  switch (field_codec(f.type)) {
    case FieldCodec::Text: {
      const std::size_t n = len - trailing_blanks(p, len);
      copy_short(out, p, n);
      return n;
    }
    case FieldCodec::Number: {
      const std::size_t from = leading_blanks(p, len);
      const std::size_t n = len - from - trailing_blanks(p + from, len - from);
      copy_short(out, p + from, n);
      return n;
    }
    case FieldCodec::Date:
      // The stored digits are the date's (a blank or invalid one is none).
      if (!packed_date(std::string_view(p, 8))) return 0;
      if (form == DelimitedForm::Classic) {
        std::memcpy(out, p, 8);
        return 8;
      }
      std::memcpy(out, p, 4);
      out[4] = '-';
      std::memcpy(out + 5, p + 4, 2);
      out[7] = '-';
      std::memcpy(out + 8, p + 6, 2);
      return 10;
    case FieldCodec::Logical: {
      const char c = p[0];
      if (c == 'T' || c == 't' || c == 'Y' || c == 'y') out[0] = 'T';
      else if (form == DelimitedForm::Classic || c == 'F' || c == 'f' || c == 'N' || c == 'n') out[0] = 'F';
      else return 0;
      return 1;
    }
    case FieldCodec::Integer:
    case FieldCodec::Double:
    case FieldCodec::Currency:
    case FieldCodec::DateTime: return put_binary_delimited_text(f, p, form, out);
    case FieldCodec::Memo: return 0;
  }
  return 0;
}
// A value read from delimited text stored into field f (not a memo) at bytes, never refused: as
// store_converted stores text, a date also from YYYY-MM-DD, a date and time also from either of
// put_binary_delimited_text's forms.
Fit store_delimited_text(const FieldDesc& f, std::string_view text, char* bytes);

}  // namespace qz

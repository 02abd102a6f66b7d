// Value: the one data type that flows between the engine, the expression language, memory variables,
// input fields and the screen.
//
// Types (the letter is what TYPE() answers):
//   U  unset: an array element never stored, a variable never assigned, the neutral result of an
//      operation the user chose to ignore at the error report. Storing U changes nothing.
//   C  character: bytes in the data's code page (437 unless set otherwise), never re-encoded here.
//   N  number: a double plus the display width and decimals that xBase keeps with it, so that STR()
//      without a width, ? and LIST print as users of these shells expect. width counts sign and point.
//      A number read with more digits than the double gives back also keeps those digits (number.h).
//   D  date: a day number (Julian day number, see date.h); 0 is the blank date, earlier than every date.
//   T  date and time: a day number as D's and the milliseconds since its midnight (0 to 86,399,999);
//      day 0 is the blank date and time, earlier than every other.
//   L  logical.
//   M  memo: text like C, but from a memo field.
//   A  one-dimensional array, held by reference: copies of the Value share the elements.
//
// Values are cheap to move; copying a C or M value copies its bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qz {

enum class Type : char { U = 'U', C = 'C', N = 'N', D = 'D', T = 'T', L = 'L', M = 'M', A = 'A' };

// The milliseconds of a day.
inline constexpr int32_t kDayMs = 86'400'000;

class Value;
using Array = std::vector<Value>;

class Value {
 public:
  Value() = default;

  // The factories are inline: an evaluation makes scalars at every step, and built in place they
  // cost a few stores instead of a call and a copy back.
  static Value text(std::string s) { return Value(Type::C, std::move(s)); }
  static Value memo(std::string s) { return Value(Type::M, std::move(s)); }
  // A number with an explicit display width and decimals. width is clamped to 1-255 and dec to 0-64.
  static Value number(double v, int width, int dec) {
    Value r(Type::N);
    r.num_ = v == 0 ? 0.0 : v;  // no negative zero
    r.width_ = static_cast<int16_t>(width < 1 ? 1 : width > 255 ? 255 : width);
    r.dec_ = static_cast<int16_t>(dec < 0 ? 0 : dec > 64 ? 64 : dec);
    return r;
  }
  // The same, keeping the decimal digits the value was read with when the double cannot give them
  // back: digits is their canonical text (number.h), empty when the double is the value.
  // REQUIRES: v is the double nearest to the digits (as read_decimal gives it).
  static Value number(double v, int width, int dec, std::string digits) {
    Value r = number(v, width, dec);
    r.str_ = std::move(digits);
    return r;
  }
  // An integer-valued number with the classic width of 10 and no decimals.
  static Value integer(double v) { return number(v, 10, 0); }
  static Value date(int32_t day) {
    Value r(Type::D);
    r.day_ = day < 0 ? 0 : day;
    return r;
  }
  // A date and time; a blank day, or milliseconds outside a day, give the blank date and time.
  static Value datetime(int32_t day, int32_t ms) {
    Value r(Type::T);
    const bool blank = day <= 0 || ms < 0 || ms >= kDayMs;
    r.day_ = blank ? 0 : day;
    r.ms_ = blank ? 0 : ms;
    return r;
  }
  // v marked as a field's null (a file's null flags, dbf.h): it shows as v, ISNULL() tells it. Only
  // a value read from a field is marked; what is computed from it is not.
  static Value null_of(Value v) {
    v.null_ = true;
    return v;
  }
  static Value logical(bool b) {
    Value r(Type::L);
    r.log_ = b;
    return r;
  }
  // An array of n unset elements.
  static Value array(std::size_t n);

  Type type() const { return type_; }
  bool unset() const { return type_ == Type::U; }
  bool is_text() const { return type_ == Type::C || type_ == Type::M; }

  // Accessors. REQUIRES: the matching type (str() for C and M, digits() for N).
  const std::string& str() const { return str_; }
  const std::string& digits() const { return str_; }
  std::string& str() { return str_; }
  double num() const { return num_; }
  int width() const { return width_; }
  int dec() const { return dec_; }
  int32_t day() const { return day_; }
  int32_t ms() const { return ms_; }
  bool is_null() const { return null_; }
  bool log() const { return log_; }
  Array& elements() const { return *arr_; }

  // The same array (A values only): identity, not contents.
  bool same_array(const Value& o) const { return arr_ && arr_ == o.arr_; }

 private:
  explicit Value(Type t) : type_(t) {}
  Value(Type t, std::string s) : type_(t), str_(std::move(s)) {}

  Type type_ = Type::U;
  bool log_ = false;
  bool null_ = false;  // beside the other small members: a Value stays 72 bytes
  int16_t width_ = 0;
  int16_t dec_ = 0;
  int32_t day_ = 0;
  int32_t ms_ = 0;
  double num_ = 0;
  std::string str_;
  std::shared_ptr<Array> arr_;
};

// One-letter type name as TYPE() gives it.
char type_letter(Type t);

// What a comparison reads of a value (its type and payload), without owning it: a condition tested on
// every record compares field bytes in the record buffer this way instead of building Values. The
// text is a view: of a Value's bytes, or of the current record's (WorkArea::view), and is read before
// anything runs that could change them. Width and decimals are not kept: comparisons ignore them. For
// a number, str holds the digits it keeps beside the double (number.h), as its canonical text or as
// the field bytes that hold them, and is empty when the double is the value.
struct ValueView {
  Type type = Type::U;
  bool log = false;
  int32_t day = 0;
  int32_t ms = 0;  // T
  double num = 0;
  std::string_view str;

  static ValueView of(const Value& v) {
    ValueView w;
    w.type = v.type();
    w.log = v.log();
    w.day = v.day();
    w.ms = v.ms();
    w.num = v.num();
    w.str = v.str();
    return w;
  }
  bool is_text() const { return type == Type::C || type == Type::M; }
};

}  // namespace qz

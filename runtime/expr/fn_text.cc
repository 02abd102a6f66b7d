// Text functions.
#include <cmath>

#include "runtime/expr/args.h"
#include "runtime/expr/builtins.h"
#include "runtime/expr/functions.h"
#include "runtime/runtime.h"
#include "runtime/value/format.h"
#include "runtime/value/number.h"
#include "runtime/value/text.h"

namespace qz {

namespace {

using Args = std::span<Value>;

// A count argument (SPACE, REPLICATE): truncated; negative counts as 0.
double count_of(Runtime& rt, Args a, std::size_t i, const char* fn) {
  // 2.9 counts as 2, and NaN fails the test below and counts as 0.
  double n = std::trunc(args::num(rt, a, i, fn));
  return n > 0 ? n : 0;
}

// An array answers with its number of elements; any other argument must pass the text check and
// answers with its size in bytes.
Value fn_len(Runtime& rt, Args a) {
  const Value& v = args::at(a, 0);
  if (v.type() == Type::A) return Value::integer(static_cast<double>(v.elements().size()));
  return Value::integer(static_cast<double>(args::text(rt, a, 0, "LEN").size()));
}

Value fn_substr(Runtime& rt, Args a) {
  const std::string& s = args::text(rt, a, 0, "SUBSTR");
  double start = args::num(rt, a, 1, "SUBSTR");
  // Stays empty when the third argument is not given, so substr can tell a missing length from a
  // length of 0.
  std::optional<double> len;
  if (args::given(a, 2)) len = args::num(rt, a, 2, "SUBSTR");
  return Value::text(substr(s, start, len));
}

Value fn_str(Runtime& rt, Args a) {
  const Value& n = args::number(rt, a, 0, "STR");
  if (!args::given(a, 1)) return Value::text(str(n));
  double w = std::trunc(args::num(rt, a, 1, "STR"));
  // The negated range test also refuses NaN, so the cast of w to int below stays within 1 to 255.
  if (!(w >= 1 && w <= 255)) args::invalid(rt, "STR", 1);
  double d = args::given(a, 2) ? std::trunc(args::num(rt, a, 2, "STR")) : 0;
  if (!(d > 0)) d = 0;
  // Decimals are held to the range 0 to w: STR(x, 5, 9) asks for 5 decimals, and a negative count
  // asks for 0.
  if (d > w) d = w;
  return Value::text(str(n, static_cast<int>(w), static_cast<int>(d)));
}

Value fn_val(Runtime& rt, Args a) { return val(args::text(rt, a, 0, "VAL")); }

Value fn_ltrim(Runtime& rt, Args a) { return Value::text(std::string(ltrim(args::text(rt, a, 0, "LTRIM")))); }
Value fn_trim(Runtime& rt, Args a) { return Value::text(std::string(rtrim(args::text(rt, a, 0, "TRIM")))); }
Value fn_rtrim(Runtime& rt, Args a) { return Value::text(std::string(rtrim(args::text(rt, a, 0, "RTRIM")))); }
Value fn_upper(Runtime& rt, Args a) { return Value::text(upper(args::text(rt, a, 0, "UPPER"))); }
Value fn_lower(Runtime& rt, Args a) { return Value::text(lower(args::text(rt, a, 0, "LOWER"))); }

Value fn_space(Runtime& rt, Args a) {
  double n = count_of(rt, a, 0, "SPACE");
  // Compared as doubles before the cast to size_t, so a count such as 1e300 is refused before it
  // is converted or any memory is reserved.
  if (n > static_cast<double>(kMaxTextLength)) rt.expr().raise(ErrorKind::StringTooLong, "SPACE");
  return Value::text(std::string(static_cast<std::size_t>(n), ' '));
}

Value fn_replicate(Runtime& rt, Args a) {
  const std::string& s = args::text(rt, a, 0, "REPLICATE");
  double n = count_of(rt, a, 1, "REPLICATE");
  // The product is taken in double, where it cannot wrap around as a size_t product could. With a
  // text that is not empty, passing this test also bounds n, so the casts below fit.
  if (n * static_cast<double>(s.size()) > static_cast<double>(kMaxTextLength))
    rt.expr().raise(ErrorKind::StringTooLong, "REPLICATE");
  std::string out;
  // An empty text passes the length test with any count, so without this guard the loop could spin
  // through a huge n, or cast one that does not fit, to build nothing.
  if (!s.empty()) {
    out.reserve(s.size() * static_cast<std::size_t>(n));
    for (std::size_t k = 0; k < static_cast<std::size_t>(n); ++k) out += s;
  }
  return Value::text(std::move(out));
}

Value fn_at(Runtime& rt, Args a) {
  const std::string& needle = args::text(rt, a, 0, "AT");
  return Value::integer(text_at(needle, args::text(rt, a, 1, "AT")));
}

Value fn_chr(Runtime& rt, Args a) {
  // Codes wrap modulo 256. fmod keeps the sign of its argument, hence the correction below: 321
  // gives 65, and -1 gives -1 and then 255.
  double n = std::fmod(std::trunc(args::num(rt, a, 0, "CHR")), 256);
  if (n < 0) n += 256;
  return Value::text(std::string(1, static_cast<char>(static_cast<unsigned char>(n))));
}

Value fn_asc(Runtime& rt, Args a) {
  const std::string& s = args::text(rt, a, 0, "ASC");
  // Goes through unsigned char so that bytes above 127 give 128 to 255 rather than negative
  // numbers where char is signed. An empty text gives 0, the same answer as a text starting with a
  // zero byte.
  return Value::integer(s.empty() ? 0 : static_cast<unsigned char>(s[0]));
}

}  // namespace

// The counts are the bounds that check_argument_count enforces. SUBSTR and STR have optional
// arguments, which their functions test with args::given before reading.
void register_text_functions(Functions& f) {
  f.add("LEN", fn_len, 1, 1);
  f.add("SUBSTR", fn_substr, 2, 3);
  f.add("STR", fn_str, 1, 3);
  f.add("VAL", fn_val, 1, 1);
  f.add("LTRIM", fn_ltrim, 1, 1);
  f.add("TRIM", fn_trim, 1, 1);
  f.add("RTRIM", fn_rtrim, 1, 1);
  f.add("UPPER", fn_upper, 1, 1);
  f.add("LOWER", fn_lower, 1, 1);
  f.add("SPACE", fn_space, 1, 1);
  f.add("REPLICATE", fn_replicate, 2, 2);
  f.add("AT", fn_at, 2, 2);
  f.add("CHR", fn_chr, 1, 1);
  f.add("ASC", fn_asc, 1, 1);
}

}  // namespace qz

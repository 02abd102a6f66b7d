/*
 * Shapes a value's text by a picture string. transform splits the picture once into function
 * letters and a template, then chooses a path by the value's type; a date is shown by its style
 * alone. Text is copied slot by slot, while a number is first formatted to the width that its
 * template's digit slots add up to, and those characters are then dealt into the slots. Z, B, C
 * and X act afterwards, on the finished number text.
 */
#include "runtime/value/picture.h"

#include <cmath>

#include "runtime/value/date.h"
#include "runtime/value/format.h"
#include "runtime/value/number.h"
#include "runtime/value/text.h"

namespace qz {

namespace {

// No number is wider than a value can hold (value.h).
constexpr int kMaxNumberWidth = 255;

struct Picture {
  std::string functions;  // the letters after "@", upper case
  // A view into the caller's picture, so that text must outlive this struct.
  std::string_view tmpl;
  bool has(char f) const { return functions.find(f) != std::string::npos; }
};

// The first blank divides the parts: "@! XXX" gives functions "!" and template "XXX". Without a
// blank, everything after "@" is functions and the template is empty.
Picture split(std::string_view p) {
  Picture out;
  if (!p.empty() && p[0] == '@') {
    std::size_t end = p.find(' ');
    out.functions = upper(p.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1));
    out.tmpl = end == std::string_view::npos ? std::string_view() : p.substr(end + 1);
  } else {
    out.tmpl = p;
  }
  return out;
}

bool text_slot(char c) {
  switch (c) {
    case 'A': case 'N': case 'X': case '9': case '#': case 'L': case 'Y': case '!': case 'a': case 'n':
    case 'x': case 'l': case 'y': return true;
    default: return false;
  }
}

std::string text_picture(std::string_view s, const Picture& p) {
  std::string v = p.has('!') ? upper(s) : std::string(s);
  if (p.tmpl.empty()) return v;
  std::string out;
  out.reserve(p.tmpl.size());
  std::size_t k = 0;
  for (char t : p.tmpl) {
    if (!text_slot(t)) {
      out.push_back(t);
      continue;
    }
    // Slots past the end of the value give blanks, and characters beyond the last slot are
    // dropped: "555123" in "(999) 999" gives "(555) 123".
    char c = k < v.size() ? v[k] : ' ';
    ++k;
    out.push_back(t == '!' ? upper(std::string_view(&c, 1))[0] : c);
  }
  return out;
}

bool digit_slot(char c) { return c == '9' || c == '#' || c == '*' || c == '$'; }

std::string number_template(const Value& v, std::string_view tmpl) {
  int int_slots = 0, dec_slots = 0;
  bool after_point = false;
  for (char t : tmpl) {
    if (t == '.' && !after_point) after_point = true;
    else if (digit_slot(t)) (after_point ? dec_slots : int_slots)++;
  }
  const int width = int_slots + (dec_slots > 0 ? dec_slots + 1 : 0);
  if (width > kMaxNumberWidth) return std::string(tmpl.size(), '*');
  auto digits = format_number_fit(v, width < 1 ? 1 : width, dec_slots);
  if (!digits || (int_slots == 0 && std::fabs(v.num()) >= 1)) return std::string(tmpl.size(), '*');
  const std::string& d = *digits;
  std::string out;
  out.reserve(tmpl.size());
  // The digits are right-aligned in width, so the integer part fills the first int_slots
  // characters and the decimals start just after the point: 1.5 in "999.99" is "  1.50", read with
  // ip from 0 and dp from 4.
  std::size_t ip = 0, dp = static_cast<std::size_t>(int_slots) + 1;
  bool point_seen = false, digit_seen = false;
  for (char t : tmpl) {
    if (t == '.' && !point_seen) {
      point_seen = true;
      out.push_back('.');
    } else if (digit_slot(t) && !point_seen) {
      char c = ip < static_cast<std::size_t>(int_slots) ? d[ip] : ' ';
      ++ip;
      if (c >= '0' && c <= '9') digit_seen = true;
      if (c == ' ' && (t == '*' || t == '$')) c = t;
      out.push_back(c);
    } else if ((t == '9' || t == '#') && point_seen) {
      out.push_back(dp < d.size() ? d[dp] : '0');
      ++dp;
    } else if (t == ',' && !point_seen) {
      // Before the first digit a comma would stand among blanks, so it becomes one: 12 in "9,999"
      // gives "   12".
      out.push_back(digit_seen ? ',' : ' ');
    } else {
      out.push_back(t);
    }
  }
  return out;
}

std::string number_picture(const Value& n, const Picture& p) {
  const double v = n.num();
  const bool paren = p.has('(') && v < 0;
  const Value shown = paren ? negate(n) : n;
  std::string out = p.tmpl.empty() ? format_number(shown, n.width(), n.dec()) : number_template(shown, p.tmpl);
  // Tests the value, not its rounded text: 0.001 shown as 0.00 is not blanked.
  if (p.has('Z') && v == 0) return std::string(out.size(), ' ');
  if (paren) {
    std::string_view body = ltrim(out);
    std::string wrapped = "(" + std::string(body) + ")";
    // Allows one more position for the closing parenthesis: -5 in "999" gives " (5)".
    if (wrapped.size() < out.size() + 1) wrapped.insert(0, out.size() + 1 - wrapped.size(), ' ');
    out = std::move(wrapped);
  }
  if (p.has('B')) {
    std::string body(ltrim(out));
    // The leading blanks return at the end, so the length is unchanged.
    body.resize(out.size(), ' ');
    out = std::move(body);
  }
  if (p.has('C') && v > 0) out += " CR";
  if (p.has('X') && v < 0) out += " DB";
  return out;
}

}  // namespace

std::optional<std::string> transform(const Value& v, std::string_view picture, const DateStyle& dates) {
  const Picture p = split(picture);
  switch (v.type()) {
    case Type::C:
    case Type::M: return text_picture(v.str(), p);
    case Type::N: return number_picture(v, p);
    case Type::D: return format_mdy(v.day(), dates);
    case Type::L: {
      const bool yes_no = p.tmpl.find_first_of("Yy") != std::string_view::npos ||
                          p.functions.find('Y') != std::string::npos;
      return std::string(1, v.log() ? (yes_no ? 'Y' : 'T') : (yes_no ? 'N' : 'F'));
    }
    case Type::U: return std::string();
    case Type::A: return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace qz

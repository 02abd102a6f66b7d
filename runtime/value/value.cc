#include "runtime/value/value.h"

#include <algorithm>

namespace qz {

Value Value::text(std::string s) {
  Value v;
  v.type_ = Type::C;
  v.str_ = std::move(s);
  return v;
}

Value Value::memo(std::string s) {
  Value v;
  v.type_ = Type::M;
  v.str_ = std::move(s);
  return v;
}

Value Value::number(double n, int width, int dec) {
  Value v;
  v.type_ = Type::N;
  v.num_ = n == 0 ? 0.0 : n;  // no negative zero
  v.width_ = static_cast<int16_t>(std::clamp(width, 1, 255));
  v.dec_ = static_cast<int16_t>(std::clamp(dec, 0, 64));
  return v;
}

Value Value::integer(double n) { return number(n, 10, 0); }

Value Value::date(int32_t day) {
  Value v;
  v.type_ = Type::D;
  v.day_ = day < 0 ? 0 : day;
  return v;
}

Value Value::logical(bool b) {
  Value v;
  v.type_ = Type::L;
  v.log_ = b;
  return v;
}

Value Value::array(std::size_t n) {
  Value v;
  v.type_ = Type::A;
  v.arr_ = std::make_shared<Array>(n);
  return v;
}

char type_letter(Type t) { return static_cast<char>(t); }

}  // namespace qz

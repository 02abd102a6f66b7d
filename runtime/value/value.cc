/*
 * Allocates the element storage of array values and maps types to letters.
 */
#include "runtime/value/value.h"

namespace qz {

Value Value::array(std::size_t n) {
  Value v;
  v.type_ = Type::A;
  v.arr_ = std::make_shared<Array>(n);
  return v;
}

char type_letter(Type t) { return static_cast<char>(t); }

}  // namespace qz

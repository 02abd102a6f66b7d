/*
 * Feeds number values into the running sum and builds the total from it.
 */
#include "runtime/value/sum.h"

#include "runtime/value/number.h"

namespace qz {

void NumberSum::add(const Value& v) { add(v.num(), int_width(v), v.dec()); }

Value NumberSum::total() const { return make_number(sum_ + carry_, int_w_, dec_); }

}  // namespace qz

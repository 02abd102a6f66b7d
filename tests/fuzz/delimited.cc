// Delimited text of any bytes cut into records, both dialects: the records are the same whether the
// text is given whole or a few bytes at a time; a record never takes more than it was given; every
// CSV record, written again by the writer and read back, gives the same fields; and every field
// stored into a field of each type, as an append stores it, stays within the field's bytes.
//
// Input: one byte of flags (bit 0: CSV, else the classic dialect; bits 1-7: how many bytes more the
// text is given at a time, 0 for all at once), one byte for the classic quote character, then the
// text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/db/delimited.h"
#include "runtime/db/field_codec.h"
#include "tests/support/delimited_records.h"

namespace {

using qz::test::Records;

[[noreturn]] void fail() { std::abort(); }

Records parse(const qz::Dialect& d, std::string_view text, std::size_t step) {
  auto records = qz::test::delimited_records(d, text, step);
  if (!records) fail();
  return *records;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const bool csv = data[0] & 1;
  const std::size_t step = data[0] >> 1;
  const char quote = static_cast<char>(data[1]);
  // A separator, a line end or the file's end as the quote is a dialect no writer makes.
  if (!csv && (quote == ',' || quote == '\r' || quote == '\n' || quote == '\x1A' || quote == 0)) return 0;
  const qz::Dialect d = csv ? qz::Dialect::rfc4180() : qz::Dialect::classic(quote);
  const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);

  const Records whole = parse(d, text, 0);
  if (step && parse(d, text, step) != whole) fail();
  static const qz::FieldDesc kFields[] = {
      {"C", 'C', 5, 0}, {"N", 'N', 10, 2}, {"W", 'N', 3, 0}, {"D", 'D', 8, 0}, {"L", 'L', 1, 0}};
  for (const auto& r : whole)
    for (const std::string& value : r)
      for (const qz::FieldDesc& f : kFields) {
        std::string bytes(static_cast<std::size_t>(f.len) + 2, '#');  // a guard byte each side
        (void)qz::store_delimited_text(f, value, bytes.data() + 1);  // never refused: cut or blank is fine here
        if (bytes.front() != '#' || bytes.back() != '#') fail();
        std::string out(qz::delimited_room(f), '\0');
        if (qz::put_delimited_text(f, bytes.data() + 1, qz::DelimitedForm::Csv, out.data()) > out.size()) fail();
      }
  if (!csv) return 0;

  std::string again;
  for (const auto& r : whole) {
    const std::size_t start = again.size();
    for (std::size_t i = 0; i < r.size(); ++i) {
      if (i) again += ',';
      qz::put_delimited_field(d, r[i], false, &again);
    }
    qz::end_delimited_record(d, start, &again);
  }
  if (parse(d, again, 0) != whole) fail();
  return 0;
}

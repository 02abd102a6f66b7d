// The field-type table, row by row: every row must come with a sample field and value below, and each
// row's columns must agree with what the codec, the index keys, the descriptors and the browse do with
// that sample. A new row without a sample fails here first.
#include <gtest/gtest.h>

#include <cctype>
#include <optional>

#include "runtime/db/dbf.h"
#include "runtime/db/field_codec.h"
#include "runtime/db/field_type.h"
#include "runtime/db/index_key.h"
#include "runtime/value/date.h"
#include "runtime/value/format.h"
#include "support/status.h"

namespace qz {
namespace {

struct Sample {
  FieldDesc field;  // of a length its row allows
  Value value;      // a value such a field holds (a memo's: its text)
};

const Sample* sample_of(char letter) {
  static const Sample kSamples[] = {
      {{"F", 'C', 6, 0}, Value::text("AB CD ")},
      {{"F", 'N', 8, 2}, Value::number(-12.5, 8, 2)},
      {{"F", 'D', 8, 0}, Value::date(day_number(2024, 2, 29))},
      {{"F", 'L', 1, 0}, Value::logical(true)},
      {{"F", 'M', 10, 0}, Value::memo("memo text")},
  };
  for (const Sample& s : kSamples)
    if (s.field.type == letter) return &s;
  return nullptr;
}

std::string bytes_of(const FieldDesc& f, char fill = '?') { return std::string(static_cast<std::size_t>(f.len), fill); }

// A field's delimited text, appended to out.
void append_delimited_text(const FieldDesc& f, const char* bytes, DelimitedForm form, std::string* out) {
  std::string room(delimited_room(f), '\0');
  out->append(room, 0, put_delimited_text(f, bytes, form, room.data()));
}

TEST(FieldTypes, EachRowIsFoundByItsLettersAndItsSampleFitsIt) {
  for (const FieldType& row : kFieldTypes) {
    SCOPED_TRACE(std::string(1, row.letter));
    const Sample* s = sample_of(row.letter);
    ASSERT_NE(s, nullptr) << "a row without a sample in this test";
    EXPECT_EQ(find_field_type(row.letter), &row);
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(row.letter)));
    EXPECT_EQ(find_field_type(lower), nullptr);
    EXPECT_EQ(find_field_type_any_case(lower), &row);
    EXPECT_EQ(descriptor_field_type(static_cast<uint8_t>(lower)), &row);
    EXPECT_TRUE(entry_type_letter(std::string(1, lower)));
    EXPECT_EQ(&field_type(s->field), &row);
    EXPECT_EQ(size_fault(row, s->field.len, s->field.dec), "");
    EXPECT_EQ(is_memo(s->field), row.value == Type::M);
  }
  EXPECT_EQ(descriptor_field_type('F'), find_field_type('N'));  // another writer's float
  for (const char* refused : {"F", "x", "", "CC", "0"}) EXPECT_FALSE(entry_type_letter(refused)) << refused;
  EXPECT_TRUE(entry_type_letter(" "));
}

// Blank bytes, the value they read as, the value written and read back, the SDF text and back.
TEST(FieldTypes, EachRowsCodecKeepsItsSample) {
  for (const FieldType& row : kFieldTypes) {
    SCOPED_TRACE(std::string(1, row.letter));
    const Sample& s = *sample_of(row.letter);
    const FieldDesc& f = s.field;
    std::string blank = bytes_of(f);
    blank_field(f, blank.data());
    EXPECT_EQ(blank, bytes_of(f, row.blank));
    std::string line;
    append_sdf_text(f, blank.data(), &line);
    if (row.value == Type::M) {
      EXPECT_TRUE(blank_value(f).unset());  // blanking leaves a memo's text alone
      EXPECT_EQ(line, "");                  // SDF text carries no memo
      std::string b = bytes_of(f);
      EXPECT_EQ(encode_field(f, s.value, b.data()).kind(), ErrorKind::TypeMismatch);
      EXPECT_TRUE(encode_field_text(f, "text", b.data()).is_error());
      EXPECT_EQ(b, bytes_of(f));
      std::string delimited;
      append_delimited_text(f, b.data(), DelimitedForm::Csv, &delimited);
      EXPECT_EQ(delimited, "");  // a memo's text is the transfer's to read
      EXPECT_EQ(store_delimited_text(f, "text", b.data()), Fit::Lost);
      continue;
    }
    EXPECT_EQ(decode_field(f, blank.data()).type(), row.value);
    EXPECT_EQ(display_text(blank_value(f)), display_text(decode_field(f, blank.data())));

    std::string b = bytes_of(f);
    EXPECT_OK(encode_field(f, s.value, b.data()));
    const Value back = decode_field(f, b.data());
    EXPECT_EQ(back.type(), row.value);
    EXPECT_EQ(display_text(back), display_text(s.value));
    ValueView view;
    view_field(f, b.data(), &view);
    EXPECT_EQ(view.type, row.value);
    // A value of another type is refused and changes nothing.
    const Value other = row.value == Type::L ? Value::integer(1) : Value::logical(true);
    EXPECT_EQ(encode_field(f, other, b.data()).kind(), ErrorKind::TypeMismatch);
    EXPECT_EQ(decode_field(f, b.data()).type(), row.value);

    line.clear();
    append_sdf_text(f, b.data(), &line);
    std::string again = bytes_of(f);
    EXPECT_OK(encode_field_text(f, line, again.data()));
    EXPECT_EQ(again, b) << "SDF text '" << line << "'";

    // Delimited text of either form, and a blank field as nothing in CSV.
    for (const DelimitedForm form : {DelimitedForm::Classic, DelimitedForm::Csv}) {
      std::string text;
      append_delimited_text(f, b.data(), form, &text);
      again = bytes_of(f);
      EXPECT_EQ(store_delimited_text(f, text, again.data()), Fit::Whole) << text;
      EXPECT_EQ(again, b) << "delimited text '" << text << "'";
    }
    std::string nothing;
    append_delimited_text(f, blank.data(), DelimitedForm::Csv, &nothing);
    EXPECT_EQ(nothing, "");
    again = bytes_of(f);
    EXPECT_EQ(store_delimited_text(f, nothing, again.data()), Fit::Whole);
    EXPECT_EQ(again, blank);
  }
}

// Values of delimited text and CSV stored into fields: numbers filled out to the field's decimals,
// either date form, and what does not fit cut, rounded or left blank, as the rebuild counts it.
TEST(FieldTypes, DelimitedValuesAreStoredAsTheFieldWritesThem) {
  struct Case {
    FieldDesc f;
    const char* text;
    const char* stored;
    Fit fit;
  } cases[] = {
      {{"N", 'N', 8, 2}, "12.5", "   12.50", Fit::Whole},
      {{"N", 'N', 8, 2}, "-3", "   -3.00", Fit::Whole},
      {{"N", 'N', 8, 2}, " 1234.56 ", " 1234.56", Fit::Whole},
      {{"N", 'N', 8, 2}, "1.239", "    1.24", Fit::Cut},
      {{"N", 'N', 4, 0}, "007", "   7", Fit::Whole},
      {{"N", 'N', 4, 0}, "+12", "  12", Fit::Whole},
      {{"N", 'N', 4, 0}, "12345", "    ", Fit::Lost},
      {{"N", 'N', 4, 0}, "1,5", "    ", Fit::Lost},
      {{"N", 'N', 4, 0}, "", "    ", Fit::Whole},
      {{"D", 'D', 8, 0}, "2024-02-29", "20240229", Fit::Whole},
      {{"D", 'D', 8, 0}, "20240229", "20240229", Fit::Whole},
      {{"D", 'D', 8, 0}, "2023-02-29", "        ", Fit::Lost},
      {{"D", 'D', 8, 0}, "02/29/2024", "20240229", Fit::Whole},
      {{"L", 'L', 1, 0}, "true", "T", Fit::Whole},
      {{"L", 'L', 1, 0}, "0", " ", Fit::Lost},
      {{"C", 'C', 4, 0}, "ABCDE", "ABCD", Fit::Cut},
  };
  for (const Case& c : cases) {
    std::string bytes(static_cast<std::size_t>(c.f.len), '?');
    EXPECT_EQ(store_delimited_text(c.f, c.text, bytes.data()), c.fit) << c.text;
    EXPECT_EQ(bytes, c.stored) << c.text;
  }
}

// The browse column fits the cell in either date style; the key kind is the one the index makes of
// the field's value, and a row whose bytes are its key says so truly.
TEST(FieldTypes, BrowseWidthAndKeyAgreeWithTheValue) {
  for (const FieldType& row : kFieldTypes) {
    SCOPED_TRACE(std::string(1, row.letter));
    const Sample& s = *sample_of(row.letter);
    for (const DateStyle style : {DateStyle{}, DateStyle{.century = true}})
      EXPECT_EQ(static_cast<int>(cell_text(s.field, s.value, style).size()), browse_width(s.field, style));
    std::string why;
    const std::optional<KeyShape> shape = key_shape(s.value, &why);
    ASSERT_EQ(shape.has_value(), row.key.has_value()) << why;
    if (!shape) continue;
    EXPECT_EQ(shape->kind, *row.key);
    if (!row.key_is_bytes) continue;
    std::string stored = bytes_of(s.field), key;
    EXPECT_OK(encode_field(s.field, s.value, stored.data()));
    ASSERT_TRUE(make_key(s.value, KeyShape{*row.key, s.field.len, 0}, &key));
    EXPECT_EQ(key, stored);
  }
}

// Each row's sizes: its length range and decimals, a long length over two bytes and back, through a
// descriptor and through a structure record, which forces a fixed length.
TEST(FieldTypes, SizesFollowEachRowsRule) {
  for (const FieldType& row : kFieldTypes) {
    SCOPED_TRACE(std::string(1, row.letter));
    EXPECT_TRUE(length_ok(row, row.min_len));
    EXPECT_TRUE(length_ok(row, row.max_len));
    EXPECT_FALSE(length_ok(row, row.min_len - 1));
    EXPECT_FALSE(length_ok(row, row.max_len + 1));
    EXPECT_NE(size_fault(row, row.max_len + 1, 0).find(row.noun), std::string::npos);
    EXPECT_TRUE(decimals_ok(row, row.max_len, 0));
    EXPECT_EQ(decimals_ok(row, 8, 2), row.decimals == Decimals::BelowLength);
    EXPECT_FALSE(decimals_ok(row, 3, 3));
    EXPECT_FALSE(decimals_ok(row, 3, -1));

    // A record holds at most 65535 bytes with its flag: the longest character field a file holds is
    // shorter than the row's limit.
    for (const int len : {row.min_len, std::min(row.max_len, 300)}) {
      const FieldDesc f{"F", row.letter, len, row.decimals == Decimals::BelowLength && len > 2 ? 2 : 0};
      const SizeParts parts = size_parts(f);
      EXPECT_LE(parts.len, kLengthByteMax);
      EXPECT_EQ(splits_length(f), len > kLengthByteMax);
      const SizeParts back = size_from_parts(row, parts.len, parts.dec);
      EXPECT_EQ(back.len, f.len);
      EXPECT_EQ(back.dec, f.dec);
      const std::string header = build_dbf_header({f}, 0, {124, 1, 1});
      DbfHeader h;
      EXPECT_OK(parse_dbf_header("T.DBF", reinterpret_cast<const uint8_t*>(header.data()), header.size(),
                                 header.size(), &h));
      ASSERT_EQ(h.fields.size(), 1u);
      EXPECT_EQ(h.fields[0].type, row.letter);
      EXPECT_EQ(h.fields[0].len, f.len);
      EXPECT_EQ(h.fields[0].dec, f.dec);
    }
    const SizeParts typed = structure_size(row, 3, 1);
    if (row.fixed_length()) EXPECT_EQ(typed.len, row.min_len);
    else EXPECT_EQ(typed.len, row.long_length ? 256 + 3 : 3);
    EXPECT_EQ(typed.dec, row.decimals == Decimals::BelowLength ? 1 : 0);
  }
}

// What the structure screens make of a line once it is typed.
TEST(FieldTypes, LineRulesOfTheStructureScreens) {
  struct Case {
    char letter, before;
    double before_dec;
    std::optional<int> len, dec;
  } cases[] = {
      {'N', ' ', 0, std::nullopt, std::nullopt},  {'n', 'C', 0, std::nullopt, std::nullopt},
      {'C', ' ', 0, std::nullopt, 0},             {'c', 'C', 1, std::nullopt, std::nullopt},  // a long length kept
      {'C', 'c', 2, std::nullopt, std::nullopt},  {'C', 'N', 2, std::nullopt, 0},  // a number's decimals are no high byte
      {'C', 'C', 0, std::nullopt, 0},             {'D', ' ', 0, 8, 0},
      {'m', 'M', 0, 10, 0},                       {'L', ' ', 0, std::nullopt, 0},  // no length forced for L
      {' ', ' ', 0, std::nullopt, 0},             {'X', 'C', 1, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.letter) + " after " + std::string(1, c.before));
    const LineRules r = line_rules(c.letter, c.before, c.before_dec);
    EXPECT_EQ(r.len, c.len);
    EXPECT_EQ(r.dec, c.dec);
  }
}

}  // namespace
}  // namespace qz

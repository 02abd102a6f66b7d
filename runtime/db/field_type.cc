/*
 * Applies the limits held in a field type's row: which letters name a type, which lengths and
 * decimals it takes, and how wide it shows. Letters are upper-cased before the row is looked up,
 * and an unknown one must be expected to give null. A length too big for one byte travels as two
 * parts, its high part in the decimals' place, so splitting and joining must stay exact inverses.
 */
#include "runtime/db/field_type.h"

namespace qz {

namespace {

char upper_ascii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Letters other writers put in a descriptor for a type of the table.
constexpr struct {
  // Compared after upper-casing, so a lower-case letter here would never match.
  char letter;
  char reads_as;
} kDescriptorAliases[] = {{'F', 'N'}};

}  // namespace

const FieldType* find_field_type_any_case(char letter) { return find_field_type(upper_ascii(letter)); }

const FieldType* descriptor_field_type(uint8_t byte) {
  const char letter = upper_ascii(static_cast<char>(byte));
  for (const auto& alias : kDescriptorAliases)
    if (alias.letter == letter) return find_field_type(alias.reads_as);
  return find_field_type(letter);
}

// An alt_len of 0 means the type has no second length.
bool length_ok(const FieldType& t, int len) { return (len >= t.min_len && len <= t.max_len) || (t.alt_len && len == t.alt_len); }

bool decimals_ok(const FieldType& t, int len, int dec) {
  switch (t.decimals) {
    case Decimals::None: return dec == 0;
    // With length 5, decimals run from 0 to 4.
    case Decimals::BelowLength: return dec == 0 || (dec > 0 && dec < len);
    case Decimals::Display: return dec >= 0 && dec <= kDisplayDecimals;
  }
  return false;
}

std::string size_fault(const FieldType& t, int len, int dec) {
  const std::string length = std::string(t.length_word) + " " + std::to_string(len);
  // Length goes first, since the decimals' limit may depend on it.
  if (!length_ok(t, len)) return std::string(t.noun) + " " + length;
  if (!decimals_ok(t, len, dec)) return std::string(t.noun) + " decimals " + std::to_string(dec) + " in " + length;
  return "";
}

bool splits_length(const FieldDesc& f) { return field_type(f).long_length && f.len > kLengthByteMax; }

SizeParts size_parts(const FieldDesc& f) {
  // Length 300 gives 44 and 1; size_from_parts restores 1 * 256 + 44.
  if (splits_length(f)) return {f.len & 0xFF, f.len >> 8};
  return {f.len, field_type(f).decimals == Decimals::None ? 0 : f.dec};
}

SizeParts size_from_parts(const FieldType& t, int len, int dec) {
  if (t.long_length && dec > 0) return {dec * (kLengthByteMax + 1) + len, 0};
  return {len, t.decimals == Decimals::None ? 0 : dec};
}

SizeParts structure_size(const FieldType& t, int len, int dec) {
  if (!t.fixed_length()) return size_from_parts(t, len, dec);
  // Any length but alt_len silently becomes min_len.
  return {t.alt_len && len == t.alt_len ? len : t.min_len, t.decimals == Decimals::None ? 0 : dec};
}

LineRules line_rules(char letter, char before_letter, double before_dec) {
  LineRules rules;
  const FieldType* t = find_field_type_any_case(letter);
  // Decimals already holding a length's high part stay open to entry while the type is unchanged.
  const bool long_before = t && t->long_length && find_field_type_any_case(before_letter) == t && before_dec > 0;
  if (!t || (t->decimals == Decimals::None && !long_before)) rules.dec = 0;
  if (t && t->entry_fixes_length) rules.len = t->min_len;
  return rules;
}

bool entry_type_letter(std::string_view typed) {
  if (typed.size() != 1) return false;
  const FieldType* t = find_field_type_any_case(typed[0]);
  return typed[0] == ' ' || (t && t->creatable());
}

int browse_width(const FieldDesc& f, const DateStyle& dates) {
  switch (const int width = field_type(f).browse_width) {
    case kBrowseFieldLength: return f.len;
    case kBrowseDateWidth: return date_width(dates);
    case kBrowseDateTimeWidth: return datetime_width(dates);
    default: return width;
  }
}

}  // namespace qz

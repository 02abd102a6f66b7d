// Delimited text: one record a line, its fields parted by a separator, as bytes (what the bytes mean,
// their code page, and how a field's value is written as text are the transfers' business:
// transfer.cc, field_codec.h).
//
// Two dialects:
//   Classic (COPY TO ... DELIMITED [WITH c]): fields parted by ','; character fields enclosed in the
//     quote character ('"', or the one WITH names), the others bare; nothing inside is doubled or
//     escaped. Lines end CR LF and the file ends with 0x1A. Reading: a field that begins with the
//     quote runs to the quote that stands before a separator, the line's end, 0x1A or the end of the
//     file (any other quote is text); the line's end ends the record, inside quotes too; 0x1A ends
//     the file wherever it stands.
//   Csv (RFC 4180): fields parted by ','; a field that holds ',', '"', CR or LF is enclosed in '"'
//     and its quotes doubled; records end CR LF. Reading: a quoted field runs to its closing quote,
//     taking separators and line breaks as text and a doubled quote as one; what follows the closing
//     quote up to the separator is text too. A UTF-8 byte-order mark before the first record is
//     passed over; 0x1A is text.
// Both read LF alone as a line's end as well as CR LF (a CR anywhere else is text), and pass over
// lines that hold nothing.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/db/status.h"
#include "runtime/os/io.h"

namespace qz {

struct Dialect {
  bool csv = false;
  char quote = '"';  // Classic: the character text fields are enclosed in
  static Dialect classic(char quote = '"') { return Dialect{false, quote}; }
  static Dialect rfc4180() { return Dialect{true, '"'}; }
};

// A record longer than this is refused (a quote never closed would otherwise take the whole file).
inline constexpr std::size_t kMaxDelimitedRecord = 16u << 20;

// Cuts records out of text given a piece at a time.
class DelimitedParser {
 public:
  explicit DelimitedParser(Dialect d) : d_(d) {}
  enum class Result { kRecord, kNeedMore, kEnd };
  // The next record at the start of data (the text not yet taken; at_end: nothing follows it).
  //   kRecord: *fields holds its fields (views into data or into this parser, valid until the next
  //            call) and *used the bytes it took, its line's end included.
  //   kNeedMore: data ends inside a record (or inside what may be a line's end): call again with data
  //            that goes on further. Never when at_end.
  //   kEnd: only the end of the text remains (Classic: 0x1A, and whatever follows it), *used is 0.
  // A record of any length is given: the caller bounds what it keeps.
  Result next(std::string_view data, bool at_end, std::vector<std::string_view>* fields, std::size_t* used);

  // Where a field's text is: in the data, or in unquoted_.
  struct Span {
    bool own;
    std::size_t begin, end;
  };

 private:
  Dialect d_;
  std::string unquoted_;  // the fields whose doubled quotes were undone, end to end
  std::vector<Span> spans_;
};

// A delimited file read a block at a time.
class DelimitedReader {
 public:
  explicit DelimitedReader(Dialect d) : d_(d), parser_(d) {}
  Status open(const std::string& path);
  // The next record's fields (valid until the next call); *more false at the end. A record longer than
  // kMaxDelimitedRecord is a FileFormat error.
  Status next(std::vector<std::string_view>* fields, bool* more);
  // The file's length, and how much of it the records given so far took.
  uint64_t size() const { return size_; }
  uint64_t consumed() const { return off_ - (buf_.size() - pos_); }

 private:
  Dialect d_;
  DelimitedParser parser_;
  OsFile file_;
  std::string name_;
  std::string buf_;
  std::size_t pos_ = 0;
  uint64_t off_ = 0;
  uint64_t size_ = 0;
  bool at_end_ = false;
  bool ended_ = false;
  bool first_ = true;
};

// Appends text as one field: Csv encloses it in quotes, doubling its quotes, when it holds a
// separator, a quote, CR or LF; Classic encloses it in the dialect's quote when enclosed (a character
// field), as it is.
void put_delimited_field(const Dialect& d, std::string_view text, bool enclosed, std::string* out);
// The same for text already appended: what out holds from its offset start becomes one field.
void enclose_delimited_field(const Dialect& d, std::size_t start, bool enclosed, std::string* out);
// True when text is ASCII and holds nothing that CSV encloses (',', '"', CR, LF): it goes into a
// record as it stands, whatever the code page. Eight bytes at a time; inline, as it runs for every
// field a copy writes.
namespace delimited_detail {
inline constexpr auto kCsvCare = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 0x80; c < 256; ++c) t[static_cast<std::size_t>(c)] = 1;
  for (unsigned char c : std::string_view(",\"\r\n")) t[c] = 1;
  return t;
}();
}  // namespace delimited_detail
inline bool plain_csv_ascii(std::string_view text) {
  // A word is plain for certain when each byte is a blank or one of 0x2D-0x7F (letters, digits,
  // '-', '.', '/' ...): none of ',' '"' CR LF or a byte past ASCII. A word that is not (it holds
  // '!' to '+' as well) is looked at a byte at a time.
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  auto sure_of = [&](uint64_t w) {
    const uint64_t low = (w | kHigh) - kOnes * 0x2D;  // high bit: the byte (its low 7 bits) is 0x2D or more
    const uint64_t x = w ^ (kOnes * ' ');
    const uint64_t blank = ~(((x & ~kHigh) + ~kHigh) | x) & kHigh;
    return (w & kHigh) == 0 && ((low | blank) & kHigh) == kHigh;
  };
  auto bytes = [](std::string_view t) {
    uint8_t care = 0;
    for (char c : t) care |= delimited_detail::kCsvCare[static_cast<unsigned char>(c)];
    return care == 0;
  };
  auto sure = [&](const char* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return sure_of(w);
  };
  const std::size_t n = text.size();
  if (n < 8) {
    if (n < 4) return bytes(text);
    uint32_t a, b;  // the first four and the last four, which may overlap
    std::memcpy(&a, text.data(), 4);
    std::memcpy(&b, text.data() + n - 4, 4);
    return sure_of(a | uint64_t{b} << 32) || bytes(text);
  }
  for (std::size_t i = 0; i + 8 < n; i += 8)
    if (!sure(text.data() + i) && !bytes(text.substr(i, 8))) return false;
  // The last eight, which may overlap the word before.
  return sure(text.data() + n - 8) || bytes(text.substr(n - 8));
}
// True when text holds nothing that CSV encloses, whatever its other bytes: text that goes into a
// record as its bytes (UTF-8 or a Foreign page's) goes as it stands. Eight bytes at a time.
inline bool plain_csv_bytes(std::string_view text) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  auto has_zero = [](uint64_t x) { return (x - kOnes) & ~x & kHigh; };
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, text.data() + i, 8);
    if (has_zero(w ^ (kOnes * ',')) | has_zero(w ^ (kOnes * '"')) | has_zero(w ^ (kOnes * '\r')) |
        has_zero(w ^ (kOnes * '\n')))
      return false;
  }
  return text.substr(i).find_first_of(",\"\r\n") == std::string_view::npos;
}
// Ends the record that began at out's offset start with CR LF. A record that wrote nothing (one empty
// field) is written as an empty enclosed field first: an empty line is no record to a reader.
void end_delimited_record(const Dialect& d, std::size_t start, std::string* out);

}  // namespace qz

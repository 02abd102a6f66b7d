#include "runtime/db/delimited.h"

#include <array>
#include <cstring>

#include "runtime/os/files.h"

namespace qz {

namespace {

constexpr char kSeparator = ',';
constexpr char kFileEnd = '\x1A';  // Classic only
constexpr std::size_t kBlock = 1 << 20;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The bytes that end a field not enclosed.
constexpr std::array<bool, 256> stops_of(bool csv) {
  std::array<bool, 256> t{};
  t[static_cast<unsigned char>(kSeparator)] = true;
  t['\n'] = true;
  if (!csv) t[static_cast<unsigned char>(kFileEnd)] = true;
  return t;
}
constexpr std::array<bool, 256> kCsvStops = stops_of(true), kClassicStops = stops_of(false);

using Span = DelimitedParser::Span;

// One record's parse. Each step answers false when the data end before it can tell (more is needed).
class Cut {
 public:
  Cut(std::string_view data, bool at_end, const Dialect& d, std::string* own)
      : s_(data), at_end_(at_end), d_(d), own_(own) {}

  // The fields from p; true with *used set once the record's end is found.
  bool record(std::size_t p, std::vector<Span>* spans, std::size_t* used) {
    while (true) {
      Span span{};
      if (d_.quote && p < s_.size() && s_[p] == d_.quote) {
        if (!(d_.csv ? csv_quoted(&p, &span) : classic_quoted(&p, &span))) return false;
      } else if (!bare(&p, &span)) {
        return false;
      }
      spans->push_back(span);
      // What ends the field: a separator (another field follows), the line's end, the end.
      if (p == s_.size()) {
        if (!at_end_) return false;
        *used = p;
        return true;
      }
      const char c = s_[p];
      if (c == kSeparator) {
        ++p;
        continue;
      }
      if (!d_.csv && c == kFileEnd) {
        *used = p;  // the next record finds the end of the file
        return true;
      }
      std::size_t eol = 0;
      if (!line_end(p, &eol)) return false;
      *used = p + eol;
      return true;
    }
  }

  // Whether a line's end (LF, or CR LF) stands at p: *len its length, 0 for none.
  bool line_end(std::size_t p, std::size_t* len) const {
    *len = 0;
    if (p < s_.size() && s_[p] == '\n') {
      *len = 1;
    } else if (p < s_.size() && s_[p] == '\r') {
      if (p + 1 == s_.size()) {
        if (!at_end_) return false;
        *len = 1;  // the last line's CR
      } else if (s_[p + 1] == '\n') {
        *len = 2;
      }
    }
    return true;
  }

 private:
  // A field not enclosed: up to a separator, a line's end (without the CR of a CR LF) or, Classic,
  // the file's end.
  bool bare(std::size_t* p, Span* span) {
    std::size_t k = *p;
    const std::array<bool, 256>& stops = d_.csv ? kCsvStops : kClassicStops;
    while (k < s_.size() && !stops[static_cast<unsigned char>(s_[k])]) ++k;
    if (k == s_.size() && !at_end_) return false;
    std::size_t end = k;
    if (k < s_.size() && s_[k] == '\n' && end > *p && s_[end - 1] == '\r') {
      --end;
      k = end;  // the CR LF is the line's end
    } else if (k == s_.size() && end > *p && s_[end - 1] == '\r') {
      --end;  // the last line's CR
    }
    *span = {false, *p, end};
    *p = k;
    return true;
  }

  // "text": to the quote not doubled; a doubled quote is one; what follows up to the separator or the
  // line's end belongs to the field too.
  bool csv_quoted(std::size_t* p, Span* span) {
    const std::size_t start = *p + 1;
    std::size_t k = start;
    bool doubled = false;
    while (true) {
      const void* q = k < s_.size() ? std::memchr(s_.data() + k, d_.quote, s_.size() - k) : nullptr;
      if (!q) {
        if (!at_end_) return false;
        *span = {false, start, s_.size()};  // never closed: the rest of the text
        *p = s_.size();
        return true;
      }
      k = static_cast<std::size_t>(static_cast<const char*>(q) - s_.data());
      if (k + 1 == s_.size() && !at_end_) return false;
      if (k + 1 < s_.size() && s_[k + 1] == d_.quote) {
        doubled = true;
        k += 2;
        continue;
      }
      break;
    }
    const std::size_t close = k;
    Span trail{};
    std::size_t after = close + 1;
    if (!bare(&after, &trail)) return false;
    if (!doubled && trail.begin == trail.end) {
      *span = {false, start, close};
    } else {
      const std::size_t from = own_->size();
      for (std::size_t i = start; i < close; ++i) {
        own_->push_back(s_[i]);
        if (s_[i] == d_.quote) ++i;  // the second of a doubled pair
      }
      own_->append(s_.substr(trail.begin, trail.end - trail.begin));
      *span = {true, from, own_->size()};
    }
    *p = after;
    return true;
  }

  // 'text': to the quote before a separator, a line's end, the file's end or the end; a line's end
  // first ends the field (and the record) where it stands.
  bool classic_quoted(std::size_t* p, Span* span) {
    const std::size_t start = *p + 1;
    for (std::size_t k = start; k < s_.size(); ++k) {
      const char c = s_[k];
      if (c == '\n' || c == kFileEnd) {
        const std::size_t end = c == '\n' && k > start && s_[k - 1] == '\r' ? k - 1 : k;
        *span = {false, start, end};
        *p = end;
        return true;
      }
      if (c != d_.quote) continue;
      if (k + 1 == s_.size()) {
        if (!at_end_) return false;
      } else if (s_[k + 1] != kSeparator && s_[k + 1] != kFileEnd) {
        std::size_t eol = 0;
        if (!line_end(k + 1, &eol)) return false;
        if (eol == 0) continue;  // a quote inside the text
      }
      *span = {false, start, k};
      *p = k + 1;
      return true;
    }
    if (!at_end_) return false;
    *span = {false, start, s_.size()};
    *p = s_.size();
    return true;
  }

  std::string_view s_;
  bool at_end_;
  const Dialect& d_;
  std::string* own_;
};

}  // namespace

DelimitedParser::Result DelimitedParser::next(std::string_view data, bool at_end, std::vector<std::string_view>* fields,
                                              std::size_t* used) {
  fields->clear();
  unquoted_.clear();
  *used = 0;
  Cut cut(data, at_end, d_, &unquoted_);
  // Lines that hold nothing are no records.
  std::size_t p = 0;
  while (true) {
    if (p == data.size()) return at_end ? Result::kEnd : Result::kNeedMore;
    if (!d_.csv && data[p] == kFileEnd) return Result::kEnd;
    std::size_t eol = 0;
    if (!cut.line_end(p, &eol)) return Result::kNeedMore;
    if (eol == 0) break;
    p += eol;
  }
  spans_.clear();
  if (!cut.record(p, &spans_, used)) return Result::kNeedMore;
  for (const Span& s : spans_)
    fields->push_back(s.own ? std::string_view(unquoted_).substr(s.begin, s.end - s.begin)
                            : data.substr(s.begin, s.end - s.begin));
  return Result::kRecord;
}

Status DelimitedReader::open(const std::string& path) {
  name_ = display_name(path);
  if (int e = OsFile::open(path, false, &file_))
    return Status::error(ErrorKind::FileOpen, name_ + ": " + std::strerror(e));
  if (int e = file_.size(&size_)) return Status::error(ErrorKind::FileIo, name_ + ": " + std::strerror(e));
  return Status();
}

Status DelimitedReader::next(std::vector<std::string_view>* fields, bool* more) {
  *more = false;
  while (!ended_) {
    const std::string_view rest = std::string_view(buf_).substr(pos_);
    DelimitedParser::Result r = DelimitedParser::Result::kNeedMore;
    std::size_t used = 0;
    if (first_ && d_.csv) {
      // The mark is looked for once the first bytes are in.
      if (rest.size() >= kByteOrderMark.size() || at_end_) {
        first_ = false;
        if (rest.substr(0, kByteOrderMark.size()) == kByteOrderMark) pos_ += kByteOrderMark.size();
        continue;
      }
    } else {
      r = parser_.next(rest, at_end_, fields, &used);
    }
    if (r == DelimitedParser::Result::kRecord) {
      pos_ += used;
      *more = true;
      return Status();
    }
    if (r == DelimitedParser::Result::kEnd) {
      ended_ = true;
      break;
    }
    if (rest.size() > kMaxDelimitedRecord)
      return Status::error(ErrorKind::FileFormat, name_ + ": a record of more than " +
                                                      std::to_string(kMaxDelimitedRecord >> 20) + " MB");
    buf_.erase(0, pos_);
    pos_ = 0;
    const std::size_t have = buf_.size();
    buf_.resize(have + kBlock);
    std::size_t got = 0;
    if (int e = file_.read_at(off_, buf_.data() + have, kBlock, &got))
      return Status::error(ErrorKind::FileIo, name_ + ": " + std::strerror(e));
    buf_.resize(have + got);
    off_ += got;
    if (got == 0) at_end_ = true;
  }
  return Status();
}

void put_delimited_field(const Dialect& d, std::string_view text, bool enclosed, std::string* out) {
  const std::size_t start = out->size();
  out->append(text);
  enclose_delimited_field(d, start, enclosed, out);
}

void enclose_delimited_field(const Dialect& d, std::size_t start, bool enclosed, std::string* out) {
  if (!d.csv) {
    if (!enclosed) return;
    out->insert(out->begin() + static_cast<std::ptrdiff_t>(start), d.quote);
    out->push_back(d.quote);
    return;
  }
  // What makes a CSV field need its quotes.
  static constexpr auto kSpecial = [] {
    std::array<bool, 256> t{};
    for (unsigned char c : std::string_view(",\"\r\n")) t[c] = true;
    return t;
  }();
  const char* p = out->data();
  std::size_t i = start;
  while (i < out->size() && !kSpecial[static_cast<unsigned char>(p[i])]) ++i;
  if (i == out->size()) return;
  std::string field = "\"";
  for (std::size_t k = start; k < out->size(); ++k) {
    if ((*out)[k] == '"') field.push_back('"');
    field.push_back((*out)[k]);
  }
  field.push_back('"');
  out->replace(start, std::string::npos, field);
}

void end_delimited_record(const Dialect& d, std::size_t start, std::string* out) {
  if (out->size() == start) out->append(2, d.quote);
  out->append("\r\n");
}

}  // namespace qz

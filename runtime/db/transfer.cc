// Transfers between files: structure-extended files, SDF text, append from, create from structure,
// and putting a rebuilt file in place.
//
// SDF text: one line per record, the fields at their widths in structure order, no separators, no
// deletion flag; C left-justified, N right-justified, D YYYYMMDD, L T/F; memo fields neither written
// nor read. Lines end CR LF and the file ends with 0x1A. Reading cuts at the field widths, pads short
// lines, ignores what is past the record width, accepts LF-only line ends and leading zeros, and stops
// at 0x1A or the end of the file.
//
// Structure-extended file: a plain data file with FIELD_NAME C10, FIELD_TYPE C1, FIELD_LEN N3 and
// FIELD_DEC N3, one record per field. A C field longer than 255 is written with FIELD_LEN = len mod 256
// and FIELD_DEC = len div 256, and read back the same way; D, L and M are read as 8, 1 and 10 wide.
// One the user names is of the source's kind (dialect.h: structure_file_dialect), so that CREATE FROM
// makes a file of that kind again; made from a Visual FoxPro file it has a fifth field, FIELD_NULL L,
// true for a field that may be null.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>

#include "runtime/db/dbf.h"
#include "runtime/db/dbt.h"
#include "runtime/db/delimited.h"
#include "runtime/db/language_driver.h"
#include "runtime/db/locks.h"
#include "runtime/db/rename_set.h"
#include "runtime/db/table.h"
#include "runtime/db/workspace.h"
#include "runtime/os/files.h"
#include "runtime/os/io.h"
#include "runtime/value/codepage.h"
#include "runtime/value/date.h"
#include "runtime/value/format.h"
#include "runtime/value/text.h"

namespace qz {

namespace {

constexpr std::size_t kTextBuffer = 1 << 20;

const std::vector<FieldDesc>& structure_fields() {
  static const std::vector<FieldDesc> kFields = {
      {"FIELD_NAME", 'C', 10, 0}, {"FIELD_TYPE", 'C', 1, 0}, {"FIELD_LEN", 'N', 3, 0}, {"FIELD_DEC", 'N', 3, 0}};
  return kFields;
}

// Restores the current area whatever way a transfer ends.
class KeepCurrent {
 public:
  explicit KeepCurrent(Workspace& ws) : ws_(ws), saved_(ws.current_number()) {}
  ~KeepCurrent() { ws_.select(saved_); }
  KeepCurrent(const KeepCurrent&) = delete;
  KeepCurrent& operator=(const KeepCurrent&) = delete;

 private:
  Workspace& ws_;
  int saved_;
};

Status no_database() { return Status::error(ErrorKind::NoDatabase, "no file is open in this area"); }

class TextWriter {
 public:
  Status open(const std::string& path) {
    name_ = display_name(path);
    if (int e = OsFile::create(path, CreatePolicy::UserNamed, &file_))
      return Status::error(ErrorKind::FileOpen, name_ + ": " + create_error_text(e));
    buf_.resize(kTextBuffer);
    return Status();
  }
  Status put(std::string_view s) {
    char* at = nullptr;
    QZ_RETURN_IF_FAILED(room(s.size(), &at));
    if (!s.empty()) std::memcpy(at, s.data(), s.size());
    wrote(s.size());
    return Status();
  }
  // Room for n bytes after the text buffered, at *at (what was buffered is written out first when
  // they would not fit); valid until the next call. wrote() says how many were put there.
  Status room(std::size_t n, char** at) {
    if (used_ + n > buf_.size()) {
      QZ_RETURN_IF_FAILED(drain());
      if (n > buf_.size()) buf_.resize(n);
    }
    *at = buf_.data() + used_;
    return Status();
  }
  void wrote(std::size_t n) { used_ += n; }
  // Writes what is buffered and makes the whole file durable.
  Status finish() {
    QZ_RETURN_IF_FAILED(drain());
    if (int e = file_.sync()) return Status::error(ErrorKind::FileIo, name_ + ": sync: " + std::strerror(e));
    file_.close();
    return Status();
  }

 private:
  Status drain() {
    if (used_ == 0) return Status();
    if (int e = file_.write_at(off_, buf_.data(), used_))
      return Status::error(ErrorKind::FileIo, name_ + ": " + std::strerror(e));
    file_.write_behind(off_, used_);  // synced at the end: the disk starts on it now
    off_ += used_;
    used_ = 0;
    return Status();
  }
  OsFile file_;
  std::string name_;
  std::string buf_;       // its first used_ bytes are the text not written yet
  std::size_t used_ = 0;
  uint64_t off_ = 0;
};

// Lines of a text file, read a block at a time.
class LineReader {
 public:
  Status open(const std::string& path) {
    name_ = display_name(path);
    if (int e = OsFile::open(path, false, &file_)) return Status::error(ErrorKind::FileOpen, name_ + ": " + std::strerror(e));
    return Status();
  }
  // False at the end (0x1A or end of file). The line is without its CR LF / LF.
  Status next(std::string_view* line, bool* more) {
    *more = false;
    while (true) {
      const char* base = buf_.data() + pos_;
      const std::size_t avail = buf_.size() - pos_;
      const void* nl = std::memchr(base, '\n', avail);
      if (nl || at_end_) {
        std::size_t len = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - base) : avail;
        if (!nl && len == 0) return Status();
        const void* eof = std::memchr(base, 0x1A, len);
        if (eof) {
          len = static_cast<std::size_t>(static_cast<const char*>(eof) - base);
          done_ = true;
          if (len == 0) return Status();
        }
        pos_ += nl && !eof ? len + 1 : avail;
        if (len && base[len - 1] == '\r') --len;
        *line = std::string_view(base, len);
        *more = true;
        return Status();
      }
      if (done_) return Status();
      // Keep the partial line and read more.
      buf_.erase(0, pos_);
      pos_ = 0;
      const std::size_t have = buf_.size();
      buf_.resize(have + kTextBuffer);
      std::size_t got = 0;
      if (int e = file_.read_at(off_, buf_.data() + have, kTextBuffer, &got))
        return Status::error(ErrorKind::FileIo, name_ + ": " + std::strerror(e));
      buf_.resize(have + got);
      off_ += got;
      if (got == 0) at_end_ = true;
    }
  }
  bool done() const { return done_; }
  // The file's length, and how much of it the lines given so far took.
  uint64_t size() const {
    uint64_t n = 0;
    return file_.size(&n) == 0 ? n : 0;
  }
  uint64_t consumed() const { return off_ - (buf_.size() - pos_); }

 private:
  OsFile file_;
  std::string name_;
  std::string buf_;
  std::size_t pos_ = 0;
  uint64_t off_ = 0;
  bool at_end_ = false;
  bool done_ = false;
};

}  // namespace

Status Workspace::read_structure(int n, std::vector<FieldDesc>* fields) {
  fields->clear();
  if (n < 1 || n > kAreas || !area(n).used()) return no_database();
  WorkArea& a = area(n);
  Table& t = *a.table_;
  const int iname = a.field_index("FIELD_NAME"), itype = a.field_index("FIELD_TYPE");
  const int ilen = a.field_index("FIELD_LEN"), idec = a.field_index("FIELD_DEC");
  const int inull = a.field_index("FIELD_NULL");
  if (iname < 0 || itype < 0 || ilen < 0)
    return Status::error(ErrorKind::FileFormat, t.name() + ": not a structure file (FIELD_NAME, FIELD_TYPE, FIELD_LEN)");
  const uint32_t saved = t.recno();
  QZ_RETURN_IF_FAILED(t.refresh_count());
  Status st;
  for (uint32_t r = 1; r <= t.count() && st.ok(); ++r) {
    st = t.go_record(r);
    if (!st.ok() || t.deleted()) continue;
    FieldDesc f;
    f.name = trim(t.value(iname).str());
    const std::string type(trim(t.value(itype).str()));
    f.type = type.empty() ? ' ' : ascii_upper(type[0]);
    auto num = [&](int i) {
      if (i < 0) return 0;
      Value v = t.value(i);
      if (v.type() == Type::N) return static_cast<int>(v.num());
      return static_cast<int>(parse_field_number(v.str().data(), static_cast<int>(v.str().size())));
    };
    f.len = num(ilen);
    f.dec = num(idec);
    if (inull >= 0 && t.value(inull).type() == Type::L && t.value(inull).log()) f.flags = kFieldNullable;
    // An unknown letter keeps what the record says, for check_structure to refuse.
    if (const FieldType* known = find_field_type(f.type)) {
      const SizeParts size = structure_size(*known, f.len, f.dec);
      f.len = size.len;
      f.dec = size.dec;
    }
    fields->push_back(f);
  }
  if (saved >= 1 && saved <= t.count()) {
    Status back = t.go_record(saved);
    if (st.ok()) st = back;
  } else {
    t.set_eof();
  }
  return st;
}

Status Workspace::copy_structure_extended(std::string_view target, CreatePolicy policy, TemporaryHold* hold) {
  WorkArea& src = current();
  if (!src.used()) return no_database();
  const std::vector<FieldDesc> fields = src.table_->fields();
  KeepCurrent keep(*this);
  const std::string path = new_file_path(target, ".DBF", settings_);
  if (path.empty()) return Status::error(ErrorKind::FileOpen, "(no name): no file name");
  QZ_RETURN_IF_FAILED(check_not_open(path));
  // A file the user names is of the source's kind, and says which fields may be null; the structure
  // editor's own keeps the four fields it edits.
  const FileDialect kind = policy == CreatePolicy::Private ? level3() : structure_file_dialect(src.dialect());
  std::vector<FieldDesc> columns = structure_fields();
  const bool nulls = visual_version(kind.version);
  if (nulls) columns.push_back({"FIELD_NULL", 'L', 1, 0});
  QZ_RETURN_IF_FAILED(Table::create(path, columns, src.codepage_mark(), policy, hold, &kind));
  WorkArea& dst = area(kTargetArea);
  QZ_RETURN_IF_FAILED(dst.close());
  QZ_RETURN_IF_FAILED(dst.open_table(path, true, ""));
  dst.set_buffered(true);
  Status st;
  for (const FieldDesc& f : fields) {
    if (!(st = dst.append_blank()).ok()) break;
    const SizeParts size = size_parts(f);
    if (!(st = dst.replace(0, Value::text(f.name))).ok()) break;
    if (!(st = dst.replace(1, Value::text(std::string(1, f.type)))).ok()) break;
    if (!(st = dst.replace(2, Value::number(size.len, 3, 0))).ok()) break;
    if (!(st = dst.replace(3, Value::number(size.dec, 3, 0))).ok()) break;
    if (nulls && !(st = dst.replace(4, Value::logical(f.flags & kFieldNullable))).ok()) break;
  }
  if (st.ok()) st = dst.commit();
  Status closed = dst.close();
  return st.ok() ? closed : st;
}

namespace {

// A line of SDF text cut into the record rec at the fields' widths, in field order (memo fields have
// no place in it); what a short line lacks stays blank.
Status sdf_record(const std::vector<FieldDesc>& fields, const std::vector<uint32_t>& offsets, std::string_view line,
                  std::string* rec) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const FieldDesc& f = fields[i];
    if (is_memo(f)) continue;
    const std::size_t w = static_cast<std::size_t>(f.len);
    const std::string_view piece = at < line.size() ? line.substr(at, w) : std::string_view();
    at += w;
    QZ_RETURN_IF_FAILED(encode_field_text(f, piece, rec->data() + offsets[i]));
  }
  return Status();
}

// A field of the source and the field of the same name in the file appended to.
struct FieldPair {
  int from;
  int to;
};
struct FieldPairs {
  std::vector<FieldPair> plain;
  std::vector<FieldPair> memo;  // a memo on either side: copied once the record is appended
};

FieldPairs fields_by_name(const WorkArea& src, const WorkArea& dst) {
  FieldPairs pairs;
  for (int i = 0; i < dst.field_count(); ++i) {
    const int j = src.field_index(dst.field(i).name);
    if (j < 0) continue;
    (is_memo(src.field(j)) || is_memo(dst.field(i)) ? pairs.memo : pairs.plain).push_back({j, i});
  }
  return pairs;
}

// Text crossing into a file of another code page, converted byte by byte (numbers, dates and
// logicals are ASCII and stay as they are), or between a page and UTF-8 (CSV, a UTF-8 file),
// counting the characters the other side cannot hold: the target page lacks them, or UTF-8 text that
// is no character (an invalid sequence), or a byte the source page leaves undefined. Each becomes
// '?'. ASCII and the control bytes stay as they are either way, and so does a memo's soft line break
// (0x8D LF), a mark of the format, not a character. Text of a Foreign page goes over as its bytes,
// and so does UTF-8 text between UTF-8 and a UTF-8 file: what it holds, a stray byte included, is
// kept as it is.
class Translation {
 public:
  Translation(CodePage from, CodePage to, uint64_t* unconverted)
      : kind_(translates(from, to) ? Kind::kBytes : Kind::kNone),
        to_(to),
        into_(translation(from, to)),
        unconverted_(unconverted) {
    for (int b = 0; b < 256; ++b) lacked_[b] = into_[b] == '?' && b != '?';
  }
  enum class Utf8 { kInto, kFrom };
  // Between UTF-8 and the text of page: into UTF-8 (a copy's CSV, an append into a UTF-8 file) or
  // from it (an append's).
  Translation(Utf8 way, CodePage page, uint64_t* unconverted)
      : kind_(page == CodePage::kForeign || page == CodePage::kUtf8 ? Kind::kNone
              : way == Utf8::kInto                                  ? Kind::kIntoUtf8
                                                                    : Kind::kFromUtf8),
        page_(page),
        to_(way == Utf8::kInto ? CodePage::kUtf8 : page),
        unconverted_(unconverted) {
    if (kind_ != Kind::kIntoUtf8) return;
    for (int b = 0x80; b < 256; ++b) {
      const char32_t ch = to_unicode(page, static_cast<uint8_t>(b));
      std::string seq;
      if (ch == kNoCharacter) {
        seq = "?";
        lacked_[b] = 1;
      } else {
        append_utf8(seq, ch);
      }
      utf8_[b - 0x80] = seq;
    }
  }
  // From the text of one file's page to another's, either of them UTF-8 or neither.
  static Translation between(CodePage from, CodePage to, uint64_t* unconverted) {
    if (from == CodePage::kUtf8 && to != CodePage::kUtf8) return Translation(Utf8::kFrom, to, unconverted);
    if (to == CodePage::kUtf8 && from != CodePage::kUtf8) return Translation(Utf8::kInto, from, unconverted);
    return Translation(from, to, unconverted);
  }
  // False when the bytes go over as they are.
  bool on() const { return kind_ != Kind::kNone; }
  // A text field's n bytes at p converted where they are. Between a page and UTF-8 the text's length
  // changes: what the blanks of its end leave is converted, cut after the last character that fits
  // whole into n bytes (counted in *cut) and padded with blanks.
  void field(char* p, std::size_t n, uint64_t* cut) const {
    if (!resizes()) return (*this)(p, n);
    const std::string_view was(p, n);
    if (std::all_of(was.begin(), was.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; })) return;
    put(was, p, n, cut);
  }
  // True when text changes its length on the way (between a page and UTF-8).
  bool resizes() const { return kind_ == Kind::kIntoUtf8 || kind_ == Kind::kFromUtf8; }
  // Text (a field's bytes, its end's blanks aside) converted and written as the n bytes of a text
  // field at p (text may be those bytes): cut after the last character of the target's page that
  // fits whole (counted in *cut), padded with blanks.
  void put(std::string_view text, char* p, std::size_t n, uint64_t* cut) const {
    std::string out;
    append(rtrim(text), &out);
    std::size_t keep = out.size();
    if (keep > n) {
      keep = whole_chars(to_, out, n);
      ++*cut;
    }
    std::memcpy(p, out.data(), keep);
    std::memset(p + keep, ' ', n - keep);
  }
  // The page the text goes into.
  CodePage to() const { return to_; }
  // A text of any length (a memo's) converted.
  void text(std::string* t) const {
    if (!resizes()) return (*this)(t->data(), t->size());
    std::string out;
    append(*t, &out);
    t->swap(out);
  }
  // Byte by byte in place. REQUIRES: not between a page and UTF-8. A memo's soft line break (0x8D LF)
  // is a mark of the format, not a character: it stays.
  void operator()(char* p, std::size_t n) const {
    if (kind_ != Kind::kBytes) return;
    uint64_t lacked = 0;
    for (std::size_t k = 0; k < n; ++k) {
      if (p[k] == '\x8D' && k + 1 < n && p[k + 1] == '\n') continue;
      const uint8_t b = static_cast<uint8_t>(p[k]);
      lacked += lacked_[b];
      p[k] = static_cast<char>(into_[b]);
    }
    *unconverted_ += lacked;
  }
  // The text converted, appended to out.
  void append(std::string_view text, std::string* out) const {
    std::size_t plain = 0;  // ASCII needs nothing, whichever way
    while (plain < text.size() && static_cast<uint8_t>(text[plain]) < 0x80) ++plain;
    out->append(text.substr(0, plain));
    if (plain == text.size()) return;
    text.remove_prefix(plain);
    switch (kind_) {
      case Kind::kNone:
        out->append(text);
        return;
      case Kind::kBytes: {
        const std::size_t at = out->size();
        out->append(text);
        (*this)(out->data() + at, text.size());
        return;
      }
      case Kind::kIntoUtf8:
        for (std::size_t i = 0; i < text.size(); ++i) {
          const char c = text[i];
          const uint8_t b = static_cast<uint8_t>(c);
          if (b < 0x80 || soft_break(text, i)) {
            out->push_back(c);
          } else {
            out->append(utf8_[b - 0x80]);
            *unconverted_ += lacked_[b];
          }
        }
        return;
      case Kind::kFromUtf8:
        for (std::size_t i = 0; i < text.size();) {
          if (static_cast<uint8_t>(text[i]) < 0x80 || soft_break(text, i)) {
            out->push_back(text[i++]);
            continue;
          }
          char32_t ch = 0;
          const int n = utf8_sequence(text.substr(i), &ch);
          const std::optional<uint8_t> b = n > 0 ? from_unicode(page_, ch) : std::nullopt;
          out->push_back(b ? static_cast<char>(*b) : '?');
          if (!b) ++*unconverted_;
          i += n > 0 ? static_cast<std::size_t>(n) : 1;
        }
        return;
    }
  }

 private:
  static constexpr char32_t kNoCharacter = 0xFFFD;  // what to_unicode gives for an undefined byte
  static bool soft_break(std::string_view text, std::size_t i) {
    return text[i] == '\x8D' && i + 1 < text.size() && text[i + 1] == '\n';
  }
  enum class Kind { kNone, kBytes, kIntoUtf8, kFromUtf8 };
  Kind kind_;
  CodePage page_ = CodePage::k437;
  CodePage to_;
  std::array<uint8_t, 256> into_{};
  std::array<uint8_t, 256> lacked_{};  // 1: the byte's character is not on the other side
  std::array<std::string, 128> utf8_;  // kIntoUtf8: bytes 0x80-0xFF as UTF-8
  uint64_t* unconverted_;
};

// The text fields of the record rec of t translated (SDF text: what its line gave them), those cut
// counted in *cut.
void translate_text_fields(const Table& t, const Translation& translate, std::string* rec, uint64_t* cut) {
  if (!translate.on()) return;
  const std::vector<FieldDesc>& fields = t.fields();
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (field_codec(fields[i].type) == FieldCodec::Text)
      translate.field(rec->data() + t.header().offsets[i], static_cast<std::size_t>(fields[i].len), cut);
}

// The plain pairs' fields of the source's current record copied into the new record rec of t, the
// others left as they are; text fields the translation cut counted in *cut.
Status paired_fields(const std::vector<FieldPair>& pairs, const Table& s, const Table& t, const Translation& translate,
                     std::string* rec, uint64_t* cut) {
  const std::string& srec = s.record();
  for (const FieldPair& m : pairs) {
    const FieldDesc& sf = s.fields()[static_cast<std::size_t>(m.from)];
    const FieldDesc& df = t.fields()[static_cast<std::size_t>(m.to)];
    char* dp = rec->data() + t.header().offsets[static_cast<std::size_t>(m.to)];
    const char* sp = srec.data() + s.header().offsets[static_cast<std::size_t>(m.from)];
    const bool text = field_codec(df.type) == FieldCodec::Text;
    const bool alike = sf.type == df.type && sf.len == df.len;
    // Text whose length changes, or that a UTF-8 field must not take cut inside a character.
    if (text && (translate.resizes() || (translate.to() == CodePage::kUtf8 && !alike))) {
      translate.put(field_text(sf, sp), dp, static_cast<std::size_t>(df.len), cut);
      continue;
    }
    QZ_RETURN_IF_FAILED(copy_field(sf, sp, df, dp));
    if (text) translate.field(dp, static_cast<std::size_t>(df.len), cut);
  }
  return Status();
}

// The text a pair with a memo on either side carries, translated: the source memo's text (a damaged
// one as what could be read, its fault in *damage), or the source field's text.
Status memo_pair_text(Table& s, int from, const Translation& translate, std::string* text, Status* damage) {
  const FieldDesc& sf = s.fields()[static_cast<std::size_t>(from)];
  text->clear();
  if (is_memo(sf)) {
    Status ms = s.memo_text(from, text);
    if (ms.is_error() && ms.kind() != ErrorKind::FileFormat) return ms;
    if (ms.is_error()) *damage = ms;
  } else {
    *text = field_text(sf, s.record().data() + s.header().offsets[static_cast<std::size_t>(from)]);
  }
  translate.text(text);
  return Status();
}

// That text stored into field `to` of the record just appended: a memo's text, or read as the
// field reads text (a UTF-8 file's text field cut after a whole character).
Status store_pair_text(WorkArea& dst, int to, const std::string& text) {
  const FieldDesc& df = dst.field(to);
  if (is_memo(df)) return dst.replace(to, Value::memo(text));
  std::string bytes(static_cast<std::size_t>(df.len), ' ');
  const bool utf8_text = dst.codepage().page == CodePage::kUtf8 && field_codec(df.type) == FieldCodec::Text;
  const std::string_view whole =
      utf8_text ? std::string_view(text).substr(0, whole_chars(CodePage::kUtf8, text, bytes.size())) : text;
  QZ_RETURN_IF_FAILED(encode_field_text(df, std::string(whole), bytes.data()));
  return dst.replace(to, decode_field(df, bytes.data()));
}

// The fields a copy writes: those named, in that order, or every field.
Status chosen_fields(const WorkArea& src, const std::vector<std::string>& names, std::vector<int>* out) {
  out->clear();
  if (names.empty()) {
    for (int i = 0; i < src.field_count(); ++i) out->push_back(i);
    return Status();
  }
  for (const std::string& n : names) {
    const int i = src.field_index(n);
    if (i < 0) return Status::error(ErrorKind::UndefinedName, n + ": no such field in " + display_name(src.file_path()));
    out->push_back(i);
  }
  return Status();
}

Dialect dialect_of(const Workspace::Transfer& how) {
  return how.form == Workspace::TransferForm::kCsv ? Dialect::rfc4180() : Dialect::classic(how.quote);
}

// Delimited text's quote may be any character but one that parts fields, lines or the file.
Status check_quote(const Workspace::Transfer& how) {
  if (how.form != Workspace::TransferForm::kDelimited) return Status();
  if (std::string_view(",\r\n\x1A", 5).find(how.quote) == std::string_view::npos) return Status();
  return Status::error(ErrorKind::Operation, "a quote that parts fields, lines or the file");
}

std::string_view extension_of(Workspace::TransferForm form) {
  switch (form) {
    case Workspace::TransferForm::kData: return ".DBF";
    case Workspace::TransferForm::kCsv: return ".CSV";
    case Workspace::TransferForm::kSdf:
    case Workspace::TransferForm::kDelimited: break;
  }
  return ".TXT";
}

// Where the records a copy takes go, one at a time.
class RecordSink {
 public:
  virtual ~RecordSink() = default;
  // The source's current record; a memo that could not be read whole is written as far as it
  // reads, its fault in *damage.
  virtual Status put(Table& t, Status* damage) = 0;
  // Everything written out, synced and in place.
  virtual Status finish() = 0;
};

// Text of every form: SDF, delimited or CSV, a line a record (a CSV memo may hold more).
class TextSink final : public RecordSink {
 public:
  TextSink(const Workspace::Transfer& how, const Table& t, const std::vector<int>& fields, CodePage page,
           uint64_t* unconverted)
      : form_(how.form),
        dialect_(dialect_of(how)),
        translate_(Translation::Utf8::kInto, form_ == Workspace::TransferForm::kCsv ? page : CodePage::kForeign,
                   unconverted),
        memo_bytes_(page, page, unconverted) {
    const bool csv = form_ == Workspace::TransferForm::kCsv;
    for (int i : fields) {
      const FieldDesc& f = t.fields()[static_cast<std::size_t>(i)];
      const bool memo = is_memo(f);
      if (memo && form_ == Workspace::TransferForm::kDelimited) continue;  // classic text has no memos
      const FieldCodec codec = field_codec(f.type);
      // A date's text is digits and '-', a logical's T or F: nothing CSV encloses or translates.
      const bool plain = codec == FieldCodec::Date || codec == FieldCodec::Logical;
      plan_.push_back(
          {&f, i, t.header().offsets[static_cast<std::size_t>(i)], memo, memo || codec == FieldCodec::Text, plain});
      room_ += delimited_room(f) + 3;  // a separator, and the quotes of a classic text field
    }
    room_ += 4;  // an empty record's quotes and the line's end
    if (!csv) return;
    // The header row: the names of the fields, in UTF-8 as the values are.
    std::string name;
    for (const Column& c : plan_) {
      if (!line_.empty()) line_ += ',';
      name.clear();
      translate_.append(c.field->name, &name);
      put_delimited_field(dialect_, name, false, &line_);
    }
    end_delimited_record(dialect_, 0, &line_);
  }

  Status open(const std::string& path, const std::string& page_name) {
    path_ = path;
    page_name_ = translate_.on() ? "UTF-8" : page_name;
    QZ_RETURN_IF_FAILED(out_.open(path));
    return out_.put(line_);
  }

  Status put(Table& t, Status* damage) override {
    const char* rec = t.record().data();
    if (form_ == Workspace::TransferForm::kSdf) {
      line_.clear();
      for (const Column& c : plan_) append_sdf_text(*c.field, rec + c.offset, &line_);
      line_ += "\r\n";
      return out_.put(line_);
    }
    // Each field is written where it goes, in room made for the whole record; a memo's text and a
    // value CSV must enclose or translate take the longer way, apart.
    const bool csv = form_ == Workspace::TransferForm::kCsv;
    const DelimitedForm form = csv ? DelimitedForm::Csv : DelimitedForm::Classic;
    char* p = nullptr;
    QZ_RETURN_IF_FAILED(out_.room(room_, &p));
    char* from = p;
    std::size_t put_apart = 0;  // bytes of this record written out of the room already
    for (const Column& c : plan_) {
      if (&c != &plan_.front()) *p++ = ',';
      if (!c.memo) {
        if (!csv && c.text) *p++ = dialect_.quote;
        const std::size_t n = put_delimited_text(*c.field, rec + c.offset, form, p);
        const std::string_view put(p, n);
        if (!csv || c.plain || plain_csv_ascii(put) || (!translate_.on() && plain_csv_bytes(put))) {
          p += n;
          if (!csv && c.text) *p++ = dialect_.quote;
          continue;
        }
        value_.assign(p, n);
      } else {
        QZ_RETURN_IF_FAILED(memo_pair_text(t, c.index, memo_bytes_, &value_, damage));
        drop_soft_breaks(&value_);
      }
      finish_field(c.text, &value_);
      out_.wrote(static_cast<std::size_t>(p - from));
      put_apart += static_cast<std::size_t>(p - from) + value_.size();
      QZ_RETURN_IF_FAILED(out_.put(value_));
      QZ_RETURN_IF_FAILED(out_.room(room_, &p));
      from = p;
    }
    // A record that wrote nothing is an empty enclosed field: an empty line is no record to a reader.
    if (put_apart == 0 && p == from) {
      *p++ = dialect_.quote;
      *p++ = dialect_.quote;
    }
    *p++ = '\r';
    *p++ = '\n';
    out_.wrote(static_cast<std::size_t>(p - from));
    return Status();
  }

  Status finish() override {
    if (form_ != Workspace::TransferForm::kCsv) QZ_RETURN_IF_FAILED(out_.put(std::string(1, '\x1A')));
    QZ_RETURN_IF_FAILED(out_.finish());
    // Text has no byte to name its page: the .cpg names it.
    return record_cpg(text_cpg_path(path_), path_, CodePageMark{0, page_name_}, CreatePolicy::UserNamed);
  }

 private:
  struct Column {
    const FieldDesc* field;
    int index;        // in the source
    uint32_t offset;  // in its records
    bool memo;
    bool text;        // text, a memo's too: enclosed in classic text, carried into UTF-8 in CSV
    bool plain;       // its text never needs CSV's care
  };
  // A field's text translated, then enclosed as the dialect says.
  void finish_field(bool text, std::string* value) {
    if (text && translate_.on()) {
      converted_.swap(*value);
      value->clear();
      translate_.append(converted_, value);
    }
    enclose_delimited_field(dialect_, 0, text, value);
  }
  // The memo editor's wrapping is no part of the text.
  static void drop_soft_breaks(std::string* text) {
    std::size_t w = 0;
    for (std::size_t r = 0; r < text->size(); ++r) {
      if ((*text)[r] == '\x8D' && r + 1 < text->size() && (*text)[r + 1] == '\n') {
        ++r;
        continue;
      }
      (*text)[w++] = (*text)[r];
    }
    text->resize(w);
  }

  Workspace::TransferForm form_;
  Dialect dialect_;
  std::vector<Column> plan_;
  std::size_t room_ = 0;  // what a record's fields can take, memo texts aside
  Translation translate_;
  Translation memo_bytes_;  // a memo's text as it is
  TextWriter out_;
  std::string path_, page_name_;
  std::string line_;       // the header row, or an SDF line
  std::string value_;      // a value written apart
  std::string converted_;  // its text before translation
};

// A data file of the source's dialect: the records' bytes with their deletion marks and null flags,
// the memos (text or data) into a new memo file of the source's layout, written beside the target and
// put in its place at the end.
class DataSink final : public RecordSink {
 public:
  DataSink(const Table& t, std::vector<int> fields) : src_fields_(std::move(fields)) {
    record_length_ = 1;
    bool memo = false;
    for (int i : src_fields_) memo = memo || is_memo(t.fields()[static_cast<std::size_t>(i)]);
    dialect_ = dialect_for_copy(t.dialect(), memo);
    std::vector<FieldDesc> fitted;
    for (int i : src_fields_) fitted.push_back(t.fields()[static_cast<std::size_t>(i)]);
    null_length_ = static_cast<uint32_t>(fit_fields_to_dialect(fitted, dialect_));
    for (std::size_t k = 0; k < src_fields_.size(); ++k) {
      const int i = src_fields_[k];
      const FieldDesc& f = fitted[k];
      const uint32_t from = t.header().offsets[static_cast<std::size_t>(i)];
      if (f.null_bit >= 0 && t.fields()[static_cast<std::size_t>(i)].null_bit >= 0) null_from_.emplace_back(i, f.null_bit);
      fields_.push_back(f);
      if (is_memo(f)) {
        memos_.push_back({i, record_length_, fields_.size() - 1});
      } else if (!runs_.empty() && runs_.back().from + runs_.back().len == from &&
                 runs_.back().to + runs_.back().len == record_length_) {
        runs_.back().len += static_cast<uint32_t>(f.len);  // neighbours in both files: one copy
      } else {
        runs_.push_back({from, record_length_, static_cast<uint32_t>(f.len)});
      }
      record_length_ += static_cast<uint32_t>(f.len);
    }
    null_offset_ = record_length_;
    record_length_ += null_length_;
  }
  ~DataSink() override {
    if (done_) return;
    for (auto* f : {&data_, &memo_}) {
      if (!f->is_open()) continue;
      const std::string path = f->path();
      const bool ours = f->same_as_path();
      f->close();
      if (ours) os_remove(path);
    }
  }

  // The new files beside target (the name of the data file, resolved), nobody else having target open.
  Status open(const std::string& target, const Table& t, const CodePageMark& mark) {
    target_ = target;
    memo_target_ = companion_path(target, memo_extension(dialect_.version));
    mark_ = mark;
    name_ = display_name(target);
    QZ_RETURN_IF_FAILED(check_structure(name_, fields_));
    // Another user's file under the name stays as it is; held until the new one has taken its place.
    if (OsFile::open(target, true, &guard_) == 0 && guard_.lock(kOpenModeByte, 1, true) == LockResult::Busy)
      return Status::in_use(name_ + " is in use by another user");
    auto made_beside = [](const std::string& of, OsFile* file) {
      const int e = create_beside(of, file);
      return e ? Status::error(ErrorKind::FileOpen, display_name(beside(of)) + ": " + create_error_text(e)) : Status();
    };
    QZ_RETURN_IF_FAILED(made_beside(target, &data_));
    if (!memos_.empty()) {
      QZ_RETURN_IF_FAILED(made_beside(memo_target_, &memo_));
      writer_.emplace(memo_, dialect_.memo);
    }
    for (int i : src_fields_) names_.push_back(t.header().stored_names[static_cast<std::size_t>(i)]);
    off_ = header(0).size();
    buf_.reserve(kTextBuffer + record_length_);
    return Status();
  }

  Status put(Table& t, Status* damage) override {
    const char* a = t.record().data();
    const std::size_t at = buf_.size();
    buf_.resize(at + record_length_, ' ');
    char* b = buf_.data() + at;
    b[0] = a[0];
    for (const Run& r : runs_) std::memcpy(b + r.to, a + r.from, r.len);
    if (null_length_) std::memset(b + null_offset_, 0, null_length_);
    for (const auto& [i, bit] : null_from_)
      if (t.header().is_null(a, static_cast<std::size_t>(i))) b[null_offset_ + bit / 8] |= static_cast<char>(1 << (bit % 8));
    for (const Memo& m : memos_) {
      // The memo as it is (a memo of data too); a damaged one as what could be read.
      MemoKind kind = MemoKind::kText;
      Status ms = t.memo_raw(m.from, &text_, &kind);
      if (ms.is_error() && ms.kind() != ErrorKind::FileFormat) return ms;
      if (ms.is_error()) *damage = ms;
      uint32_t block = 0;
      QZ_RETURN_IF_FAILED(writer_->add(text_, &block, kind));
      put_memo_pointer(fields_[m.field], block, buf_.data() + at + m.to);
    }
    ++count_;
    return buf_.size() >= kTextBuffer ? drain() : Status();
  }

  Status finish() override {
    buf_.push_back(static_cast<char>(kDbfFileEnd));
    QZ_RETURN_IF_FAILED(drain());
    const std::string head = header(count_);
    if (int e = data_.write_at(0, head.data(), head.size())) return fault("write", e);
    if (int e = data_.sync()) return fault("sync", e);
    if (writer_) {
      QZ_RETURN_IF_FAILED(writer_->finish());
      if (int e = memo_.sync())
        return Status::error(ErrorKind::FileIo, display_name(memo_.path()) + ": sync: " + std::strerror(e));
    }
    // The data file and its memo file go in as one; a memo file the new file does not need goes.
    struct stat st;
    std::vector<RenameStep> steps;
    if (writer_)
      steps.push_back({memo_.path(), memo_target_, ::stat(memo_target_.c_str(), &st) == 0 ? std::string() : target_});
    steps.push_back({data_.path(), target_});
    if (!writer_) steps.push_back({"", memo_target_});
    QZ_RETURN_IF_FAILED(rename_together(target_, steps, &not_kept_));
    done_ = true;
    return record_cpg(cpg_path(target_), target_, mark_, CreatePolicy::UserNamed);
  }

  const std::vector<Notice>& not_kept() const { return not_kept_; }

 private:
  struct Run {
    uint32_t from, to, len;
  };
  struct Memo {
    int from;     // the source's field
    uint32_t to;  // where its pointer stands in the new record
    std::size_t field;  // its place in fields_
  };
  // The names as the source file spells them (another writer's "id" stays "id").
  std::string header(uint32_t count) const {
    std::string h = build_dbf_header(fields_, count, today_update_bytes(), mark_.driver, dialect_);
    for (std::size_t k = 0; k < names_.size(); ++k) put_stored_name(h, k, names_[k]);
    return h;
  }
  Status drain() {
    if (buf_.empty()) return Status();
    if (int e = data_.write_at(off_, buf_.data(), buf_.size())) return fault("write", e);
    data_.write_behind(off_, buf_.size());  // synced at the end: the disk starts on it now
    off_ += buf_.size();
    buf_.clear();
    return Status();
  }
  Status fault(const char* what, int e) const {
    return Status::error(ErrorKind::FileIo, display_name(data_.path()) + ": " + what + ": " + std::strerror(e));
  }

  std::vector<int> src_fields_;
  FileDialect dialect_;
  uint32_t null_length_ = 0, null_offset_ = 0;
  std::vector<std::pair<int, int>> null_from_;  // source field, null bit in the copy
  std::vector<FieldDesc> fields_;
  std::vector<Run> runs_;
  std::vector<Memo> memos_;
  uint32_t record_length_ = 1;
  std::string target_, memo_target_, name_;
  CodePageMark mark_;
  OsFile guard_, data_, memo_;
  std::optional<MemoWriter> writer_;
  std::vector<StoredName> names_;
  std::string buf_, text_;
  uint64_t off_ = 0;
  uint32_t count_ = 0;
  uint64_t ignored_ = 0;
  const Translation none_{CodePage::k437, CodePage::k437, &ignored_};  // memo texts as they are
  std::vector<Notice> not_kept_;
  bool done_ = false;
};

}  // namespace

Status Workspace::copy_to_sdf(std::string_view target) {
  TransferCounts counts;
  return copy_to(target, Transfer::in(TransferForm::kSdf), &counts);
}

Status Workspace::copy_to(std::string_view target, const Transfer& how, TransferCounts* counts) {
  *counts = TransferCounts{};
  access_notices_.clear();
  WorkArea& src = current();
  if (!src.used()) return no_database();
  Table& t = *src.table_;
  std::vector<int> fields;
  QZ_RETURN_IF_FAILED(chosen_fields(src, how.fields, &fields));
  const std::string path = new_file_path(target, extension_of(how.form), settings_);
  if (path.empty()) return Status::error(ErrorKind::FileOpen, "(no name): no file name");
  QZ_RETURN_IF_FAILED(check_not_open(path));
  if (how.condition && !host_)
    return Status::error(ErrorKind::Operation, "no expression language to test the condition");
  QZ_RETURN_IF_FAILED(check_quote(how));

  std::unique_ptr<RecordSink> sink;
  DataSink* data = nullptr;
  if (how.form == TransferForm::kData) {
    std::string resolved;
    if (int e = resolve_user_named(path, &resolved))
      return Status::error(ErrorKind::FileOpen, display_name(path) + ": " + create_error_text(e));
    QZ_RETURN_IF_FAILED(check_not_open(companion_path(resolved, memo_extension(t.header().version))));
    auto d = std::make_unique<DataSink>(t, fields);
    QZ_RETURN_IF_FAILED(d->open(resolved, t, src.codepage_mark()));
    data = d.get();
    sink = std::move(d);
  } else {
    auto text = std::make_unique<TextSink>(how, t, fields, src.codepage().page, &counts->unconverted);
    QZ_RETURN_IF_FAILED(text->open(path, src.codepage().name));
    sink = std::move(text);
  }

  RecordTest pass;
  bool whole = false;
  if (how.condition) pass = host_->record_test(how.condition.get(), src, &whole);
  ProgressMeter meter(progress_, "Copying to " + display_name(path), src.lastrec());
  uint64_t seen = 0;
  Status damage;  // a memo read as far as it reads
  for (bool first = true;; first = false) {
    QZ_RETURN_IF_FAILED(first ? src.go_top() : src.skip(1));
    if (src.eof()) break;
    meter.tick(++seen);
    if (how.stop && how.stop()) {
      counts->stopped = true;
      break;
    }
    if (how.condition) {
      if (pass && !pass(src.record_bytes())) continue;
      if (!(pass && whole)) {
        bool truth = false;
        const Type type = host_->test(how.condition.get(), &truth);
        if (type == Type::U) break;  // abandoned at the error report, which has said why
        if (type != Type::L)
          return Status::error(ErrorKind::TypeMismatch, "the FOR condition does not give a logical value");
        if (!truth) continue;
      }
    }
    QZ_RETURN_IF_FAILED(sink->put(t, &damage));
    if (damage.is_error()) {
      src.note_read_fault(damage);
      damage = Status();
    }
    ++counts->records;
  }
  QZ_RETURN_IF_FAILED(sink->finish());
  if (data) access_notices_ = data->not_kept();
  return Status();
}

Status Workspace::append_from(std::string_view source, bool sdf, uint64_t* unconverted) {
  TransferCounts counts;
  const Status st = append_from(source, Transfer::in(sdf ? TransferForm::kSdf : TransferForm::kData), &counts);
  if (unconverted) *unconverted = counts.unconverted;
  return st;
}

Status Workspace::append_from(std::string_view source, const Transfer& how, TransferCounts* counts) {
  *counts = TransferCounts{};
  WorkArea& dst = current();
  if (!dst.used()) return no_database();
  Table& t = *dst.table_;
  if (!t.stable())
    return Status::error(ErrorKind::NotLocked, t.name() + ": append from needs the file lock or exclusive use");
  KeepCurrent keep(*this);
  dst.set_buffered(true);
  struct Unbuffer {
    WorkArea& a;
    ~Unbuffer() { a.set_buffered(false); }
  } unbuffer{dst};
  switch (how.form) {
    case TransferForm::kData: return append_from_dbf(dst, source, how, counts);
    case TransferForm::kSdf: return append_from_sdf(dst, source, how, counts);
    case TransferForm::kDelimited:
    case TransferForm::kCsv: break;
  }
  return append_from_text(dst, source, how, counts);
}

Status Workspace::append_from_sdf(WorkArea& dst, std::string_view source, const Transfer& how, TransferCounts* counts) {
  auto path = find_file(source, ".TXT", settings_);
  if (!path) return Status::error(ErrorKind::FileOpen, normal_file_name(source, ".TXT") + ": file not found");
  LineReader in;
  QZ_RETURN_IF_FAILED(in.open(*path));
  const Table& t = *dst.table_;
  // Text without a .cpg names no page: its bytes go over as they are.
  const std::optional<NamedCodePage> page = read_cpg(text_cpg_path(*path));
  const Translation translate =
      Translation::between(page ? page->page : dst.codepage().page, dst.codepage().page, &counts->unconverted);
  std::string rec;
  const std::string blank = t.header().blank_record();  // each record starts as this
  ProgressMeter meter(progress_, "Appending from " + display_name(*path), in.size(), ProgressUnit::Percent);
  for (;; meter.tick(in.consumed())) {
    std::string_view line;
    bool more = false;
    QZ_RETURN_IF_FAILED(in.next(&line, &more));
    if (!more) break;
    if (how.stop && how.stop()) {
      counts->stopped = true;
      break;
    }
    rec = blank;
    QZ_RETURN_IF_FAILED(sdf_record(t.fields(), t.header().offsets, line, &rec));
    translate_text_fields(t, translate, &rec, &counts->unfit);
    QZ_RETURN_IF_FAILED(dst.append_record(rec));
    ++counts->records;
  }
  return dst.commit();
}

Status Workspace::append_from_dbf(WorkArea& dst, std::string_view source, const Transfer& how, TransferCounts* counts) {
  WorkArea& src = area(kSourceArea);
  QZ_RETURN_IF_FAILED(open_in(src, source, OpenMode::Default, ""));
  struct CloseSource {
    WorkArea& a;
    ~CloseSource() { (void)a.close(); }  // read only: nothing written to fail
  } close_source{src};
  const Table& t = *dst.table_;
  Table& s = *src.table_;
  const FieldPairs pairs = fields_by_name(src, dst);
  const Translation translate = Translation::between(src.codepage().page, dst.codepage().page, &counts->unconverted);
  QZ_RETURN_IF_FAILED(src.go_top());
  std::string rec, text;
  const std::string blank = t.header().blank_record();  // each record starts as this
  ProgressMeter meter(progress_, "Appending from " + s.name(), s.count());
  for (; !src.eof(); meter.tick(src.recno())) {
    if (how.stop && how.stop()) {
      counts->stopped = true;
      break;
    }
    rec = blank;
    QZ_RETURN_IF_FAILED(paired_fields(pairs.plain, s, t, translate, &rec, &counts->unfit));
    QZ_RETURN_IF_FAILED(dst.append_record(rec));
    for (const FieldPair& m : pairs.memo) {
      Status damage;
      QZ_RETURN_IF_FAILED(memo_pair_text(s, m.from, translate, &text, &damage));
      if (damage.is_error()) src.note_read_fault(damage);
      QZ_RETURN_IF_FAILED(store_pair_text(dst, m.to, text));
    }
    ++counts->records;
    QZ_RETURN_IF_FAILED(src.skip(1));
  }
  return dst.commit();
}

Status Workspace::append_from_text(WorkArea& dst, std::string_view source, const Transfer& how,
                                   TransferCounts* counts) {
  QZ_RETURN_IF_FAILED(check_quote(how));
  const bool csv = how.form == TransferForm::kCsv;
  const std::string_view ext = extension_of(how.form);
  auto path = find_file(source, ext, settings_);
  if (!path) return Status::error(ErrorKind::FileOpen, normal_file_name(source, ext) + ": file not found");
  DelimitedReader in(dialect_of(how));
  QZ_RETURN_IF_FAILED(in.open(*path));
  const Table& t = *dst.table_;
  const CodePage into = dst.codepage().page;
  // The text's page: what its .cpg names; without one, CSV is UTF-8 and delimited text the file's own.
  const std::optional<NamedCodePage> page = read_cpg(text_cpg_path(*path));
  const CodePage from = page ? page->page : csv ? CodePage::kUtf8 : into;
  const Translation translate = Translation::between(from, into, &counts->unconverted);

  std::vector<std::string_view> values;
  bool more = false;
  // Which field each column fills (-1: none): the header's names, or the fields in order.
  std::vector<int> column_field;
  if (csv) {
    QZ_RETURN_IF_FAILED(in.next(&values, &more));
    std::vector<bool> taken(static_cast<std::size_t>(dst.field_count()), false);
    uint64_t ignored = 0;
    const Translation shown(Translation::Utf8::kFrom, CodePage::k437, &ignored);  // names as messages show them
    const Translation in_page = Translation::between(from, into, &ignored);     // names as the file spells them
    std::string spelled;
    for (std::string_view name : values) {
      spelled.clear();
      in_page.append(trim(name), &spelled);
      const std::string named = upper(spelled);
      int field = -1;
      for (int i = 0; i < dst.field_count() && field < 0; ++i)
        if (!taken[static_cast<std::size_t>(i)] && dst.field(i).name == named) field = i;
      if (field >= 0) {
        taken[static_cast<std::size_t>(field)] = true;
      } else {
        std::string said;
        shown.append(trim(name), &said);
        counts->unknown_columns.push_back(said);
      }
      column_field.push_back(field);
    }
  } else {
    for (int i = 0; i < dst.field_count(); ++i)
      if (!is_memo(dst.field(i))) column_field.push_back(i);
  }

  std::string rec, text;
  const std::string blank = dst.table_->header().blank_record();  // each record starts as this
  std::vector<std::pair<int, std::string>> memos;
  ProgressMeter meter(progress_, "Appending from " + display_name(*path), in.size(), ProgressUnit::Percent);
  for (;; meter.tick(in.consumed())) {
    QZ_RETURN_IF_FAILED(in.next(&values, &more));
    if (!more) break;
    if (how.stop && how.stop()) {
      counts->stopped = true;
      break;
    }
    rec = blank;
    memos.clear();
    const std::size_t n = std::min(values.size(), column_field.size());
    for (std::size_t c = 0; c < n; ++c) {
      const int i = column_field[c];
      if (i < 0) continue;
      const FieldDesc& f = dst.field(i);
      std::string_view value = values[c];
      if (is_memo(f) || field_codec(f.type) == FieldCodec::Text) {
        text.clear();
        translate.append(value, &text);
        value = text;
      }
      // A UTF-8 field is cut after the last character that fits whole, never inside one.
      const auto width = static_cast<std::size_t>(f.len);
      if (into == CodePage::kUtf8 && field_codec(f.type) == FieldCodec::Text && value.size() > width) {
        value = value.substr(0, whole_chars(into, value, width));
        ++counts->unfit;
      }
      if (is_memo(f)) {
        // A memo cannot hold the byte that ends it: the text stops there.
        const std::size_t end = value.find(static_cast<char>(kMemoEnd));
        if (end != std::string_view::npos) ++counts->unfit;
        if (!value.empty()) memos.emplace_back(i, std::string(value.substr(0, end)));
        continue;
      }
      if (store_delimited_text(f, value, rec.data() + t.header().offsets[static_cast<std::size_t>(i)]) != Fit::Whole)
        ++counts->unfit;
    }
    QZ_RETURN_IF_FAILED(dst.append_record(rec));
    for (const auto& [i, memo] : memos) QZ_RETURN_IF_FAILED(dst.replace(i, Value::memo(memo)));
    ++counts->records;
  }
  return dst.commit();
}

Status Workspace::create_structure_file(std::string_view name, const CodePageMark& mark, CreatePolicy policy) {
  const std::string path = new_file_path(name, ".DBF", settings_);
  if (path.empty()) return Status::error(ErrorKind::FileOpen, "(no name): no file name");
  WorkArea& a = current();
  QZ_RETURN_IF_FAILED(a.close());
  QZ_RETURN_IF_FAILED(Table::create(path, structure_fields(), mark, policy));
  return open_in(a, path, OpenMode::Exclusive, "");
}

Status Workspace::create_from_structure(std::string_view name, CreatePolicy policy) {
  std::vector<FieldDesc> fields;
  Status st = read_structure(kSourceArea, &fields);
  const CodePageMark mark = area(kSourceArea).codepage_mark();
  // Of the kind the structure file says (structure_file_dialect).
  const bool memo = std::any_of(fields.begin(), fields.end(), is_memo);
  const FileDialect kind = dialect_for_new(area(kSourceArea).dialect(), memo);
  (void)area(kSourceArea).close();  // read only: nothing written to fail
  QZ_RETURN_IF_FAILED(st);
  WorkArea& a = current();
  QZ_RETURN_IF_FAILED(a.close());
  const std::string path = new_file_path(name, ".DBF", settings_);
  if (path.empty()) return Status::error(ErrorKind::FileOpen, "(no name): no file name");
  QZ_RETURN_IF_FAILED(Table::create(path, std::move(fields), mark, policy, nullptr, &kind));
  return open_in(a, path, OpenMode::Exclusive, "");
}

Status Workspace::use_special(std::string_view name) {
  KeepCurrent keep(*this);
  return open_in(area(kSourceArea), name, OpenMode::Default, "");
}

Status Workspace::install_rebuilt(std::string_view rebuilt, std::string_view target,
                                 const std::vector<std::pair<std::string, std::string>>& indexes) {
  access_notices_.clear();
  auto rp = find_file(rebuilt, ".DBF", settings_);
  if (!rp) return Status::error(ErrorKind::FileOpen, normal_file_name(rebuilt, ".DBF") + ": file not found");
  const std::string tp = new_file_path(target, ".DBF", settings_);
  for (auto& a : areas_)
    if (a->used() && (same_file(a->file_path(), *rp) || same_file(a->file_path(), tp)))
      return Status::error(ErrorKind::Operation, display_name(a->file_path()) + " is open in work area " +
                                                     std::to_string(a->number()));
  // An earlier install cut short is finished first (it may be the pair the target holds). A marker
  // ignored there was said by the target's open.
  std::vector<Notice> ignored;
  QZ_RETURN_IF_FAILED(finish_interrupted_renames(tp, &ignored));
  // The rebuilt file must be whole: it is opened, checked and synced.
  std::unique_ptr<Table> check;
  QZ_RETURN_IF_FAILED(Table::open(*rp, true, &check));
  const bool memo = check->header().has_memo_fields();
  const std::string_view memo_ext = memo_extension(check->header().version);
  QZ_RETURN_IF_FAILED(check->close());
  const std::string rm = companion_path(*rp, memo_ext);
  const std::string tm = companion_path(tp, memo_ext);
  struct stat st;
  // Its memo pointers mean nothing in the target's memo file.
  if (memo && ::stat(rm.c_str(), &st) != 0)
    return Status::error(ErrorKind::FileOpen, display_name(rm) + ": the rebuilt file's memo file is missing");
  // The target and the rebuilt file both stay locked exclusively until every name is taken: nobody
  // opens the old file meanwhile, nor the new one before its memo file is in place.
  OsFile guard, fresh;
  if (OsFile::open(tp, true, &guard) == 0 && guard.lock(kOpenModeByte, 1, true) == LockResult::Busy)
    return Status::in_use(display_name(tp) + " is in use by another user");
  if (int e = OsFile::open(*rp, true, &fresh))
    return Status::error(ErrorKind::FileOpen, display_name(*rp) + ": " + std::strerror(e));
  if (fresh.lock(kOpenModeByte, 1, true) == LockResult::Busy)
    return Status::in_use(display_name(*rp) + " is in use by another user");
  // The rebuilt files take who may use the old ones as they are renamed (rename_set.h), so that the
  // other users keep their access.
  if (int e = fresh.sync()) return Status::error(ErrorKind::FileIo, display_name(*rp) + ": sync: " + std::strerror(e));
  std::vector<RenameStep> steps;
  if (memo) {
    OsFile ms;
    int e = OsFile::open(rm, true, &ms);
    if (!e) e = ms.sync();
    if (e) return Status::error(ErrorKind::FileIo, display_name(rm) + ": sync: " + std::strerror(e));
    steps.push_back({rm, tm, ::stat(tm.c_str(), &st) == 0 ? std::string() : tp});
  }
  for (const auto& [from, to] : indexes) {
    QZ_RETURN_IF_FAILED(check_not_open(to));
    steps.push_back({from, to});
  }
  steps.push_back({*rp, tp});
  if (!memo && tm != rm) steps.push_back({"", tm});
  // As one: a kill between the renames never pairs the old data file with the new memo file (the
  // next open of the target finishes them).
  return rename_together(tp, steps, &access_notices_);
}

}  // namespace qz

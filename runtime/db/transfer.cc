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
#include <sys/stat.h>

#include <array>
#include <cstring>

#include "runtime/db/dbf.h"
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
    buf_.reserve(kTextBuffer);
    return Status();
  }
  Status put(std::string_view s) {
    buf_.append(s);
    return buf_.size() >= kTextBuffer ? drain() : Status();
  }
  // Writes what is buffered and makes the whole file durable.
  Status finish() {
    QZ_RETURN_IF_FAILED(drain());
    if (int e = file_.sync()) return Status::error(ErrorKind::FileIo, name_ + ": sync: " + std::strerror(e));
    file_.close();
    return Status();
  }

 private:
  Status drain() {
    if (buf_.empty()) return Status();
    if (int e = file_.write_at(off_, buf_.data(), buf_.size()))
      return Status::error(ErrorKind::FileIo, name_ + ": " + std::strerror(e));
    file_.write_behind(off_, buf_.size());  // synced at the end: the disk starts on it now
    off_ += buf_.size();
    buf_.clear();
    return Status();
  }
  OsFile file_;
  std::string name_;
  std::string buf_;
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
  QZ_RETURN_IF_FAILED(Table::create(path, structure_fields(), src.codepage_mark(), policy, hold));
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
  }
  if (st.ok()) st = dst.commit();
  Status closed = dst.close();
  return st.ok() ? closed : st;
}

Status Workspace::copy_to_sdf(std::string_view target) {
  WorkArea& src = current();
  if (!src.used()) return no_database();
  const std::string path = new_file_path(target, ".TXT", settings_);
  if (path.empty()) return Status::error(ErrorKind::FileOpen, "(no name): no file name");
  QZ_RETURN_IF_FAILED(check_not_open(path));
  TextWriter out;
  QZ_RETURN_IF_FAILED(out.open(path));
  Table& t = *src.table_;
  const auto& fields = t.fields();
  const auto& offsets = t.header().offsets;
  QZ_RETURN_IF_FAILED(src.go_top());
  std::string line;
  ProgressMeter meter(progress_, "Copying to " + display_name(path), src.lastrec());
  for (uint64_t copied = 0; !src.eof(); meter.tick(++copied)) {
    line.clear();
    const std::string& rec = t.record();
    for (std::size_t i = 0; i < fields.size(); ++i) append_sdf_text(fields[i], rec.data() + offsets[i], &line);
    line += "\r\n";
    QZ_RETURN_IF_FAILED(out.put(line));
    QZ_RETURN_IF_FAILED(src.skip(1));
  }
  QZ_RETURN_IF_FAILED(out.put(std::string(1, '\x1A')));
  QZ_RETURN_IF_FAILED(out.finish());
  // Text has no byte to name its page: the .cpg names it.
  return record_cpg(text_cpg_path(path), path, CodePageMark{0, src.codepage().name}, CreatePolicy::UserNamed);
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
// logicals are ASCII and stay as they are), counting the characters the target's page lacks.
class Translation {
 public:
  Translation(CodePage from, CodePage to, uint64_t* unconverted)
      : on_(translates(from, to)), into_(translation(from, to)), unconverted_(unconverted) {
    for (int b = 0; b < 256; ++b) lacked_[b] = into_[b] == '?' && b != '?';
  }
  // False between pages that share every character: the bytes go over as they are.
  bool on() const { return on_; }
  // A memo's soft line break (0x8D LF) is a mark of the format, not a character: it stays.
  void operator()(char* p, std::size_t n) const {
    if (!on_) return;
    uint64_t lacked = 0;
    for (std::size_t k = 0; k < n; ++k) {
      if (p[k] == '\x8D' && k + 1 < n && p[k + 1] == '\n') continue;
      const uint8_t b = static_cast<uint8_t>(p[k]);
      lacked += lacked_[b];
      p[k] = static_cast<char>(into_[b]);
    }
    *unconverted_ += lacked;
  }

 private:
  bool on_;
  std::array<uint8_t, 256> into_;
  std::array<uint8_t, 256> lacked_{};  // 1: the byte's character is not in the target's page
  uint64_t* unconverted_;
};

// The text fields of the record rec of t translated (SDF text: what its line gave them).
void translate_text_fields(const Table& t, const Translation& translate, std::string* rec) {
  if (!translate.on()) return;
  const std::vector<FieldDesc>& fields = t.fields();
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (field_codec(fields[i].type) == FieldCodec::Text)
      translate(rec->data() + t.header().offsets[i], static_cast<std::size_t>(fields[i].len));
}

// The plain pairs' fields of the source's current record copied into the new record rec of t, the
// others left as they are.
Status paired_fields(const std::vector<FieldPair>& pairs, const Table& s, const Table& t, const Translation& translate,
                     std::string* rec) {
  const std::string& srec = s.record();
  for (const FieldPair& m : pairs) {
    const FieldDesc& sf = s.fields()[static_cast<std::size_t>(m.from)];
    const FieldDesc& df = t.fields()[static_cast<std::size_t>(m.to)];
    char* dp = rec->data() + t.header().offsets[static_cast<std::size_t>(m.to)];
    QZ_RETURN_IF_FAILED(copy_field(sf, srec.data() + s.header().offsets[static_cast<std::size_t>(m.from)], df, dp));
    if (field_codec(df.type) == FieldCodec::Text) translate(dp, static_cast<std::size_t>(df.len));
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
  translate(text->data(), text->size());
  return Status();
}

// That text stored into field `to` of the record just appended: a memo's text, or read as the
// field reads text.
Status store_pair_text(WorkArea& dst, int to, const std::string& text) {
  const FieldDesc& df = dst.field(to);
  if (is_memo(df)) return dst.replace(to, Value::memo(text));
  std::string bytes(static_cast<std::size_t>(df.len), ' ');
  QZ_RETURN_IF_FAILED(encode_field_text(df, text, bytes.data()));
  return dst.replace(to, decode_field(df, bytes.data()));
}

}  // namespace

Status Workspace::append_from(std::string_view source, bool sdf, uint64_t* unconverted) {
  uint64_t none = 0;
  if (!unconverted) unconverted = &none;
  *unconverted = 0;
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
  return sdf ? append_from_sdf(dst, source, unconverted) : append_from_dbf(dst, source, unconverted);
}

Status Workspace::append_from_sdf(WorkArea& dst, std::string_view source, uint64_t* unconverted) {
  auto path = find_file(source, ".TXT", settings_);
  if (!path) return Status::error(ErrorKind::FileOpen, normal_file_name(source, ".TXT") + ": file not found");
  LineReader in;
  QZ_RETURN_IF_FAILED(in.open(*path));
  const Table& t = *dst.table_;
  // Text without a .cpg names no page: its bytes go over as they are.
  const std::optional<NamedCodePage> page = read_cpg(text_cpg_path(*path));
  const Translation translate(page ? page->page : dst.codepage().page, dst.codepage().page, unconverted);
  const std::size_t rl = t.header().record_length;
  std::string rec;
  ProgressMeter meter(progress_, "Appending from " + display_name(*path), in.size(), ProgressUnit::Percent);
  for (;; meter.tick(in.consumed())) {
    std::string_view line;
    bool more = false;
    QZ_RETURN_IF_FAILED(in.next(&line, &more));
    if (!more) break;
    rec.assign(rl, ' ');
    QZ_RETURN_IF_FAILED(sdf_record(t.fields(), t.header().offsets, line, &rec));
    translate_text_fields(t, translate, &rec);
    QZ_RETURN_IF_FAILED(dst.append_record(rec));
  }
  return dst.commit();
}

Status Workspace::append_from_dbf(WorkArea& dst, std::string_view source, uint64_t* unconverted) {
  WorkArea& src = area(kSourceArea);
  QZ_RETURN_IF_FAILED(open_in(src, source, OpenMode::Default, ""));
  struct CloseSource {
    WorkArea& a;
    ~CloseSource() { (void)a.close(); }  // read only: nothing written to fail
  } close_source{src};
  const Table& t = *dst.table_;
  Table& s = *src.table_;
  const FieldPairs pairs = fields_by_name(src, dst);
  const Translation translate(src.codepage().page, dst.codepage().page, unconverted);
  QZ_RETURN_IF_FAILED(src.go_top());
  std::string rec, text;
  ProgressMeter meter(progress_, "Appending from " + s.name(), s.count());
  for (; !src.eof(); meter.tick(src.recno())) {
    rec.assign(t.header().record_length, ' ');
    QZ_RETURN_IF_FAILED(paired_fields(pairs.plain, s, t, translate, &rec));
    QZ_RETURN_IF_FAILED(dst.append_record(rec));
    for (const FieldPair& m : pairs.memo) {
      Status damage;
      QZ_RETURN_IF_FAILED(memo_pair_text(s, m.from, translate, &text, &damage));
      if (damage.is_error()) src.note_read_fault(damage);
      QZ_RETURN_IF_FAILED(store_pair_text(dst, m.to, text));
    }
    QZ_RETURN_IF_FAILED(src.skip(1));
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
  (void)area(kSourceArea).close();  // read only: nothing written to fail
  QZ_RETURN_IF_FAILED(st);
  WorkArea& a = current();
  QZ_RETURN_IF_FAILED(a.close());
  const std::string path = new_file_path(name, ".DBF", settings_);
  if (path.empty()) return Status::error(ErrorKind::FileOpen, "(no name): no file name");
  QZ_RETURN_IF_FAILED(Table::create(path, std::move(fields), mark, policy));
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
  QZ_RETURN_IF_FAILED(check->close());
  const std::string rm = companion_path(*rp, ".DBT");
  const std::string tm = companion_path(tp, ".DBT");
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

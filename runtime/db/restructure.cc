// Restructure: the records of a data file copied into a new file of another structure, the work of the
// structure editor's rebuild (the contract is in workspace.h).
//
// The copy is planned once, field by field, then run a stretch of records at a time: each new record
// starts as a blank template, takes the old record's deletion flag, then
//   - runs of fields that keep their type, length and decimals, copied as bytes (neighbours that are
//     neighbours in both files are one run, so an added field costs the copy of one or two runs);
//   - character fields that only change length, copied and cut or padded in place;
//   - every other field kept by name, converted through its text (field_codec.h);
//   - memo fields kept as memo fields, their texts read from the old memo file and written one after
//     the other into the new one.
// Reading and writing go through buffers of a fixed size, so the memory used does not grow with the
// file.
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "runtime/db/dbf.h"
#include "runtime/db/dbt.h"
#include "runtime/db/language_driver.h"
#include "runtime/db/locks.h"
#include "runtime/db/table.h"
#include "runtime/db/workspace.h"
#include "runtime/os/files.h"
#include "runtime/value/date.h"
#include "runtime/value/format.h"
#include "runtime/value/text.h"

namespace qz {

namespace {

constexpr std::size_t kChunkBytes = 1 << 20;

// The one place the rebuild's files are created: made new (never through a link or over another
// user's file), with the permission bits of the file they are to replace, so that the users who share
// the file keep the access they had.
int create_new_file(const std::string& path, const std::string& replaces, OsFile* out) {
  return create_temporary(path, CreatePolicy::Replacement, out, replaces);
}

bool all_blank(const char* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (p[i] != ' ') return false;
  return true;
}

// One step of the plan.
struct Step {
  enum Kind { Bytes, Resize, Convert, Memo } kind;
  uint32_t from_off = 0, to_off = 0, len = 0;  // Bytes: the run; Resize: old and new length in len/to_len
  uint32_t to_len = 0;
  int from = -1, to = -1;  // field indexes (Convert, Memo)
};

void count(Fit fit, Workspace::RestructureCounts* counts) {
  if (fit == Fit::Cut) ++counts->cut;
  if (fit == Fit::Lost) ++counts->unconvertible;
}

// Writes a memo text into the new memo file and its block number into the memo field at p (left
// blank for an empty text).
Status add_memo(MemoWriter& writer, std::string_view text, char* p) {
  uint32_t block = 0;
  QZ_RETURN_IF_FAILED(writer.add(text, &block));
  put_memo_pointer(block, p);
  return Status();
}

// The rebuild's new files, removed again unless the copy finished.
class NewFiles {
 public:
  ~NewFiles() {
    if (keep_) return;
    for (auto* f : {&data, &memo}) {
      if (!f->is_open()) continue;
      const std::string path = f->path();
      const bool ours = f->same_as_path();
      f->close();
      if (ours) os_remove(path);
    }
  }
  void keep() { keep_ = true; }
  OsFile data, memo;

 private:
  bool keep_ = false;
};

Status io_fault(const std::string& path, const char* what, int e) {
  return Status::error(ErrorKind::FileIo, display_name(path) + ": " + what + ": " + std::strerror(e));
}

// Makes path a new file of ours, to replace the file `replaces`: a file of that name that another
// shell holds open, or holds as its temporary (temporaries.h), is in use; a leftover of ours nobody
// holds is made again.
Status make_new(const std::string& path, const std::string& replaces, OsFile* out) {
  std::error_code ec;
  if (std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec))) {
    OsFile old;
    const bool busy = OsFile::open(path, true, &old) == 0 &&
                      (old.lock(kOpenModeByte, 1, true) == LockResult::Busy || temporary_held(old));
    if (busy) return Status::in_use(display_name(path) + " is in use by another user");
  }
  if (int e = create_new_file(path, replaces, out))
    return Status::error(ErrorKind::FileOpen, display_name(path) + ": " + create_error_text(e));
  // Held exclusively until it is closed, so nobody opens it half written.
  if (out->lock(kOpenModeByte, 1, true) != LockResult::Granted)
    return Status::error(ErrorKind::FileIo, display_name(path) + ": cannot be locked");
  return Status();
}

}  // namespace

Status Workspace::restructure(int n, std::string_view target, std::vector<FieldDesc> fields,
                              const std::vector<int>& from_field, RestructureCounts* counts, TemporaryHold* hold) {
  *counts = RestructureCounts{};
  if (n < 1 || n > kAreas || !area(n).used())
    return Status::error(ErrorKind::NoDatabase, "no file is open in this area");
  Table& src = *area(n).table_;
  if (!src.exclusive()) return Status::error(ErrorKind::NotExclusive, src.name() + ": a rebuild needs exclusive use");
  if (!src.failure().ok()) return src.failure();
  const std::string path = new_file_path(target, ".DBF", settings_);
  if (path.empty()) return Status::error(ErrorKind::FileOpen, "(no name): no file name");
  QZ_RETURN_IF_FAILED(check_structure(display_name(path), fields));
  if (!from_field.empty() && from_field.size() != fields.size())
    return Status::error(ErrorKind::Operation, "restructure: " + std::to_string(from_field.size()) +
                                                   " sources for " + std::to_string(fields.size()) + " fields");
  const std::vector<FieldDesc>& old_fields = src.fields();
  const std::vector<uint32_t>& old_offsets = src.header().offsets;

  // The plan.
  std::vector<uint32_t> offsets(fields.size());
  uint32_t record_length = 1;
  bool memo_out = false;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    offsets[i] = record_length;
    record_length += static_cast<uint32_t>(fields[i].len);
    memo_out = memo_out || is_memo(fields[i]);
  }
  std::vector<Step> steps;
  std::vector<std::pair<std::size_t, int>> kept_names;  // new field, old field whose name it keeps
  bool memo_in = false;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const FieldDesc& to = fields[i];
    int j = -1;
    if (!from_field.empty()) {
      j = from_field[i] < static_cast<int>(old_fields.size()) ? from_field[i] : -1;
    } else {
      for (std::size_t k = 0; k < old_fields.size() && j < 0; ++k)
        if (old_fields[k].name == to.name) j = static_cast<int>(k);
    }
    if (j < 0) continue;  // a new field: blank
    const FieldDesc& from = old_fields[static_cast<std::size_t>(j)];
    if (from.name == to.name) kept_names.emplace_back(i, j);
    Step s;
    s.from = j;
    s.to = static_cast<int>(i);
    s.from_off = old_offsets[static_cast<std::size_t>(j)];
    s.to_off = offsets[i];
    s.len = static_cast<uint32_t>(from.len);
    s.to_len = static_cast<uint32_t>(to.len);
    memo_in = memo_in || is_memo(from);
    if (is_memo(from) && is_memo(to)) {
      s.kind = Step::Memo;
    } else if (from.type == to.type && from.len == to.len && from.dec == to.dec) {
      s.kind = Step::Bytes;
      Step* last = steps.empty() ? nullptr : &steps.back();
      if (last && last->kind == Step::Bytes && last->from_off + last->len == s.from_off &&
          last->to_off + last->len == s.to_off) {
        last->len += s.len;
        continue;
      }
    } else if (field_codec(from.type) == FieldCodec::Text && field_codec(to.type) == FieldCodec::Text) {
      s.kind = Step::Resize;  // text cut or padded where it stands
    } else {
      s.kind = Step::Convert;
    }
    steps.push_back(s);
  }
  if (memo_in && !src.has_memo_file())
    return Status::error(ErrorKind::FileOpen, src.name() + ": its memo file is missing, so its memos would be lost");

  const std::string memo_path = companion_path(path, ".DBT");
  QZ_RETURN_IF_FAILED(check_not_open(path));
  if (memo_out) QZ_RETURN_IF_FAILED(check_not_open(memo_path));
  NewFiles files;
  QZ_RETURN_IF_FAILED(make_new(path, src.path(), &files.data));
  if (memo_out) QZ_RETURN_IF_FAILED(make_new(memo_path, src.has_memo_file() ? src.memo_path() : src.path(), &files.memo));
  MemoWriter memo_writer(files.memo);

  const uint32_t total = src.count();
  // The text keeps its bytes, so the file keeps the mark of their code page.
  const CodePageMark mark = area(n).codepage_mark();
  std::string header = build_dbf_header(fields, total, today_update_bytes(), mark.driver);
  // A name the user did not change stays as the old file spelled it (another writer's lower case).
  for (const auto& [i, j] : kept_names) put_stored_name(header, i, src.header().stored_names[static_cast<std::size_t>(j)]);
  if (int e = files.data.write_at(0, header.data(), header.size())) return io_fault(path, "write", e);

  std::string blank(record_length, ' ');
  const std::size_t in_len = src.header().record_length;
  const uint32_t per_chunk =
      static_cast<uint32_t>(std::max<std::size_t>(1, kChunkBytes / std::max<std::size_t>(in_len, record_length)));
  std::vector<char> in(static_cast<std::size_t>(per_chunk) * in_len);
  std::vector<char> out(static_cast<std::size_t>(per_chunk) * record_length);
  std::string text, memo;
  uint64_t at = header.size();
  ProgressMeter meter(progress_, "Rebuilding " + src.name(), total);
  for (uint32_t r = 1; r <= total; meter.tick(counts->records), r += per_chunk) {
    const uint32_t k = std::min(per_chunk, total - r + 1);
    QZ_RETURN_IF_FAILED(src.read_records(r, k, in.data()));
    for (uint32_t i = 0; i < k; ++i) {
      const char* a = in.data() + static_cast<std::size_t>(i) * in_len;
      char* b = out.data() + static_cast<std::size_t>(i) * record_length;
      std::memcpy(b, blank.data(), record_length);
      b[0] = a[0];
      for (const Step& s : steps) {
        switch (s.kind) {
          case Step::Bytes:
            std::memcpy(b + s.to_off, a + s.from_off, s.len);
            break;
          case Step::Resize: {
            const uint32_t keep = std::min(s.len, s.to_len);
            std::memcpy(b + s.to_off, a + s.from_off, keep);
            if (s.len > keep && !all_blank(a + s.from_off + keep, s.len - keep)) ++counts->cut;
            break;
          }
          case Step::Memo: {
            const uint32_t block = parse_memo_block(a + s.from_off);
            if (block == 0) break;
            QZ_RETURN_IF_FAILED(src.memo_at(block, &memo));
            QZ_RETURN_IF_FAILED(add_memo(memo_writer, memo, b + s.to_off));
            break;
          }
          case Step::Convert: {
            const FieldDesc& from = old_fields[static_cast<std::size_t>(s.from)];
            const FieldDesc& to = fields[static_cast<std::size_t>(s.to)];
            memo.clear();
            if (is_memo(from)) {
              QZ_RETURN_IF_FAILED(src.memo_at(parse_memo_block(a + s.from_off), &memo));
            }
            Fit fit = conversion_text(from, a + s.from_off, memo, to, &text);
            if (is_memo(to)) {
              // A memo cannot hold the byte that ends it: the text stops there.
              const std::size_t end = text.find(static_cast<char>(kMemoEnd));
              if (end != std::string::npos) {
                text.resize(end);
                fit = Fit::Cut;
              }
              QZ_RETURN_IF_FAILED(add_memo(memo_writer, text, b + s.to_off));
            } else {
              const Fit stored = store_converted(to, text, b + s.to_off);
              if (stored != Fit::Whole) fit = stored;
            }
            count(fit, counts);
            break;
          }
        }
      }
    }
    const std::size_t bytes = static_cast<std::size_t>(k) * record_length;
    if (int e = files.data.write_at(at, out.data(), bytes)) return io_fault(path, "write", e);
    at += bytes;
    counts->records += k;
  }
  const char end = static_cast<char>(kDbfFileEnd);
  if (int e = files.data.write_at(at, &end, 1)) return io_fault(path, "write", e);
  if (memo_out) QZ_RETURN_IF_FAILED(memo_writer.finish());
  QZ_RETURN_IF_FAILED(record_cpg(cpg_path(path), path, mark, CreatePolicy::Replacement));
  if (hold) {
    for (const OsFile* f : {&files.data, &files.memo})
      if (f->is_open())
        if (int e = hold->add(f->path())) return io_fault(f->path(), "hold", e);
  }
  files.keep();
  return Status();
}

}  // namespace qz

// The work area's indexes: opening and building NTX files, keeping every open index up to date on
// changes, and moving in the controlling index's order.
//
// Invariants:
//   1. Every open index holds exactly one entry (key, recno) per record of the file, the key being the
//      key expression evaluated on that record (a unique index: the first record of each key).
//   2. A change to the current record first notes each index's key, then, after the change, replaces
//      the entries whose key moved; an append adds the new record's entries. When the error report
//      abandons the command inside the new key's evaluation, the old entry is taken out: the record
//      is then missing from that index (until a reindex) rather than filed under a wrong key.
//   3. Before the controlling index moves the pointer, its cursor stands on the current record's entry
//      (sync_cursor), so that a GO or a change in between is followed.
//   4. A table that is not stable refreshes its indexes before it trusts them: another user may have
//      changed them (or renamed a rebuilt file over one, which is then opened again).
#include <cstring>

#include "runtime/db/area_index.h"
#include "runtime/db/block_file.h"
#include "runtime/db/table.h"
#include "runtime/os/files.h"

namespace qz {

namespace {

Status no_database() { return Status::error(ErrorKind::NoDatabase, "no file is open in this area"); }

std::string temp_beside(const std::string& path) { return path + ".new~"; }

Status open_ntx(const std::string& path, bool writable, bool shared, IndexSlot* slot) {
  OsFile f;
  int e = OsFile::open(path, writable, &f);
  if (writable && (e == EACCES || e == EROFS || e == EPERM)) {
    writable = false;
    e = OsFile::open(path, false, &f);
  }
  if (e) return Status::error(ErrorKind::FileOpen, display_name(path) + ": " + std::strerror(e));
  auto bf = std::make_unique<OsBlockFile>(std::move(f), display_name(path));
  OsBlockFile* raw = bf.get();
  NtxOptions opt;
  opt.shared = shared;
  opt.read_only = !writable;
  std::unique_ptr<NtxIndex> idx;
  QZ_RETURN_IF_FAILED(ntx_status(NtxIndex::open(std::move(bf), opt, &idx)));
  slot->ntx = std::move(idx);
  slot->file = raw;
  slot->path = path;
  return Status();
}

// The shape of keys from a value of the key expression, with an index file's own size and decimals
// when there is one.
Status shape_of(const Value& v, const std::string& file, const NtxIndex* existing, KeyShape* out) {
  KeyKind kind;
  switch (v.type()) {
    case Type::C:
    case Type::M: kind = KeyKind::C; break;
    case Type::N: kind = KeyKind::N; break;
    case Type::D: kind = KeyKind::D; break;
    default:
      return Status::error(ErrorKind::TypeMismatch, file + ": the key expression gives a " +
                                                        std::string(1, type_letter(v.type())) + " value");
  }
  if (existing) {
    *out = KeyShape{kind, existing->key_size(), existing->decimals()};
    return Status();
  }
  std::string why;
  auto shape = key_shape(v, &why);
  if (!shape) return Status::error(ErrorKind::Operation, file + ": " + why);
  *out = *shape;
  return Status();
}

// The record bytes of a key expression that is one character field of the area or several joined by
// + (blanks around each), found as the evaluator finds names: a field of the area first. Empty for
// every other expression, which is then evaluated.
std::vector<KeyPart> key_fields(const WorkArea& area, const std::vector<uint32_t>& offsets, std::string_view expr) {
  auto name_start = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  auto name_char = [&](char c) { return name_start(c) || (c >= '0' && c <= '9'); };
  auto blanks = [&](std::size_t i) {
    while (i < expr.size() && (expr[i] == ' ' || expr[i] == '\t')) ++i;
    return i;
  };
  std::vector<KeyPart> parts;
  for (std::size_t i = blanks(0);;) {
    if (i >= expr.size() || !name_start(expr[i])) return {};
    std::size_t e = i;
    while (e < expr.size() && name_char(expr[e])) ++e;
    const int f = area.field_index(expr.substr(i, e - i));
    if (f < 0 || area.field(f).type != 'C') return {};
    parts.push_back({offsets[static_cast<std::size_t>(f)], static_cast<uint32_t>(area.field(f).len)});
    i = blanks(e);
    if (i == expr.size()) return parts;
    if (expr[i] != '+') return {};
    i = blanks(i + 1);
  }
}

// Adds (key, r); the controlling index's cursor then stands on it, so the pointer moves from there.
Status add_entry(IndexSlot& slot, const std::string& key, uint32_t r, bool controlling) {
  QZ_RETURN_IF_FAILED(ntx_status(slot.ntx->insert(key, r)));
  if (!controlling) return Status();
  bool found = false;
  return ntx_status(slot.ntx->seek_entry(key, r, &found));
}

}  // namespace

Status ntx_status(const NtxStatus& st) {
  switch (st.code()) {
    case NtxStatus::Code::kOk: return Status();
    case NtxStatus::Code::kCorrupt: return Status::error(ErrorKind::FileFormat, st.message());
    case NtxStatus::Code::kBusy: return Status::in_use(st.message());
    case NtxStatus::Code::kInvalid: return Status::error(ErrorKind::Operation, st.message());
    default: return Status::error(ErrorKind::FileIo, st.message());
  }
}

IndexSlot* WorkArea::controlling() {
  return order_ >= 1 && order_ <= static_cast<int>(indexes_.size()) ? indexes_[static_cast<std::size_t>(order_ - 1)].get()
                                                                     : nullptr;
}

std::string WorkArea::index_path(int n) const { return indexes_[static_cast<std::size_t>(n - 1)]->path; }
std::string WorkArea::index_expression(int n) const {
  return indexes_[static_cast<std::size_t>(n - 1)]->ntx->expression();
}
bool WorkArea::index_unique(int n) const { return indexes_[static_cast<std::size_t>(n - 1)]->ntx->unique(); }

void WorkArea::set_order(int n) {
  if (n >= 0 && n <= static_cast<int>(indexes_.size())) order_ = n;
}

Status WorkArea::eval_key(IndexSlot& slot, std::string* key) {
  if (!slot.fields.empty()) {
    const std::string& rec = table_->record();
    key->clear();
    for (const KeyPart& p : slot.fields) key->append(rec, p.offset, p.length);
    key->resize(static_cast<std::size_t>(slot.shape.size), ' ');
    return Status();
  }
  ExprHost* host = ws_.expr_host();
  if (!host) return Status::error(ErrorKind::Operation, "no expression language to evaluate index keys");
  Value v;
  {
    CurrentArea here(ws_, number_);
    v = host->evaluate(slot.key.get());
  }
  if (!make_key(v, slot.shape, key))
    return Status::error(ErrorKind::TypeMismatch, display_name(slot.path) + ": the key expression gives a " +
                                                      std::string(1, type_letter(v.type())) + " value");
  return Status();
}

Status WorkArea::open_index(std::string_view name) {
  if (!table_) return no_database();
  auto path = find_file(name, ".NTX", ws_.settings());
  if (!path) return Status::error(ErrorKind::FileOpen, normal_file_name(name, ".NTX") + ": file not found");
  auto slot = std::make_unique<IndexSlot>();
  QZ_RETURN_IF_FAILED(open_ntx(*path, table_->writable(), !table_->exclusive(), slot.get()));
  ExprHost* host = ws_.expr_host();
  if (!host) return Status::error(ErrorKind::Operation, "no expression language to evaluate index keys");
  slot->key = host->compile(slot->ntx->expression());
  if (!slot->key)
    return Status::error(ErrorKind::Syntax, display_name(*path) + ": key expression " + slot->ntx->expression());
  Value v;
  {
    CurrentArea here(ws_, number_);
    v = host->evaluate(slot->key.get());
  }
  QZ_RETURN_IF_FAILED(shape_of(v, display_name(*path), slot->ntx.get(), &slot->shape));
  if (slot->shape.kind == KeyKind::C)
    slot->fields = key_fields(*this, table_->header().offsets, slot->ntx->expression());
  indexes_.push_back(std::move(slot));
  if (order_ == 0) order_ = 1;
  return Status();
}

void WorkArea::close_indexes() {
  indexes_.clear();
  order_ = 0;
}

Status WorkArea::build_index_file(IndexSlot& slot, const std::string& path, const std::string& expr, bool unique) {
  ExprHost* host = ws_.expr_host();
  if (!host) return Status::error(ErrorKind::Operation, "no expression language to evaluate index keys");
  if (!slot.key) {
    slot.key = host->compile(expr);
    if (!slot.key) return Status::error(ErrorKind::Syntax, display_name(path) + ": key expression " + expr);
  }
  slot.path = path;
  const std::string name = display_name(path);
  Table& t = *table_;
  QZ_RETURN_IF_FAILED(t.flush());
  QZ_RETURN_IF_FAILED(t.refresh_count());
  const uint32_t count = t.count();
  // The key shape comes from the first record (or the blank record of an empty file).
  if (count) QZ_RETURN_IF_FAILED(t.go_record(1));
  else t.set_eof();
  {
    Value v;
    {
      CurrentArea here(ws_, number_);
      v = host->evaluate(slot.key.get());
    }
    QZ_RETURN_IF_FAILED(shape_of(v, name, nullptr, &slot.shape));
  }
  if (slot.shape.kind == KeyKind::C) slot.fields = key_fields(*this, t.header().offsets, expr);
  NtxBuilder entries(slot.shape.size);
  entries.reserve(count);
  entries.set_spill_dir(path.substr(0, path.find_last_of('/') + 1));  // runs that outgrow memory lie beside the index
  std::string key;
  for (uint32_t r = 1; r <= count; ++r) {
    QZ_RETURN_IF_FAILED(t.go_record(r));
    QZ_RETURN_IF_FAILED(eval_key(slot, &key));
    entries.add(key, r);
  }
  // Written beside and renamed over the old file: a crash leaves the old index or the new, whole.
  const std::string tmp = temp_beside(path);
  OsFile f;
  if (int e = OsFile::create(tmp, CreatePolicy::Replacement, &f, path))
    return Status::error(ErrorKind::FileOpen, display_name(tmp) + ": " + create_error_text(e));
  auto bf = std::make_unique<OsBlockFile>(std::move(f), name);
  OsBlockFile* raw = bf.get();
  NtxKeyDesc desc;
  desc.expression = expr;
  desc.key_size = slot.shape.size;
  desc.decimals = slot.shape.decimals;
  desc.unique = unique;
  NtxOptions opt;
  opt.shared = !t.exclusive();
  std::unique_ptr<NtxIndex> idx;
  Status st = ntx_status(NtxIndex::build(std::move(bf), desc, entries, opt, &idx));
  if (st.ok() && !raw->sync()) st = Status::error(ErrorKind::FileIo, name + ": sync: " + raw->last_error());
  if (st.ok()) {
    if (int e = os_replace(tmp, path)) st = Status::error(ErrorKind::FileIo, name + ": rename: " + create_error_text(e));
  }
  if (!st.ok()) {
    idx.reset();
    os_remove(tmp);
    return st;
  }
  raw->renamed(path);
  slot.ntx = std::move(idx);
  slot.file = raw;
  return Status();
}

Status WorkArea::create_index(std::string_view name, std::string_view key_expr, bool unique) {
  if (!table_) return no_database();
  if (!table_->stable())
    return Status::error(ErrorKind::NotLocked, table_->name() + ": index creation needs the file lock or exclusive use");
  const std::string named = new_file_path(name, ".NTX", ws_.settings());
  if (named.empty()) return Status::error(ErrorKind::FileOpen, "(no name): no index file name");
  // A file the user names: a trusted link is followed (the index is built where it leads), any other
  // is refused.
  std::string path;
  if (int e = resolve_user_named(named, &path))
    return Status::error(ErrorKind::FileOpen, display_name(named) + ": " + create_error_text(e));
  close_indexes();  // this area's own indexes may be rebuilt under their names
  QZ_RETURN_IF_FAILED(ws_.check_not_open(path));
  auto slot = std::make_unique<IndexSlot>();
  Status st = build_index_file(*slot, path, std::string(key_expr), unique);
  if (!st.ok()) {
    go_top();
    return st;
  }
  indexes_.push_back(std::move(slot));
  order_ = 1;
  return go_top();
}

Status WorkArea::rebuild_indexes() {
  for (auto& slot : indexes_) {
    const std::string expr = slot->ntx->expression();
    const bool unique = slot->ntx->unique();
    IndexSlot fresh;
    fresh.key = slot->key;
    QZ_RETURN_IF_FAILED(build_index_file(fresh, slot->path, expr, unique));
    *slot = std::move(fresh);
  }
  return Status();
}

Status WorkArea::reindex() {
  if (!table_) return no_database();
  if (!table_->exclusive()) return Status::error(ErrorKind::NotExclusive, table_->name() + ": reindex needs exclusive use");
  QZ_RETURN_IF_FAILED(rebuild_indexes());
  return go_top();
}

Status WorkArea::refresh_indexes(bool force) {
  if (!table_ || table_->exclusive() || (table_->stable() && !force)) return Status();
  for (auto& slot : indexes_) {
    if (slot->file && slot->file->replaced()) {
      // Another user rebuilt this index: open the new file.
      IndexSlot fresh;
      fresh.key = slot->key;
      fresh.shape = slot->shape;
      fresh.fields = slot->fields;
      QZ_RETURN_IF_FAILED(open_ntx(slot->path, table_->writable(), true, &fresh));
      *slot = std::move(fresh);
      continue;
    }
    QZ_RETURN_IF_FAILED(ntx_status(slot->ntx->refresh()));
  }
  return Status();
}

Status WorkArea::keys_before_change() {
  for (auto& slot : indexes_) {
    slot->have_before = false;
    if (table_->eof()) continue;
    QZ_RETURN_IF_FAILED(eval_key(*slot, &slot->before));
    slot->have_before = true;
  }
  return Status();
}

Status WorkArea::keys_after_change() {
  const uint32_t r = table_->recno();
  IndexSlot* ctl = controlling();
  for (auto& slot : indexes_) {
    if (!slot->have_before) continue;
    slot->have_before = false;
    std::string after;
    try {
      QZ_RETURN_IF_FAILED(eval_key(*slot, &after));
    } catch (...) {
      // The error report abandoned the command inside the key expression: the record has changed,
      // so its old entry would be a wrong one. Take it out (a reindex puts the record back).
      slot->ntx->remove(slot->before, r);
      throw;
    }
    if (after == slot->before) continue;
    QZ_RETURN_IF_FAILED(ntx_status(slot->ntx->remove(slot->before, r)));
    QZ_RETURN_IF_FAILED(add_entry(*slot, after, r, slot.get() == ctl));
  }
  return Status();
}

Status WorkArea::index_appended() {
  const uint32_t r = table_->recno();
  IndexSlot* ctl = controlling();
  for (auto& slot : indexes_) {
    std::string key;
    QZ_RETURN_IF_FAILED(eval_key(*slot, &key));
    QZ_RETURN_IF_FAILED(add_entry(*slot, key, r, slot.get() == ctl));
  }
  return Status();
}

Status WorkArea::append_record(std::string bytes) {
  QZ_RETURN_IF_FAILED(table_->append_record(std::move(bytes)));
  return indexes_.empty() ? Status() : index_appended();
}

Status WorkArea::sync_cursor(bool* on_entry) {
  IndexSlot& s = *controlling();
  const uint32_t r = table_->recno();
  if (!s.ntx->eof() && s.ntx->recno() == r) {
    *on_entry = true;
    return Status();
  }
  std::string key;
  QZ_RETURN_IF_FAILED(eval_key(s, &key));
  return ntx_status(s.ntx->seek_entry(key, r, on_entry));
}

// Moves the pointer to the controlling cursor's record, passing over (in the given direction) entries
// whose record is deleted under the deleted setting or lies past the end of the file. When none is
// left the pointer goes to the end of file; backward, the caller then decides where it stands.
Status WorkArea::land(bool forward) {
  NtxIndex& x = *controlling()->ntx;
  const bool filter = ws_.settings().deleted;
  while (!x.eof()) {
    const uint32_t r = x.recno();
    if (r > table_->count()) QZ_RETURN_IF_FAILED(table_->refresh_count());
    if (r >= 1 && r <= table_->count()) {
      QZ_RETURN_IF_FAILED(table_->go_record(r));
      if (!filter || !table_->deleted()) return Status();
    }
    if (forward) {
      QZ_RETURN_IF_FAILED(ntx_status(x.next()));
    } else {
      QZ_RETURN_IF_FAILED(ntx_status(x.prev()));
      if (x.bof()) break;
    }
  }
  table_->set_eof();
  return Status();
}

Status WorkArea::index_go_top() {
  QZ_RETURN_IF_FAILED(refresh_indexes());
  NtxIndex& x = *controlling()->ntx;
  QZ_RETURN_IF_FAILED(ntx_status(x.first()));
  QZ_RETURN_IF_FAILED(land(true));
  if (table_->eof()) table_->set_bof(true);
  return Status();
}

Status WorkArea::index_go_bottom() {
  QZ_RETURN_IF_FAILED(refresh_indexes());
  QZ_RETURN_IF_FAILED(table_->refresh_count());
  NtxIndex& x = *controlling()->ntx;
  QZ_RETURN_IF_FAILED(ntx_status(x.last()));
  QZ_RETURN_IF_FAILED(land(false));
  if (table_->eof()) table_->set_bof(true);
  return Status();
}

Status WorkArea::index_skip(int64_t n) {
  QZ_RETURN_IF_FAILED(refresh_indexes());
  NtxIndex& x = *controlling()->ntx;
  if (n > 0) {
    if (table_->eof()) return Status();
    bool on_entry = false;
    QZ_RETURN_IF_FAILED(sync_cursor(&on_entry));
    for (int64_t k = 0; k < n; ++k) {
      // Off its entry the cursor already stands on the one that follows the current record.
      if (k > 0 || on_entry) QZ_RETURN_IF_FAILED(ntx_status(x.next()));
      QZ_RETURN_IF_FAILED(land(true));
      if (table_->eof()) return Status();
    }
    return Status();
  }
  int64_t steps = -n;
  if (table_->eof()) {
    QZ_RETURN_IF_FAILED(index_go_bottom());
    if (table_->eof()) return Status();
    --steps;
  }
  bool on_entry = false;
  QZ_RETURN_IF_FAILED(sync_cursor(&on_entry));
  uint32_t last_good = table_->recno();
  for (; steps > 0; --steps) {
    QZ_RETURN_IF_FAILED(ntx_status(x.prev()));
    if (x.bof()) {
      QZ_RETURN_IF_FAILED(table_->go_record(last_good));
      bool dummy = false;
      QZ_RETURN_IF_FAILED(sync_cursor(&dummy));
      table_->set_bof(true);
      return Status();
    }
    QZ_RETURN_IF_FAILED(land(false));
    if (table_->eof()) {
      QZ_RETURN_IF_FAILED(table_->go_record(last_good));
      bool dummy = false;
      QZ_RETURN_IF_FAILED(sync_cursor(&dummy));
      table_->set_bof(true);
      return Status();
    }
    last_good = table_->recno();
  }
  return Status();
}

Status WorkArea::seek(const Value& v) {
  if (!table_) return no_database();
  IndexSlot* slot = controlling();
  if (!slot) return Status::error(ErrorKind::NotIndexed, table_->name() + ": no index controls the order");
  QZ_RETURN_IF_FAILED(refresh_indexes());
  std::string key;
  if (!seek_key(v, slot->shape, &key))
    return Status::error(ErrorKind::TypeMismatch, display_name(slot->path) + ": a " +
                                                      std::string(1, type_letter(v.type())) + " value sought in a " +
                                                      std::string(1, static_cast<char>(slot->shape.kind)) + " index");
  bool hit = false;
  found_ = false;
  QZ_RETURN_IF_FAILED(ntx_status(slot->ntx->seek(key, &hit)));
  if (!hit) {
    table_->set_eof();
    return Status();
  }
  QZ_RETURN_IF_FAILED(land(true));
  if (table_->eof()) return Status();
  // Passing over deleted records may have left the keys that begin with the value.
  const std::string_view k = slot->ntx->key();
  if (k.substr(0, std::min(key.size(), k.size())) != std::string_view(key).substr(0, std::min(key.size(), k.size()))) {
    table_->set_eof();
    return Status();
  }
  found_ = true;
  return Status();
}

}  // namespace qz

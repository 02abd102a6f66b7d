// The work area's indexes: opening and building NTX files, keeping every open index up to date on
// changes, and moving in the controlling index's order.
//
// Invariants:
//   1. Every open index that is not stale holds exactly one entry (key, recno) per record of the
//      file, the key being the key expression evaluated on that record (a unique index: the first
//      record of each key).
//   2. A change to the current record first notes each index's key, then, after the change, adds the
//      entry under the new key and takes out the old one; an append adds the new record's entries.
//      When the error report abandons the command inside the new key's evaluation, the old entry is
//      taken out: the record is then missing from that index (which is stale from then on) rather
//      than filed under a wrong key.
//   3. Before the controlling index moves the pointer, its cursor stands on the current record's entry
//      (sync_cursor), so that a GO or a change in between is followed.
//   4. A table that is not stable refreshes its indexes before it trusts them: another user may have
//      changed them (or renamed a rebuilt file over one, which is then opened again).
//   5. Every write of a change with indexes open lies between begin_change and close_change (the
//      indexes' marks held), but a replace outside a batch of a field that no key is made of, which
//      changes no index; no entry is written before the record it names is in the file: the keys of
//      records appended in a batch wait in the slot's pending list until the block is written. The
//      marks are on the disk before the first write, and an index written under them is synced with
//      the data before they are given back clean: a power cut keeps or loses each file's writes apart.
//   6. A stale or damaged index never answers a SEEK; a damaged one gives no order and takes no change.
//   7. In a batch on a stable table (a replace in every record under the file lock), the first key
//      that moves in an index stops its upkeep, and so do appends once they outnumber what a rebuild
//      of the index costs (kAppendsKeptOneByOne and a sixty-fourth of the file): the index file is left as it was before the command,
//      under its mark, and is built again from the records, beside it and renamed over it, when the
//      batch settles (before a move through any index, at commit, at the batch's end), after the data
//      are written and synced. A command that moves keys all over the file pays for one sort instead
//      of a tree change per record, other users read the old index meanwhile, and a kill or a failed
//      write leaves the old index with its mark (known stale), or the new one, whole and true.
#include <cstring>

#include "runtime/db/area_index.h"
#include "runtime/db/block_file.h"
#include "runtime/db/rename_set.h"
#include "runtime/db/table.h"
#include "runtime/os/files.h"
#include "runtime/os/memory.h"

namespace qz {

namespace {

Status no_database() { return Status::error(ErrorKind::NoDatabase, "no file is open in this area"); }

Status open_ntx(const std::string& path, bool writable, bool shared, IndexSlot* slot) {
  OsFile f;
  int e = OsFile::open(path, writable, &f);
  if (writable && write_denied(e)) {
    writable = false;
    e = OsFile::open(path, false, &f);
  }
  if (e == EACCES || e == EPERM)
    return Status::refused(Notice::Kind::kNoAccess, ErrorKind::FileOpen, display_name(path) + ": " + std::strerror(e));
  if (e) return Status::error(ErrorKind::FileOpen, display_name(path) + ": " + std::strerror(e));
  if (!f.regular()) return refuse_entry({path, EntryKind::kOther});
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
    case Type::T: kind = KeyKind::T; break;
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
    if (f < 0 || !field_type(area.field(f)).key_is_bytes) return {};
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
  if (order_ < 1 || order_ > static_cast<int>(indexes_.size())) return nullptr;
  IndexSlot* s = indexes_[static_cast<std::size_t>(order_ - 1)].get();
  return s->usable() ? s : nullptr;  // a damaged index gives no order
}

std::string WorkArea::index_path(int n) const { return indexes_[static_cast<std::size_t>(n - 1)]->path; }
std::string WorkArea::index_expression(int n) const {
  const IndexSlot& s = *indexes_[static_cast<std::size_t>(n - 1)];
  return s.usable() ? s.ntx->expression() : s.expression;
}
bool WorkArea::index_stale(int n) const {
  if (n < 1 || n > static_cast<int>(indexes_.size())) return false;
  const IndexSlot& s = *indexes_[static_cast<std::size_t>(n - 1)];
  return s.stale || s.damaged;
}
bool WorkArea::index_damaged(int n) const {
  return n >= 1 && n <= static_cast<int>(indexes_.size()) && indexes_[static_cast<std::size_t>(n - 1)]->damaged;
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

// Whether an index just opened can be trusted to match the data (invariant 1), from cheap signs: a
// change to it that did not finish (its mark), the data file written after the index by someone who
// did not keep it (every change made here touches the open indexes after its last write to the
// data), and a record count the index could not hold or an index empty beside records (or the other
// way round).
void WorkArea::judge_index(IndexSlot& slot) {
  FileFacts nf, df;
  const bool facts = slot.file->facts(&nf) == 0 && table_->facts(&df) == 0;
  const MarkState marks = facts ? read_marks(slot.path, nf, &notices_) : MarkState::kNone;
  std::string why;
  if (marks == MarkState::kLeft) {
    why = "a change to it did not finish";
  } else if (marks == MarkState::kWriting) {
    // Other writers' changes are under way: neither the times nor the counts say anything yet.
  } else if (facts && df.mtime_ns > nf.mtime_ns) {
    why = "its data file was changed after it";
  } else {
    uint64_t most = 0;
    bool empty = false;
    // Judged only on counts read now: a count that could not be read says nothing of the index.
    const bool counted = table_->refresh_count().ok();
    const uint64_t records = table_->count();
    if (counted && slot.ntx->bounds(&most, &empty).ok()) {
      if (!slot.ntx->unique() && records > most)
        why = "it cannot hold the " + std::to_string(records) + " records of its data file";
      else if (empty != (records == 0))
        why = empty ? "it is empty, its data file is not" : "its data file is empty, it is not";
    }
  }
  if (why.empty()) return;
  slot.stale = true;
  const std::string name = display_name(slot.path);
  notices_.push_back({Notice::Kind::kIndexStale, name, name + ": may be out of date: " + why});
}

Status WorkArea::open_index(std::string_view name) {
  if (!table_) return no_database();
  const auto entry = find_entry(name, ".NTX", ws_.settings());
  if (!entry) return Status::error(ErrorKind::FileOpen, normal_file_name(name, ".NTX") + ": file not found");
  QZ_RETURN_IF_FAILED(refuse_entry(*entry));
  const std::string* path = &entry->path;
  ExprHost* host = ws_.expr_host();
  if (!host) return Status::error(ErrorKind::Operation, "no expression language to evaluate index keys");
  remove_leftover(*path);
  const std::string shown = display_name(*path);
  auto slot = std::make_unique<IndexSlot>();
  Status opened = open_ntx(*path, table_->writable(), !table_->exclusive(), slot.get());
  if (opened.is_error() && opened.kind() == ErrorKind::FileFormat) {
    // A damaged header or root: the index can still be rebuilt when its key expression reads.
    NtxStatus ns;
    std::unique_ptr<BlockFile> raw = open_posix_file(*path, false, &ns);
    std::string expr;
    bool unique = false;
    if (raw && NtxIndex::read_key(*raw, &expr, &unique).ok() && (slot->key = host->compile(expr))) {
      slot->path = *path;
      slot->damaged = true;
      slot->expression = expr;
      slot->unique = unique;
      const std::string what = opened.message() + ": to be rebuilt from its key " + expr;
      notices_.push_back({Notice::Kind::kIndexDamaged, shown, what});
      indexes_.push_back(std::move(slot));
      if (order_ == 0) order_ = static_cast<int>(indexes_.size());
      return Status::note(what);
    }
    return Status::error(ErrorKind::FileFormat, opened.message() + "; its key expression cannot be read either: " +
                                                    "build it again with INDEX ON key TO " + base_name_upper(*path));
  }
  QZ_RETURN_IF_FAILED(opened);
  slot->key = host->compile(slot->ntx->expression());
  if (!slot->key) return Status::error(ErrorKind::Syntax, shown + ": key expression " + slot->ntx->expression());
  Value v;
  {
    CurrentArea here(ws_, number_);
    v = host->evaluate(slot->key.get());
  }
  QZ_RETURN_IF_FAILED(shape_of(v, shown, slot->ntx.get(), &slot->shape));
  if (slot->shape.kind == KeyKind::C)
    slot->fields = key_fields(*this, table_->header().offsets, slot->ntx->expression());
  const std::size_t before = notices_.size();
  judge_index(*slot);
  indexes_.push_back(std::move(slot));
  if (order_ == 0) order_ = 1;
  return notices_.size() > before ? Status::note(notices_.back().detail) : Status();
}

void WorkArea::close_indexes() {
  // Its failure stays: a failed write is kept as the table's error, and an index whose change did not
  // finish keeps its mark, so its next open calls it stale.
  (void)close_change();
  indexes_.clear();
  order_ = 0;
  // Only the data file's own notices stay.
  if (table_) notices_ = table_->notices();
}

Status WorkArea::build_index_file(IndexSlot& slot, const std::string& path, const std::string& expr, bool unique,
                                  Rows rows, std::vector<RenameStep>* steps) {
  // Declared first, so it runs last: once the entries and the sorting threads' buffers are freed, the
  // arenas they filled are given back, and the prompt after a build is as small as before it.
  struct GiveBack {
    ~GiveBack() { give_back_free_memory(); }
  } give_back;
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
  const uint32_t count = rows == Rows::kNone ? 0 : t.count();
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
  entries.set_progress(ws_.progress(), "Writing " + name);
  std::string key;
  uint32_t n = 0;  // the record's number in the file built for (a pack numbers the live ones afresh)
  ProgressMeter meter(ws_.progress(), "Indexing " + t.name(), count);
  for (uint32_t r = 1; r <= count; meter.tick(r++)) {
    QZ_RETURN_IF_FAILED(t.go_record(r));
    if (rows == Rows::kLive && t.deleted()) continue;
    QZ_RETURN_IF_FAILED(eval_key(slot, &key));
    entries.add(key, ++n);
  }
  // Written beside and renamed over the old file: a crash leaves the old index or the new, whole.
  const std::string tmp = beside(path);
  OsFile f;
  if (int e = create_beside(path, &f)) {
    const std::string what = display_name(tmp) + ": " + create_error_text(e);
    if (write_denied(e)) return Status::refused(Notice::Kind::kReadOnly, ErrorKind::FileOpen, what);
    return Status::error(ErrorKind::FileOpen, what);
  }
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
  if (st.ok() && steps) {
    // Put in place by the caller, with the data file it was built for.
    steps->push_back({tmp, path});
  } else if (st.ok()) {
    st = replace_one(tmp, path, &ws_.access_notices_);
  }
  if (!st.ok()) {
    idx.reset();
    os_remove(tmp);
    return st;
  }
  if (!steps) {
    raw->renamed(path);
    clear_marks(path);
  }
  slot.ntx = std::move(idx);
  slot.file = raw;
  slot.stale = slot.damaged = false;
  return Status();
}

Status WorkArea::create_index(std::string_view name, std::string_view key_expr, bool unique) {
  ws_.access_notices_.clear();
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
  Status st = build_index_file(*slot, path, std::string(key_expr), unique, Rows::kAll, nullptr);
  if (!st.ok()) {
    (void)go_top();  // the failure above is the one to report
    return st;
  }
  indexes_.push_back(std::move(slot));
  order_ = 1;
  return go_top();
}

Status WorkArea::rebuild_indexes(Rows rows, std::vector<RenameStep>* steps,
                                 std::vector<std::unique_ptr<IndexSlot>>* fresh) {
  for (auto& slot : indexes_) {
    const std::string expr = slot->usable() ? slot->ntx->expression() : slot->expression;
    const bool unique = slot->usable() ? slot->ntx->unique() : slot->unique;
    auto built = std::make_unique<IndexSlot>();
    built->key = slot->key;
    QZ_RETURN_IF_FAILED(build_index_file(*built, slot->path, expr, unique, rows, steps));
    if (fresh) {
      fresh->push_back(std::move(built));
    } else {
      slot = std::move(built);
    }
  }
  return Status();
}

Status WorkArea::reindex() {
  ws_.access_notices_.clear();
  if (!table_) return no_database();
  if (!table_->exclusive()) return Status::error(ErrorKind::NotExclusive, table_->name() + ": reindex needs exclusive use");
  QZ_RETURN_IF_FAILED(close_change());
  QZ_RETURN_IF_FAILED(rebuild_indexes(Rows::kAll, nullptr, nullptr));
  notices_ = table_->notices();
  return go_top();
}

// A pack or a zap: the data file and its indexes rebuilt for it, put in place as one (table.h).
Status WorkArea::rebuild_with_indexes(bool zap) {
  ws_.access_notices_.clear();
  if (!table_) return no_database();
  QZ_RETURN_IF_FAILED(close_change());
  std::vector<std::unique_ptr<IndexSlot>> fresh;
  auto also = [&](std::vector<RenameStep>* steps) {
    return rebuild_indexes(zap ? Rows::kNone : Rows::kLive, steps, &fresh);
  };
  std::vector<Notice>* not_kept = &ws_.access_notices_;
  Status st = zap ? table_->zap(also, not_kept) : table_->pack(also, ws_.progress(), not_kept);
  if (!st.ok()) {
    (void)go_top();  // the failure above is the one to report
    return st;
  }
  for (std::size_t i = 0; i < fresh.size(); ++i) {
    fresh[i]->file->renamed(fresh[i]->path);
    clear_marks(fresh[i]->path);
    indexes_[i] = std::move(fresh[i]);
  }
  notices_ = table_->notices();
  return go_top();
}

Status WorkArea::refresh_indexes(bool force) {
  if (!table_ || table_->exclusive() || (table_->stable() && !force)) return Status();
  for (auto& slot : indexes_) {
    if (!slot->usable()) continue;
    uint64_t size = 0;
    if (slot->file && slot->file->replaced(&size)) {
      // Another user rebuilt this index: open the new file.
      auto fresh = std::make_unique<IndexSlot>();
      fresh->key = slot->key;
      fresh->shape = slot->shape;
      fresh->fields = slot->fields;
      QZ_RETURN_IF_FAILED(open_ntx(slot->path, table_->writable(), true, fresh.get()));
      slot = std::move(fresh);
      continue;
    }
    QZ_RETURN_IF_FAILED(ntx_status(slot->ntx->refresh(slot->file ? std::optional<uint64_t>(size) : std::nullopt)));
  }
  return Status();
}

// --- The bracket of a change (invariant 5) ------------------------------------------------------

Status WorkArea::indexes_writable() const {
  for (const auto& slot : indexes_)
    if (slot->usable() && slot->ntx->read_only())
      return Status::error(ErrorKind::FileIo, display_name(slot->path) +
                                                  " is open for reading only: a change would leave it behind");
  return Status();
}

Status WorkArea::take_mark(IndexSlot& slot, const FileFacts& id) {
  std::vector<Notice> ignored;
  Status st = slot.mark.take(slot.path, id, &ignored);
  for (Notice& n : ignored)
    if (ws_.read_notices_.empty()) ws_.read_notices_.push_back(std::move(n));
  return st;
}

Status WorkArea::begin_change() {
  if (bracket_) return Status();
  for (auto& slot : indexes_) {
    if (!slot->usable()) continue;
    FileFacts id;
    Status st;
    if (int e = slot->file->facts(&id))
      st = Status::error(ErrorKind::FileIo, display_name(slot->path) + ": " + std::strerror(e));
    if (st.ok()) st = take_mark(*slot, id);
    if (!st.ok()) {
      for (auto& s : indexes_) s->mark.give_back(true);  // nothing written yet
      return st;
    }
  }
  bracket_ = true;
  bracket_clean_ = true;
  table_->take_written();
  return Status();
}

// After one change under the bracket: st is its outcome, clean whether data and indexes are still in
// step. Outside a batch the bracket closes here.
Status WorkArea::end_change(Status st, bool clean) {
  if (!clean) bracket_clean_ = false;
  if (batch_) return st;
  Status closed = close_change();
  return st.ok() ? closed : st;
}

// Ends the bracket: the deferred writes and then the waiting keys are written, the indexes touched
// (they are in step with the data as of now) and the marks given back, cleared only where nothing
// failed. An index written under the bracket is synced with the data first (a command that commits
// has done so already): a power cut may keep a change to the one and lose the other's, and only the
// mark says so.
Status WorkArea::close_change() {
  if (!bracket_ || !table_) return Status();
  Status st = table_->flush();
  if (st.ok()) st = insert_pending(table_->count());
  if (st.ok()) st = rebuild_deferred(false, false);
  abandon_deferred();
  for (auto& slot : indexes_) slot->pending.clear();  // their records never reached the file
  bracket_ = false;
  bool written = false;
  for (const auto& slot : indexes_) written = written || (slot->usable() && slot->file->unsynced());
  if (st.ok() && written && bracket_clean_) {
    st = table_->sync();
    for (auto& slot : indexes_)
      if (st.ok() && slot->usable() && slot->file->unsynced()) st = ntx_status(slot->ntx->sync());
  }
  const bool wrote = table_->take_written();
  const bool clean = bracket_clean_ && st.ok() && table_->failure().ok();
  for (auto& slot : indexes_) {
    if (!slot->usable()) continue;
    bool in_step = clean && !slot->ntx->failed();
    if (in_step && wrote && slot->file->touch() != 0) in_step = false;
    slot->mark.give_back(in_step);
    if (!in_step) slot->stale = true;
  }
  bracket_clean_ = true;
  return st;
}

// Whether field i is in no key of the open indexes, for certain: every key is made of fields' bytes
// (KeyPart) and none of them is field i's.
bool WorkArea::in_no_key(int i) const {
  const uint32_t off = field_offset(i), len = static_cast<uint32_t>(field(i).len);
  for (const auto& slot : indexes_) {
    if (!slot->usable() || slot->fields.empty()) return false;
    for (const KeyPart& p : slot->fields)
      if (p.offset < off + len && off < p.offset + p.length) return false;
  }
  return true;
}

// A change that needs no mark (the deletion flag, or a field, in no key) still makes the indexes'
// times follow the data file's.
void WorkArea::touch_indexes() {
  if (bracket_ || !table_->take_written()) return;
  for (auto& slot : indexes_)
    if (slot->usable() && !slot->stale) slot->file->touch();
}

Status WorkArea::insert_pending(uint32_t upto) {
  IndexSlot* ctl = controlling();
  const uint32_t current = table_->recno();
  for (auto& slot : indexes_) {
    if (slot->deferred) slot->pending.clear();  // the rebuild takes every record in
    std::size_t done = 0;
    for (; done < slot->pending.size() && slot->pending[done].recno <= upto; ++done) {
      const IndexSlot::Pending& p = slot->pending[done];
      QZ_RETURN_IF_FAILED(add_entry(*slot, p.key, p.recno, slot.get() == ctl && p.recno == current));
    }
    slot->pending.erase(slot->pending.begin(), slot->pending.begin() + static_cast<std::ptrdiff_t>(done));
  }
  return Status();
}

// Before a move through an index: the keys still waiting go in (their records are written first),
// and the indexes whose upkeep was deferred are built again.
Status WorkArea::settle_pending() {
  for (auto& slot : indexes_)
    if (!slot->pending.empty()) {
      QZ_RETURN_IF_FAILED(table_->flush());
      QZ_RETURN_IF_FAILED(insert_pending(table_->count()));
      break;
    }
  return rebuild_deferred(true, false);
}

// A deferred index that could not be built stays as it was before the batch, under its mark.
void WorkArea::abandon_deferred() {
  for (auto& slot : indexes_) {
    if (!slot->deferred) continue;
    slot->deferred = false;
    slot->stale = true;
    bracket_clean_ = false;
  }
}

// Invariant 7: each deferred index built again from the records as the file now holds them, which
// are made durable first (a rebuilt index must never be on the disk ahead of its data). The old
// file's mark is given back clean once the new file is in place, true to the data; when the bracket
// goes on (more_changes), the new file takes a mark of its own. data_synced: the caller has just
// synced the data (commit), which is not done twice. The pointer stays where it was.
Status WorkArea::rebuild_deferred(bool more_changes, bool data_synced) {
  bool any = false;
  for (const auto& slot : indexes_) any = any || slot->deferred;
  if (!any) return Status();
  ws_.access_notices_.clear();
  // After a failed write the file holds what it holds, not what the records say: nothing is built.
  Status st = !table_->failure().ok() ? table_->failure() : data_synced ? table_->flush() : table_->sync();
  const bool was_eof = table_->eof(), was_bof = table_->bof();
  const uint32_t at = table_->recno();
  for (auto& slot : indexes_) {
    if (!slot->deferred || !st.ok()) continue;
    auto built = std::make_unique<IndexSlot>();
    built->key = slot->key;
    st = build_index_file(*built, slot->path, slot->ntx->expression(), slot->ntx->unique(), Rows::kAll, nullptr);
    if (!st.ok()) break;
    slot->mark.give_back(true);
    if (bracket_ && more_changes) {
      FileFacts id;
      if (int e = built->file->facts(&id))
        st = Status::error(ErrorKind::FileIo, display_name(built->path) + ": " + std::strerror(e));
      if (st.ok()) st = take_mark(*built, id);
    }
    slot = std::move(built);
    if (!st.ok()) break;
  }
  abandon_deferred();
  Status back = was_eof ? (table_->set_eof(), Status()) : table_->go_record(at);
  if (was_bof) table_->set_bof(true);
  return st.ok() ? back : st;
}

// --- Keeping the entries (invariant 2) ----------------------------------------------------------

Status WorkArea::keys_before_change() {
  for (auto& slot : indexes_) {
    slot->have_before = false;
    if (table_->eof() || !slot->usable() || slot->deferred) continue;
    QZ_RETURN_IF_FAILED(eval_key(*slot, &slot->before));
    slot->have_before = true;
  }
  return Status();
}

// *taken_back_ok: when the status is an error, whether the indexes are still as before the change
// (the first entry that could not be added left its tree whole, and nothing else had changed), so
// that taking the change back from the data file leaves both as they were.
Status WorkArea::keys_after_change(bool* taken_back_ok) {
  *taken_back_ok = false;
  const uint32_t r = table_->recno();
  IndexSlot* ctl = controlling();
  bool changed = false;
  for (auto& slot : indexes_) {
    if (!slot->have_before) continue;
    slot->have_before = false;
    std::string after;
    try {
      QZ_RETURN_IF_FAILED(eval_key(*slot, &after));
    } catch (...) {
      // The error report abandoned the command inside the key expression: the record has changed,
      // so its old entry would be a wrong one. Take it out (a reindex puts the record back).
      if (!slot->pending.empty() && slot->pending.back().recno == r) {
        slot->pending.pop_back();
      } else {
        (void)slot->ntx->remove(slot->before, r);  // stale below whether or not it went
      }
      slot->stale = true;
      bracket_clean_ = false;
      throw;
    }
    if (after == slot->before) continue;
    if (!slot->pending.empty() && slot->pending.back().recno == r) {
      slot->pending.back().key = after;  // the record waits to be written: its key with it
      continue;
    }
    if (batch_ && table_->stable()) {  // invariant 7
      slot->deferred = true;
      slot->pending.clear();
      continue;
    }
    // The new entry first: an add that fails for lack of space leaves the old entry and the tree.
    Status st = add_entry(*slot, after, r, slot.get() == ctl);
    if (!st.ok()) {
      *taken_back_ok = !changed && !slot->ntx->failed();
      return st;
    }
    changed = true;
    QZ_RETURN_IF_FAILED(ntx_status(slot->ntx->remove(slot->before, r)));
  }
  return Status();
}

// Appends of a batch whose keys always go in one by one (index_appended).
constexpr uint32_t kAppendsKeptOneByOne = 2048;

// After an append: the new record's entries. *clean false when the indexes may no longer match.
Status WorkArea::index_appended(bool* clean) {
  *clean = true;
  const uint32_t r = table_->recno();
  IndexSlot* ctl = controlling();
  // A record still waiting in the window: its keys wait with it (invariant 5).
  const bool wait = r > table_->disk_count();
  // Invariant 7 for appends: one key inserted costs about as much as sixty-four built in bulk.
  if (batch_) ++batch_appends_;
  const bool defer = batch_ && table_->stable() && batch_appends_ > kAppendsKeptOneByOne + (r - batch_appends_) / 64;
  std::vector<std::pair<IndexSlot*, std::string>> added;
  for (auto& slot : indexes_) {
    if (!slot->usable() || slot->deferred) continue;
    if (defer) {
      slot->deferred = true;
      slot->pending.clear();  // the rebuild takes every record in
      continue;
    }
    std::string key;
    Status st = eval_key(*slot, &key);
    if (st.ok() && wait) {
      slot->pending.push_back({std::move(key), r});
      continue;
    }
    if (st.ok()) st = add_entry(*slot, key, r, slot.get() == ctl);
    if (!st.ok()) {
      // An entry that could not be added, its tree whole: the entries added before it come out
      // again (that needs no new page) and the append is taken back, so data and indexes stay as
      // they were.
      bool back = !wait && !slot->ntx->failed();
      for (auto& [s, k] : added) {
        bool removed = false;
        back = back && s->ntx->remove(k, r, &removed).ok() && removed;
      }
      *clean = back && table_->undo_append().ok();
      return st;
    }
    added.emplace_back(slot.get(), std::move(key));
  }
  // Records the window wrote meanwhile.
  Status st = insert_pending(table_->disk_count());
  if (!st.ok()) *clean = false;
  return st;
}

Status WorkArea::append_record(std::string bytes) {
  if (indexes_.empty()) return table_->append_record(std::move(bytes));
  QZ_RETURN_IF_FAILED(table_->check_writable());  // a read-only file says so before its indexes do
  QZ_RETURN_IF_FAILED(indexes_writable());
  QZ_RETURN_IF_FAILED(begin_change());
  Status st = table_->append_record(std::move(bytes));
  if (!st.ok()) return end_change(st, table_->failure().ok());
  bool clean = true;
  st = index_appended(&clean);
  return end_change(st, clean);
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
// whose record the moves do not stand on (shown(): deleted under the deleted setting, or filtered). A
// key naming a record the file does not hold is passed over in an index already said to be stale, and
// otherwise reported (and the index is stale from then on), with the pointer at the end of file. When
// no entry is left the pointer goes to the end of file; backward, the caller then decides where it
// stands.
Status WorkArea::land(bool forward) {
  IndexSlot& slot = *controlling();
  NtxIndex& x = *slot.ntx;
  while (!x.eof()) {
    const uint32_t r = x.recno();
    if (r > table_->count()) QZ_RETURN_IF_FAILED(table_->refresh_count());
    const bool held = r >= 1 && r <= table_->count();
    // An index already said to be stale may name records an append cut short never counted: its
    // keys for them are passed over. In any other index such a key is a fault.
    if (!held && !slot.stale) return bad_key(slot, r);
    if (held) {
      QZ_RETURN_IF_FAILED(table_->go_record(r));
      bool ok = true;
      QZ_RETURN_IF_FAILED(shown(&ok));
      if (ok) return Status();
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

Status WorkArea::bad_key(IndexSlot& slot, uint32_t r) {
  slot.stale = true;
  table_->set_eof();
  return Status::error(ErrorKind::FileFormat, display_name(slot.path) + ": a key names record " + std::to_string(r) +
                                                  ", which the file does not hold (it has " +
                                                  std::to_string(table_->count()) + "): reindex it");
}

Status WorkArea::records_in_order(std::vector<uint32_t>* out) {
  out->clear();
  if (!table_) return Status();
  IndexSlot* ctl = controlling();
  if (!ctl || hides()) {
    Status st = go_top();
    for (; st.ok() && !eof(); st = skip(1)) out->push_back(recno());
    return st;
  }
  QZ_RETURN_IF_FAILED(settle_pending());
  QZ_RETURN_IF_FAILED(refresh_indexes());
  QZ_RETURN_IF_FAILED(table_->refresh_count());
  ctl = controlling();  // a refresh may have opened the index again
  NtxIndex& x = *ctl->ntx;
  NtxStatus st = x.first();
  for (; st.ok() && !x.eof(); st = x.next()) {
    const uint32_t r = x.recno();
    if (r < 1 || r > table_->count()) {
      if (ctl->stale) continue;  // passed over, as land() does
      out->clear();
      return bad_key(*ctl, r);
    }
    out->push_back(r);
  }
  table_->set_eof();
  if (!st.ok()) out->clear();
  return ntx_status(st);
}

Status WorkArea::index_go_top() {
  QZ_RETURN_IF_FAILED(settle_pending());
  QZ_RETURN_IF_FAILED(refresh_indexes());
  NtxIndex& x = *controlling()->ntx;
  QZ_RETURN_IF_FAILED(ntx_status(x.first()));
  QZ_RETURN_IF_FAILED(land(true));
  if (table_->eof()) table_->set_bof(true);
  return Status();
}

Status WorkArea::index_go_bottom() {
  QZ_RETURN_IF_FAILED(settle_pending());
  QZ_RETURN_IF_FAILED(refresh_indexes());
  QZ_RETURN_IF_FAILED(table_->refresh_count());
  NtxIndex& x = *controlling()->ntx;
  QZ_RETURN_IF_FAILED(ntx_status(x.last()));
  QZ_RETURN_IF_FAILED(land(false));
  if (table_->eof()) table_->set_bof(true);
  return Status();
}

Status WorkArea::index_skip(int64_t n) {
  QZ_RETURN_IF_FAILED(settle_pending());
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
  if (order_ >= 1 && order_ <= static_cast<int>(indexes_.size())) {
    const IndexSlot& s = *indexes_[static_cast<std::size_t>(order_ - 1)];
    if (s.damaged || s.stale)
      return Status::error(ErrorKind::Operation,
                           display_name(s.path) + (s.damaged ? " is damaged" : " may be out of date") +
                               ": a seek could stand on the wrong record; reindex it");
  }
  if (!controlling()) return Status::error(ErrorKind::NotIndexed, table_->name() + ": no index controls the order");
  QZ_RETURN_IF_FAILED(settle_pending());
  QZ_RETURN_IF_FAILED(refresh_indexes());
  // Taken only now: a rebuild (ours, deferred, or another user's, opened again) replaces the slot.
  IndexSlot* slot = controlling();
  if (!slot) return Status::error(ErrorKind::NotIndexed, table_->name() + ": no index controls the order");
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

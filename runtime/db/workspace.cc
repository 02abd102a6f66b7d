/*
 * Gives a work area its open table and what hangs on it (field reads, movement, filter, locate
 * condition, changes, locks) and keeps the numbered areas, one of them current. First, last and
 * relative moves go to the index routines when an index controls, otherwise by record number.
 * Hidden records are passed over by a quick test of the record's bytes, and the filter expression
 * is evaluated only where the bytes cannot decide. A field change that may alter a key runs
 * between begin_change and end_change. Areas take settings, expression host and progress from
 * their Workspace; opening or closing a table advances generation_, which outdates tests built for
 * the table before.
 */
#include "runtime/db/workspace.h"

#include "runtime/db/area_index.h"
#include "runtime/db/block_file.h"
#include "runtime/db/field_codec.h"
#include "runtime/db/language_driver.h"
#include "runtime/db/table.h"
#include "runtime/os/files.h"
#include "runtime/os/mounts.h"
#include "runtime/value/text.h"

namespace qz {

namespace {

// Names (aliases, fields) count to their tenth character.
std::string upper10(std::string_view s) { return upper(s.substr(0, 10)); }

// alias() returns a reference, so an area with no table needs a string that outlives the call.
const std::string kEmptyText;

Status no_database() { return Status::error(ErrorKind::NoDatabase, "no file is open in this area"); }

}  // namespace

// --- WorkArea: query side -----------------------------------------------------------------------

WorkArea::WorkArea(Workspace& ws, int number) : ws_(ws), number_(number) {}
WorkArea::~WorkArea() = default;

bool WorkArea::used() const { return table_ != nullptr; }
const std::string& WorkArea::alias() const { return table_ ? alias_ : kEmptyText; }
int WorkArea::field_count() const { return table_ ? static_cast<int>(table_->fields().size()) : 0; }

// Neither the table nor the index is checked here: the caller needs an open table and 0 <= i <
// field_count().
const FieldDesc& WorkArea::field(int i) const { return table_->fields()[static_cast<std::size_t>(i)]; }

// The name is trimmed before it is cut, so leading blanks do not use up the ten characters.
// CUSTOMER_NAME is looked up as CUSTOMER_N. The answer is -1 when there is no such field or no
// table.
int WorkArea::field_index(std::string_view name) const {
  if (!table_) return -1;
  const std::string want = upper10(trim(name));
  const auto& fields = table_->fields();
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (fields[i].name == want) return static_cast<int>(i);
  return -1;
}

// An index out of range, or no table, gives an empty Value. A memo that cannot be read still gives
// a memo value, holding whatever text memo_text left; the fault goes to note_read_fault, since
// this method has no status to return.
Value WorkArea::value(int i) {
  if (!table_ || i < 0 || i >= field_count()) return Value();
  if (!is_memo(table_->fields()[static_cast<std::size_t>(i)])) return table_->value(i);
  std::string text;
  if (Status st = table_->memo_text(i, &text); st.is_error()) note_read_fault(st);
  return Value::memo(std::move(text));
}

void WorkArea::note_read_fault(const Status& st) {
  // Only a fault in the file's format is noted; other read errors leave no notice.
  if (st.kind() != ErrorKind::FileFormat) return;
  Notice n{Notice::Kind::kMemoDamaged, display_name(table_->memo_path()), st.message()};
  // Only the first fault is kept until take_read_notice collects it, so a scan over many damaged
  // memos gives one notice.
  if (ws_.read_notices_.empty()) ws_.read_notices_.push_back(std::move(n));
}

bool WorkArea::view(int i, ValueView* out) const {
  if (!table_) return false;
  const std::vector<FieldDesc>& fields = table_->fields();
  // A negative i turns into a huge unsigned number, so this one comparison refuses both ends of
  // the range. Memo fields are refused because the record holds only a pointer to their text;
  // value() reads them.
  if (static_cast<std::size_t>(i) >= fields.size() || is_memo(fields[static_cast<std::size_t>(i)])) return false;
  table_->view(i, out);
  return true;
}

// Needs an open table and a valid index, as field() does.
uint32_t WorkArea::field_offset(int i) const { return table_->header().offsets[static_cast<std::size_t>(i)]; }

uint32_t WorkArea::recno() const { return table_ ? table_->recno() : 0; }

uint32_t WorkArea::lastrec() {
  if (!table_) return 0;
  (void)table_->refresh_count();  // unread, the count last known
  return table_->count();
}

// An area with no table reads as both eof and bof, so loops that run until either one end at once.
bool WorkArea::eof() const { return table_ ? table_->eof() : true; }
bool WorkArea::bof() const { return table_ ? table_->bof() : true; }
bool WorkArea::found() const { return table_ ? found_ : false; }
bool WorkArea::deleted() { return table_ ? table_->deleted() : false; }

uint16_t WorkArea::header_length() const { return table_ ? table_->header().header_length : 0; }
uint16_t WorkArea::record_length() const { return table_ ? table_->header().record_length : 0; }
std::array<uint8_t, 3> WorkArea::update_bytes() const {
  return table_ ? table_->header().updated : std::array<uint8_t, 3>{0, 0, 0};
}

std::string WorkArea::file_path() const { return table_ ? table_->path() : std::string(); }
std::string WorkArea::memo_path() const { return table_ ? table_->memo_path() : std::string(); }
bool WorkArea::exclusive() const { return table_ && table_->exclusive(); }
// True when there is no table: the changing methods then report no_database themselves.
bool WorkArea::writable() const { return !table_ || table_->writable(); }
const NamedCodePage& WorkArea::codepage() const { return table_ ? codepage_ : ws_.settings().codepage; }
CodePageMark WorkArea::codepage_mark() const {
  return table_ ? file_mark(table_->header().language_driver, table_->path(), codepage_) : mark_of(codepage());
}

// --- WorkArea: opening and closing ----------------------------------------------------------------

namespace {

// How much of a file's text says what it is (WorkArea::codepage).
constexpr uint32_t kSampleRecords = 100;
// Counted over the whole sample, not for each record, and only memos that were read count. With
// the byte limit below, at most 10 x 4096 = 40960 bytes of memo text are judged.
constexpr int kSampleMemos = 10;
constexpr std::size_t kSampleMemoBytes = 4096;

// True when the sample is UTF-8 with a character of more than one byte, and nothing in it is not.
bool text_reads_as_utf8(Table& t) {
  // A file of 30 records is sampled whole; one of 5000 by its first 100, read in a single call.
  const uint32_t n = std::min(t.count(), kSampleRecords);
  const std::size_t length = t.header().record_length;
  std::string records(n * length, ' ');
  if (n == 0 || !t.read_records(1, n, records.data()).ok()) return false;  // nothing read: nothing says
  bool multibyte = false;
  int memos = 0;
  for (uint32_t r = 0; r < n; ++r) {
    const char* rec = records.data() + r * length;
    for (std::size_t i = 0; i < t.fields().size(); ++i) {
      const FieldDesc& f = t.fields()[i];
      std::string memo;
      std::string_view text;
      const FieldCodec codec = field_codec(f.type);
      if (codec == FieldCodec::Text) {
        text = std::string_view(rec + t.header().offsets[i], static_cast<std::size_t>(f.len));
      } else if (codec == FieldCodec::Memo && memos < kSampleMemos && t.has_memo_file()) {
        uint32_t block = 0;
        // Block 0 means the record has no memo; neither that nor an unreadable pointer uses up one
        // of the sampled memos.
        if (!read_memo_pointer(rec + t.header().offsets[i], &block) || block == 0) continue;
        if (!t.memo_at(block, &memo).ok()) continue;  // a damaged memo says nothing of the page
        ++memos;
        // The cut falls between characters. Cut at exactly 4096 bytes, a two-byte character
        // starting on the last of them would be split, and good UTF-8 would be judged not to be.
        text = std::string_view(memo).substr(0, whole_chars(CodePage::kUtf8, memo, kSampleMemoBytes));
      }
      switch (utf8_verdict(text)) {
        // One field that is not UTF-8 settles it for the whole file, whatever was found before.
        // Plain ASCII settles nothing, so a sample of ASCII alone ends in false.
        case Utf8Verdict::kNotUtf8: return false;
        case Utf8Verdict::kUtf8: multibyte = true; break;
        case Utf8Verdict::kAscii: break;
      }
    }
  }
  return multibyte;
}

}  // namespace

// The table is opened into a local first, so a failed open leaves the area as it was. When go_top
// fails at the end, the new table is already in place and it is for the caller to close it, as
// open_in does. On success the open's own status is returned, since it may carry a message.
Status WorkArea::open_table(const std::string& path, bool exclusive, std::string_view alias) {
  std::unique_ptr<Table> t;
  Status st = Table::open(path, exclusive, &t);
  if (!st.ok()) return st;
  // The indexes belong to the table about to be replaced, so they go before it does.
  close_indexes();
  table_ = std::move(t);
  // Must come before notices_ is copied from the table below, or a notice about the share would be
  // missing from the copy.
  note_share(path);
  // Points into the table's own record, so it has to be set anew whenever table_ changes; close()
  // clears it.
  record_ = &table_->record();
  ++generation_;
  notice_ = st.message();
  notices_ = table_->notices();
  codepage_ = file_codepage(table_->header().language_driver, path, ws_.settings().codepage);
  // The text is consulted only when codepage_set is off and the file itself names no code page;
  // either of them outranks the guess.
  if (!ws_.settings().codepage_set && !names_codepage(table_->header().language_driver, path) &&
      text_reads_as_utf8(*table_)) {
    codepage_ = named(CodePage::kUtf8);
    notices_.push_back({Notice::Kind::kTextReadAsUtf8, table_->name(), path + ": text reads as UTF-8"});
  }
  alias_ = alias.empty() ? base_name_upper(path) : upper10(alias);
  found_ = false;
  Status top = go_top();
  if (!top.ok()) return top;
  return st;
}

// The judgement is made once for each path and kept in the workspace, an empty string meaning no
// fault was found. The notice is still added at every open, because it belongs to the newly opened
// table.
void WorkArea::note_share(const std::string& path) {
  auto [known, first] = ws_.share_findings_.try_emplace(path);
  if (first) {
    const ShareJudgement j = judge_file_share(path, ws_.settings().mount_table);
    if (j.fault != ShareFault::kNone)
      known->second = path + ": on " + j.mount + " (" + j.reason + "): " +
                      (j.fault == ShareFault::kLocalLocks ? "other machines do not see its locks"
                                                          : "other machines' writes may go unseen");
  }
  if (!known->second.empty()) table_->add_notice({Notice::Kind::kShareWithoutLocks, table_->name(), known->second});
}

// The order matters: pending changes are finished while the indexes and the table are still open,
// then the indexes are closed, then the table. If the table's close fails, that error is returned;
// otherwise the one from close_change is. Everything tied to the table, filter and locate
// condition included, is dropped even after a failure, and closing an empty area does nothing.
Status WorkArea::close() {
  if (!table_) return Status();
  Status changed = close_change();
  close_indexes();
  Status st = table_->close();
  if (st.ok()) st = changed;
  batch_ = false;
  table_.reset();
  record_ = nullptr;
  ++generation_;
  alias_.clear();
  notice_.clear();
  notices_.clear();
  found_ = false;
  locate_ = nullptr;
  locate_record_test_ = nullptr;
  // Stands for "no test built": skip_to_candidate compares this with generation_, which counts up
  // from opens and closes.
  locate_pass_gen_ = ~uint64_t{0};
  locate_compiled_.reset();
  filter_ = Filter{};
  return st;
}

// --- WorkArea: navigation -------------------------------------------------------------------------

bool WorkArea::hides() const { return ws_.settings().deleted || filter_.compiled; }

// True means only that the bytes do not rule the record out. Where the filter is not whole,
// shown() still has to evaluate the expression.
bool WorkArea::bytes_shown(const char* record) const {
  if (ws_.settings().deleted && record[0] == kRecordDeleted) return false;
  return !filter_.pass || filter_.pass(record);
}

Status WorkArea::shown(bool* out) {
  *out = false;
  if (!table_ || table_->eof() || !bytes_shown(table_->record().data())) return Status();
  ExprHost* host = ws_.expr_host();
  // The bytes have already decided when there is no filter or when its byte test covers all of it.
  // Without an expression host nothing more can be asked, so the record counts as shown.
  if (!filter_.compiled || filter_.whole || !host) {
    *out = true;
    return Status();
  }
  bool truth = false;
  Type type = Type::U;
  {
    // The expression must be evaluated with this area as the current one, whichever area the
    // caller has selected; the block limits that to the evaluation.
    CurrentArea here(ws_, number_);
    type = host->test(filter_.compiled.get(), &truth);
  }
  *out = type == Type::L && truth;
  return Status();
}

// Builds the new filter aside and moves it in last, so a text that fails to compile or is not
// logical leaves the old filter in force. Empty text removes the filter and needs no table. The
// record position does not move, even if the current record is now hidden.
Status WorkArea::set_filter(std::string_view text) {
  const std::string t(trim(text));
  if (t.empty()) {
    filter_ = Filter{};
    return Status();
  }
  if (!table_) return no_database();
  ExprHost* host = ws_.expr_host();
  if (!host) return Status::error(ErrorKind::Operation, "no expression language to compile the filter");
  Filter f;
  f.text = t;
  f.compiled = host->compile(t);
  if (!f.compiled) return Status::error(ErrorKind::Syntax, t);
  bool truth = false;
  Type type = Type::U;
  {
    CurrentArea here(ws_, number_);
    // A trial run on the current record, for its type only; the truth it gives is not used. A
    // later result of another type makes shown() hide the record.
    type = host->test(f.compiled.get(), &truth);
    // The byte test is built against this area's table, and whole tells whether it decides the
    // entire condition or only rules records out.
    f.pass = host->record_test(f.compiled.get(), *this, &f.whole);
  }
  if (type != Type::L) return Status::error(ErrorKind::TypeMismatch, "the filter does not give a logical value");
  filter_ = std::move(f);
  return Status();
}

// Moves from the current record, which may itself qualify, to the first one that is shown and
// passes extra, or to the end of file. A caller whose extra test covers only part of its condition
// must still check the rest on the record reached.
Status WorkArea::settle_forward(const RecordTest* extra) {
  const bool by_bytes = hides() || (extra && *extra);
  if (!by_bytes) return Status();
  const bool evaluate = filter_.compiled && !filter_.whole;
  // One test a record: the filter's and the caller's joined only when there are both; none when
  // only deleted records are passed over.
  const RecordTest pass = extra ? RecordTest::both(filter_.pass, *extra) : filter_.pass;
  while (!table_->eof()) {
    // The quick pass over bytes; it stops at a candidate, which needs the full filter only when
    // evaluate is set.
    QZ_RETURN_IF_FAILED(table_->find_forward(pass, ws_.settings().deleted, ws_.progress()));
    if (table_->eof()) break;
    bool ok = true;
    if (evaluate) QZ_RETURN_IF_FAILED(shown(&ok));
    if (ok) return Status();
    // The search starts with the current record, so without this step it would find the same
    // rejected record for ever.
    QZ_RETURN_IF_FAILED(step());
  }
  return Status();
}

// One physical record forward, hidden or not. When the quick step is not possible, next_physical
// is asked, and 0 from it means that no record follows.
Status WorkArea::step() {
  if (table_->step_forward()) return Status();
  uint32_t next = 0;
  QZ_RETURN_IF_FAILED(table_->next_physical(table_->recno(), &next));
  if (next == 0) {
    table_->set_eof();
    return Status();
  }
  return table_->go_record(next);
}

Status WorkArea::go_top() {
  if (!table_) return Status();
  if (controlling()) return index_go_top();
  uint32_t first = 0;
  // Asking for the record after 0 gives the first one, or 0 for an empty table.
  QZ_RETURN_IF_FAILED(table_->next_physical(0, &first));
  QZ_RETURN_IF_FAILED(table_->go_record(first));  // none: the end of file
  QZ_RETURN_IF_FAILED(settle_forward());
  // An empty table, or one with every record hidden, is at both ends at once.
  if (table_->eof()) table_->set_bof(true);
  return Status();
}

Status WorkArea::go_bottom() {
  if (!table_) return Status();
  if (controlling()) return index_go_bottom();
  // The count may have grown through other users since it was last read; without this the walk
  // could start short of the real last record.
  QZ_RETURN_IF_FAILED(table_->refresh_count());
  // Walks back until a record is shown. The unsigned r stops at 0 without wrapping, and an empty
  // table never enters the loop.
  for (uint32_t r = table_->count(); r >= 1; --r) {
    QZ_RETURN_IF_FAILED(table_->go_record(r));
    bool ok = true;
    if (hides()) QZ_RETURN_IF_FAILED(shown(&ok));
    if (ok) return Status();
  }
  table_->set_eof();
  table_->set_bof(true);
  return Status();
}

// Goes to a record by its number even when it is deleted or filtered out: nothing here settles on
// a shown record.
Status WorkArea::go_to(int64_t n) {
  if (!table_) return Status();
  // Checked before the cast to 32 bits, where 4294967297 would turn into record 1.
  if (n < 1 || n > 0xFFFFFFFFll) {
    table_->set_eof();
    return Status();
  }
  const uint32_t r = static_cast<uint32_t>(n);
  // The count is read again only for a number past the last known one, so moves within the known
  // range do not pay for it.
  if (r > table_->count()) QZ_RETURN_IF_FAILED(table_->refresh_count());
  return table_->go_record(r);
}

Status WorkArea::skip(int64_t n) {
  if (!table_) return Status();
  if (n == 0) {
    if (table_->eof()) return Status();
    // A skip of 0 goes to the current record again and does not look at the filter; at the end of
    // file it does nothing.
    return table_->go_record(table_->recno());
  }
  if (controlling()) return index_skip(n);
  if (n > 0) {
    if (table_->eof()) return Status();
    if (!hides()) {  // nothing passed over: only the record reached is read
      if (n == 1 && table_->step_forward()) return Status();  // the common step of a scan
      uint32_t r = table_->recno();
      for (int64_t k = 0; k < n && r != 0; ++k) QZ_RETURN_IF_FAILED(table_->next_physical(r, &r));
      return table_->go_record(r);  // none: the end of file
    }
    // Only shown records count. From record 1 with 3 hidden, a skip of 2 steps to 2, then to 3,
    // and settles on 4.
    for (int64_t k = 0; k < n && !table_->eof(); ++k) {
      QZ_RETURN_IF_FAILED(step());
      QZ_RETURN_IF_FAILED(settle_forward());
    }
    return Status();
  }
  // Backward. From the end of file the first step lands on the last record.
  int64_t steps = -n;
  uint32_t r = table_->recno();
  // With five shown records, a skip of -2 from the end of file uses one step to reach 5 and the
  // other to reach 4. If no record is shown, go_bottom has already set both ends.
  if (table_->eof()) {
    QZ_RETURN_IF_FAILED(go_bottom());
    if (table_->eof()) return Status();
    r = table_->recno();
    --steps;
  }
  const bool filter = hides();
  // r is the last shown record reached and p the one being tried. With nothing hidden p is not
  // read at all, so only the final record is fetched, after the loop.
  for (; steps > 0; --steps) {
    uint32_t p = r;
    bool moved = false;
    while (p > 1) {
      --p;
      if (!filter) {
        moved = true;
        break;
      }
      QZ_RETURN_IF_FAILED(table_->go_record(p));
      QZ_RETURN_IF_FAILED(shown(&moved));
      if (moved) break;
    }
    // No shown record lies before r. The tries above may have left the table on a hidden record,
    // so it returns to r before bof is set.
    if (!moved) {
      QZ_RETURN_IF_FAILED(table_->go_record(r));
      table_->set_bof(true);
      return Status();
    }
    r = p;
  }
  return table_->go_record(r);
}

// Leaves done false, with nothing read, when the job cannot be done from bytes in physical order:
// an index controls, the filter needs evaluation, or there are no visitors. The caller must then
// go record by record. Once done is true the status is that of the scan, and a table at its end
// counts as done.
Status WorkArea::scan(const RecordTest& test, std::span<const Visitor> visitors, bool* done) {
  *done = false;
  if (!table_ || controlling() || (filter_.compiled && !filter_.whole) || visitors.empty()) return Status();
  *done = true;
  if (table_->eof()) return Status();
  const bool deleted = ws_.settings().deleted;
  // One test a record, and no test at all when nothing is asked of the bytes.
  return table_->scan_forward(RecordTest::both(filter_.pass, test), deleted, visitors, ws_.progress());
}

// --- WorkArea: changes ----------------------------------------------------------------------------

Status WorkArea::replace(int i, const Value& v) {
  if (!table_) return no_database();
  if (i < 0 || i >= field_count())
    return Status::error(ErrorKind::UndefinedName, "field " + std::to_string(i + 1));
  // Without indexes, at the end of file, or for an unset value, no key work is needed and the
  // table deals with the call alone.
  if (indexes_.empty() || table_->eof() || v.unset()) return table_->replace(i, v);
  // Refusals are met here, before any key is worked out or the change is begun, so they leave
  // nothing to undo.
  QZ_RETURN_IF_FAILED(table_->can_change());
  QZ_RETURN_IF_FAILED(indexes_writable());
  if (!batch_ && in_no_key(i)) {
    // No index can change: no mark is needed (nor its syncs); the indexes' times follow the data's.
    // (A batch keeps its marks: while they are held, another user's open does not judge the index
    // by the times.)
    Status st = table_->replace(i, v);
    touch_indexes();
    return st;
  }
  // Has to run while the record still holds the old value, since afterwards the old keys could no
  // longer be worked out from it.
  QZ_RETURN_IF_FAILED(keys_before_change());
  QZ_RETURN_IF_FAILED(begin_change());
  // The field as it was, to take the change back when its index entry cannot be written.
  const FieldDesc& f = table_->fields()[static_cast<std::size_t>(i)];
  const std::string was = table_->record().substr(table_->header().offsets[static_cast<std::size_t>(i)],
                                                 static_cast<std::size_t>(f.len));
  struct Abandoned {  // the error report abandoned the command inside a key's evaluation
    WorkArea& a;
    // Set just before each normal end_change, so the change is ended once, either there or by the
    // destructor.
    bool done = false;
    ~Abandoned() {
      if (!done) (void)a.end_change(Status(), false);  // abandoned: the error report has spoken
    }
  } abandoned{*this};
  Status st = table_->replace(i, v);
  if (!st.ok()) {
    abandoned.done = true;
    // The second argument tells end_change whether data and indexes agree again. A value the table
    // refused without a write failure changed nothing, so they do.
    return end_change(st, table_->failure().ok());  // refused before anything was written, or not
  }
  bool taken_back_ok = false;
  st = keys_after_change(&taken_back_ok);
  abandoned.done = true;
  if (st.ok()) return end_change(st, true);
  // The old bytes go back only if the keys did too; restoring the field alone would leave index
  // entries for a value the record no longer has.
  const bool back = taken_back_ok && table_->replace_raw(i, was.data()).ok();
  return end_change(st, back);
}

Status WorkArea::replace(std::string_view field_name, const Value& v) {
  if (!table_) return no_database();
  const int i = field_index(field_name);
  if (i < 0) return Status::error(ErrorKind::UndefinedName, std::string(field_name));
  return replace(i, v);
}

Status WorkArea::delete_record() {
  if (!table_) return no_database();
  // Index entries are left alone; only the indexes' times are moved, to follow the write to the
  // data file.
  Status st = table_->set_deleted(true);
  touch_indexes();
  return st;
}

Status WorkArea::recall() {
  if (!table_) return no_database();
  Status st = table_->set_deleted(false);
  touch_indexes();
  return st;
}

Status WorkArea::append_blank() {
  if (!table_) return no_database();
  // A record of blanks over its full length, the first byte included, so it does not start with
  // the deleted mark.
  Status st = append_record(std::string(table_->header().record_length, ' '));
  // Set on every outcome, so a successful append clears the flag left by an earlier one that found
  // the file in use.
  ws_.set_neterr(st.in_use());
  return st;
}

Status WorkArea::pack() { return rebuild_with_indexes(false); }

Status WorkArea::zap() { return rebuild_with_indexes(true); }

// --- WorkArea: locks and bulk work ----------------------------------------------------------------

// After a lock the indexes are read again too (their other users may have moved them); a fault met
// there comes back from the next move through them.
Status WorkArea::rlock() {
  // No table counts as a lock that was not obtained, where the changing methods report
  // no_database.
  if (!table_) return Status::in_use("no file in use");
  (void)settle_pending();  // comes back from the next move through the indexes, as below
  QZ_RETURN_IF_FAILED(table_->rlock());
  (void)refresh_indexes(true);
  return Status();
}

Status WorkArea::flock() {
  if (!table_) return Status::in_use("no file in use");
  (void)settle_pending();  // comes back from the next move through the indexes, as below
  QZ_RETURN_IF_FAILED(table_->flock());
  (void)refresh_indexes(true);
  return Status();
}
// Pending index work is settled while the lock is still held, since after the release another user
// may change the same file.
void WorkArea::unlock() {
  if (!table_) return;
  (void)settle_pending();  // comes back from the next move through the indexes
  table_->unlock();
}
bool WorkArea::file_locked() const { return table_ && table_->file_locked(); }
uint32_t WorkArea::locked_record() const { return table_ ? table_->locked_record() : 0; }

void WorkArea::set_buffered(bool on) {
  if (!table_) return;
  table_->set_buffered(on);
  // While this is set, replace does not take its shortcut for fields that are in no key.
  batch_ = on;
  batch_appends_ = 0;
  // Its failures stay: a failed write is the table's error, an index left unfinished keeps its mark.
  // A batch that must know commits first.
  if (!on) (void)close_change();
}

// Records are written before the keys that point to them. Unlike commit(), this neither syncs nor
// rebuilds deferred indexes.
Status WorkArea::flush() {
  if (!table_) return Status();
  QZ_RETURN_IF_FAILED(table_->flush());
  return insert_pending(table_->count());
}

// Syncs the data file first, then inserts the pending keys, rebuilds what was deferred and syncs
// each index. An error stops the sequence, so later indexes may be left unsynced.
Status WorkArea::commit() {
  if (!table_) return Status();
  QZ_RETURN_IF_FAILED(table_->sync());
  QZ_RETURN_IF_FAILED(insert_pending(table_->count()));  // the keys follow their records
  QZ_RETURN_IF_FAILED(rebuild_deferred(true, true));
  // The indexes' times follow the data file's last write before they are synced (area_index.cc,
  // judge_index); the bracket's end then has nothing more to touch.
  const bool wrote = table_->take_written();
  for (auto& slot : indexes_) {
    if (!slot->usable() || slot->ntx->read_only()) continue;
    // A stale index keeps its old time, as a new one would make it look up to date with the data.
    if (wrote && !slot->stale) slot->file->touch();
    QZ_RETURN_IF_FAILED(ntx_status(slot->ntx->sync()));
  }
  return Status();
}

// --- WorkArea: locate -----------------------------------------------------------------------------

void WorkArea::set_locate(std::function<Value()> condition) {
  // Fits a condition that returns a Value to the form locate_test calls. The type is passed on, so
  // a result that is not logical is reported there as a mismatch and not just taken as false.
  set_locate_test([c = std::move(condition)](bool* truth) {
    const Value v = c();
    *truth = v.type() == Type::L && v.log();
    return v.type();
  });
}

// A condition is held either as a callable or as compiled text, so setting one drops the other
// along with the byte test built for it.
void WorkArea::set_locate_test(Condition condition, RecordTestFor record_test) {
  locate_ = std::move(condition);
  locate_record_test_ = std::move(record_test);
  locate_pass_gen_ = ~uint64_t{0};
  locate_compiled_.reset();
}

// The old condition is dropped first. After a failed compile the area has none, and locate_test
// then accepts every record; set_filter, by contrast, keeps the old filter.
Status WorkArea::set_locate_text(std::string_view text) {
  locate_ = nullptr;
  locate_record_test_ = nullptr;
  locate_pass_gen_ = ~uint64_t{0};
  locate_compiled_.reset();
  ExprHost* host = ws_.expr_host();
  if (!host) return Status::error(ErrorKind::Operation, "no expression language to compile the condition");
  auto compiled = host->compile(text);
  if (!compiled) return Status::error(ErrorKind::Syntax, std::string(text));
  locate_compiled_ = compiled;
  return Status();
}

// Moves to the next record whose bytes do not rule out the locate condition, the current one
// included. When met comes back true the bytes decided the whole condition and it need not be
// evaluated; otherwise the caller must test the record. Neither case sets found_, which is left to
// locate_test.
Status WorkArea::skip_to_candidate(bool* met) {
  if (met) *met = false;
  if (!table_ || table_->eof() || controlling()) return Status();
  const RecordTest* pass = nullptr;
  bool whole = false;
  if (locate_record_test_) {
    pass = &locate_record_test_(*this, &whole);
  } else if (ExprHost* host = ws_.expr_host(); host && locate_compiled_) {
    // The byte test depends on the open table, so it is kept only as long as generation_ stands
    // still and is built again after an open or close.
    if (locate_pass_gen_ != generation_) {
      locate_pass_ = host->record_test(locate_compiled_.get(), *this, &locate_pass_whole_);
      locate_pass_gen_ = generation_;
    }
    pass = &locate_pass_;
    whole = locate_pass_whole_;
  }
  // Without a byte test the table stays where it is, and each record has to be put to locate_test.
  if (!pass || !*pass) return Status();
  QZ_RETURN_IF_FAILED(settle_forward(pass));
  if (met) *met = whole && !table_->eof();
  return Status();
}

Status WorkArea::skip_to_passing(const RecordTest& test) {
  if (!table_ || table_->eof() || controlling()) return Status();
  return settle_forward(&test);
}

Status WorkArea::locate_test(bool* result) {
  // With no condition set, every record meets it and found_ becomes true.
  bool r = true;
  if (locate_ || locate_compiled_) {
    Type type = Type::U;
    {
      CurrentArea here(ws_, number_);
      if (locate_) {
        type = locate_(&r);
      } else if (ExprHost* host = ws_.expr_host()) {
        type = host->test(locate_compiled_.get(), &r);
      }
    }
    // Compiled text with no expression host ends here as well, since type then keeps its starting
    // value.
    if (type != Type::L) {
      found_ = false;
      if (result) *result = false;
      return Status::error(ErrorKind::TypeMismatch, "the locate condition does not give a logical value");
    }
  }
  found_ = r;
  if (result) *result = r;
  return Status();
}

// --- Workspace --------------------------------------------------------------------------------------

Status refuse_entry(const Entry& entry) {
  const std::string name = display_name(entry.path);
  switch (entry.kind) {
    case EntryKind::kFile: return Status();
    case EntryKind::kDirectory:
      return Status::refused(Notice::Kind::kDirectory, ErrorKind::FileOpen, name + ": a directory");
    case EntryKind::kOther:
      return Status::refused(Notice::Kind::kNotRegular, ErrorKind::FileOpen, name + ": not a regular file");
  }
  return Status();
}


Workspace::Workspace(Settings& settings) : settings_(settings) {
  // Areas are numbered from 1 while the array counts from 0: areas_[0] holds area 1.
  for (int i = 0; i < kAreas; ++i) areas_[i] = std::make_unique<WorkArea>(*this, i + 1);
}

Workspace::~Workspace() { close_all(); }

// Cut to ten characters like the stored alias, so a longer name still matches. If two areas share
// an alias, the lower number wins.
WorkArea* Workspace::find_alias(std::string_view alias) {
  alias = trim(alias);
  if (alias.empty()) return nullptr;
  const std::string want = upper10(alias);
  for (auto& a : areas_)
    if (a->used() && a->alias() == want) return a.get();
  return nullptr;
}

// 0 picks the lowest area with no table, and leaves the current one selected when all are in use.
// A number out of range is ignored here, where use_in reports an error.
void Workspace::select(int n) {
  if (n == 0) {
    for (auto& a : areas_)
      if (!a->used()) {
        current_ = a->number();
        return;
      }
    return;
  }
  if (n >= 1 && n <= kAreas) current_ = n;
}

Status Workspace::open_in(WorkArea& a, std::string_view name, OpenMode mode, std::string_view alias) {
  // The area is emptied before the new name is looked up, so a file that is not found leaves it
  // with no table.
  Status closed = a.close();
  neterr_ = false;
  auto entry = find_entry(name, ".DBF", settings_);
  if (!entry) {
    std::string shown = normal_file_name(name, ".DBF");
    return Status::error(ErrorKind::FileOpen, (shown.empty() ? std::string("(no name)") : shown) + ": file not found");
  }
  if (Status st = refuse_entry(*entry); !st.ok()) return st;
  const bool excl = mode == OpenMode::Exclusive || (mode == OpenMode::Default && settings_.exclusive);
  Status st = a.open_table(entry->path, excl, alias);
  neterr_ = st.in_use();
  // An open can fail after its table was put in place, when the first move fails; closing keeps a
  // half-opened table out of the area.
  if (!st.ok() && a.used()) (void)a.close();  // the open's failure is the one to report
  // The new table is open and stays so; the error concerns the old one, whose last changes may not
  // have been written.
  if (st.ok() && closed.is_error()) return closed;
  return st;
}

Status Workspace::use(std::string_view name, OpenMode mode, std::string_view alias) {
  return open_in(current(), name, mode, alias);
}

Status Workspace::use_in(int n, std::string_view name, OpenMode mode, std::string_view alias) {
  if (n < 1 || n > kAreas) return Status::error(ErrorKind::Operation, "work area " + std::to_string(n));
  // The selection moves before the open and stays there even if the open fails.
  current_ = n;
  return open_in(current(), name, mode, alias);
}

Status Workspace::close_area() { return current().close(); }

bool Workspace::take_read_notice(Notice* out) {
  if (read_notices_.empty()) return false;
  *out = std::move(read_notices_.front());
  // Emptying the list lets note_read_fault record the next fault.
  read_notices_.clear();
  return true;
}

void Workspace::unlock_all() {
  for (auto& a : areas_) a->unlock();
}

void Workspace::close_all() {
  // At the end every change has been written or reported: the commands commit their batches.
  for (auto& a : areas_) (void)a->close();
  current_ = 1;
}

// Files are compared by identity, not by spelling, so another path to the same file is caught.
// Tables, memo files and indexes of all areas are looked at. A path with no file identity, such as
// one not created yet, passes.
Status Workspace::check_not_open(const std::string& path) const {
  FileId target;
  if (!file_id(path, &target)) return Status();
  auto same = [&target](const std::string& p) { return same_file(p, target); };
  for (const auto& a : areas_) {
    if (!a->used()) continue;
    bool open = same(a->file_path()) || same(a->memo_path());
    for (int i = 1; i <= a->index_count() && !open; ++i) open = same(a->index_path(i));
    if (open)
      return Status::error(ErrorKind::FileOpen, display_name(path) + " is open in area " + std::to_string(a->number()));
  }
  return Status();
}

Status Workspace::create_table(std::string_view name, std::vector<FieldDesc> fields) {
  const std::string path = new_file_path(name, ".DBF", settings_);
  if (path.empty()) return Status::error(ErrorKind::FileOpen, "(no name): no file name");
  // The new file is not opened. Its code page mark comes from the current area: that of its open
  // table, or of the settings when it has none.
  return Table::create(path, std::move(fields), current().codepage_mark());
}

}  // namespace qz

// The workspace: work areas 1-255, one of them current, and the calls every layer above makes on them.
//
// This header is the engine's contract with the expression language and the shell. The query side
// (fields, values, position, header facts) is what expressions use; the shell and the tools use the
// rest. Engine calls return a Status (runtime/db/status.h) and never throw; the only exceptions that
// may pass through engine code are AbortCommand and QuitProgram thrown from an ExprHost evaluation (an
// index key, a locate condition), and engine code is exception-safe around those calls.
//
// Sharing: an open is shared or exclusive; a refused open (another user holds the file) leaves the
// area empty, sets neterr() and returns an in-use status, distinguishable from the errors that go to
// the error report. Locks are one attempt each (the retrying lives in the shell's lock helpers). A
// change needs exclusive use, the file lock or the record's lock ("not locked" otherwise). Other
// users' work is seen: a record is read again when the pointer moves to it and after its lock is
// taken; the count is read again on append, go bottom, lastrec() and when a skip reaches the known end.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "runtime/db/field_type.h"
#include "runtime/db/language_driver.h"
#include "runtime/db/record_test.h"
#include "runtime/db/status.h"
#include "runtime/db/temporaries.h"
#include "runtime/os/files.h"
#include "runtime/os/io.h"
#include "runtime/progress.h"
#include "runtime/settings.h"
#include "runtime/value/value.h"

namespace qz {

class WorkArea;

// How the engine evaluates the expression texts it keeps (index keys, the locate condition), against
// the current work area. Implemented by the expression language and set by the Runtime.
class ExprHost {
 public:
  virtual ~ExprHost() = default;
  // nullptr when the text does not compile (the error has been reported).
  virtual std::shared_ptr<const void> compile(std::string_view text) = 0;
  virtual Value evaluate(const void* compiled) = 0;
  // A condition without a Value made for its result: the type of the value evaluate() would give,
  // and for L its truth in *truth (false otherwise). This default evaluates and looks.
  virtual Type test(const void* compiled, bool* truth) {
    const Value v = evaluate(compiled);
    *truth = v.type() == Type::L && v.log();
    return v.type();
  }
  // For a condition tested with area current: a record test (above) that fails exactly where the
  // condition is false by the leading run of its .AND. chain that compares fields of the area with
  // constants of their type (a logical field alone, or under .NOT., compared with .T. or .F.), which
  // evaluating the condition tests first and which can neither fail nor change anything. Empty when
  // the condition does not start so (this default: never). It reads only the bytes it is given and
  // its own constants, so several threads may ask it at once. *whole
  // (when given) tells whether that run is the whole condition: the test's answer is then the
  // condition's. Valid while area holds the file it holds now.
  virtual RecordTest record_test(const void* compiled, const WorkArea& area, bool* whole = nullptr) {
    static_cast<void>(compiled);
    static_cast<void>(area);
    if (whole) *whole = false;
    return {};
  }
};

class Table;
class Workspace;
struct IndexSlot;
struct RenameStep;

enum class OpenMode { Default, Shared, Exclusive };  // Default: as the exclusive setting says

class WorkArea {
 public:
  WorkArea(Workspace& ws, int number);
  ~WorkArea();
  int number() const { return number_; }

  // --- Query side -------------------------------------------------------------------------------
  bool used() const;
  // The alias (upper case); "" when the area is empty.
  const std::string& alias() const;

  int field_count() const;
  // REQUIRES: 0 <= i < field_count().
  const FieldDesc& field(int i) const;
  // -1 when the area has no such field; case-insensitive, significant to 10 characters.
  int field_index(std::string_view name) const;
  // Field i of the current record; the field's blank value at the end of file.
  Value value(int i);
  // The same without building a Value (for conditions tested on every record): the field as a view
  // of the current record's bytes, which value(i) decodes alike. False, and out untouched, for a memo
  // field (its text is read from the memo file: value() does that) and where value(i) gives U. The
  // text stays valid until the pointer moves, the record is read again or changed, or the area closes.
  // REQUIRES: *out is a fresh view (field_codec.h: view_field).
  bool view(int i, ValueView* out) const;
  // The current record's bytes as the engine last read them (record_length() of them, the deletion
  // flag first; blanks at the end of file): the bytes value() and view() decode, for a reader that
  // decodes a field itself (field_codec.h: view_field) with the offset below. Valid as view()'s text is;
  // nullptr when the area is empty.
  const char* record_bytes() const { return record_ ? record_->data() : nullptr; }
  // Where field i starts in record_bytes(); fixed while generation() is. REQUIRES: 0 <= i < field_count().
  uint32_t field_offset(int i) const;

  uint32_t recno() const;
  // The record count, read again from the file unless nobody else can append.
  uint32_t lastrec();
  bool eof() const;
  bool bof() const;
  bool found() const;
  bool deleted();

  // Changes whenever another file is opened or the area is closed, so callers may cache field indexes.
  uint64_t generation() const { return generation_; }

  // Header facts of the open file as they were when it was opened (0 when the area is empty): header
  // length, record length, and the last-update bytes (year - 1900, month, day).
  uint16_t header_length() const;
  uint16_t record_length() const;
  std::array<uint8_t, 3> update_bytes() const;

  // --- The open file ----------------------------------------------------------------------------
  // The resolved path of the data file ("" when empty) and its memo file ("" when it has none).
  std::string file_path() const;
  std::string memo_path() const;
  bool exclusive() const;
  // Changes are possible (true when the area is empty): false for a file opened read-only, whose
  // notices() say why (kReadOnly: this user may only read it or its memo file; kMemoReadOnly: memos
  // in a layout only read). Every change to it is refused (Status::refused, that kind).
  bool writable() const;
  // The code page of the file's text, its memo texts included (language_driver.h says how a file names
  // it); the code page set for files that name none when the area is empty. Text values stay bytes in
  // it: what the console shows and what is typed into the file are converted there. A file that names
  // none, while no code page was set for such files (Settings::codepage_set), is read as what its
  // bytes say: when the character fields of its first 100 records and its first 10 memos (4 KB of
  // each) are valid UTF-8 holding a character of more than one byte, it is UTF-8, with a
  // kTextReadAsUtf8 notice among notices(); text that is ASCII alone, or not UTF-8, leaves it in the
  // code page set (437).
  const NamedCodePage& codepage() const;
  // How a file made from this text records its code page (language_driver.h: CodePageMark): the open
  // file's language-driver byte and .cpg; for an empty area, the code page set for files that name none.
  CodePageMark codepage_mark() const;
  // A notice of the last open (a short file, a missing memo file); "" when there was none.
  const std::string& open_notice() const { return notice_; }
  // The same, one entry per finding, with the kind the shell words its message by: those of the
  // data file's open, then those of each index opened since (open_index). A data file on a mount
  // known to break sharing across machines (runtime/os/mounts.h, the table Settings::mount_table
  // names) has a kShareWithoutLocks notice among its own at every open; its detail begins with the
  // file's path. The mount is looked up at the first open of the path in this workspace and the
  // judgement kept for the later ones (a mount changed since is seen by the next session).
  const std::vector<Notice>& notices() const { return notices_; }
  // Closes the file (and its indexes); the area becomes empty. Deferred writes are written first.
  Status close();

  // --- Indexes --------------------------------------------------------------------------------------
  // Opens an index file (default extension .NTX) on this area's file; the first index open controls
  // the order. Its key expression is compiled through the ExprHost and evaluated in this area.
  //
  // An index that may not match the data opens with a notice (kIndexStale, in the status and in
  // notices()) and stays stale until it is rebuilt: a change to it cut short or failed (its mark,
  // index_mark.h), the data file written after the index by someone who did not keep it (file times:
  // every change made here touches the open indexes after its last write to the data), or a record
  // count the index cannot hold. Nothing is rebuilt on its own. An index whose header (or root) is
  // damaged opens when its key expression can still be read, with a kIndexDamaged notice, only to be
  // rebuilt: it gives no order (moves are in record order) and takes no changes; otherwise the error
  // says how to build it again. A directory, a FIFO or device under the name, or an index this user
  // may not read, is refused with that cause (status.h). An index of a file opened read-only is
  // opened for reading only.
  Status open_index(std::string_view name);
  // True when index n (1-based) may not match the data, or is damaged (see open_index).
  bool index_stale(int n) const;
  bool index_damaged(int n) const;
  void close_indexes();
  // Builds an index on key_expr, evaluated for every record in physical order, as the file name
  // (default .NTX; written beside and renamed over an existing file, whose users it keeps:
  // Workspace::access_notices), closes the area's other indexes and keeps the new one as the only,
  // controlling index; the pointer goes to the top. Needs exclusive use or the file lock ("not
  // locked" otherwise): on a file this user may only read, that is its read lock (Table: invariant
  // 10), and the data stay as they are. unique keeps only the first record of each key. A target
  // that is a data, memo or index file open in any area is refused (FileOpen); one that cannot be
  // made because this user may not write there is refused (kReadOnly).
  Status create_index(std::string_view name, std::string_view key_expr, bool unique = false);
  // Rebuilds every open index from the records (each written beside and renamed over its file, as
  // create_index does). Needs exclusive use. The pointer goes to the top.
  Status reindex();
  int index_count() const { return static_cast<int>(indexes_.size()); }
  // 1-based, REQUIRES 1 <= n <= index_count().
  std::string index_path(int n) const;
  std::string index_expression(int n) const;
  // Whether index n keeps only the first record of each key.
  bool index_unique(int n) const;
  // The controlling index: 0 for record-number order.
  int order() const { return order_; }
  void set_order(int n);
  // Seeks v in the controlling index ("not indexed" without one): the pointer on the first record
  // whose key begins with v (a shorter text finds the first key that begins with it) and found()
  // true; otherwise the pointer at the end of file and found() false. With the deleted setting on,
  // deleted records are passed over. An index that is stale or damaged is refused (Operation, the
  // pointer unmoved) rather than answered from: its answer could stand on the wrong record. A key
  // that names a record the file does not hold is a FileFormat error (here and in every move through
  // the index), and the index is stale from then on.
  Status seek(const Value& v);

  // --- Filter -------------------------------------------------------------------------------------
  // The area's filter: a condition, compiled through the ExprHost and tested with this area current,
  // that every move below passes over the records of where it is not true, as it passes over deleted
  // records under the deleted setting (one test decides both: shown()). go_to() goes to the record
  // asked for whatever it holds. Its record test (ExprHost::record_test) is asked first, so a filter
  // that keeps few records is passed over at the speed of a scan; where that test is the whole
  // condition nothing is evaluated. A test of the rest that does not give a logical value (its error
  // reported and ignored, or another type) passes the record over.
  //
  // set_filter compiles text and tests it once on the current record (the blank record at the end of
  // file): a text that does not compile, or gives no logical value there, is refused (the error has
  // been reported, or a TypeMismatch comes back) and the filter stays as it was. Blank text clears it.
  // The pointer does not move. Closing the area clears it.
  Status set_filter(std::string_view text);
  // The filter's text as it was set (blanks around it removed); "" when there is none.
  const std::string& filter() const { return filter_.text; }
  // Whether the current record is one the moves stand on (not at the end of file, not deleted under
  // the deleted setting, and the filter true): the test every move makes.
  Status shown(bool* out);

  // --- Navigation (index order when an index controls, else physical; the deleted setting and the
  // filter pass over records) ------------------------------------------------------------------------
  Status go_top();
  Status go_bottom();
  // Record n whatever its deletion mark; outside 1..lastrec the pointer goes to the end of file.
  Status go_to(int64_t n);
  // n > 0 forward, n < 0 backward (before the first record the pointer stays on it and bof() is
  // true), 0 reads the current record again.
  Status skip(int64_t n = 1);

  // The records from the top to the end of file in the area's order, as go_top() and skip(1) stand on
  // them (a stale index's bad key is reported as they report it), for a command that visits every
  // record in that order while it changes them. In an index's order only the keys are read unless
  // the deleted setting or a filter needs the records. The pointer is left at the end of file.
  Status records_in_order(std::vector<uint32_t>* out);

  // --- Changes ----------------------------------------------------------------------------------
  // At end of file these change nothing. An unset value changes nothing.
  //
  // With indexes open, a change is made under their marks (index_mark.h): taken before its first
  // write, given back after its last, in a batch (set_buffered) when the batch ends; a replace
  // outside a batch of a field that no key is made of (every key being fields joined by +) needs
  // none. An index written under a mark is synced with the data before the mark is given back, so
  // that a power cut never keeps a change to the one without the other unmarked. The data are
  // written before the index entries that name them: an appended record's keys go in once the
  // record is in the file (in a batch, when the block holding it is written), so no other user finds
  // a key for a record the file does not hold. A change whose index entry could not be written, the
  // tree still whole, is taken back from the data file, leaving both as before; any other failure
  // leaves the marks, so the index is stale (here and at the next open). A change is refused while
  // an index on the file is open for reading only.
  Status replace(int i, const Value& v);
  Status replace(std::string_view field_name, const Value& v);
  Status delete_record();
  Status recall();
  // A blank record at the end, made current. Shared without the file lock it takes the new record's
  // lock; when another user holds that lock, nothing is added, neterr() is set and the status is in use.
  Status append_blank();
  // REQUIRE exclusive use ("not exclusive" otherwise). The new file is written beside the old one and
  // renamed over it, keeping its users (Workspace::access_notices). The pointer goes to the top
  // afterwards.
  Status pack();
  Status zap();

  // --- Locks: one attempt each -------------------------------------------------------------------
  // rlock() locks the current record, flock() the file; each gives up the area's other lock first and
  // is ok at once on an exclusive file. Ok when the lock is held and the record (and the count) read
  // again; in use when another user holds it, on an empty area and, for rlock(), at end of file; an
  // error, the lock not held, when the file could not be read again.
  Status rlock();
  Status flock();
  void unlock();
  bool file_locked() const;
  // The record this area has locked, 0 for none.
  uint32_t locked_record() const;

  // --- Bulk work ---------------------------------------------------------------------------------
  // While on and the file is exclusive or file-locked, replaces and appends are written a block at a
  // time instead of one by one (they are written out when the mode ends, at a lock change or close,
  // and by flush()). Callers running a loop over many records (replace all, append from) use it.
  void set_buffered(bool on);
  Status flush();
  // Writes out what is deferred, then makes the file, its memo file and its open indexes durable, one
  // sync each (a data file that records were appended to, one more: its records reach the disk before
  // the count that takes them in): what a command that changes many records (replace all, append
  // from) calls as it ends, so that a command that finished survives a power cut.
  Status commit();

  // --- Locate -------------------------------------------------------------------------------------
  // The area's locate condition: a callable giving a logical value (the shell's condition procedure),
  // or a text compiled through the ExprHost. Closing the area forgets it.
  void set_locate(std::function<Value()> condition);
  // A condition that answers as ExprHost::test does, without a Value: the type of its value, and for
  // L its truth in *truth. What a search through many records stores, the test costing no Value.
  using Condition = std::function<Type(bool* truth)>;
  // record_test, when given, gives the condition's record test (ExprHost::record_test) for the area,
  // or an empty one, valid until the next call, and whether it is the whole condition; set_locate_text
  // takes it from the ExprHost.
  using RecordTestFor = std::function<const RecordTest&(const WorkArea& area, bool* whole)>;
  void set_locate_test(Condition condition, RecordTestFor record_test = {});
  Status set_locate_text(std::string_view text);
  // Moves on from the current record, itself included, as skip(1) moves, to the first record that
  // passes the locate condition's record test, or to the end of file: the records passed over are
  // ones the condition rejects, so a search may call it before each test. Without a record test, or
  // in an index's order, the pointer stays. *met (when given) is true when the record it stops on
  // meets the condition for certain (its record test is the whole condition): testing it would only
  // say so again.
  Status skip_to_candidate(bool* met = nullptr);
  // For a command that reads every record from the current one on (COUNT, SUM): when the records'
  // bytes decide which records the moves stand on (physical order, and no filter or one whose record
  // test is the whole condition), gives a visitor the bytes of each record from the current one,
  // itself included, to the end of file that skip(1) would stand on and for which test (when given)
  // is true, leaves the pointer at the end of file and sets *done; otherwise does nothing and clears
  // *done (the caller then moves record by record). A visitor must not move the pointer. visitors are
  // the parts a large file may be read in at once (Table::scan_forward): part i's records follow part
  // i - 1's, each visitor is called from one thread, test from several at once.
  using Visitor = std::function<void(const char* record)>;
  Status scan(const RecordTest& test, std::span<const Visitor> visitors, bool* done);
  // As skip_to_candidate, for a test the caller gives (a command's own condition): from the current
  // record, itself included, to the first record the moves stand on that passes test, or to the end
  // of file; in an index's order the pointer stays.
  Status skip_to_passing(const RecordTest& test);

  // Runs the condition on the current record and sets found() to its result; true when none is stored.
  // A condition that does not give a logical value is a type mismatch (found() is then false).
  Status locate_test(bool* result = nullptr);
  void set_found(bool f) { found_ = f; }

 private:
  friend class Workspace;
  Status open_table(const std::string& path, bool exclusive, std::string_view alias);
  // The data file's share judged (runtime/os/mounts.h): a kShareWithoutLocks notice when it breaks
  // sharing.
  void note_share(const std::string& path);
  // The bracket of a change (see Changes above). take_mark takes slot's mark; a marker it ignores is
  // noted for take_read_notice.
  Status take_mark(IndexSlot& slot, const FileFacts& id);
  Status begin_change();
  Status end_change(Status st, bool clean);
  Status close_change();
  void touch_indexes();
  bool in_no_key(int i) const;
  Status insert_pending(uint32_t upto);
  Status settle_pending();
  Status rebuild_deferred(bool more_changes, bool data_synced);
  void abandon_deferred();
  Status indexes_writable() const;
  void judge_index(IndexSlot& slot);
  void note_read_fault(const Status& st);
  // Physical order: from the current record (itself included) to the first that shown() is true of
  // and extra (when given) passes; the end of file when none.
  Status settle_forward(const RecordTest* extra = nullptr);
  // One record forward in physical order, the end of file after the last.
  Status step();
  // Whether shown() can be false of a record (the deleted setting, a filter).
  bool hides() const;
  // What shown() asks of the record's bytes: not deleted under the deleted setting, and the filter's
  // record test passed.
  bool bytes_shown(const char* record) const;
  // Index parts (area_index.cc).
  IndexSlot* controlling();
  Status eval_key(IndexSlot& slot, std::string* key);
  Status keys_before_change();
  Status keys_after_change(bool* taken_back_ok);
  Status index_appended(bool* clean);
  Status append_record(std::string bytes);
  // Which records an index is built from: all, the live ones numbered afresh (a pack), none (a zap).
  enum class Rows { kAll, kLive, kNone };
  // Each open index rebuilt; with steps, written beside and left for the caller to put in place
  // (the slots built in *fresh), else renamed over its file at once.
  Status rebuild_indexes(Rows rows, std::vector<RenameStep>* steps, std::vector<std::unique_ptr<IndexSlot>>* fresh);
  Status rebuild_with_indexes(bool zap);
  Status build_index_file(IndexSlot& slot, const std::string& path, const std::string& expr, bool unique, Rows rows,
                          std::vector<RenameStep>* steps);
  // Reads the indexes' headers again (dropping stale pages) unless the table is stable; always when
  // forced, as right after a lock is taken.
  Status refresh_indexes(bool force = false);
  Status sync_cursor(bool* on_entry);
  Status index_go_top();
  Status index_go_bottom();
  Status index_skip(int64_t n);
  Status land(bool forward);
  // A key of slot's naming record r, which the file does not hold: the index is stale from now on.
  Status bad_key(IndexSlot& slot, uint32_t r);

  Workspace& ws_;
  int number_;
  uint64_t generation_ = 0;
  std::unique_ptr<Table> table_;
  const std::string* record_ = nullptr;  // table_'s record buffer while table_ is set
  std::string alias_;
  std::string notice_;
  std::vector<Notice> notices_;
  NamedCodePage codepage_;
  bool batch_ = false;          // set_buffered(true): one change bracket for the whole batch
  uint32_t batch_appends_ = 0;  // records the batch has appended
  bool bracket_ = false;        // the marks are taken
  bool bracket_clean_ = true;   // nothing in the bracket left data and indexes out of step
  bool found_ = false;
  Condition locate_;
  RecordTestFor locate_record_test_;
  RecordTest locate_pass_;          // the record test of locate_compiled_, for the file of generation
  bool locate_pass_whole_ = false;  // ... and it is the whole condition
  uint64_t locate_pass_gen_ = ~uint64_t{0};
  std::shared_ptr<const void> locate_compiled_;
  struct Filter {
    std::string text;
    std::shared_ptr<const void> compiled;
    RecordTest pass;     // its record test, made when it was set (the area holds that file till close)
    bool whole = false;  // ... and it is the whole condition
  };
  Filter filter_;
  std::vector<std::unique_ptr<IndexSlot>> indexes_;
  int order_ = 0;
};

// What find_entry found under a name (runtime/os/files.h), as an open answers it: ok for a file;
// refused for a directory (kDirectory) or another entry that is no regular file (kNotRegular).
Status refuse_entry(const Entry& entry);

class Workspace {
 public:
  static constexpr int kAreas = 255;
  // The areas transfers use: the source (a file read) and the target (a file written).
  static constexpr int kSourceArea = 251;
  static constexpr int kTargetArea = 252;

  explicit Workspace(Settings& settings);
  ~Workspace();
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  void set_expr_host(ExprHost* host) { host_ = host; }
  ExprHost* expr_host() { return host_; }
  // Where the long loops (index builds, pack, transfers, restructure) report how far they got;
  // nullptr (the default): nowhere.
  void set_progress(ProgressSink* sink) { progress_ = sink; }
  ProgressSink* progress() { return progress_; }
  Settings& settings() { return settings_; }

  WorkArea& current() { return *areas_[current_ - 1]; }
  int current_number() const { return current_; }
  // REQUIRES: 1 <= n <= kAreas.
  WorkArea& area(int n) { return *areas_[n - 1]; }
  // The area whose alias matches (case-insensitive), or nullptr.
  WorkArea* find_alias(std::string_view alias);
  // Makes area n current; 0 selects the lowest empty area. Other numbers are ignored.
  void select(int n);

  // True when the last open or blank append was refused because another user holds the file.
  bool neterr() const { return neterr_; }
  void set_neterr(bool v) { neterr_ = v; }

  // A memo that could not be read as it stands (kMemoDamaged: a pointer that names no memo, a memo
  // without its end) is read as what could be read (empty, or cut) and noted here, and so is a change
  // mark that a change found beside an index and ignored (kMarkerIgnored, index_mark.h); the first
  // one noted since the last call comes back, and the note is cleared. False when there is none.
  bool take_read_notice(Notice* out);

  // What the last call that put rebuilt files in place of others (WorkArea::pack, zap, reindex,
  // create_index, the indexes built again as a batch settles, and install_rebuilt) could not give
  // them of who may use the files they replaced: one notice a file (Notice::Kind::kAccessNotKept),
  // empty when each new file has the owner, group, mode, ACL and extended attributes of the old one.
  // Each of those calls sets it anew.
  const std::vector<Notice>& access_notices() const { return access_notices_; }

  // --- Opening ------------------------------------------------------------------------------------
  // Opens the data file name (resolved as runtime/os/files.h says, default extension .DBF) in the
  // current area, closing what the area held. Exclusive when asked, otherwise as the exclusive setting
  // says. The alias defaults to the file's base name. In use: the area is empty, neterr() true.
  // Other failures (missing, damaged) are errors; the area is empty and neterr() false. A successful
  // open stands on the first record (its notice, if any, in the status and in open_notice()).
  // A file this user may only read opens read-only, for shared use only (Table::open): an exclusive
  // open of it is refused (kReadOnly). What cannot be opened for a cause the user can be told (a
  // directory, a FIFO or device under the name, a file this user may not read, no data file, a
  // damaged header) is refused with that cause (status.h: Status::refused).
  Status use(std::string_view name, OpenMode mode = OpenMode::Default, std::string_view alias = {});
  // The same in area n, which becomes current.
  Status use_in(int n, std::string_view name, OpenMode mode = OpenMode::Default, std::string_view alias = {});
  // Closes the current area.
  Status close_area();

  void unlock_all();
  // Closes every area; area 1 becomes current.
  void close_all();

  // --- Creating -----------------------------------------------------------------------------------
  // Writes a new empty data file (default extension .DBF) with these fields, replacing a file of that
  // name unless another user has it open, in the current area's code page (codepage_mark). Not opened.
  Status create_table(std::string_view name, std::vector<FieldDesc> fields);
  // Reads the structure of a structure-extended file open in area n (one record per field, FIELD_NAME,
  // FIELD_TYPE, FIELD_LEN, FIELD_DEC; the type letter in either case, its sizes as field_type.h's
  // structure_size reads them: D, L, M forced to 8, 1, 10, a C length split over FIELD_LEN and
  // FIELD_DEC joined again). Records marked deleted are passed over.
  Status read_structure(int n, std::vector<FieldDesc>* fields);

  // Ok unless path (whatever its spelling: the same file) is the data, memo or index file of an open
  // area; then a FileOpen error naming the file and the area.
  Status check_not_open(const std::string& path) const;

  // --- Transfers ----------------------------------------------------------------------------------
  // Each leaves the area that was current current again and areas 251 and 252 empty (except where
  // said). What a transfer wrote is written out and synced (one sync a file) before it returns. A
  // target that is a data, memo or index file open in any area is refused (FileOpen): writing it
  // would destroy what that area holds.
  //
  // The structure file, the data file of create from structure and the create structure file's file
  // are made as Table::create says under the policy: UserNamed for a name the user typed, Private for
  // the shell's own files (the structure editor's XDBFQZR.DBF, the record editor's TDBFQZR.DBF and
  // its memo file, CREATE's name.TMP: made new, never through a link or another user's file).
  //
  // Every file a transfer makes records the code page of the text it holds (language_driver.h): that
  // of the file it is made from (WorkArea::codepage_mark), the create structure file's that of the
  // caller's choice.
  //
  // Copy structure extended: the structure of the current area's file into a new structure file
  // (default .DBF, replacing one of that name), one record per field, in field order. A Private one
  // is a temporary (temporaries.h), held in hold when one is given.
  Status copy_structure_extended(std::string_view target, CreatePolicy policy = CreatePolicy::UserNamed,
                                 TemporaryHold* hold = nullptr);
  // Copy to SDF text: the current area's records from the top, in its order and with the deleted
  // setting, into a new text file (default .TXT), and the name of its code page in a .cpg of the
  // text's whole name (language_driver.h: text_cpg_path); the current area ends at end of file.
  Status copy_to_sdf(std::string_view target);
  // Append from a data file (default .DBF, opened in area 251 as the exclusive setting says) or an SDF
  // text file (default .TXT): one new record in the current area per source record, fields matched by
  // name (data file) or laid out as the current file's fields (SDF). Needs the current file exclusive
  // or file-locked. The pointer ends on the last record appended. Between files of one code page the
  // text goes over as its bytes. Text of another code page (a data file's, WorkArea::codepage, or the
  // one the .cpg of SDF text names) is converted into the current file's, and each character that
  // page lacks is stored as '?' and counted in *unconverted (when given); so between UTF-8 and a
  // single-byte page, where a text field that its converted text overfills is cut after the last
  // character that fits whole (counted in TransferCounts::unfit by the form below). SDF text without a
  // .cpg and text of a Foreign code page go over as their bytes.
  Status append_from(std::string_view source, bool sdf, uint64_t* unconverted = nullptr);

  // --- Copying and appending records in every form ---------------------------------------------------
  // The forms of copy_to and append_from below:
  //   kData       a data file (default .DBF): copy_to writes the structure as it is (the fields' names
  //               as the file spells them), with a memo file when a field is a memo, in the source's
  //               code page (codepage_mark), every record with its deletion mark; append_from as above.
  //   kSdf        SDF text (default .TXT), as above.
  //   kDelimited  classic delimited text (default .TXT; delimited.h): text fields enclosed in quote,
  //               dates YYYYMMDD, logicals T or F, no memo fields; its bytes in the file's code page,
  //               named by a .cpg as SDF text's is.
  //   kCsv        RFC 4180 (default .CSV): a header row of the field names, then the values
  //               (field_codec.h: a date YYYY-MM-DD, a logical T or F), memo texts included, all in
  //               UTF-8 converted from the file's code page (a .cpg of the text's whole name says
  //               UTF-8; a UTF-8 file's text goes as its bytes, a stray one included; text of a
  //               Foreign page goes as its bytes, and its .cpg names that page).
  enum class TransferForm { kData, kSdf, kDelimited, kCsv };
  struct Transfer {
    TransferForm form = TransferForm::kData;
    char quote = '"';                  // kDelimited: what text fields are enclosed in (not ',', CR, LF, 0x1A)
    std::vector<std::string> fields;   // copy_to: the fields written, in this order; empty: every field
    // copy_to: compiled by the ExprHost (set_expr_host), tested in the current area: only the records
    // it is true for are written (its record test, ExprHost::record_test, asked first). Empty: every
    // record. An evaluation abandoned at the error report (giving U) ends the copy there; a value of
    // another type than L is a type mismatch.
    std::shared_ptr<const void> condition;
    // Asked before each record (Esc typed?): true ends the transfer there, with what it did so far
    // kept, written out and synced as at its end.
    std::function<bool()> stop;
    static Transfer in(TransferForm form) {
      Transfer t;
      t.form = form;
      return t;
    }
  };
  struct TransferCounts {
    uint64_t records = 0;      // written or appended
    uint64_t unconverted = 0;  // characters the other side's code page or UTF-8 lacks, as '?'
    uint64_t unfit = 0;        // delimited or CSV values stored cut, rounded or blank (field_codec.h)
    std::vector<std::string> unknown_columns;  // CSV columns that name no field, or one named before
    bool stopped = false;      // stop() ended it
  };
  // Copies the current area's records from the top, in its order (the controlling index), as its
  // moves stand on them (the deleted setting), into a new file target of the form. A data file of
  // that name is replaced as a whole: the new data and memo files are made beside it (never through
  // another user's file or link) and put in its place once they are whole and synced, as one rename
  // set (rename_set.h, which gives them who may use the files they replace: access_notices), or not
  // at all; while another user has it open the copy is refused (in use). Text is written under its
  // name as SDF text is (CreatePolicy::UserNamed) and synced. A field named in fields that the file
  // lacks is an UndefinedName error; nothing is written. The current area ends at end of file, or on
  // the record stop() ended on.
  Status copy_to(std::string_view target, const Transfer& how, TransferCounts* counts);
  // Appends as append_from above, in any form (fields, condition: not used). kDelimited and kCsv read
  // values as field_codec.h's store_delimited_text stores them, never refusing one (counted in unfit
  // when cut or blank); a value of text is first converted into the current file's code page (the
  // text's .cpg names its page; without one, delimited text is in the current file's, CSV in
  // UTF-8). Into a UTF-8 file, UTF-8 text is stored as its bytes and a single-byte page's converted
  // to UTF-8; a value longer than its text field is cut after the last character that fits whole
  // (counted in unfit). kDelimited fills the fields in order (memo fields aside); kCsv takes its first
  // record as the names of its columns, matched to the fields case-insensitively, memo fields
  // included, and skips the others (named in unknown_columns). An index of the current file is kept
  // as every append keeps it.
  Status append_from(std::string_view source, const Transfer& how, TransferCounts* counts);

  // Create structure file: a new, empty structure-extended file (default .DBF), opened exclusively in
  // the current area, recording the code page as mark says.
  Status create_structure_file(std::string_view name, const CodePageMark& mark,
                               CreatePolicy policy = CreatePolicy::UserNamed);
  // Create from structure: a new data file (default .DBF) from the structure file open in area 251,
  // opened exclusively in the current area; area 251 is closed.
  Status create_from_structure(std::string_view name, CreatePolicy policy = CreatePolicy::UserNamed);
  // Open in special area: the file in area 251 (as the exclusive setting says, no alias); the area that
  // was current stays current.
  Status use_special(std::string_view name);

  // Restructure (runtime/db/restructure.cc): writes a new data file target (default .DBF), with its
  // memo file when a field is M and the old file's code page mark (its byte, and its .cpg when it has
  // one: WorkArea::codepage_mark), whose fields are `fields` and
  // whose records are those of the file open in area n, every one in record-number order with its deletion mark, whatever the deleted setting.
  // Field i takes the value of the old field from[i] (its index in the old file; -1: a new field, left
  // blank); an empty from takes each field's value from the old field of the same name. The value goes
  // over unchanged (same type, length and
  // decimals) as its bytes, memo texts into the new memo file, and across types and widths converted:
  // text to number, date or logical as it reads (a number's digits with an optional sign and point;
  // MM/DD/YY, MM/DD/YYYY or YYYYMMDD; T Y F N by the first letter), and back to text as shown (a date
  // MM/DD/YYYY when the field holds 10, else MM/DD/YY); text into a memo and the start of a memo (its
  // line ends as blanks) into text. counts tells how many values were stored
  // shortened (text cut, digits rounded away or past what a number holds, a century dropped, a
  // memo's line ends) and how many could not be converted
  // (stored blank). The old file must be held exclusively (NotExclusive otherwise), so that nobody
  // changes it while it is read, and have its memo file when memo texts are carried (else nothing is
  // written). The target files are made new, never through a link or over another user's file, with
  // the permission bits of the files they are to replace; one of that name another shell holds open
  // is in use. Fields are checked as check_structure (dbf.h) checks them, which writes names upper
  // case; a field that keeps the name of the old field it takes its values from keeps that name's bytes
  // as the old file holds them (another writer's "id" stays "id"). On
  // any failure nothing is left under the target's names. The old file and its pointer are untouched.
  // The new files are temporaries (temporaries.h), from their creation on; hold, when given, holds
  // them once they are whole, until the caller has put them in place or removed them.
  struct RestructureCounts {
    uint32_t records = 0;
    uint64_t cut = 0;
    uint64_t unconvertible = 0;
  };
  Status restructure(int n, std::string_view target, std::vector<FieldDesc> fields, const std::vector<int>& from,
                     RestructureCounts* counts, TemporaryHold* hold = nullptr);

  // Puts a rebuilt data file (and its memo file, if it has one) in place of target, each by one atomic
  // rename after both are synced; the target's memo file is removed when the rebuilt file has none.
  // Rebuilt index files go in place in the same set: indexes pairs each rebuilt index file (synced by
  // its build) with the index file it replaces, paths as the files are named.
  // Each takes who may use the file it replaces (a memo file new to the target, the data file's: see
  // access_notices). The renames are made as one (runtime/db/rename_set.h): a process killed among
  // them leaves a marker, and the next open of the target finishes them, so the old data file is
  // never paired with the new memo file. A rebuilt file with memo fields but no memo file is refused.
  // Neither file may be open in this workspace. Default extension .DBF for both names.
  Status install_rebuilt(std::string_view rebuilt, std::string_view target,
                         const std::vector<std::pair<std::string, std::string>>& indexes = {});

 private:
  friend class WorkArea;
  Status open_in(WorkArea& a, std::string_view name, OpenMode mode, std::string_view alias);
  // The cases of append_from, into dst (buffered, the current area kept by the caller).
  Status append_from_sdf(WorkArea& dst, std::string_view source, const Transfer& how, TransferCounts* counts);
  Status append_from_dbf(WorkArea& dst, std::string_view source, const Transfer& how, TransferCounts* counts);
  Status append_from_text(WorkArea& dst, std::string_view source, const Transfer& how, TransferCounts* counts);

  Settings& settings_;
  ExprHost* host_ = nullptr;
  ProgressSink* progress_ = nullptr;
  std::array<std::unique_ptr<WorkArea>, kAreas> areas_;
  int current_ = 1;
  bool neterr_ = false;
  std::vector<Notice> read_notices_;  // at most one
  // Each data file's share as judged at its first open here, by path: the detail of its
  // kShareWithoutLocks notice, "" when it has none.
  std::unordered_map<std::string, std::string> share_findings_;
  std::vector<Notice> access_notices_;
};

}  // namespace qz

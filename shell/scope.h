// The clauses of the commands that go through records (LIST and DISPLAY with their clauses, COUNT,
// SUM) and the one walk that takes them through the records those clauses choose:
//
//   expr, expr ...   the values (LIST, DISPLAY, SUM)
//   FOR c            only the records for which the condition c is true
//   WHILE c          from the current record on, as long as c is true
//   NEXT n           from the current record on, at most n records
//   ALL              every record from the top (what LIST, COUNT and SUM do without a scope;
//                    DISPLAY's own is the current record, or every record with FOR)
//   OFF              no record numbers (LIST, DISPLAY)
//   TO name, ...     the results into memory variables (COUNT, SUM)
//
// The clause words are cut where they stand at the top level of the text (Expressions::cut_clauses):
// a word inside a literal, parentheses or a function's arguments is part of an expression. Records
// are those of the current area in its order, as its moves stand on them (the deleted setting and the
// filter pass over theirs).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/db/workspace.h"

namespace qz {

class Compiled;
class Runtime;

enum Clause : unsigned { kFor = 1, kWhile = 2, kNext = 4, kAll = 8, kOff = 16, kTo = 32 };

struct Scope {
  std::vector<std::string> values;
  std::string for_text, while_text, next_text;  // "" when not given
  bool all = false, off = false;
  std::vector<std::string> to;
  unsigned given = 0;  // the Clause bits written
};

// The clauses of text, or nullopt when it is not of this shape: a clause outside allowed, one given
// twice, an empty value, condition, count or name, text after ALL or OFF, a comma after a condition
// or a count. Nothing is reported.
std::optional<Scope> cut_scope(Runtime& rt, std::string_view text, unsigned allowed);

// The walk of one command through the records its scope chooses. Made with the scope, it compiles
// its conditions and NEXT's count and tests the conditions once on the current record, so that a
// condition that does not give a logical value is reported (TypeMismatch) before any record is
// visited, even in an empty file; a failure has been reported when ok() is false.
class RecordWalk {
 public:
  // one_by_default: without ALL, FOR, WHILE or NEXT only the current record is visited (DISPLAY).
  RecordWalk(Runtime& rt, const Scope& scope, bool one_by_default);
  ~RecordWalk();
  bool ok() const { return ok_; }

  // Goes through the chosen records, the pointer on each as visit is called; visit answers false to
  // stop. Esc typed meanwhile stops between two records. A record for which a condition cannot be
  // evaluated (the report answered Ignore) is not chosen; a condition that gives another type than
  // logical is reported and ends the walk. Without WHILE and NEXT, the records FOR's record test
  // rejects are passed over at the speed of a scan. False when the walk was stopped or failed.
  bool run(const std::function<bool()>& visit);

  // The same at the speed of a scan, when the records' bytes alone decide which are chosen: from the
  // top, no WHILE or NEXT, FOR none or one whose record test is the whole condition, and the area able
  // to scan (WorkArea::scan). The visitors, one for each part a large file may be read in at once
  // (kScanParts of them at most, each called from one thread), get the chosen records' bytes; the
  // pointer ends at the end of file. False (nothing done) when the bytes cannot decide: then run().
  static constexpr std::size_t kScanParts = 8;
  bool scan(std::span<const WorkArea::Visitor> visitors);

 private:
  bool test(const std::shared_ptr<const Compiled>& c, std::string_view clause, bool* truth);

  Runtime& rt_;
  WorkArea& area_;
  bool ok_ = true;
  bool from_top_ = false;
  uint64_t most_ = UINT64_MAX;  // records visited at most
  std::string for_label_, while_label_;  // what the error report names
  std::shared_ptr<const Compiled> for_, while_;
  RecordTest for_pass_;
  bool for_whole_ = false;
};

}  // namespace qz

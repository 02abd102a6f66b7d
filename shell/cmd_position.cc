// GO, FLOCK(), RLOCK(), UNLOCK ALL, UNLOCK, NETERR(), LOCATE FOR, CONTINUE and RECALL. The lock
// commands make one attempt each, without the helpers' retries. LOCATE FOR stores the shell's
// condition procedure in the area: it evaluates whatever XCMDQZR holds at each test, so a command that
// changes XCMDQZR in between changes what CONTINUE looks for. A search that ends at the end of file
// leaves FOUND() false, whatever the last test before the end gave.
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "runtime/os/files.h"
#include "runtime/progress.h"
#include "runtime/runtime.h"
#include "runtime/value/text.h"
#include "shell/columns.h"
#include "shell/handlers.h"
#include "shell/common/locks.h"
#include "shell/common/messages.h"
#include "shell/common/state.h"

namespace qz {

using namespace columns;

namespace {

constexpr std::string_view kFlockNotDone = "Exclusive use of the file could not be obtained...Flock() not done";
constexpr std::string_view kRlockNotDone = "Record already in use...Rlock() not done";


// The shell's condition procedure: the value of the text in XCMDQZR at the moment of each test. An
// evaluation abandoned at the error report (Ignore) has been reported once and counts as not met. The
// compiled form is kept while the text stays the same and holds no macro (whose expansion may change
// from one test to the next), so a search through many records parses the condition once. It answers
// as the expression language's test does (a type, and the truth of a logical value), so no Value is
// made per record.
//
// The procedure's frame (QZRCOND, step 1) is what the error report names; the report is the only
// reader of frames, so the frame is made around a compile, which may report, and around a report
// during the evaluation, not at every test.
class ConditionProcedure {
 public:
  // The reporter captures the Runtime, not this object, which std::function holds as a copy.
  explicit ConditionProcedure(Runtime& rt)
      : rt_(rt), reporter_([&rt](const Error& e) {
          Runtime::Procedure proc(rt, kName);
          proc.step(1);
          rt.fail(e);
        }) {}

  Type operator()(bool* truth) {
    const std::string& now = text();
    if (!compiled_ || has_macro_ || now != text_) {
      Runtime::Procedure proc(rt_, kName);
      proc.step(1);
      text_ = now;
      has_macro_ = text_.find('&') != std::string::npos;
      compiled_ = rt_.expr().compile(text_);
    }
    const Type type = compiled_ ? rt_.expr().test(*compiled_, truth, reporter_) : Type::U;
    if (type != Type::U) return type;
    *truth = false;
    return Type::L;
  }

  // The record test of the condition as last compiled (ExprHost::record_test), for area; none while
  // XCMDQZR's text differs from it or holds a macro: the next test compiles it again. Made once for
  // each compiled form and file.
  const RecordTest& record_test(const WorkArea& area, bool* whole) {
    static const RecordTest kNone;
    *whole = false;
    if (!compiled_ || has_macro_ || text() != text_) return kNone;
    if (pass_for_ != compiled_ || pass_generation_ != area.generation()) {
      pass_ = rt_.expr().host().record_test(compiled_.get(), area, &pass_whole_);
      pass_for_ = compiled_;
      pass_generation_ = area.generation();
    }
    *whole = pass_whole_;
    return pass_;
  }

 private:
  // XCMDQZR's text; the variable is looked up again only when variables were created or dropped.
  const std::string& text() {
    if (!var_ || layout_ != rt_.vars().layout()) {
      var_ = rt_.vars().find(ShellState::name(ShellVar::Cmd));
      layout_ = rt_.vars().layout();
    }
    if (var_ && var_->is_text()) return var_->str();
    converted_ = ShellState(rt_.vars(), rt_.settings()).text(ShellVar::Cmd);
    return converted_;
  }

  static constexpr const char* kName = "QZRCOND";
  Runtime& rt_;
  Expressions::Reporter reporter_;
  const Value* var_ = nullptr;
  uint64_t layout_ = 0;
  std::string converted_;
  std::string text_;
  bool has_macro_ = false;
  std::shared_ptr<const Compiled> compiled_;
  RecordTest pass_;  // the record test of pass_for_ for the file of pass_generation_
  bool pass_whole_ = false;  // ... and it is the whole condition
  std::shared_ptr<const Compiled> pass_for_;
  uint64_t pass_generation_ = 0;
};

// Tests the condition on the current record and skips on until a record meets it or the end of file,
// where FOUND() is left false. test_step and skip_step are the caller's steps for the report. Before
// each test the records the condition's record test rejects are passed over, as the skips would.
void search_on(Runtime& rt, WorkArea& area, Runtime::Procedure& proc, int test_step, int skip_step) {
  // A search ends after a few tests as often as not (CONTINUE typed again and again): its progress
  // is set up only once it has gone on for a while, and counts from the search's start.
  constexpr uint64_t kQuietTests = 256;
  const int64_t started = rt.clock().coarse_ms();
  std::optional<ProgressMeter> meter;
  const bool physical = area.order() == 0;  // else the records are counted as they are tested
  for (uint64_t tested = 1; !area.eof(); ++tested) {
    proc.step(skip_step);
    bool met = false;
    rt.check(area.skip_to_candidate(&met));
    if (area.eof()) break;
    if (met) {  // the record test was the whole condition
      area.set_found(true);
      return;
    }
    if (tested == kQuietTests)
      meter.emplace(rt.progress(), "Searching " + display_name(area.file_path()), area.lastrec(), ProgressUnit::Records,
                    ProgressShow::AfterAMoment, rt.clock().coarse_ms() - started);
    if (meter) meter->tick(physical ? area.recno() : tested);
    proc.step(test_step);
    bool hit = false;
    rt.check(area.locate_test(&hit));
    if (hit) return;
    proc.step(skip_step);
    rt.check(area.skip(1));
  }
  area.set_found(false);
}

}  // namespace

void cut_go(Command& cmd) { cmd.state.set_text(ShellVar::Cmd, std::string(rtrim(rest_from(cmd.line, 3)))); }

Outcome cmd_go(Command& cmd) {
  Runtime& rt = cmd.rt;
  Runtime::Procedure proc(rt, "GO");
  WorkArea& area = rt.db().current();
  const std::string text = cmd.state.text(ShellVar::Cmd);
  if (contains(text, "TOP")) {
    proc.step(2);
    rt.check(area.go_top());
  } else if (contains(text, "BOT")) {
    proc.step(3);
    rt.check(area.go_bottom());
  } else {
    proc.step(4);
    const Value v = rt.expr().eval(text);
    if (v.unset()) return Outcome::Handled;  // reported and ignored
    if (v.type() != Type::N) {
      rt.fail(ErrorKind::TypeMismatch, "GO" + text);
      return Outcome::Handled;
    }
    // A number no record can have puts the pointer at the end of file, as any other missing record.
    const double n = v.num();
    rt.check(area.go_to(std::isfinite(n) && std::fabs(n) < 1e15 ? static_cast<int64_t>(n) : 0));
  }
  return Outcome::Handled;
}

// A file that could not be read again after the lock goes to the error report first.
Outcome cmd_flock(Command& cmd) {
  const Status st = cmd.rt.db().current().flock();
  cmd.rt.check(st);
  if (!st.ok()) message(cmd.rt, kFlockNotDone);
  return Outcome::Handled;
}

Outcome cmd_rlock(Command& cmd) {
  const Status st = cmd.rt.db().current().rlock();
  cmd.rt.check(st);
  if (!st.ok()) message(cmd.rt, kRlockNotDone);
  return Outcome::Handled;
}

Outcome cmd_unlock_all(Command& cmd) {
  cmd.rt.db().unlock_all();
  return Outcome::Handled;
}

Outcome cmd_unlock(Command& cmd) {
  cmd.rt.db().current().unlock();
  return Outcome::Handled;
}

Outcome cmd_neterr(Command& cmd) {
  static_cast<void>(cmd.rt.db().neterr());
  return Outcome::Handled;
}

void cut_locate(Command& cmd) { cmd.state.set_text(ShellVar::Cmd, rest_from(cmd.line, 11)); }

Outcome cmd_locate(Command& cmd) {
  Runtime& rt = cmd.rt;
  Runtime::Procedure proc(rt, "LOCATE");
  WorkArea& area = rt.db().current();
  proc.step(2);
  auto condition = std::make_shared<ConditionProcedure>(rt);
  area.set_locate_test([condition](bool* truth) { return (*condition)(truth); },
                       [condition](const WorkArea& a, bool* whole) -> const RecordTest& {
                         return condition->record_test(a, whole);
                       });
  proc.step(3);
  rt.check(area.go_top());
  search_on(rt, area, proc, 4, 5);
  return Outcome::Handled;
}

Outcome cmd_continue(Command& cmd) {
  Runtime& rt = cmd.rt;
  Runtime::Procedure proc(rt, "CONTINUE");
  WorkArea& area = rt.db().current();
  proc.step(1);
  rt.check(area.skip(1));
  search_on(rt, area, proc, 2, 1);
  return Outcome::Handled;
}

Outcome cmd_recall(Command& cmd) {
  Runtime& rt = cmd.rt;
  Runtime::Procedure proc(rt, "RECALL");
  WorkArea& area = rt.db().current();
  proc.step(1);
  if (!may_change(rt, "Recall")) return Outcome::Handled;
  if (!area.eof()) rt.check(area.recall());
  return Outcome::Handled;
}

}  // namespace qz

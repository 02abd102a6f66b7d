// The run-time context. One Runtime owns everything the shell stands on: the settings, the console
// (over a terminal back end and its clock), the memory variables, the workspace of work areas, the
// function registry and the expression language. There are no globals: several Runtimes can live in
// one process, which is how a test plays two users on the same files.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/console/console.h"
#include "runtime/console/progress_line.h"
#include "runtime/db/workspace.h"
#include "runtime/error.h"
#include "runtime/expr/expr.h"
#include "runtime/expr/functions.h"
#include "runtime/settings.h"
#include "runtime/vars/memvars.h"

namespace qz {

class Runtime {
 public:
  explicit Runtime(std::unique_ptr<Terminal> terminal);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  Settings& settings() { return settings_; }
  Terminal& terminal() { return *terminal_; }
  Clock& clock() { return terminal_->clock(); }
  Console& console() { return *console_; }
  MemVars& vars() { return vars_; }
  Workspace& db() { return *workspace_; }
  Functions& functions() { return functions_; }
  Expressions& expr() { return *expressions_; }
  // Where long work reports how far it got (runtime/progress.h): the line on row 24. The workspace
  // reports to it too.
  ProgressSink* progress() { return progress_.get(); }
  // What this session has said that it says only once, as the sayer keys it (the shell: the details
  // of the notices it words once a session).
  std::set<std::string>& said_once() { return said_once_; }

  // The error report: writes the current procedure, its step and the error's kind on row 0 and
  // "QUIT? (Q/A/I) " at column 60, waits for Q, A or I (other keys are ignored) and restores row 0.
  // Returns only when the user chose I; A throws AbortCommand, Q (and end of input) QuitProgram.
  // Without a screen (a script) the whole text goes to the message stream as the report's
  // (MessageKind::Report) and QuitProgram is thrown at once.
  void fail(const Error& error);
  void fail(ErrorKind kind, std::string detail) { fail(Error{kind, std::move(detail)}); }
  // An engine call's outcome: an error goes to the report (returning after Ignore); ok and in-use
  // outcomes are the caller's to judge.
  void check(const Status& status) {
    if (status.is_error()) fail(status.to_error());
  }

  // The procedure and step the error report names. A Procedure object names the running procedure
  // for its lifetime; step() records how far it got.
  class Procedure {
   public:
    Procedure(Runtime& rt, std::string name);
    ~Procedure();
    void step(int n);
    Procedure(const Procedure&) = delete;
    Procedure& operator=(const Procedure&) = delete;

   private:
    Runtime& rt_;
  };
  // The innermost procedure's name and step ("" and 0 outside any).
  std::string procedure_name() const;
  int procedure_step() const;

 private:
  struct Frame {
    std::string name;
    int step;
  };
  Settings settings_;
  std::unique_ptr<Terminal> terminal_;
  std::unique_ptr<Console> console_;
  std::unique_ptr<ProgressLine> progress_;
  MemVars vars_;
  Functions functions_;
  std::unique_ptr<Workspace> workspace_;
  std::unique_ptr<Expressions> expressions_;
  std::vector<Frame> frames_;
  std::set<std::string> said_once_;
};

}  // namespace qz

// The shell run from a script in process, as `qzrix -c LINE...` runs it: the script back end on a
// virtual clock, in a directory, its output, messages and exit status read back.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "lib/library.h"
#include "runtime/console/script.h"
#include "runtime/runtime.h"
#include "shell/qzrix.h"
#include "support/captured.h"

namespace qz::test {

struct ScriptRun {
  std::string out;  // standard output
  std::string err;  // standard error
  int status = 0;
  int64_t ms = 0;   // how long it took on the virtual clock
};

inline ScriptRun run_script(const std::string& dir, const std::vector<std::string>& lines) {
  Captured out, err;
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  auto term = std::make_unique<ScriptTerminal>(std::vector<ScriptTerminal::Source>{{text, -1}}, out.fd, err.fd,
                                               ScriptTerminal::Time::Virtual);
  ScriptTerminal& t = *term;
  ScriptRun run;
  {
    Runtime rt(std::move(term));
    register_library(rt.functions());
    rt.settings().default_dir = dir;
    QZRIX(rt);
    run.status = t.exit_status();
    run.ms = t.clock().now_ms();
  }
  run.out = out.text();
  run.err = err.text();
  return run;
}

}  // namespace qz::test

// Random command lines through every row's test and argument cutting: no crash, no sanitizer report.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "runtime/console/headless.h"
#include "runtime/runtime.h"
#include "runtime/value/text.h"
#include "shell/chain.h"
#include "shell/common/state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static qz::Runtime rt(std::make_unique<qz::HeadlessTerminal>());
  static qz::ShellState state(rt.vars(), rt.settings());
  std::string line = qz::upper(std::string_view(reinterpret_cast<const char*>(data), size));
  line.resize(qz::ShellState::kLineWidth, ' ');
  qz::Command cmd{rt, state, line};
  for (const qz::ChainRow& row : qz::command_chain()) {
    if (qz::matches(row.test, line) && row.cut) row.cut(cmd);
  }
  return 0;
}

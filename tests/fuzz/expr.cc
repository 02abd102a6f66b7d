// Random texts through the expression language: compile and evaluate, assign, TYPE and macro
// expansion, on a run time whose error report is always answered with Ignore. No input may crash,
// trip a sanitizer or hang.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "lib/library.h"
#include "runtime/console/headless.h"
#include "runtime/runtime.h"

namespace {

qz::Runtime& runtime() {
  static qz::Runtime* rt = [] {
    auto* r = new qz::Runtime(std::make_unique<qz::HeadlessTerminal>());
    qz::register_library(r->functions());
    qz::MemVars& v = r->vars();
    v.assign("S", qz::Value::text("abc"));
    v.assign("N", qz::Value::number(12.5, 6, 2));
    v.assign("D", qz::Value::date(2460000));
    v.assign("L", qz::Value::logical(true));
    v.assign("A", qz::Value::array(3));
    v.assign("M1", qz::Value::text("S + 'x'"));
    v.assign("M2", qz::Value::text("&M1"));
    v.assign("SELF", qz::Value::text("&SELF"));
    return r;
  }();
  return *rt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  qz::Runtime& rt = runtime();
  auto& term = static_cast<qz::HeadlessTerminal&>(rt.terminal());
  if (term.keys_left() < 64) term.type(std::string(256, 'I'));
  term.forget_waits();  // every error report polls for keys typed ahead, and each poll is logged
  if (size == 0) return 0;
  const uint8_t mode = data[0] % 4;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  try {
    switch (mode) {
      case 0: rt.expr().eval(text); break;
      case 1: {
        // "target = expression", as the assignment command splits it; targets are cut to a few
        // names so that the variables do not grow without end.
        std::size_t eq = text.find('=');
        std::string_view target = text.substr(0, eq == std::string_view::npos ? text.size() : eq);
        std::string_view rhs = eq == std::string_view::npos ? std::string_view() : text.substr(eq + 1);
        if (target.size() > 3 && target.find('[') == std::string_view::npos) target = target.substr(0, 3);
        rt.expr().assign(target, rt.expr().eval(rhs));
        break;
      }
      case 2: rt.expr().type_of(text); break;
      case 3: {
        auto c = rt.expr().compile(rt.expr().expand_macros(text));
        if (c) rt.expr().eval(*c);
        break;
      }
    }
  } catch (const qz::AbortCommand&) {
  } catch (const qz::QuitProgram&) {
  }
  return 0;
}

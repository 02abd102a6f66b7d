// Helper of the browse and record editor interop tests: runs the shell on the headless console in a
// directory and types keys into it one at a time, each when the shell waits for a key (as a user
// types them: the browse discards keys typed ahead), then prints the message line.
//
//   browse_tool make DIR      PEOPLE.DBF/.DBT: NAME C20, AGE N3, PAY N10.2, BORN D, OK L, NOTE M,
//                             ADDR C30 (wider together than the screen), with three records
//   browse_tool DIR KEYS...   each argument is text typed as a terminal sends it (UTF-8, decoded as the
//                             terminal back end decodes it), in which <Name> stands for a key: <Enter>
//                             <Esc> <Up> <Down> <Left> <Right> <PgUp> <PgDn> <Home> <End> <CtrlY>
//                             <CtrlU> <CtrlW> <CtrlRight> <CtrlLeft> <CtrlPgUp> <CtrlPgDn>; <Show>
//                             prints the screen as it is then: "-- screen N" (counting from 1), then
//                             its rows that are not blank, as UTF-8, "NN|text"
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/console/key_decoder.h"
#include "runtime/console/keys.h"
#include "runtime/value/date.h"
#include "tests/interop/interop_tool.h"

namespace {

using namespace qz;
using namespace qz::interop;

struct Named {
  std::string_view name;
  int code;
};
constexpr Named kNamed[] = {
    {"Enter", key::kEnter},     {"Esc", key::kEsc},           {"Up", key::kUp},
    {"Down", key::kDown},       {"Left", key::kLeft},         {"Right", key::kRight},
    {"PgUp", key::kPgUp},       {"PgDn", key::kPgDn},         {"Home", key::kHome},
    {"End", key::kEnd},         {"CtrlY", key::kCtrlY},       {"CtrlU", key::ctrl('u')},
    {"CtrlW", key::kCtrlEnd},   {"CtrlRight", key::kCtrlRight}, {"CtrlLeft", key::kCtrlLeft},
    {"CtrlPgUp", key::kCtrlPgUp}, {"CtrlPgDn", key::kCtrlPgDn},
};

// Stands for <Show> among the keys.
constexpr int kShow = std::numeric_limits<int>::min();

bool parse(std::string_view text, std::deque<int>& out) {
  while (!text.empty()) {
    if (text.substr(0, 6) == "<Show>") {
      out.push_back(kShow);
      text.remove_prefix(6);
      continue;
    }
    if (text[0] == '<') {
      const std::size_t end = text.find('>');
      if (end == std::string_view::npos) return false;
      const std::string_view name = text.substr(1, end - 1);
      bool known = false;
      for (const Named& n : kNamed)
        if (n.name == name) {
          out.push_back(n.code);
          known = true;
        }
      if (!known) return false;
      text.remove_prefix(end + 1);
      continue;
    }
    const std::size_t plain = std::min(text.find('<'), text.size());
    const std::vector<int> keys = decode_keys(text.substr(0, plain));
    out.insert(out.end(), keys.begin(), keys.end());
    text.remove_prefix(plain);
  }
  return true;
}

void show(const Screen& screen) {
  static int shown = 0;
  std::printf("-- screen %d\n", ++shown);
  for (int r = 0; r < kRows; ++r) {
    std::string row = screen.row_utf8(r);
    row.erase(row.find_last_not_of(' ') + 1);
    if (!row.empty()) std::printf("%02d|%s\n", r, row.c_str());
  }
}

int make(Runtime& rt) {
  const char* names[] = {"ANN SMITH", "BOB", "CY"};
  std::vector<Row> rows;
  for (int i = 0; i < 3; ++i)
    rows.push_back({{Value::text(names[i]), Value::number(30 + i, 3, 0), Value::number(1000.25 * (i + 1), 10, 2),
                     Value::date(day_number(1990, 5, 17 + i)), Value::logical(true),
                     Value::memo(std::string("memo of ") + names[i]),
                     Value::text(std::to_string(i + 1) + " HIGH STREET")}});
  const Status st = write_table(rt.db(), "PEOPLE",
                                {{"NAME", 'C', 20, 0}, {"AGE", 'N', 3, 0}, {"PAY", 'N', 10, 2}, {"BORN", 'D', 8, 0},
                                 {"OK", 'L', 1, 0}, {"NOTE", 'M', 10, 0}, {"ADDR", 'C', 30, 0}},
                                rows);
  return st.ok() ? 0 : fail(st);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: browse_tool make DIR | browse_tool DIR KEYS...\n");
    return 2;
  }
  const bool making = std::strcmp(argv[1], "make") == 0;
  const auto runtime = headless_runtime(making ? argv[2] : argv[1]);
  Runtime& rt = *runtime;
  if (making) return make(rt);
  auto keys = std::make_shared<std::deque<int>>();
  for (int i = 2; i < argc; ++i)
    if (!parse(argv[i], *keys)) {
      std::fprintf(stderr, "browse_tool: cannot read the keys %s\n", argv[i]);
      return 2;
    }
  HeadlessTerminal& term = headless(rt);
  auto feed = std::make_shared<std::function<void()>>();
  std::weak_ptr<std::function<void()>> self = feed;
  *feed = [&term, keys, self] {
    while (!keys->empty() && keys->front() == kShow) {
      show(term.shown());
      keys->pop_front();
    }
    if (keys->empty()) return;
    term.key(keys->front());
    keys->pop_front();
    if (auto f = self.lock()) term.on_idle(*f);
  };
  term.on_idle(*feed);
  QZRIX(rt);
  std::printf("row 24: %s\n", shown_row(rt, 24).c_str());
  return 0;
}

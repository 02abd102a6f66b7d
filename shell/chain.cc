#include "shell/chain.h"

#include <array>

#include "shell/columns.h"
#include "shell/handlers.h"

namespace qz {

bool matches(const LineTest& t, std::string_view line) {
  using columns::contains;
  using columns::prefix;
  switch (t.kind) {
    case LineTest::Prefix: return prefix(line, t.a);
    case LineTest::PrefixEither: return prefix(line, t.a) || prefix(line, t.b);
    case LineTest::PrefixAndContains: return prefix(line, t.a) && contains(line, t.b);
    case LineTest::Contains: return contains(line, t.a);
    case LineTest::ContainsBoth: return contains(line, t.a) && contains(line, t.b);
    case LineTest::Always: return true;
  }
  return false;
}

namespace {

// The chain, in the order of the command language. Rows whose handlers are not built are absent, so
// such a line is simply not recognised.
constexpr std::array kChain = {
    ChainRow{1, {LineTest::Prefix, "QUIT"}, nullptr, cmd_quit},
    ChainRow{5, {LineTest::Prefix, "SELECT"}, cut_select, cmd_select},
    ChainRow{6, {LineTest::Prefix, "USE"}, nullptr, cmd_use},
    ChainRow{12, {LineTest::Prefix, "?"}, cut_show, cmd_show},
    ChainRow{13, {LineTest::Prefix, "@ "}, cut_at, cmd_at},
    ChainRow{23, {LineTest::Prefix, "RUN"}, cut_run, cmd_run},
    ChainRow{26, {LineTest::Prefix, "DTDIR"}, cut_dtdir, cmd_dtdir},
    ChainRow{37, {LineTest::Prefix, "CD"}, cut_cd, cmd_cd},
    ChainRow{41, {LineTest::Contains, "="}, cut_assign, cmd_assign},
    ChainRow{42, {LineTest::Always}, nullptr, cmd_unidentified},
};

}  // namespace

std::span<const ChainRow> command_chain() { return kChain; }

Outcome dispatch(Command& cmd) {
  for (const ChainRow& row : kChain) {
    if (!matches(row.test, cmd.line)) continue;
    if (row.cut) row.cut(cmd);
    Outcome out = row.handler(cmd);
    if (out != Outcome::Continue) return out;
  }
  return Outcome::Handled;
}

}  // namespace qz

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
    // The blanks in the INDEX ON row's " TO " count: INDEX ON TOTAL has no such text and goes on
    // down the chain.
    case LineTest::PrefixAndContains: return prefix(line, t.a) && contains(line, t.b);
    case LineTest::Contains: return contains(line, t.a);
    // The two texts may stand in either order. CREATE X FROM Y is caught here before the plain
    // CREATE row, which its prefix would also satisfy.
    case LineTest::ContainsBoth: return contains(line, t.a) && contains(line, t.b);
    case LineTest::Always: return true;
  }
  // Reached only by a kind outside the enumerators; such a row matches nothing.
  return false;
}

namespace {

// The chain, in the order of the command language. Rows whose handlers are not built are absent, so
// such a line is simply not recognised. Forms added to the language stand where no earlier row takes
// their lines, and their handlers go on for any line that is not exactly their form.
constexpr std::array kChain = {
    ChainRow{1, {LineTest::Prefix, "QUIT"}, nullptr, cmd_quit},
    ChainRow{2, {LineTest::Prefix, "SET EXCL"}, nullptr, cmd_set_exclusive},
    ChainRow{3, {LineTest::Prefix, "DELETE"}, nullptr, cmd_delete},
    ChainRow{4, {LineTest::Prefix, "PACK"}, nullptr, cmd_pack},
    ChainRow{5, {LineTest::Prefix, "SELECT"}, cut_select, cmd_select},
    ChainRow{6, {LineTest::Prefix, "USE"}, nullptr, cmd_use},
    ChainRow{7, {LineTest::Prefix, "REINDEX"}, nullptr, cmd_reindex},
    ChainRow{8, {LineTest::PrefixAndContains, "INDEX ON", " TO "}, cut_index_on, cmd_index_on},
    ChainRow{9, {LineTest::Prefix, "LIST"}, nullptr, cmd_list},
    ChainRow{10, {LineTest::Prefix, "SKIP"}, nullptr, cmd_skip},
    ChainRow{11, {LineTest::Prefix, "SEEK"}, cut_seek, cmd_seek},
    ChainRow{12, {LineTest::Prefix, "?"}, cut_show, cmd_show},
    ChainRow{13, {LineTest::Prefix, "@ "}, cut_at, cmd_at},
    ChainRow{14, {LineTest::Prefix, "READ"}, nullptr, cmd_read},
    ChainRow{15, {LineTest::PrefixEither, "CLEAR", "CLS"}, nullptr, cmd_clear},
    ChainRow{16, {LineTest::Prefix, "EDIT"}, nullptr, cmd_edit},
    ChainRow{17, {LineTest::Prefix, "BROW"}, nullptr, cmd_brow},
    ChainRow{18, {LineTest::Prefix, "ZAP"}, nullptr, cmd_zap},
    ChainRow{19, {LineTest::PrefixEither, "DISP STRU", "MODI STRU"}, nullptr, cmd_structure},
    ChainRow{20, {LineTest::Contains, "COPY TO"}, cut_copy_to, cmd_copy_to},
    // The copy's added forms: lines that begin COPY TO and hold none of row 20's words (a condition's
    // "=" would take them to the assignment).
    ChainRow{kAddedRow, {LineTest::Prefix, "COPY TO "}, cut_copy_to, cmd_copy_records},
    ChainRow{21, {LineTest::ContainsBoth, "CREATE", "FROM"}, cut_create_from, cmd_create_from},
    ChainRow{22, {LineTest::Prefix, "CREATE"}, cut_create, cmd_create},
    ChainRow{23, {LineTest::Prefix, "RUN"}, cut_run, cmd_run},
    ChainRow{24, {LineTest::Prefix, "REPLACE ALL"}, cut_replace_all, cmd_replace_all},
    ChainRow{25, {LineTest::Prefix, "REPLACE"}, cut_replace, cmd_replace},
    ChainRow{26, {LineTest::Prefix, "DTDIR"}, cut_dtdir, cmd_dtdir},
    ChainRow{27, {LineTest::Prefix, "GO"}, cut_go, cmd_go},
    ChainRow{28, {LineTest::Prefix, "FLOCK()"}, nullptr, cmd_flock},
    ChainRow{29, {LineTest::Prefix, "RLOCK()"}, nullptr, cmd_rlock},
    ChainRow{30, {LineTest::Prefix, "UNLOCK ALL"}, nullptr, cmd_unlock_all},
    ChainRow{31, {LineTest::Prefix, "UNLOCK"}, nullptr, cmd_unlock},
    ChainRow{32, {LineTest::Prefix, "NETERR()"}, nullptr, cmd_neterr},
    // APPEND FROM's added forms, before row 33 reads the words after FROM as a data file's name.
    ChainRow{kAddedRow, {LineTest::PrefixAndContains, "APPE", "FROM"}, nullptr, cmd_append_text},
    ChainRow{33, {LineTest::Prefix, "APPE"}, nullptr, cmd_append},
    ChainRow{34, {LineTest::Prefix, "LOCATE FOR"}, cut_locate, cmd_locate},
    ChainRow{35, {LineTest::Prefix, "CONT"}, nullptr, cmd_continue},
    ChainRow{kAddedRow, {LineTest::Prefix, "DISPLAY"}, nullptr, cmd_display},
    ChainRow{kAddedRow, {LineTest::Prefix, "COUNT"}, nullptr, cmd_count},
    ChainRow{kAddedRow, {LineTest::Prefix, "SUM"}, nullptr, cmd_sum},
    ChainRow{36, {LineTest::Prefix, "EJEC"}, nullptr, cmd_eject},
    ChainRow{37, {LineTest::Prefix, "CD"}, cut_cd, cmd_cd},
    ChainRow{38, {LineTest::Prefix, "CLOSE "}, nullptr, cmd_close},
    ChainRow{39, {LineTest::Prefix, "RECALL"}, nullptr, cmd_recall},
    ChainRow{40, {LineTest::Prefix, "SET "}, nullptr, cmd_set},
    ChainRow{kAddedRow, {LineTest::Prefix, "SET CENT"}, nullptr, cmd_set_century},
    ChainRow{kAddedRow, {LineTest::Prefix, "SET EPOC"}, nullptr, cmd_set_epoch},
    ChainRow{kAddedRow, {LineTest::Prefix, "SET KEEP"}, nullptr, cmd_set_keepcase},
    ChainRow{kAddedRow, {LineTest::Prefix, "SET FILT"}, nullptr, cmd_set_filter},
    ChainRow{41, {LineTest::Contains, "="}, cut_assign, cmd_assign},
    ChainRow{42, {LineTest::Always}, nullptr, cmd_unidentified},
};

}  // namespace

// The span views the static table itself, so it stays valid for the whole run.
std::span<const ChainRow> command_chain() { return kChain; }

Outcome dispatch(Command& cmd) {
  for (const ChainRow& row : kChain) {
    if (!matches(row.test, cmd.line)) continue;
    // The cut comes before the handler, which reads the variables it sets. They keep their new
    // values even if the handler then answers Continue.
    if (row.cut) row.cut(cmd);
    Outcome out = row.handler(cmd);
    // COPY TO X shows the walk going on: row 20 matches and cuts X into Word1, but its handler
    // finds neither STRU with EXTE nor SDF and answers Continue. The line has no "=", so the next
    // match is the last row, which takes any line.
    if (out != Outcome::Continue) return out;
  }
  // If even the last row's handler answers Continue, the line counts as handled, so callers never
  // see Continue.
  return Outcome::Handled;
}

}  // namespace qz

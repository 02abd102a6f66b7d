/*
 * Draws a full-screen page of help over whatever the console shows and puts the old screen back
 * after one key. The rows are a constant table in UTF-8; show_help converts each of them as it
 * draws, while help_rows hands out the same table unconverted. The screen must be saved before it
 * is cleared and restored only after the key, or the user's earlier output would be lost.
 */
#include "shell/help.h"

#include <array>
#include <string_view>

#include "runtime/console/console.h"
#include "runtime/console/cp437.h"

namespace qz {

namespace {

// 24 rows of text from row 0, each at most 80 columns as drawn; the question at the bottom.
constexpr std::array<std::string_view, 24> kHelp = {
    " QZRIX help                                       man qzrix has the whole manual",
    "════════════════════════════════════════════════════════════════════════════════",
    " Files    USE file [INDEX index] [EXCL]   USE   SELECT n   SET INDEX TO index",
    "          CLOSE DATA   CLOSE INDEX   SET EXCLUSIVE ON/OFF   QUIT",
    " Indexes  INDEX ON key TO index   REINDEX   PACK   ZAP",
    " Moving   GO TOP   GO BOTTOM   GO n   SKIP [n]   SEEK value   CONTINUE",
    "          LOCATE FOR condition   SET FILTER TO [condition]",
    " Showing  LIST/DISPLAY [ALL] expr[, expr...] [FOR c] [WHILE c] [NEXT n] [OFF]",
    "          ? expression   @ row,col SAY expression   COUNT [FOR c] [TO var]",
    "          SUM expr[, expr...] [FOR c] [TO var[, var...]]",
    " Changing REPLACE field WITH value   REPLACE ALL field WITH value   RECALL",
    "          APPEND BLANK   APPEND FROM file [SDF|CSV|DELIMITED [WITH c]]   DELETE",
    "          @ row,col GET name   name = value   SET DELETED ON/OFF",
    " Screens  EDIT   BROWSE   DISP STRU   MODI STRU   LIST STRU TO PRINT",
    " Copying  COPY TO file [FIELDS a, b] [FOR condition] [CSV|DELIMITED [WITH c]]",
    "          COPY TO file SDF  COPY TO file STRU EXTE  CREATE file [FROM structure]",
    " System   RUN command   CD dir   DTDIR pattern   SET DEFAULT/PATH TO directory",
    " Locks    RLOCK()   FLOCK()   UNLOCK   UNLOCK ALL   NETERR()   EJECT   CLEAR",
    " Settings SET CENTURY ON/OFF   SET EPOCH TO year   SET KEEPCASE ON/OFF",
    " At the prompt  Enter runs the line   PgUp and PgDn recall the last ten lines",
    " In a field     ←/→ Home End ^←/^→ move   Del Backspace ^T ^Y delete  Ins insert",
    "                ^U undo   Enter ↑ ↓ next/previous field   PgUp PgDn ^W Esc end",
    " Tools    each screen shows its keys; / searches in BROWSE; Esc leaves or stops",
};
constexpr std::string_view kLeave = " Press any key to return to the prompt...";  // on the message row

}  // namespace

// The span points into the constant table, so it stays valid for the whole run and the caller has
// nothing to free.
std::span<const std::string_view> help_rows() { return kHelp; }

void show_help(Console& console) {
  const SavedScreen saved = console.save();
  console.clear();
  // A row's index in the table is its row on the screen. The conversion keeps the columns right:
  // an arrow is three bytes in the table but must take one column when drawn.
  for (std::size_t r = 0; r < kHelp.size(); ++r) console.say(static_cast<int>(r), 0, cp437_of_utf8(kHelp[r]));
  console.say(kMessageRow, 0, kLeave);
  // The key's value is dropped, so Esc and a letter leave the screen alike.
  console.wait_key(-1);
  console.restore(saved);
}

}  // namespace qz

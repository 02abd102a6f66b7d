// qzrix: the dot-prompt shell. It takes no arguments of its own; --help and --version answer and exit.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "lib/library.h"
#include "runtime/console/tty.h"
#include "runtime/runtime.h"
#include "runtime/value/codepage.h"
#include "shell/qzrix.h"

int main(int argc, char** argv) {
  if (argc > 1) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
      std::printf(
          "Usage: qzrix [--help | --version]\n"
          "A dot-prompt shell for dBASE-format data (DBF), memo (DBT) and index (NTX)\n"
          "files, shared safely between several users. Start it in the directory that\n"
          "holds the files; type a command at the prompt, F1 for help, QUIT to leave.\n"
          "\n"
          "  files      USE file [INDEX index] [EXCL], SELECT n, SET INDEX TO,\n"
          "             CLOSE DATA, QUIT\n"
          "  indexes    INDEX ON key TO index, REINDEX, PACK, ZAP\n"
          "  moving     GO TOP/BOTTOM/n, SKIP, SEEK value, LOCATE FOR condition, CONTINUE,\n"
          "             SET FILTER TO [condition]\n"
          "  showing    LIST/DISPLAY [ALL] expr[, expr...] [FOR c] [WHILE c] [NEXT n] [OFF],\n"
          "             ? expression, @ row,col SAY expression\n"
          "  counting   COUNT [FOR c] [TO var], SUM expr[, expr...] [FOR c] [TO var...]\n"
          "  changing   REPLACE [ALL] field WITH value, APPEND BLANK, DELETE, RECALL,\n"
          "             APPEND FROM file [SDF], @ row,col GET name, name = value\n"
          "  screens    EDIT, BROWSE, DISP STRU, MODI STRU, LIST STRU TO PRINT\n"
          "  copying    COPY TO file STRU EXTE / SDF, CREATE file [FROM structure]\n"
          "  system     RUN command, CD dir, DTDIR pattern, SET DEFAULT/PATH TO, EJECT\n"
          "  locks      RLOCK(), FLOCK(), UNLOCK [ALL], NETERR()\n"
          "  dates      SET CENTURY ON/OFF (four-digit years), SET EPOCH TO year\n"
          "\n"
          "COLOR.NON in the directory forces monochrome, as NO_COLOR does; QZRIX_PRINTER\n"
          "names the printer spool file (default PRN.TXT); QZRIX_CODEPAGE the code page of\n"
          "files that name none (437 unless set: 850, 1252, ...). The manual: man qzrix.\n"
          "  --help     show this text and exit\n"
          "  --version  show the version and exit\n");
      return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
      std::printf("QZRIX %s\n", QZ_VERSION);
      return 0;
    }
    std::fprintf(stderr, "qzrix: unexpected argument '%s' (the shell takes none; see --help)\n", argv[1]);
    return 2;
  }
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::fprintf(stderr, "qzrix: standard input and output must be a terminal\n");
    return 2;
  }
  // The shell reports every failure itself and ends only through QUIT, the error report's Q or the end
  // of input; what reaches this level is a fault of the program, shown after the terminal is back.
  std::unique_ptr<qz::TtyTerminal> tty;
  try {
    tty = std::make_unique<qz::TtyTerminal>();
  } catch (const qz::TerminalUnusable& e) {
    std::fprintf(stderr, "qzrix: %s\n", e.what());
    return 2;
  }
  const std::string note = tty->note();
  int status = 0;
  try {
    qz::Runtime rt(std::move(tty));
    // The code page of files that name none (neither a language-driver byte nor a .cpg file).
    if (const char* cp = std::getenv("QZRIX_CODEPAGE"))
      if (std::optional<qz::NamedCodePage> named = qz::codepage_named(cp)) rt.settings().codepage = *named;
    qz::register_library(rt.functions());
    qz::QZRIX(rt);
    rt.terminal().restore();
  } catch (const qz::QuitProgram&) {
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qzrix: %s\n", e.what());
    status = 1;
  }
  // Said once the terminal is back (the run time is gone with it), so that it stays in sight.
  if (!note.empty()) std::fprintf(stderr, "qzrix: %s\n", note.c_str());
  return status;
}

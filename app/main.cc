// qzrix: the dot-prompt shell. On a terminal it takes no arguments of its own; --help and --version
// answer and exit. Given command lines (-c LINE), a script file, or lines on a standard input that is
// not a terminal, it runs them without a screen (runtime/console/script.h) and exits with the status
// the run earned.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/library.h"
#include "runtime/console/script.h"
#include "runtime/console/tty.h"
#include "runtime/runtime.h"
#include "runtime/value/codepage.h"
#include "shell/qzrix.h"

namespace {

constexpr const char* kHelp =
    "Usage: qzrix [--help | --version]\n"
    "       qzrix [-c LINE]... [FILE | -]\n"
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
    "  settings   SET CENTURY ON/OFF (four-digit years), SET EPOCH TO year,\n"
    "             SET KEEPCASE ON/OFF (text in quotes keeps its case)\n"
    "\n"
    "Scripts: each -c LINE, then the lines of FILE (- or, with neither, a standard\n"
    "input that is not a terminal), run as typed at the prompt, without a screen:\n"
    "what LIST, ? and DISP STRU show goes to standard output, the messages of row\n"
    "24 to standard error; locks are waited for as at the prompt. EDIT, BROWSE and\n"
    "whatever waits for a key say they need a terminal. Exit status: 0 when every\n"
    "command succeeded, 1 when one reported a failure, 2 on a run-time error.\n"
    "  qzrix -c 'USE CUSTOMER' -c 'PACK'\n"
    "\n"
    "COLOR.NON in the directory forces monochrome, as NO_COLOR does; QZRIX_PRINTER\n"
    "names the printer spool file (default PRN.TXT); QZRIX_CODEPAGE the code page of\n"
    "files that name none (850, 1252, UTF-8 ...; unset: UTF-8 when their text reads\n"
    "so, else 437). The manual: man qzrix.\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n"
    "  -c LINE    run LINE as a command (again for more)\n";

int usage_error(const std::string& what) {
  std::fprintf(stderr, "qzrix: %s (see --help)\n", what.c_str());
  return 2;
}

// Runs the shell on a terminal back end. The shell reports every failure itself and ends only
// through QUIT, the error report's Q or the end of input; what reaches this level is a fault of the
// program, shown after the terminal is back. status: the exit status of a run that ended so.
int run_shell(std::unique_ptr<qz::Terminal> terminal, const std::function<int()>& status) {
  int code = 0;
  try {
    qz::Runtime rt(std::move(terminal));
    // Asked however the run ends, while the terminal (which rt owns) still lives.
    struct Earned {
      const std::function<int()>& status;
      int& code;
      ~Earned() { code = status(); }
    } earned{status, code};
    // The code page of files that name none (neither a language-driver byte nor a .cpg file).
    if (const char* cp = std::getenv("QZRIX_CODEPAGE"))
      if (std::optional<qz::NamedCodePage> named = qz::codepage_named(cp)) {
        rt.settings().codepage = *named;
        rt.settings().codepage_set = true;
      }
    qz::register_library(rt.functions());
    qz::QZRIX(rt);
    rt.terminal().restore();
  } catch (const qz::QuitProgram&) {
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qzrix: %s\n", e.what());
    code = 1;
  }
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("QZRIX %s\n", QZ_VERSION);
    return 0;
  }
  std::vector<qz::ScriptTerminal::Source> script;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-c") {
      if (i + 1 == argc) return usage_error("-c needs a command line");
      script.push_back({argv[++i], -1});
    } else if (arg == "-") {
      script.push_back({"", STDIN_FILENO});
    } else if (arg[0] == '-') {
      return usage_error("unexpected argument '" + arg + "'");
    } else {
      // Open for the whole run; the process's end closes it.
      const int fd = ::open(arg.c_str(), O_RDONLY | O_CLOEXEC);
      struct stat st {};
      if (fd < 0 || ::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "qzrix: cannot read the script %s: %s\n", arg.c_str(),
                     std::strerror(fd < 0 ? errno : EISDIR));
        return 2;
      }
      script.push_back({"", fd});
    }
  }
  if (script.empty() && !isatty(STDIN_FILENO)) script.push_back({"", STDIN_FILENO});
  if (!script.empty()) {
    // No terminal is needed at all: nothing is drawn and no key is read.
    auto lines = std::make_unique<qz::ScriptTerminal>(std::move(script), STDOUT_FILENO, STDERR_FILENO);
    const qz::ScriptTerminal* run = lines.get();
    return run_shell(std::move(lines), [run] { return run->exit_status(); });
  }
  if (!isatty(STDOUT_FILENO)) {
    std::fprintf(stderr, "qzrix: standard output must be a terminal (or give a script: see --help)\n");
    return 2;
  }
  std::unique_ptr<qz::TtyTerminal> tty;
  try {
    tty = std::make_unique<qz::TtyTerminal>();
  } catch (const qz::TerminalUnusable& e) {
    std::fprintf(stderr, "qzrix: %s\n", e.what());
    return 2;
  }
  const std::string note = tty->note();
  const int status = run_shell(std::move(tty), [] { return 0; });
  // Said once the terminal is back (the run time is gone with it), so that it stays in sight.
  if (!note.empty()) std::fprintf(stderr, "qzrix: %s\n", note.c_str());
  return status;
}

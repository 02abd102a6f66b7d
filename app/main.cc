// qzrix: the dot-prompt shell. It takes no arguments of its own; --help and --version answer and exit.
#include <unistd.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc > 1) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
      std::printf(
          "Usage: qzrix\n"
          "A dot-prompt shell for dBASE-format data (DBF), memo (DBT) and index (NTX) files.\n"
          "Start it in the directory that holds the files; type commands at the prompt, QUIT to leave.\n"
          "A file named COLOR.NON in that directory forces monochrome; QZRIX_PRINTER names the printer\n"
          "spool file (default PRN.TXT).\n"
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
  return 0;
}

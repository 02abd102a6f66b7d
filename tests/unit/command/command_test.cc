// The command processor: the listing's columns, wildcards, redirection, the file commands and their
// messages, CD, and programs run through the shell.
#include "runtime/command/command.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <sstream>

#include "runtime/console/console.h"
#include "runtime/console/headless.h"
#include "runtime/console/keys.h"
#include "runtime/db/workspace.h"
#include "runtime/command/command_internal.h"
#include "runtime/os/io.h"
#include "unit/db/db_fixture.h"
#include "unit/os/planted.h"

namespace qz {
namespace {

namespace fs = std::filesystem;
using testing_db::read_file;
using testing_db::write_file;

// Seconds since the epoch of a local time.
int64_t local(int y, int mo, int d, int h, int mi) {
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&t));
}

void set_mtime(const std::string& path, int64_t secs) {
  struct timespec times[2] = {{static_cast<time_t>(secs), 0}, {static_cast<time_t>(secs), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

int64_t mtime_of(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_mtime) : -1;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    out.push_back(l);
  }
  return out;
}

// The processor working in a scratch directory that is the default directory.
struct Command : ::testing::Test {
  std::string dir = testing_db::scratch_dir();
  Settings settings;
  HeadlessTerminal term;
  Console con{term, settings};
  Command() { settings.default_dir = dir; }
  ~Command() override { set_io_fault_hook(nullptr); }

  int run(std::string_view line) { return run_command(con, settings, line); }
  std::string path(const std::string& name) const { return dir + "/" + name; }
  void make(const std::string& name, const std::string& bytes) { write_file(path(name), bytes); }
  bool has(const std::string& name) const { return fs::exists(path(name)); }
  std::string row(int r) {
    std::string s = con.screen().row_text(r);
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }
  // The names (columns 1-12) of the file lines of a listing written to OUT.LST.
  std::vector<std::string> listed(std::string_view args) {
    EXPECT_EQ(run("DIR " + std::string(args) + " >OUT.LST"), 0) << args;
    std::vector<std::string> names;
    for (const std::string& l : lines_of(read_file(path("OUT.LST"))))
      if (l.size() >= 31 && l[25] == '-' && l[28] == '-') names.push_back(l.substr(0, 12));
    fs::remove(path("OUT.LST"));
    return names;
  }
};

TEST_F(Command, DirWritesTheFixedColumns) {
  make("customer.dbf", std::string(1234, 'x'));
  make("README", "abc");
  make("customer.backup.dbf", "");
  make(".hidden", "");
  fs::create_directory(path("sub"));
  set_mtime(path("customer.dbf"), local(2024, 1, 15, 14, 5));
  set_mtime(path("README"), local(1999, 12, 31, 0, 30));
  set_mtime(path("customer.backup.dbf"), local(2003, 7, 4, 12, 0));
  set_mtime(path("sub"), local(2010, 2, 3, 9, 59));
  ASSERT_EQ(run("DIR>LIST.TXT"), 0);
  const std::vector<std::string> l = lines_of(read_file(path("LIST.TXT")));
  ASSERT_GE(l.size(), 11u);
  EXPECT_EQ(l[0], "");
  EXPECT_EQ(l[1], " Volume in drive C has no label");
  EXPECT_EQ(l[2], " Directory of  " + dir);
  EXPECT_EQ(l[3], "");
  EXPECT_EQ(l[4].substr(0, 18), ".            <DIR>");
  EXPECT_EQ(l[5].substr(0, 18), "..           <DIR>");
  // Sorted by name ignoring case; the listing's own file is there, empty, as the classic one shows it.
  EXPECT_EQ(l[6], "CUSTOM~1 DBF         0 07-04-03  12:00p customer.backup.dbf");
  EXPECT_EQ(l[7], "CUSTOMER DBF      1234 01-15-24   2:05p");
  EXPECT_EQ(l[8].substr(0, 23), "LIST     TXT         0 ");
  EXPECT_EQ(l[9], "README               3 12-31-99  12:30a");
  EXPECT_EQ(l[10], "SUB          <DIR>     02-03-10   9:59a");
  EXPECT_EQ(l[11].substr(0, 18), "        7 File(s) ");  // . and .. count as entries
  EXPECT_NE(l[11].find(" bytes free"), std::string::npos);
  // The columns DTDIR cuts: 1-23, 24-31, 32 on.
  EXPECT_EQ(l[7].substr(23, 8), "01-15-24");
  EXPECT_EQ(l[7].substr(31), "   2:05p");
}

TEST_F(Command, DirSelectsByPatternAndDirectory) {
  for (const char* n : {"a.dbf", "B.DBF", "a.ntx", "cust", "cust.txt", "custom.dbt"}) make(n, "");
  fs::create_directories(path("Data/Deep"));
  write_file(path("Data/x.txt"), "");
  struct Case {
    const char* args;
    std::vector<std::string> names;
  } cases[] = {
      {"*.DBF", {"A        DBF", "B        DBF"}},
      {"CUST", {"CUST        ", "CUST     TXT"}},  // a name without extension lists NAME.*
      {"CUST*.*", {"CUST        ", "CUST     TXT", "CUSTOM   DBT"}},
      {"?.*", {"A        DBF", "A        NTX", "B        DBF"}},
      {"DATA\\*.TXT", {"X        TXT"}},  // '\' separates, the directory is matched in any case
      {"data", {".           ", "..          ", "DEEP        ", "X        TXT"}},
  };
  for (const Case& c : cases) EXPECT_EQ(listed(c.args), c.names) << c.args;
  // Nothing found: the heading and the processor's message, which has no date.
  ASSERT_EQ(run("DIR NONE.* >OUT.LST"), 1);
  const std::vector<std::string> l = lines_of(read_file(path("OUT.LST")));
  ASSERT_EQ(l.size(), 5u);
  EXPECT_EQ(l[4], "File not found");
}

TEST(CommandNames, WildcardsAndRenamePatterns) {
  struct Match {
    const char* pattern;
    const char* name;
    bool match;
  } matches[] = {
      {"*.*", "readme", true},      {"*.*", "a.b", true},        {"*", "readme", true},
      {"*", "a.dbf", false},        {"*.DBF", "people.dbf", true}, {"P?OPLE.DBF", "people.dbf", true},
      {"PEOPLE?.DBF", "people.dbf", true},  // ? matches nothing at the end of a part
      {"P?.DBF", "people.dbf", false}, {"A*Z.TXT", "abcz.txt", true}, {"A*Z.TXT", "abc.txt", false},
      {"*.TAR.GZ", "x.tar.gz", true}, {"README", "README.TXT", false},
  };
  for (const Match& m : matches)
    EXPECT_EQ(command::wildcard_match(m.pattern, m.name), m.match) << m.pattern << " " << m.name;
  struct Rename {
    const char* pattern;
    const char* name;
    const char* result;
  } renames[] = {
      {"*.BAK", "notes.txt", "notes.BAK"}, {"X?Y.*", "abc.dbf", "XbY.dbf"}, {"NEW", "old.txt", "NEW"},
      {"*.", "old.txt", "old"},            {"A*", "bcd", "Acd"},
  };
  for (const Rename& r : renames)
    EXPECT_EQ(command::rename_by_pattern(r.pattern, r.name), r.result) << r.pattern << " " << r.name;
}

TEST_F(Command, RedirectionReplacesAppendsAndDiscards) {
  make("a.txt", "one\r\n");
  make("b.txt", "two\r\n");
  ASSERT_EQ(run("TYPE A.TXT > OUT.TXT"), 0);
  ASSERT_EQ(run("TYPE b.txt>>out.txt"), 0);  // the existing file, matched in any case
  EXPECT_EQ(read_file(path("OUT.TXT")), "one\r\ntwo\r\n");
  ASSERT_EQ(run("TYPE A.TXT > OUT.TXT"), 0);
  EXPECT_EQ(read_file(path("OUT.TXT")), "one\r\n");
  ASSERT_EQ(run("TYPE A.TXT >NUL"), 0);
  ASSERT_EQ(run("TYPE NOSUCH.TXT > nul"), 1);  // the message is discarded too
  EXPECT_FALSE(has("NUL"));
  EXPECT_FALSE(has("nul"));
  EXPECT_EQ(row(0), "");
  // A file that cannot be created: the processor's message on the screen, nothing run.
  EXPECT_EQ(run("TYPE A.TXT > NODIR\\OUT.TXT"), kCommandNotRun);
  EXPECT_EQ(row(0), "File creation error");
  EXPECT_EQ(run("TYPE A.TXT >"), kCommandNotRun);
  EXPECT_EQ(row(1), "Syntax error");
}

TEST_F(Command, TheShellsOwnCommandsPassNamesAsNames) {
  for (const char* n : {"A", "PWN.TMP", "A>PWN.TMP", "B*.TMP", "BX.TMP", "\"C.TMP", "C.TMP"}) make(n, "x");
  // Each name is erased alone: no '>' in it redirects, no '*' matches others, no quote groups.
  for (const char* n : {"A>PWN.TMP", "B*.TMP", "\"C.TMP"})
    EXPECT_EQ(run_own_command(con, settings, "ERASE", {n}), 0) << n;
  for (const char* n : {"A>PWN.TMP", "B*.TMP", "\"C.TMP"}) EXPECT_FALSE(has(n)) << n;
  for (const char* n : {"A", "PWN.TMP", "BX.TMP", "C.TMP"}) EXPECT_EQ(read_file(path(n)), "x") << n;
  // Typed arguments keep their wildcards and quotes, and a '>' among them is an argument.
  EXPECT_EQ(run_own_command(con, settings, "DIR", {}, "OUT.LST", " *.TMP >PWN "), 1);
  EXPECT_EQ(lines_of(read_file(path("OUT.LST"))).back(), "Too many parameters");
  EXPECT_EQ(read_file(path("PWN.TMP")), "x");
  ASSERT_EQ(run_own_command(con, settings, "DIR", {}, "OUT.LST", "\"*.TMP\""), 0);
  EXPECT_EQ(lines_of(read_file(path("OUT.LST"))).size(), 8u);  // heading, three files, the summary
  // The output is the shell's own file: a leftover of the user's is replaced, a link refused.
  const std::string victim = path("victim");
  make("victim", "precious");
  testing_planted::plant_link(victim, path("LINK.LST"), ::geteuid());
  EXPECT_EQ(run_own_command(con, settings, "DIR", {}, "LINK.LST"), kCommandNotRun);
  EXPECT_EQ(read_file(victim), "precious");
  EXPECT_EQ(run_own_command(con, settings, "ECHO", {}), kCommandNotRun);
}

TEST_F(Command, RedirectionsFollowOnlyTheUsersOwnLinks) {
  if (::geteuid() != 0) GTEST_SKIP() << "a link of another user needs root to plant";
  const std::string victim = path("victim");
  for (const char* line : {"DIR >THEIRS.TXT", "DIR >>THEIRS.TXT", "ECHO HI >THEIRS.TXT", "ECHO HI >>THEIRS.TXT"}) {
    make("victim", "precious");
    fs::remove(path("THEIRS.TXT"));
    testing_planted::plant_link(victim, path("THEIRS.TXT"), testing_planted::kOther);
    EXPECT_EQ(run(line), kCommandNotRun) << line;
    EXPECT_EQ(read_file(victim), "precious") << line;
  }
  testing_planted::plant_link(victim, path("MINE.TXT"), ::geteuid());
  ASSERT_EQ(run("ECHO HI >>MINE.TXT"), 0);
  EXPECT_EQ(read_file(victim), "preciousHI\n");
  // COPY's target too.
  make("src.txt", "copied");
  EXPECT_EQ(run("COPY SRC.TXT THEIRS.TXT"), 1);
  EXPECT_EQ(read_file(victim), "preciousHI\n");
  ASSERT_EQ(run("COPY SRC.TXT MINE.TXT"), 0);
  EXPECT_EQ(read_file(victim), "copied");
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(path("MINE.TXT"))));
}

TEST_F(Command, OutputIsLineOutputFromTheCursor) {
  make("t.txt", std::string("A\r\nB\tC\nD\x1A" "after the end mark"));
  con.set_cursor(3, 5);
  ASSERT_EQ(run("type t.txt"), 0);
  EXPECT_EQ(row(3), "     A");
  EXPECT_EQ(row(4), "B       C");
  EXPECT_EQ(row(5), "D");
  EXPECT_EQ(con.row(), 5);
}

TEST_F(Command, EraseAndDel) {
  for (const char* n : {"a.tmp", "B.TMP", "c.txt", "keep.tmp.txt"}) make(n, "x");
  EXPECT_EQ(run("ERASE *.TMP"), 0);
  EXPECT_FALSE(has("a.tmp"));
  EXPECT_FALSE(has("B.TMP"));
  EXPECT_TRUE(has("keep.tmp.txt"));
  EXPECT_EQ(run("DEL C.TXT"), 0);  // case-insensitive
  EXPECT_FALSE(has("c.txt"));
  EXPECT_EQ(run("ERASE C.TXT"), 1);
  EXPECT_EQ(row(0), "File not found");
  EXPECT_EQ(run("ERASE"), 1);
  EXPECT_EQ(row(1), "Required parameter missing");
}

TEST_F(Command, EraseAllAsksFirst) {
  make("x.a", "");
  make("y", "");
  term.type("n");
  EXPECT_EQ(run("ERASE *.*"), 0);
  EXPECT_EQ(row(0), "All files in directory will be deleted!");
  EXPECT_EQ(row(1), "Are you sure (Y/N)?n");
  EXPECT_TRUE(has("x.a"));
  term.type("Y");
  EXPECT_EQ(run("ERASE *.*"), 0);
  EXPECT_FALSE(has("x.a"));
  EXPECT_FALSE(has("y"));
  // A directory named: all its files, after the question.
  fs::create_directory(path("d.tmp"));
  make("d.tmp/inner", "");
  term.type("N");
  EXPECT_EQ(run("ERASE D.TMP"), 0);
  EXPECT_EQ(row(5), "Are you sure (Y/N)?N");
  EXPECT_TRUE(has("d.tmp/inner"));
  term.type("y");
  EXPECT_EQ(run("DEL D.TMP"), 0);
  EXPECT_FALSE(has("d.tmp/inner"));
  EXPECT_TRUE(fs::is_directory(path("d.tmp")));
}

TEST_F(Command, FilesInUseAreNotErasedRenamedOrOverwritten) {
  Settings other;
  other.default_dir = dir;
  Workspace ws(other);
  ASSERT_TRUE(ws.create_table("HELD", {{"NAME", 'C', 10, 0}}).ok());
  ASSERT_TRUE(ws.use("HELD", OpenMode::Shared).ok());
  const std::string before = read_file(path("HELD.DBF"));
  make("new.dbf", "other bytes");
  EXPECT_EQ(run("ERASE HELD.DBF"), 1);
  EXPECT_EQ(row(0), "Access denied");
  EXPECT_EQ(run("REN HELD.DBF GONE.DBF"), 1);
  EXPECT_EQ(run("COPY NEW.DBF HELD.DBF"), 1);
  EXPECT_EQ(row(2), "Access denied");
  EXPECT_EQ(row(3), "        0 File(s) copied");
  EXPECT_EQ(run("TYPE NEW.DBF >HELD.DBF"), kCommandNotRun);  // nor written over by a redirection
  EXPECT_EQ(run("echo x >>held.dbf"), kCommandNotRun);
  EXPECT_EQ(row(5), "Access denied");
  EXPECT_EQ(read_file(path("HELD.DBF")), before);
  ASSERT_TRUE(ws.close_area().ok());
  EXPECT_EQ(run("ERASE HELD.DBF"), 0);
  EXPECT_FALSE(has("HELD.DBF"));
  // A file that cannot be opened for writing is read-only to the processor.
  ::chmod(path("new.dbf").c_str(), 0444);
  if (::access(path("new.dbf").c_str(), W_OK) != 0) {  // root may write anyway
    EXPECT_EQ(run("DEL NEW.DBF"), 1);
    EXPECT_TRUE(has("new.dbf"));
  }
}

TEST_F(Command, CopyKeepsBytesAndDateAndReportsTheCount) {
  make("src.dbf", "data bytes");
  set_mtime(path("src.dbf"), local(2001, 5, 6, 7, 8));
  EXPECT_EQ(run("COPY SRC.DBF DST.DBF"), 0);
  EXPECT_EQ(row(0), "        1 File(s) copied");
  EXPECT_EQ(read_file(path("DST.DBF")), "data bytes");
  EXPECT_EQ(mtime_of(path("DST.DBF")), local(2001, 5, 6, 7, 8));
  // Over an existing file, silently with >NUL, to the name it already has in another case.
  make("old.dbf", "old old old old");
  EXPECT_EQ(run("COPY SRC.DBF OLD.DBF >NUL"), 0);
  EXPECT_EQ(read_file(path("old.dbf")), "data bytes");
  EXPECT_FALSE(has("OLD.DBF"));
  EXPECT_EQ(row(1), "");
  EXPECT_EQ(run("COPY SRC.DBF src.dbf"), 1);
  EXPECT_EQ(row(1), "File cannot be copied onto itself");
  EXPECT_EQ(run("COPY NOSUCH.DBF X.DBF"), 1);
  EXPECT_EQ(row(3), "File not found");
  EXPECT_FALSE(has("X.DBF"));
}

TEST_F(Command, CopyWithWildcardsIntoADirectoryAPatternOrOneFile) {
  make("a.txt", "A");
  make("b.txt", "B");
  fs::create_directory(path("Backup"));
  EXPECT_EQ(run("COPY *.TXT BACKUP >NUL"), 0);
  EXPECT_EQ(read_file(path("Backup/a.txt")), "A");
  EXPECT_EQ(read_file(path("Backup/b.txt")), "B");
  EXPECT_EQ(run("COPY *.TXT *.BAK"), 0);
  EXPECT_EQ(row(0), "a.txt");  // the names as they are copied, then the count
  EXPECT_EQ(row(2), "        2 File(s) copied");
  EXPECT_EQ(read_file(path("a.BAK")), "A");
  EXPECT_EQ(run("COPY *.TXT ALL.DAT >NUL"), 0);  // one target: the sources are joined
  EXPECT_EQ(read_file(path("ALL.DAT")), "AB");
  EXPECT_EQ(run("COPY *.TXT >NUL"), 1);  // into the directory they come from: onto themselves
  EXPECT_EQ(run("COPY BACKUP\\A.TXT >NUL"), 0);  // no target: into the current directory
}

TEST_F(Command, AFailedCopyLeavesTheTargetAsItWas) {
  make("src.dbf", std::string(200000, 'n'));
  make("dst.dbf", "the old file");
  set_io_fault_hook([](IoOp op, const std::string& p) { return op == IoOp::Write && p.find(".copy") != std::string::npos ? ENOSPC : 0; });
  EXPECT_EQ(run("COPY SRC.DBF DST.DBF"), 1);
  set_io_fault_hook(nullptr);
  EXPECT_EQ(row(0), "Insufficient disk space");
  EXPECT_EQ(read_file(path("dst.dbf")), "the old file");
  for (const auto& e : fs::directory_iterator(dir)) EXPECT_EQ(e.path().filename().string().find(".copy"), std::string::npos);
}

TEST_F(Command, TypeAndRen) {
  EXPECT_EQ(run("TYPE NOSUCH"), 1);
  EXPECT_EQ(row(0), "File not found");
  make("old.txt", "1");
  make("other.txt", "2");
  EXPECT_EQ(run("REN OLD.TXT NEW.TXT"), 0);
  EXPECT_TRUE(has("NEW.TXT"));
  EXPECT_FALSE(has("old.txt"));
  EXPECT_EQ(run("REN NEW.TXT OTHER.TXT"), 1);  // other.txt exists, in another case
  EXPECT_EQ(row(1), "Duplicate file name or File not found");
  EXPECT_EQ(run("REN other.txt OTHER.TXT"), 0);  // a change of case is no duplicate
  EXPECT_TRUE(has("OTHER.TXT"));
  EXPECT_EQ(run("REN *.TXT *.OLD"), 0);
  EXPECT_EQ(read_file(path("NEW.OLD")), "1");
  EXPECT_EQ(read_file(path("OTHER.OLD")), "2");
  EXPECT_EQ(run("REN NEW.OLD SUB\\X.OLD"), 1);
  EXPECT_EQ(row(2), "Invalid parameter");
}

TEST_F(Command, MdAndRd) {
  EXPECT_EQ(run("MD NEWDIR"), 0);
  EXPECT_TRUE(fs::is_directory(path("NEWDIR")));
  EXPECT_EQ(run("MKDIR newdir"), 1);  // exists in another case
  EXPECT_EQ(row(0), "Unable to create directory");
  write_file(path("NEWDIR/f"), "");
  EXPECT_EQ(run("RD NEWDIR"), 1);
  EXPECT_EQ(row(1), "Invalid path, not directory, or directory not empty");
  fs::remove(path("NEWDIR/f"));
  EXPECT_EQ(run("RMDIR newdir"), 0);
  EXPECT_FALSE(has("NEWDIR"));
  EXPECT_EQ(run("RD ."), 1);
  EXPECT_EQ(row(2), "Attempt to remove current directory");
}

// Restores the process's directory, which CD changes.
struct CwdGuard {
  fs::path was = fs::current_path();
  ~CwdGuard() { fs::current_path(was); }
};

TEST_F(Command, CdChangesTheProcessDirectory) {
  CwdGuard guard;
  fs::create_directories(path("Sub/Inner"));
  fs::current_path(dir);
  settings.default_dir.clear();  // the current directory is the default one
  EXPECT_EQ(run("CD SUB\\INNER"), 0);
  EXPECT_EQ(fs::current_path(), fs::path(path("Sub/Inner")));
  EXPECT_EQ(run("CD.."), 0);  // the classic form without a blank
  EXPECT_EQ(fs::current_path(), fs::path(path("Sub")));
  EXPECT_EQ(run("CD >WHERE.TXT"), 0);
  EXPECT_EQ(read_file(path("Sub/WHERE.TXT")), path("Sub") + "\r\n");
  EXPECT_EQ(run("CHDIR NOSUCH"), 1);
  EXPECT_EQ(row(0), "Invalid directory");
  EXPECT_EQ(fs::current_path(), fs::path(path("Sub")));
  EXPECT_EQ(run("CD\\"), 0);
  EXPECT_EQ(fs::current_path(), fs::path("/"));
  EXPECT_TRUE(settings.default_dir.empty());
}

TEST_F(Command, CdMovesASetDefaultDirectoryWithIt) {
  CwdGuard guard;
  fs::create_directory(path("data"));
  make("data/in.txt", "x");
  EXPECT_EQ(run("CD DATA"), 0);
  EXPECT_EQ(settings.default_dir, path("data"));
  EXPECT_EQ(fs::current_path(), fs::path(path("data")));
  EXPECT_EQ(run("TYPE IN.TXT"), 0);  // the processor works there now
  EXPECT_EQ(row(0), "x");
}

TEST_F(Command, ProgramsRunThroughTheShell) {
  // The command word is found in any case on PATH; the output comes to the console.
  EXPECT_EQ(run("ECHO HELLO WORLD"), 0);
  EXPECT_EQ(row(0), "HELLO WORLD");
  EXPECT_EQ(run("FALSE"), 1);
  EXPECT_EQ(run("NOSUCHPROGRAMQZ ARG"), kCommandNotRun);
  EXPECT_EQ(row(1), "Bad command or file name");
  // It runs in the processor's directory on a terminal of its own that reads the keys typed (cat
  // echoes a line and ends at Ctrl-D), and its errors stay on the screen while its output is
  // redirected.
  EXPECT_EQ(run("pwd > WHERE.TXT"), 0);
  EXPECT_EQ(read_file(path("WHERE.TXT")), dir + "\n");
  term.type("abc\r");
  term.key(key::ctrl('d'));
  EXPECT_EQ(run("cat"), 0);
  EXPECT_EQ(row(2), "abc");  // the terminal's echo
  EXPECT_EQ(row(3), "abc");  // cat's copy
  EXPECT_EQ(run("sh -c 'echo out; echo oops >&2' >>WHERE.TXT"), 0);
  EXPECT_EQ(read_file(path("WHERE.TXT")), dir + "\nout\n");
  EXPECT_EQ(row(4), "oops");
  EXPECT_EQ(run("printf 'caf\\303\\251 \\342\\202\\254' >NUL"), 0);
  EXPECT_FALSE(has("NUL"));
  EXPECT_EQ(run("printf 'caf\\303\\251 \\342\\202\\254 \\342\\225\\220'"), 0);
  // é and the double rule in code page 437, the euro sign in a page that has it.
  EXPECT_EQ(con.screen().row_utf8(5).substr(0, 13), "café € ═");
  EXPECT_EQ(static_cast<unsigned char>(con.screen().row_text(5)[3]), 0x82);
}

TEST_F(Command, ComspecRunsTheOtherCommands) {
  const std::string script = path("proc.sh");
  write_file(script, "#!/bin/sh\necho \"[$1][$2]\"\n");
  ::chmod(script.c_str(), 0755);
  const char* old = std::getenv("COMSPEC");
  const std::string saved = old ? old : "";
  ::setenv("COMSPEC", script.c_str(), 1);
  const int rc = run("FORMAT A: /S");
  const int dir_rc = run("DIR NOSUCH.* >NUL");  // built-ins stay built in
  if (old) ::setenv("COMSPEC", saved.c_str(), 1);
  else ::unsetenv("COMSPEC");
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(row(0), "[/c][FORMAT A: /S]");
  EXPECT_EQ(dir_rc, 1);
}

}  // namespace
}  // namespace qz

// The script back end and the console without a screen: the command lines it gives, the lines of
// output and messages it writes, its waits and the exit status the messages earn.
#include "runtime/console/script.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "runtime/console/console.h"
#include "runtime/console/keys.h"
#include "runtime/error.h"
#include "support/captured.h"

namespace qz {
namespace {

using Capture = test::Captured;

// The read end of a pipe that holds bytes and then ends.
int pipe_of(const std::string& bytes) {
  // Gives -1 when the pipe can't be made or filled. Otherwise the caller owns the returned
  // descriptor and closes it after the last read.
  int p[2];
  if (::pipe(p) != 0) return -1;
  // The whole text is written before anyone reads, so it has to fit in the pipe's buffer; a longer
  // one would block here for good.
  if (::write(p[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return -1;
  ::close(p[1]);
  return p[0];
}

// Reads until next_line() gives no value. An empty line is a value holding "", so it doesn't stop
// the loop: "A\n\nB" gives three entries.
std::vector<std::string> all_lines(ScriptTerminal& t) {
  std::vector<std::string> out;
  while (std::optional<std::string> l = t.next_line()) out.push_back(*l);
  return out;
}

TEST(ScriptTerminal, GivesTheLinesOfItsSourcesInOrder) {
  struct Case {
    const char* what;
    std::vector<std::string> texts;  // "<fd>" prefix: read through a pipe
    std::vector<std::string> lines;
  } cases[] = {
      {"one text, one line", {"USE CUST"}, {"USE CUST"}},
      {"a text split at its line feeds", {"USE CUST\nLIST"}, {"USE CUST", "LIST"}},
      {"CR LF ends a line; a last line feed adds none", {"USE CUST\r\nLIST\r\n"}, {"USE CUST", "LIST"}},
      {"an empty line stays", {"A\n\nB"}, {"A", "", "B"}},
      {"an empty text gives none", {"", "A"}, {"A"}},
      {"texts then a descriptor, in order", {"A", "<fd>B\r\nC", "D"}, {"A", "B", "C", "D"}},
      {"a descriptor that gives nothing", {"<fd>", "A"}, {"A"}},
  };
  for (const Case& c : cases) {
    std::vector<ScriptTerminal::Source> sources;
    for (const std::string& t : c.texts) {
      // The search from position 0 is a prefix test, and substr(4) drops the mark: "<fd>B\r\nC"
      // puts "B\r\nC" in the pipe. A source with descriptor -1 is read from its text instead.
      if (t.rfind("<fd>", 0) == 0) sources.push_back({"", pipe_of(t.substr(4))});
      else sources.push_back({t, -1});
    }
    // Declared before the terminal, so that the captures outlive it and their descriptors stay
    // open as long as it may write.
    Capture out, err;
    ScriptTerminal term(sources, out.fd, err.fd, ScriptTerminal::Time::Virtual);
    EXPECT_EQ(all_lines(term), c.lines) << c.what;
    for (const auto& s : sources)
      if (s.fd >= 0) ::close(s.fd);
  }
}

TEST(ScriptTerminal, KeepsOnlyTheBeginningOfALineFarTooLong) {
  // More than three times the limit, so a reader that merely split the line would give several
  // pieces before NEXT. The test wants one cut line, with the rest dropped up to the line feed.
  const std::string longer(3 * ScriptTerminal::kLongestLine + 100, 'x');
  const int fd = pipe_of(longer + "\nNEXT\n");
  Capture out, err;
  ScriptTerminal term({{"", fd}}, out.fd, err.fd, ScriptTerminal::Time::Virtual);
  EXPECT_EQ(all_lines(term), (std::vector<std::string>{longer.substr(0, ScriptTerminal::kLongestLine), "NEXT"}));
  ::close(fd);
}

// The status is that of the gravest message so far, not of the last: Note leaves 0, Failure gives
// 1, Report gives 2, and a Failure after a Report leaves it at 2.
TEST(ScriptTerminal, MessagesGoOutAtOnceAfterTheOutputBeforeThemAndEarnTheExitStatus) {
  struct Case {
    std::vector<MessageKind> kinds;
    int status;
  } cases[] = {
      {{}, 0},
      {{MessageKind::Note}, 0},
      {{MessageKind::Failure}, 1},
      {{MessageKind::Failure, MessageKind::Note}, 1},
      {{MessageKind::Note, MessageKind::Report}, 2},
      {{MessageKind::Report, MessageKind::Failure}, 2},
  };
  for (const Case& c : cases) {
    Capture out, err;
    ScriptTerminal term({}, out.fd, err.fd, ScriptTerminal::Time::Virtual);
    term.output("first");
    EXPECT_EQ(out.text(), "");  // gathered
    for (MessageKind k : c.kinds) term.message("said", k);
    // Without a message nothing has forced the gathered line out yet, so the first case skips
    // these checks.
    if (!c.kinds.empty()) {
      EXPECT_EQ(out.text(), "first\n");
      // "said" and its line feed are 5 bytes, so two messages make 10.
      EXPECT_EQ(err.text().size(), c.kinds.size() * 5);
    }
    EXPECT_EQ(term.exit_status(), c.status);
    term.output("second");
    const ProgramStreams streams = term.program_streams();  // a program writes after what came before
    EXPECT_EQ(streams.out, out.fd);
    EXPECT_EQ(streams.err, err.fd);
    // Holds for the case without messages too: asking for the streams writes out everything
    // gathered, "first" included.
    EXPECT_EQ(out.text(), "first\nsecond\n");
  }
}

TEST(ScriptTerminal, AWaitLetsItsTimePassAndAWaitForEverNeedsATerminal) {
  Capture out, err;
  ScriptTerminal term({}, out.fd, err.fd, ScriptTerminal::Time::Virtual);
  term.output("listed");
  // Virtual time moves the clock by the length of the wait, so the test reads 1500 ms.
  EXPECT_EQ(term.wait_key(1500), key::kNone);
  EXPECT_EQ(term.clock().now_ms(), 1500);
  EXPECT_EQ(out.text(), "listed\n");  // seen while it waits
  EXPECT_EQ(term.wait_key(0), key::kNone);
  // No key can ever come, so an endless wait throws. It neither moves the clock nor counts as a
  // message for the exit status.
  EXPECT_THROW(term.wait_key(-1), NeedsTerminal);
  EXPECT_EQ(term.clock().now_ms(), 1500);
  EXPECT_EQ(term.exit_status(), 0);
}

// A console over the script back end.
struct Lines {
  // The order of these members matters: the terminal takes the captures' descriptors and the
  // console takes the terminal and settings, so each must be built before its user and destroyed
  // after it.
  Capture out, err;
  ScriptTerminal term{{}, out.fd, err.fd, ScriptTerminal::Time::Virtual};
  Settings settings;
  Console con{term, settings};
};

TEST(ScriptConsole, LineOutputBecomesLinesOfUtf8) {
  struct Case {
    const char* what;
    std::function<void(Console&)> write;
    std::string out;
  } cases[] = {
      {"qout begins a line, qqout goes on with it",
       [](Console& c) { c.qout("A"); c.qqout("B"); c.qout("C"); }, "AB\nC\n"},
      {"qqout with nothing begun begins a line", [](Console& c) { c.qqout("A"); }, "A\n"},
      {"qout of nothing is an empty line", [](Console& c) { c.qout(""); c.qout("A"); }, "\nA\n"},
      {"line feeds alone, after CR and after 0x8D end lines",
       [](Console& c) { c.qout("A\nB\r\nC\x8D\nD"); }, "A\nB\nC\nD\n"},
      {"a line feed at the end begins no line of its own",
       [](Console& c) { c.qout("A\r\n"); c.qout("B\n\n"); }, "A\nB\n\n"},
      {"a long line is not wrapped", [](Console& c) { c.qout(std::string(100, 'x')); },
       std::string(100, 'x') + "\n"},
      {"bytes are characters of their code page",
       [](Console& c) { c.qout("S\x9Bren \x9D", Console::OnEsc::Go, CodePage::k850); }, "Søren Ø\n"},
      {"positioned writes are not output", [](Console& c) { c.say(5, 5, "SAID"); c.clear(); }, ""},
  };
  for (const Case& c : cases) {
    Lines l;
    c.write(l.con);
    // The note itself goes to the error stream, so the compared output gains only the end of an
    // unfinished line, and nothing when none was begun.
    l.con.message("", MessageKind::Note);  // ends the line being written
    EXPECT_EQ(l.out.text(), c.out) << c.what;
  }
}

TEST(ScriptConsole, TheLineBeingWrittenEndsAtAWaitAndWhenTheConsoleGoes) {
  Capture out, err;
  ScriptTerminal term({}, out.fd, err.fd, ScriptTerminal::Time::Virtual);
  Settings settings;
  {
    // The inner scope destroys the console before the output is read; that ends the line holding
    // "B".
    Console con(term, settings);
    con.qqout("A");
    EXPECT_EQ(con.col(), 1);  // the column of the line, for tab stops
    // inkey() counts in seconds, so 0.5 becomes 500 ms on the clock. The wait ends the line "A",
    // which is why "B" starts a new one.
    EXPECT_EQ(con.inkey(0.5), key::kNone);
    con.qqout("B");
  }
  term.restore();
  EXPECT_EQ(out.text(), "A\nB\n");
  EXPECT_EQ(term.clock().now_ms(), 500);
}

TEST(ScriptConsole, MessagesAreLinesOfTheirKind) {
  Lines l;
  l.con.qout("listed");
  l.con.message("Printed to PRN.TXT", MessageKind::Note);
  l.con.note_line("Index X may be out of date...Reindex it");
  EXPECT_EQ(l.term.exit_status(), 0);
  // Byte 0x9D is ¥ in code page 437 but Ø in 850, so the expected text shows which page was used.
  l.con.message("File \x9D not found", MessageKind::Failure);  // the program's texts are code page 437
  EXPECT_EQ(l.term.exit_status(), 1);
  EXPECT_EQ(l.out.text(), "listed\n");
  EXPECT_EQ(l.err.text(), "Printed to PRN.TXT\nIndex X may be out of date...Reindex it\nFile ¥ not found\n");
  EXPECT_EQ(l.con.screen().row_text(kMessageRow), std::string(kCols, ' '));  // nothing drawn there
}

// What a pause shows of the screen: the rows written since the last pause or clear, blank rows at
// the ends left out, each row without its trailing blanks.
TEST(ScriptConsole, APauseWritesThePageAndWaitsForNothing) {
  Lines l;
  l.con.say(1, 1, "HEADING");
  l.con.say(3, 1, "ONE");
  l.con.say(3, 10, "1");
  l.con.say(4, 1, "TWO");
  // A row written with blanks only counts as blank, so it adds no line at the end of the page. Row
  // 2, never written, still gives an empty line because it lies between rows 1 and 3.
  l.con.say(6, 1, std::string(78, ' '));
  EXPECT_EQ(l.con.pause("Press any key to continue..."), key::kNone);
  // HEADING is not written again by the next pause, though it is still on the screen: only rows
  // written since the last pause count, here THREE.
  l.con.clear_eos(3, 0);
  l.con.say(3, 1, "THREE");
  l.con.pause("Press any key to continue...");
  l.con.pause("Press any key to continue...");  // nothing drawn since: no lines
  // Cleared before any pause shows it, so it must not reach the output.
  l.con.say(2, 1, "GONE");
  l.con.clear();
  l.con.pause("Press any key to continue...");
  l.term.restore();
  EXPECT_EQ(l.out.text(), " HEADING\n\n ONE      1\n TWO\n THREE\n");
  EXPECT_EQ(l.err.text(), "");
  // Unlike a timed wait, a pause leaves the virtual clock where it was.
  EXPECT_EQ(l.term.clock().now_ms(), 0);
}

TEST(ScriptConsole, AReadNeedsATerminal) {
  Lines l;
  Value v = Value::text("X");
  // The field reads and writes v through references, so v has to live as long as the field may be
  // used.
  l.con.add_get(GetField{.row = 5, .col = 5, .get = [&v] { return v; }, .set = [&v](const Value& n) { v = n; }});
  EXPECT_THROW(l.con.read(), NeedsTerminal);
  EXPECT_THROW(l.con.wait_key_echo(), AbortCommand);  // abandoned as the report's A abandons
}

}  // namespace
}  // namespace qz

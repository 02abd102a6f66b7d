#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "runtime/console/keys.h"
#include "runtime/error.h"
#include "tests/unit/console/rig.h"

namespace qz {
namespace {

using test::Rig;

TEST(Keyboard, InkeyWithoutWaitGivesTheWaitingKeyOrZero) {
  Rig r;
  EXPECT_EQ(r.con.inkey(), 0);
  r.term.key_at(100, 'a');
  EXPECT_EQ(r.con.inkey(), 0);  // not there yet
  r.term.vclock().advance(100);
  EXPECT_EQ(r.con.inkey(), 'a');
  EXPECT_EQ(r.con.inkey(), 0);  // consumed
  EXPECT_EQ(r.con.last_key(), 'a');
  EXPECT_EQ(r.term.vclock().now_ms(), 100);
}

TEST(Keyboard, TimedWaitsOnTheVirtualClock) {
  struct Case {
    double seconds;
    int64_t key_at;  // when the key arrives
    int want;
    int64_t ends_at;
  } cases[] = {
      {2, 1500, 'k', 1500},   // a key ends the wait early
      {1, 3000, 0, 1000},     // the time runs out first; the key stays queued
      {0.25, 250, 'k', 250},  // arriving exactly at the end still counts
      {0, 90000, 'k', 90000}, // 0 waits for ever
      {-3, 7000, 'k', 7000},
      {std::nan(""), 4000, 'k', 4000},  // no number counts as 0
      {1e300, 5000, 'k', 5000},         // too long to count is for ever
  };
  for (const Case& c : cases) {
    Rig r;
    r.term.key_at(c.key_at, 'k');
    EXPECT_EQ(r.con.inkey(c.seconds), c.want) << c.seconds;
    EXPECT_EQ(r.term.vclock().now_ms(), c.ends_at) << c.seconds;
    EXPECT_EQ(r.term.keys_left(), c.want ? 0u : 1u) << c.seconds;
  }
}

TEST(Keyboard, TimedCallsRunInsideTheWaitsThatReachTheirTime) {
  Rig r;
  std::vector<int64_t> ran;
  r.term.at_time(700, [&] { ran.push_back(r.term.vclock().now_ms()); });
  r.term.at_time(300, [&] {
    ran.push_back(r.term.vclock().now_ms());
    r.term.key_at(400, 'k');  // a call may script keys
  });
  EXPECT_EQ(r.con.inkey(0.2), 0);  // ends before either is due
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(r.con.inkey(0.5), 'k');  // 300 runs, then its key comes at 400
  EXPECT_EQ(ran, (std::vector<int64_t>{300}));
  EXPECT_EQ(r.con.inkey(1), 0);  // 700 runs inside the wait, which still ends at its time-out
  EXPECT_EQ(ran, (std::vector<int64_t>{300, 700}));
  EXPECT_EQ(r.term.vclock().now_ms(), 1400);
}

TEST(Keyboard, LastKeyKeepsTheLastKeyReadByAnyInput) {
  Rig r;
  EXPECT_EQ(r.con.last_key(), 0);
  r.term.key(key::kPgUp);
  EXPECT_EQ(r.con.wait_key(-1), key::kPgUp);
  EXPECT_EQ(r.con.inkey(0.5), 0);
  EXPECT_EQ(r.con.last_key(), key::kPgUp);  // a time-out is no key
  r.con.push_key('z');
  EXPECT_EQ(r.con.inkey(), 'z');
  EXPECT_EQ(r.con.last_key(), 'z');
}

// Ctrl-End and Ctrl-B have codes of their own that only a reader asking for them sees; INKEY(),
// READ and LASTKEY() see Ctrl-W's and Ctrl-Right's codes, as before. The named keys that share a
// control character's code (Home and Ctrl-A) are told apart only for an exact reader.
TEST(Keyboard, DistinctAndExactCodesOnlyForTheReaderAskingForThem) {
  using key::named;
  struct Case {
    int sent, shared, distinct;
  } cases[] = {{key::kCtrlEndDistinct, key::kCtrlEnd, key::kCtrlEndDistinct},
               {key::kCtrlBDistinct, key::kCtrlRight, key::kCtrlBDistinct},
               {named(key::kCtrlEndDistinct), key::kCtrlEnd, key::kCtrlEndDistinct},
               {named(key::kCtrlRight), key::kCtrlRight, key::kCtrlRight},
               {named(key::kHome), key::kHome, key::kHome},
               {named(key::kF1), key::kF1, key::kF1},
               {key::kPgDn, key::kPgDn, key::kPgDn},
               {'a', 'a', 'a'},
               {-4, -4, -4}};
  for (const Case& c : cases) {
    Rig r;
    r.term.key(c.sent);
    r.con.push_key(c.sent);
    r.term.key(c.sent);
    r.term.key(c.sent);
    EXPECT_EQ(r.con.wait_key(-1, Console::KeyCodes::Distinct), c.distinct);  // from the type-ahead
    EXPECT_EQ(r.con.last_key(), c.shared);
    EXPECT_EQ(r.con.wait_key(-1, Console::KeyCodes::Distinct), c.distinct);  // from the terminal
    EXPECT_EQ(r.con.wait_key(-1, Console::KeyCodes::Exact), c.sent);
    EXPECT_EQ(r.con.last_key(), c.shared);
    EXPECT_EQ(r.con.inkey(), c.shared);
    EXPECT_EQ(r.con.last_key(), c.shared);
  }
}

// The code a screen compares with its commands: keys as they are, ASCII letters upper-cased, and every
// other character one value that no command has (U+011B would be Esc by its low byte, U+0147 'G').
TEST(Keyboard, CommandTellsACommandKeyFromACharacter) {
  using key::kCharacter;
  struct Case {
    int code, command;
  } cases[] = {{key::kNone, key::kNone},
               {key::kEsc, key::kEsc},
               {key::kCtrlPgDn, key::kCtrlPgDn},
               {key::ctrl('u'), key::ctrl('u')},
               {127, 127},
               {key::f(2), key::f(2)},
               {key::f(10), key::f(10)},
               {key::kCtrlEndDistinct, key::kCtrlEndDistinct},
               {key::named(key::kHome), key::named(key::kHome)},
               {key::named(key::kCtrlBDistinct), key::named(key::kCtrlBDistinct)},
               {'g', 'G'},
               {'G', 'G'},
               {'z', 'Z'},
               {'5', '5'},
               {' ', ' '},
               {'~', '~'},
               {128, kCharacter},
               {130, kCharacter},
               {255, kCharacter},
               {key::unicode(0xA7), kCharacter},
               {key::unicode(0x11B), kCharacter},
               {key::unicode(0x147), kCharacter},
               {key::unicode(0x10FFFF), kCharacter}};
  for (const Case& c : cases) EXPECT_EQ(key::command(c.code), c.command) << c.code;
}

TEST(Keyboard, ScreenIsPresentedBeforeEachWaitButNotForTypeAhead) {
  Rig r;
  r.con.say(2, 2, "shown");
  r.term.key('x');
  const int before = r.term.presents();
  r.con.inkey(1);
  EXPECT_EQ(r.term.presents(), before + 1);
  EXPECT_EQ(r.term.shown().row_text(2).substr(2, 5), "shown");
  r.con.push_key('y');
  r.con.inkey(1);
  EXPECT_EQ(r.term.presents(), before + 1);
}

TEST(Keyboard, WaitWithEchoShowsCharacterKeysOnly) {
  Rig r;
  r.con.set_cursor(5, 10);
  r.term.key('q');
  r.term.key(key::kEnter);
  r.term.key(130);
  EXPECT_EQ(r.con.wait_key_echo(), 'q');
  EXPECT_EQ(r.con.wait_key_echo(), key::kEnter);
  EXPECT_EQ(r.con.wait_key_echo(), 130);
  EXPECT_EQ(r.cells(5, 10, 3), "q\x82 ");
}

TEST(Keyboard, WaitingForEverWithNoKeyLeftEndsTheProgram) {
  Rig r;
  EXPECT_EQ(r.con.inkey(5), 0);
  EXPECT_THROW(r.con.inkey(0), QuitProgram);
}

// Keys that have all arrived (pasted) are worked through without drawing in between; the screen is
// presented when the next key has not arrived, and every 50 ms while a long run of them is read.
TEST(Keyboard, PastedKeysArePresentedOnceTheyAreUsedUp) {
  Rig r;
  r.term.paste("abc");
  r.term.key('d');  // typed after the screen showed the rest
  const int before = r.term.presents();
  EXPECT_EQ(r.con.wait_key(-1), 'a');
  EXPECT_EQ(r.con.wait_key(-1), 'b');
  EXPECT_EQ(r.term.presents(), before);
  r.term.vclock().advance(50);
  EXPECT_EQ(r.con.wait_key(-1), 'c');
  EXPECT_EQ(r.term.presents(), before + 1);  // a long run of type-ahead still shows
  EXPECT_EQ(r.con.wait_key(-1), 'd');
  EXPECT_EQ(r.term.presents(), before + 2);  // d had to be waited for
  EXPECT_EQ(r.term.keys_left(), 0u);
}

TEST(Keyboard, EscapeTypedTakesTheEscAndKeepsTheOtherKeysInOrder) {
  Rig r;
  r.term.paste("x");
  r.term.paste_key(key::kEsc);
  r.term.paste("y");
  r.term.paste_key(key::kEsc);
  r.term.key('z');  // not arrived: never taken by escape_typed()
  r.con.push_key('p');
  EXPECT_TRUE(r.con.escape_typed());
  EXPECT_EQ(r.con.last_key(), key::kEsc);
  EXPECT_TRUE(r.con.escape_typed());
  EXPECT_FALSE(r.con.escape_typed());
  // The pushed key came first; the pasted keys, taken from the terminal only when asked, after it.
  EXPECT_EQ(r.con.inkey(), 'p');
  EXPECT_EQ(r.con.inkey(), 'x');
  EXPECT_EQ(r.con.inkey(), 'y');
  EXPECT_EQ(r.term.keys_left(), 1u);
  EXPECT_EQ(r.con.wait_key(-1), 'z');
}

}  // namespace
}  // namespace qz

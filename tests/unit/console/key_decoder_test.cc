#include "runtime/console/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/console/keys.h"

namespace qz {
namespace {

// A named key as terminals report it: marked apart from the control character of its code.
constexpr int N(int code) { return key::named(code); }

std::vector<int> decode(const std::string& bytes, bool flush = true) {
  KeyDecoder d;
  std::vector<int> out;
  d.feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out);
  if (flush) d.flush(out);
  return out;
}

TEST(KeyDecoder, SequencesTable) {
  struct Case {
    const char* bytes;
    std::vector<int> keys;
  } cases[] = {
      // Arrows, CSI and SS3 (application cursor mode).
      {"\x1b[A", {N(key::kUp)}}, {"\x1b[B", {N(key::kDown)}}, {"\x1b[C", {N(key::kRight)}},
      {"\x1b[D", {N(key::kLeft)}}, {"\x1bOA", {N(key::kUp)}}, {"\x1bOD", {N(key::kLeft)}},
      // Home and End in their many forms.
      {"\x1b[H", {N(key::kHome)}}, {"\x1b[F", {N(key::kEnd)}}, {"\x1bOH", {N(key::kHome)}},
      {"\x1bOF", {N(key::kEnd)}}, {"\x1b[1~", {N(key::kHome)}}, {"\x1b[4~", {N(key::kEnd)}},
      {"\x1b[7~", {N(key::kHome)}}, {"\x1b[8~", {N(key::kEnd)}},
      // The editing block.
      {"\x1b[2~", {N(key::kIns)}}, {"\x1b[3~", {N(key::kDel)}}, {"\x1b[5~", {N(key::kPgUp)}},
      {"\x1b[6~", {N(key::kPgDn)}},
      // Function keys.
      {"\x1bOP", {N(key::kF1)}}, {"\x1bOQ", {-1}}, {"\x1bOR", {-2}}, {"\x1bOS", {-3}},
      {"\x1b[11~", {N(key::kF1)}}, {"\x1b[12~", {-1}}, {"\x1b[15~", {-4}}, {"\x1b[17~", {-5}},
      {"\x1b[18~", {-6}}, {"\x1b[19~", {-7}}, {"\x1b[20~", {-8}}, {"\x1b[21~", {-9}},
      {"\x1b[[A", {N(key::kF1)}}, {"\x1b[[E", {-4}},
      // Ctrl variants (xterm ";5", older "ESC O 5", rxvt '^' and lower-case SS3).
      {"\x1b[1;5C", {N(key::kCtrlRight)}}, {"\x1b[1;5D", {N(key::kCtrlLeft)}},
      {"\x1b[1;5H", {N(key::kCtrlHome)}}, {"\x1b[1;5F", {N(key::kCtrlEndDistinct)}},
      {"\x1b[5;5~", {N(key::kCtrlPgUp)}}, {"\x1b[6;5~", {N(key::kCtrlPgDn)}},
      {"\x1bO5C", {N(key::kCtrlRight)}}, {"\x1b[5^", {N(key::kCtrlPgUp)}}, {"\x1b[6^", {N(key::kCtrlPgDn)}},
      {"\x1b[7^", {N(key::kCtrlHome)}}, {"\x1b[8^", {N(key::kCtrlEndDistinct)}}, {"\x1bOc", {N(key::kCtrlRight)}},
      {"\x1bOd", {N(key::kCtrlLeft)}},
      // Shift and Alt are ignored on navigation keys; modified function keys are swallowed.
      {"\x1b[1;2A", {N(key::kUp)}}, {"\x1b[1;3D", {N(key::kLeft)}}, {"\x1b[c", {N(key::kRight)}},
      {"\x1b[21;2~", {}}, {"\x1b[1;5P", {}},
      // Unknown and private sequences are swallowed whole, the keys after them survive.
      {"\x1b[99~x", {'x'}}, {"\x1b[?1;2cz", {'z'}}, {"\x1b[200~ab\x1b[201~", {'a', 'b'}},
      // A control byte breaks a sequence: the broken part is dropped, the byte decoded.
      {"\x1b[1\x03", {key::kPgDn}},
  };
  for (const Case& c : cases) EXPECT_EQ(decode(c.bytes), c.keys) << testing::PrintToString(std::string(c.bytes));
}

TEST(KeyDecoder, ControlBytesAndText) {
  struct Case {
    std::string bytes;
    std::vector<int> keys;
  } cases[] = {
      {"\x7f", {N(key::kBackspace)}}, {"\x08", {key::kBackspace}}, {"\r", {key::kEnter}},
      {"\n", {key::kEnter}},       {"\t", {key::kTab}},         {"\x03", {key::kPgDn}},
      {"\x13", {key::kLeft}},      {"\x11", {17}},              {"\x1a", {26}},
      {"\x02", {key::kCtrlBDistinct}},
      {"\x17", {key::kCtrlEnd}},   {std::string(1, '\0'), {}},  {"Az 9~", {'A', 'z', ' ', '9', '~'}},
      // UTF-8 to code page 437; characters it lacks (the euro sign, Ø) and those it has only as
      // glyphs of control codes (☺, §) come as kUnicode keys; C1 controls give none.
      {"\xc3\xa9", {130}},         {"\xe2\x95\x94", {0xC9}},    {"\xe2\x82\xac", {key::unicode(0x20AC)}},
      {"\xe2\x98\xba", {key::unicode(0x263A)}}, {"\xc2\xa7", {key::unicode(0xA7)}},
      {"S\xc3\x98", {'S', key::unicode(0xD8)}},  {"\xc2\x85", {}},  {"a\xc3\xa9z", {'a', 130, 'z'}},
      // Malformed UTF-8: stray continuation, overlong, surrogate, truncated before a new lead.
      {"\x80x", {'x'}},            {"\xc0\xa9x", {'x'}},        {"\xed\xa0\x80x", {'x'}},
      {"\xe2\x95x", {'x'}},        {"\xff", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(decode(c.bytes), c.keys) << testing::PrintToString(c.bytes);
}

TEST(KeyDecoder, LoneEscapeWaitsForTheDelay) {
  KeyDecoder d;
  std::vector<int> out;
  const uint8_t esc = 0x1b;
  d.feed(&esc, 1, out);
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(d.pending());
  d.flush(out);
  EXPECT_EQ(out, std::vector<int>{key::kEsc});
  EXPECT_FALSE(d.pending());
  // Two escapes in one read are two keys; Esc before a letter is Esc, then the letter.
  EXPECT_EQ(decode("\x1b\x1b"), (std::vector<int>{key::kEsc, key::kEsc}));
  EXPECT_EQ(decode("\x1by"), (std::vector<int>{key::kEsc, 'y'}));
  // An incomplete sequence at the delay is dropped, not turned into keys.
  EXPECT_EQ(decode("\x1b[1;"), std::vector<int>{});
}

TEST(KeyDecoder, SequencesSplitAcrossReads) {
  const std::string all = "\x1b[6;5~\xc3\xa9\x1bOPq";
  for (std::size_t cut = 0; cut <= all.size(); ++cut) {
    KeyDecoder d;
    std::vector<int> out;
    d.feed(reinterpret_cast<const uint8_t*>(all.data()), cut, out);
    d.feed(reinterpret_cast<const uint8_t*>(all.data()) + cut, all.size() - cut, out);
    EXPECT_EQ(out, (std::vector<int>{N(key::kCtrlPgDn), 130, N(key::kF1), 'q'})) << cut;
  }
}

TEST(KeyDecoder, EndlessSequenceIsDroppedNotBuffered) {
  KeyDecoder d;
  std::vector<int> out;
  std::string junk = "\x1b[" + std::string(1000, '1');
  d.feed(reinterpret_cast<const uint8_t*>(junk.data()), junk.size(), out);
  EXPECT_FALSE(d.pending());
  const std::string tail = "~k";
  d.feed(reinterpret_cast<const uint8_t*>(tail.data()), tail.size(), out);
  d.flush(out);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.back(), 'k');
  for (int k : out) EXPECT_TRUE(k == '1' || k == '~' || k == 'k') << k;
}

}  // namespace
}  // namespace qz

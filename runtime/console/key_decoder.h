// Turns the bytes a terminal sends into key codes (keys.h): UTF-8 characters (as code page 437 bytes;
// characters it lacks as kUnicode keys), control bytes (Ctrl with a letter gives 1-26; DEL and BS give
// Backspace), and the escape sequences of xterm-style terminals (CSI and SS3 forms of the arrows, Home,
// End, PgUp, PgDn, Ins, Del, F1-F10, and their Ctrl variants with the ";5" modifier). Every key comes
// exactly (keys.h): the named keys that share a control character's code carry kNamed (the Backspace
// key, DEL, too; BS is Ctrl-H), Ctrl-End and Ctrl-B their distinct codes; the console folds them for
// the readers that do not ask.
//
// Pure and incremental: feed bytes as they arrive; keys come out in order. A lone ESC is reported by
// flush() when no byte followed it within the caller's escape delay (about 50 ms). Unknown sequences are
// swallowed whole. Never fails, whatever the input.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qz {

class KeyDecoder {
 public:
  // Adds bytes; appends every completed key to out.
  void feed(const uint8_t* data, std::size_t n, std::vector<int>& out);
  // True while an escape sequence or a UTF-8 character is incomplete.
  bool pending() const { return !buf_.empty(); }
  // Call when the escape delay passed with no further byte: a pending lone ESC becomes the Esc key;
  // anything else incomplete is dropped.
  void flush(std::vector<int>& out);

 private:
  std::string buf_;
};

// The keys a whole text gives, as from a terminal that sent it at once and then paused (a test typing
// as a terminal would).
std::vector<int> decode_keys(std::string_view bytes);

}  // namespace qz

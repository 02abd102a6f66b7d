// Arbitrary terminal input, fed in arbitrary pieces: the decoder must never crash, never report a
// code outside the key range (distinct and named codes stand for codes in it; kUnicode keys for
// characters), and leave nothing pending after a flush.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "runtime/console/key_decoder.h"
#include "runtime/console/keys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  qz::KeyDecoder decoder;
  std::vector<int> keys;
  // The first byte chooses how the rest is cut into reads, and whether a flush (the escape delay
  // running out) comes between them.
  const uint8_t cut = data[0];
  std::size_t pos = 1;
  while (pos < size) {
    std::size_t n = 1 + (cut & 7);
    if (n > size - pos) n = size - pos;
    decoder.feed(data + pos, n, keys);
    pos += n;
    if ((cut & 0x80) && (pos & 3) == 0) decoder.flush(keys);
  }
  decoder.flush(keys);
  if (decoder.pending()) std::abort();
  for (int k : keys) {
    if (qz::key::is_unicode(k)) {
      // A character code page 437 lacks: a real one, not a control (C0, C1) nor a surrogate.
      const int ch = k - qz::key::kUnicode;
      if (ch < 0xA0 || (ch >= 0xD800 && ch <= 0xDFFF)) std::abort();
      continue;
    }
    const int shared = qz::key::shared(k);
    if (shared < -9 || shared == 0 || shared > 255) std::abort();
    // Only a named key that shares a control character's code carries the mark.
    if (k > 0 && (k & qz::key::kNamed) && shared > 31) std::abort();
  }
  return 0;
}

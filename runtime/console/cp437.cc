/*
 * Each function hands its argument to the general code-page routine with page 437 fixed, so no
 * conversion table or rule of its own is kept here.
 */
#include "runtime/console/cp437.h"

namespace qz {

std::string cp437_of_utf8(std::string_view text) { return of_utf8(CodePage::k437, text); }

std::size_t cp437_of_utf8_partial(std::string_view text, std::string& out) {
  return of_utf8_partial(CodePage::k437, text, out);
}

char32_t cp437_to_unicode(uint8_t byte) { return to_unicode(CodePage::k437, byte); }

std::optional<uint8_t> cp437_from_unicode(char32_t ch) { return from_unicode(CodePage::k437, ch); }

std::string utf8_of_cp437(std::string_view bytes) { return utf8_of(CodePage::k437, bytes); }


}  // namespace qz

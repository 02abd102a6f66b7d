// The code page of a data file's text. A file names it in one of two ways:
//   - the language-driver byte, header offset 29 (dbf.h), as xBase programs write it;
//   - a .cpg file beside it (same base name), one line of text, as GIS tools write it: "1252",
//     "ANSI 1252", "OEM 850", "UTF-8" (codepage.h reads the forms).
// The byte wins when it names a code page (it travels inside the file); a .cpg beside a file whose
// byte names none comes next; then the code page set for files that name none (QZRIX_CODEPAGE), then
// 437 (a work area that opens a file naming none may read it as UTF-8 when its text says so:
// WorkArea::codepage). A code page named but not supported here (1255, 932 ...) is Foreign under its
// name; UTF-8, UTF8 and 65001 name UTF-8.
// Memo files share their data file's code page.
//
// A file the shell makes records the code page of the text it holds (CodePageMark): the byte of the
// file the text came from when that byte names a page (kept as that file spelled it), else the byte
// of the page; and a .cpg beside it with the text the source's .cpg holds when the source has one, or
// with the page's name when no byte names the page (Latin-1, and a foreign page set for files that
// name none). So every made file names its page, by its byte or its .cpg, and other programs that
// read either find the page the text is in.
//
// Language-driver bytes (as independent readers take them; several bytes name each page):
//   437   01 09 0B 0D 0F 11 15 18 19 1B        1250  C8
//   850   02 0A 0E 10 12 14 16 1A 1D 25 37     1251  C9
//   852   1F 22 23 40 64                       1252  03 57 58 59
//   865   08 17 66                             866   26 65
//   named but not supported: 04 (Macintosh), 13 7B (932), 1C (863), 24 (860), 4D 7A (936),
//   4E 79 (949), 4F 78 (950), 50 7C (874), 67 (861), 6A (737), 6B (857), 7D (1255), 7E (1256),
//   96 97 98 (Macintosh Cyrillic, Central European, Greek), CA (1254), CB (1253).
// Any other byte names nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "runtime/db/status.h"
#include "runtime/os/io.h"
#include "runtime/value/codepage.h"

namespace qz {

// The code page a language-driver byte names, or nullopt (0, or a byte of no known meaning).
std::optional<NamedCodePage> codepage_of_driver(uint8_t byte);
// The byte written for a page (the first of its row above); 0 for Latin-1 and Foreign, which no byte
// names.
uint8_t driver_of(CodePage page);

// How a new file records the code page of its text: its language-driver byte, and the text of the
// .cpg beside it ("" for none).
struct CodePageMark {
  uint8_t driver = 0;
  std::string cpg;
  bool operator==(const CodePageMark&) const = default;
};

// The code page of the data file at path with this language-driver byte, as the rules above give it;
// fallback for a file that names none.
NamedCodePage file_codepage(uint8_t driver, const std::string& path, const NamedCodePage& fallback);
// True when the file names its code page itself (its byte, or a .cpg beside it).
bool names_codepage(uint8_t driver, const std::string& path);
// The mark a file made from the text of that data file records (see the top); page is the page
// file_codepage gives it.
CodePageMark file_mark(uint8_t driver, const std::string& path, const NamedCodePage& page);
// The mark of a page no file gave (the code page set for files that name none).
CodePageMark mark_of(const NamedCodePage& page);

// Where the .cpg of a data file is: beside it, of its base name, as GIS tools put it. SDF text names
// its page in a .cpg of its whole name ("NAMES.TXT.CPG"), so that it never takes the .cpg of a data
// file of the same base name.
std::string cpg_path(const std::string& data_path);
std::string text_cpg_path(const std::string& text_path);
// The page the .cpg at path names, and its bytes in *text (when given); nullopt when there is none, or
// it names no page.
std::optional<NamedCodePage> read_cpg(const std::string& path, std::string* text = nullptr);
// Makes the file `of`'s .cpg at path hold the mark's text, under the policy `of` was made with
// (io.h): a file the user names written beside and renamed into place, one of the shell's own made
// new; with `of`'s permission bits (Private: 0600). A mark without one removes the .cpg a file the
// user names had there, which would name another page to the programs that read it first; the name
// beside a file of the shell's own may be anyone's and is left alone.
Status record_cpg(const std::string& path, const std::string& of, const CodePageMark& mark, CreatePolicy policy);

}  // namespace qz

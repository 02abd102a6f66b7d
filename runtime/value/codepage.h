// Code pages: what the bytes of a file's text mean. Text values (C, M) are bytes in the code page of the
// file they come from, and stay so inside the engine: keys and comparisons are byte-wise within a file.
// Bytes are turned into characters only where a person sees them (the terminal back end draws each cell
// through its code page) or types them (a typed character becomes the byte of the field's code page),
// and where a text crosses into a file of another code page.
//
// The single-byte pages here:
//   437          the PC's own, the screen's page: the program's frames, legends and messages
//   850 852 865 866       DOS pages (Western, Central European, Nordic, Cyrillic)
//   1250 1251 1252        Windows pages (Central European, Cyrillic, Western)
//   ISO-8859-1   Latin-1, as GIS tools name it in a .cpg file
// and one of many bytes:
//   UTF-8        a character is a sequence of one to four bytes (ASCII is itself)
// Every page shows bytes 0x00-0x1F and 0x7F as the PC's glyphs (faces, arrows: a data byte there is
// drawn, never obeyed), and 0x20-0x7E as ASCII. A byte a page leaves undefined (0x81 in 1252) is shown
// as U+FFFD. Foreign stands for a code page named by a file that is not among these (a multi-byte
// Asian page, 1255 ...): its bytes are shown as code page 437 and only ASCII is typed into it, so that
// no byte of its text is changed into something its own readers would misread.
//
// UTF-8 text is cut into characters by utf8_unit(): a valid sequence is one character; a byte that
// begins none (a stray continuation byte, a sequence cut short, an overlong form) is a character of
// its own, shown as U+FFFD and kept as it is. Text stays bytes there too: widths, keys, comparisons,
// LEN() and SUBSTR() count bytes, and UTF-8 keeps the order of code points byte by byte. Only showing
// and typing know characters: a character takes one column on the screen, or two for the wide ones
// of East Asian scripts (char_columns), so a text of n bytes never needs more than n columns.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qz {

enum class CodePage : uint8_t { k437, k850, k852, k865, k866, k1250, k1251, k1252, kLatin1, kForeign, kUtf8 };
constexpr int kCodePages = 11;

// A code page with its name as messages give it: "437", "1252", "ISO-8859-1", "UTF-8"; for Foreign
// the name the file gave ("1255").
struct NamedCodePage {
  CodePage page = CodePage::k437;
  std::string name = "437";
  bool operator==(const NamedCodePage&) const = default;
};

// The name of a page ("437" ... "1252", "ISO-8859-1", "UTF-8"; "foreign" for Foreign).
std::string_view codepage_name(CodePage page);
NamedCodePage named(CodePage page);

// A code page as a .cpg file or QZRIX_CODEPAGE writes it, case and surrounding blanks aside: "1252",
// "CP1252", "cp 1252", "ANSI 1252", "OEM 850", "WINDOWS-1252", "IBM850", "ISO-8859-1", "LATIN1",
// "88591", "UTF-8", "UTF8", "65001" ... A name of no page here gives Foreign under that name
// (printable ASCII, at most 20 characters); an empty text gives nullopt.
std::optional<NamedCodePage> codepage_named(std::string_view text);

// The character a byte stands for in a page (Foreign: as 437; UTF-8: a byte alone, so U+FFFD from
// 0x80). Byte 0 is U+0000 (drawn as a blank).
char32_t to_unicode(CodePage page, uint8_t byte);
// The byte that stands for ch in a page, or nullopt when it has none. Bytes below 0x20 and 0x7F count
// (the glyphs legends use: arrows); a reader of typed characters refuses those itself. A few
// characters that users mean as another one the page has are taken as that one (Greek beta as the
// German sharp s, mu as the micro sign, the ohm sign as omega). Foreign takes ASCII only, and so
// does UTF-8, whose other characters are more than a byte (typed_text).
std::optional<uint8_t> from_unicode(CodePage page, char32_t ch);

// The byte a typed character gives in a page: a printable byte (0x20-0x7E, 0x80-0xFF), nullopt when the
// page cannot hold the character.
std::optional<uint8_t> typed_byte(CodePage page, char32_t ch);
// The bytes a typed character gives in a page: typed_byte's one byte, or in UTF-8 the character's
// sequence (any character but the controls, U+FFFD and the noncharacters); nullopt when the page
// cannot hold it.
std::optional<std::string> typed_text(CodePage page, char32_t ch);

// Byte by byte from one page to another: bytes whose character the target lacks become '?'. ASCII and
// bytes below 0x20 map to themselves. Identity when the pages are equal or either is Foreign (its
// bytes cannot be read as characters) or UTF-8 (its characters are not bytes).
std::array<uint8_t, 256> translation(CodePage from, CodePage to);
// True when translation(from, to) changes some byte.
bool translates(CodePage from, CodePage to);

// Each byte's upper-case partner in a page (itself for a byte that is no lower-case letter, or whose
// capital the page lacks): a text compared through it on both sides is compared whatever the case of
// its letters. ASCII, the Latin letters of Latin-1 and Latin Extended-A, Greek and Cyrillic are
// folded; Foreign folds ASCII only.
std::array<uint8_t, 256> upper_case_bytes(CodePage page);
// The same for UTF-8 text, whose letters are more than a byte: each small letter of those scripts as
// its capital. A capital there has as many bytes as its small letter (two), so the text keeps its
// length; a byte that begins no sequence stays as it is. The folded text replaces what out held (a caller
// that folds record after record keeps one buffer).
void upper_case_utf8(std::string_view text, std::string& out);

// --- UTF-8 ---
// The UTF-8 bytes of one character, appended to out.
void append_utf8(std::string& out, char32_t ch);
// The length of the UTF-8 sequence that begins s and its character in *ch: > 0 for a complete valid
// one, 0 when s does not begin one (a stray or impossible byte, an overlong form, a surrogate), -1 when
// s ends inside one that is valid so far. REQUIRES: s not empty.
int utf8_sequence(std::string_view s, char32_t* ch);
// The character that begins UTF-8 text s and its length in bytes (>= 1): a valid sequence, or one
// byte that begins none, whose character is U+FFFD. REQUIRES: s not empty.
int utf8_unit(std::string_view s, char32_t* ch);
// The columns a character takes on a terminal: 2 for the wide (East Asian wide and full-width)
// characters, 1 for every other.
int char_columns(char32_t ch);
// How a UTF-8 character is shown: the character itself, U+FFFD for a byte that begins none and for
// the characters a terminal gives no column of their own (combining marks, zero-width ones, the C1
// controls); the bytes below 0x20 and 0x7F as the PC's glyphs, as every page shows them.
char32_t shown_char(char32_t ch);
// The columns a page's text takes on the screen: one a byte, in UTF-8 those of its characters.
std::size_t text_columns(CodePage page, std::string_view bytes);
// How many bytes of a page's text fit whole into `columns` columns (never a UTF-8 character cut).
std::size_t bytes_in_columns(CodePage page, std::string_view bytes, std::size_t columns);
// The most bytes, at most `bytes`, that a page's text can be cut to without cutting a character.
std::size_t whole_chars(CodePage page, std::string_view text, std::size_t bytes);
// The text as exactly `columns` columns show it: cut after the last character that fits whole, then
// blanks up to the width (in a single-byte page: `columns` bytes).
std::string fit_columns(CodePage page, std::string_view bytes, std::size_t columns);
// What a text's bytes say of UTF-8: kAscii (every byte below 0x80: any page reads it alike), kUtf8
// (valid UTF-8 with at least one character of more than one byte, as text in no single-byte page
// looks), kNotUtf8 (some byte begins no valid sequence, a sequence cut short at the end included).
enum class Utf8Verdict { kAscii, kUtf8, kNotUtf8 };
Utf8Verdict utf8_verdict(std::string_view text);

// Text of a page as UTF-8 (byte 0 as a blank; in UTF-8 text, shown_char's characters).
std::string utf8_of(CodePage page, std::string_view bytes);
// UTF-8 text in a page: '?' for a character the page lacks; a byte that does not begin a valid
// sequence passes as it is. In UTF-8 the text is itself.
std::string of_utf8(CodePage page, std::string_view text);
// The same for text that may end inside a sequence (a program's output read in pieces): converts what
// it can into out and returns the number of bytes taken; the rest waits for the next piece.
std::size_t of_utf8_partial(CodePage page, std::string_view text, std::string& out);

}  // namespace qz

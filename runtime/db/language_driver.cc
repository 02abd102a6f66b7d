/*
 * Finds which code page a data file's text is in, and records that page for a new file. A page is
 * named by the driver byte in the file or by a short .cpg file beside it; kDrivers links bytes to
 * pages in both directions. For reading, file_codepage asks the byte first, then read_cpg, then
 * takes the caller's fallback. For writing, file_mark or mark_of decides the byte and the .cpg
 * text, and record_cpg puts that text on the disk or clears an old .cpg away.
 */
#include "runtime/db/language_driver.h"

#include <sys/stat.h>

#include <array>
#include <string_view>

#include "runtime/db/rename_set.h"
#include "runtime/os/files.h"
#include "runtime/os/io.h"
#include "runtime/value/text.h"

namespace qz {

namespace {

// What a language-driver byte names: a supported page, or a foreign one by its name.
struct Driver {
  uint8_t byte;
  CodePage page;
  std::string_view foreign;  // the name of a page not supported here
};

// Row order matters: driver_of returns the first row of a page, so that byte is the one written
// for it (0x1F for k852). Add further bytes of a page below its first row. Byte 0 has no row,
// which lets 0 mean that no byte names the page.
constexpr Driver kDrivers[] = {
    {0x01, CodePage::k437, {}},   {0x09, CodePage::k437, {}},   {0x0B, CodePage::k437, {}},
    {0x0D, CodePage::k437, {}},   {0x0F, CodePage::k437, {}},   {0x11, CodePage::k437, {}},
    {0x15, CodePage::k437, {}},   {0x18, CodePage::k437, {}},   {0x19, CodePage::k437, {}},
    {0x1B, CodePage::k437, {}},   {0x02, CodePage::k850, {}},   {0x0A, CodePage::k850, {}},
    {0x0E, CodePage::k850, {}},   {0x10, CodePage::k850, {}},   {0x12, CodePage::k850, {}},
    {0x14, CodePage::k850, {}},   {0x16, CodePage::k850, {}},   {0x1A, CodePage::k850, {}},
    {0x1D, CodePage::k850, {}},   {0x25, CodePage::k850, {}},   {0x37, CodePage::k850, {}},
    {0x1F, CodePage::k852, {}},   {0x22, CodePage::k852, {}},   {0x23, CodePage::k852, {}},
    {0x40, CodePage::k852, {}},   {0x64, CodePage::k852, {}},   {0x08, CodePage::k865, {}},
    {0x17, CodePage::k865, {}},   {0x66, CodePage::k865, {}},   {0x26, CodePage::k866, {}},
    {0x65, CodePage::k866, {}},   {0xC8, CodePage::k1250, {}},  {0xC9, CodePage::k1251, {}},
    {0x03, CodePage::k1252, {}},  {0x57, CodePage::k1252, {}},  {0x58, CodePage::k1252, {}},
    {0x59, CodePage::k1252, {}},
    {0x04, CodePage::kForeign, "Macintosh"}, {0x13, CodePage::kForeign, "932"},
    {0x7B, CodePage::kForeign, "932"},       {0x1C, CodePage::kForeign, "863"},
    {0x24, CodePage::kForeign, "860"},       {0x4D, CodePage::kForeign, "936"},
    {0x7A, CodePage::kForeign, "936"},       {0x4E, CodePage::kForeign, "949"},
    {0x79, CodePage::kForeign, "949"},       {0x4F, CodePage::kForeign, "950"},
    {0x78, CodePage::kForeign, "950"},       {0x50, CodePage::kForeign, "874"},
    {0x7C, CodePage::kForeign, "874"},       {0x67, CodePage::kForeign, "861"},
    {0x6A, CodePage::kForeign, "737"},       {0x6B, CodePage::kForeign, "857"},
    {0x7D, CodePage::kForeign, "1255"},      {0x7E, CodePage::kForeign, "1256"},
    {0x96, CodePage::kForeign, "Macintosh Cyrillic"}, {0x97, CodePage::kForeign, "Macintosh Central European"},
    {0x98, CodePage::kForeign, "Macintosh Greek"},    {0xCA, CodePage::kForeign, "1254"},
    {0xCB, CodePage::kForeign, "1253"},
};

// A .cpg holds one short line; more than this is not one.
constexpr std::size_t kCpgLimit = 64;

// A .cpg file's spelling of its extension: in the case of the name it goes beside.
std::string cpg_extension_for(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
  // Only the last path component is searched, so a dot in a directory name is not taken for an
  // extension. "notes.txt" gets ".cpg"; "NOTES.TXT" and a name without a dot get ".CPG".
  const std::size_t dot = last.rfind('.');
  const bool lower_case = dot != std::string::npos && lower(last.substr(dot)) == last.substr(dot);
  return lower_case ? ".cpg" : ".CPG";
}

Status cpg_fault(const std::string& path, int e) {
  return Status::error(ErrorKind::FileIo, display_name(path) + ": " + create_error_text(e));
}

}  // namespace

std::optional<NamedCodePage> codepage_of_driver(uint8_t byte) {
  for (const Driver& d : kDrivers)
    if (d.byte == byte) return d.page == CodePage::kForeign ? NamedCodePage{d.page, std::string(d.foreign)} : named(d.page);
  return std::nullopt;
}

uint8_t driver_of(CodePage page) {
  // Foreign pages share one enum value, so the value alone cannot pick a byte; they give 0 and are
  // told apart by name.
  for (const Driver& d : kDrivers)
    if (d.page == page && page != CodePage::kForeign) return d.byte;
  return 0;
}

NamedCodePage file_codepage(uint8_t driver, const std::string& path, const NamedCodePage& fallback) {
  // A byte with a row settles the matter without the .cpg being opened.
  if (std::optional<NamedCodePage> cp = codepage_of_driver(driver)) return *cp;
  if (std::optional<NamedCodePage> cp = read_cpg(cpg_path(path))) return *cp;
  return fallback;
}

bool names_codepage(uint8_t driver, const std::string& path) {
  // True exactly when file_codepage would not need its fallback.
  return codepage_of_driver(driver) || read_cpg(cpg_path(path));
}

CodePageMark file_mark(uint8_t driver, const std::string& path, const NamedCodePage& page) {
  // A known byte is kept as it stands: 0x09 stays 0x09, where mark_of would turn it into 0x01.
  CodePageMark mark = codepage_of_driver(driver) ? CodePageMark{driver, {}} : mark_of(page);
  std::string text;
  // text is filled only when the .cpg names a page; otherwise the mark keeps what the line above
  // gave it.
  if (read_cpg(cpg_path(path), &text)) mark.cpg = text;
  return mark;
}

CodePageMark mark_of(const NamedCodePage& page) {
  const uint8_t driver = driver_of(page.page);
  // Either the byte or the text names the page, not both: k852 gives 0x1F and no text, foreign
  // "932" gives 0 and "932".
  return CodePageMark{driver, driver == 0 ? page.name : std::string()};
}

std::string cpg_path(const std::string& data_path) { return companion_path(data_path, ".CPG"); }

// The extension is added, not exchanged: "notes.txt" gives "notes.txt.cpg".
std::string text_cpg_path(const std::string& text_path) { return text_path + cpg_extension_for(text_path); }

std::optional<NamedCodePage> read_cpg(const std::string& path, std::string* text) {
  OsFile f;
  if (OsFile::open(path, false, &f) != 0) return std::nullopt;
  std::string bytes(kCpgLimit, '\0');
  std::size_t got = 0;
  if (f.read_at(0, bytes.data(), bytes.size(), &got) != 0) return std::nullopt;
  bytes.resize(got);
  std::string line = bytes;
  // "1252\r\n" is looked up as "1252". A file that begins with a line break is not cut and is
  // looked up whole.
  if (const std::size_t nl = line.find_first_of("\r\n"); nl != std::string::npos && nl > 0) line.resize(nl);
  std::optional<NamedCodePage> page = codepage_named(line);
  // The caller gets the bytes as read, line end included, so a copied .cpg keeps its exact
  // spelling.
  if (page && text) *text = bytes;
  return page;
}

Status record_cpg(const std::string& path, const std::string& of, const CodePageMark& mark, CreatePolicy policy) {
  if (mark.cpg.empty()) {
    struct stat st;
    // With no text to record, a .cpg from an earlier file must not stay beside the new data. lstat
    // looks at the name itself, so a dangling link counts as present.
    if (policy == CreatePolicy::UserNamed && ::lstat(path.c_str(), &st) == 0) {
      if (int e = os_remove(path)) return cpg_fault(path, e);
    }
    return Status();
  }
  OsFile f;
  if (policy != CreatePolicy::UserNamed) {
    // A failed create returns without removing anything, since what stands under the name may not
    // be ours.
    if (int e = OsFile::create(path, policy, &f, of)) return cpg_fault(path, e);
    int e = f.write_at(0, mark.cpg.data(), mark.cpg.size());
    if (!e) e = f.sync();
    if (e) {
      f.close();
      (void)os_remove(path);  // our own, half written
      return cpg_fault(path, e);
    }
    return Status();
  }
  // For a name the user gave, the text goes to a temporary file beside the resolved target and is
  // synced before the replace, so a failed write leaves the old .cpg untouched.
  std::string target = path;
  if (int e = resolve_user_named(path, &target)) return cpg_fault(path, e);
  const std::string tmp = beside(target);
  if (int e = create_beside(target, &f, of)) return cpg_fault(tmp, e);
  int e = f.write_at(0, mark.cpg.data(), mark.cpg.size());
  if (!e) e = f.sync();
  f.close();
  // Runs only after both write and sync succeeded; the first error is kept in e and reported
  // below.
  if (!e) e = os_replace(tmp, target);
  if (e) {
    (void)os_remove(tmp);  // our own new file: the .cpg there is as it was
    return cpg_fault(target, e);
  }
  return Status();
}

}  // namespace qz

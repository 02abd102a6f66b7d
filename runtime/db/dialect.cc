/*
 * Works out the dialect of a file about to be made from that of its source, each function editing
 * its own copy and leaving the source's unchanged.
 */
#include "runtime/db/dialect.h"

namespace qz {

MemoFormat new_memo_format(uint8_t v) {
  if (visual_version(v)) return {MemoLayout::kFpt, 64};
  if (v == kDbfFox2) return {MemoLayout::kFpt, 512};
  if (dbase4_memo_version(v)) return {MemoLayout::kDbt4, 512};
  // The member defaults, kDbt3 with 512-byte blocks, serve 0x03, 0x83 and unlisted bytes.
  return {};
}

FileDialect dialect_for_new(const FileDialect& d, bool has_memo) {
  FileDialect out = d;
  out.table_flags = static_cast<uint8_t>(d.table_flags & ~kTableStructuralIndex);
  if (visual_version(d.version)) {
    out.table_flags = static_cast<uint8_t>(has_memo ? out.table_flags | kTableMemo : out.table_flags & ~kTableMemo);
  } else if (!has_memo) {
    out.version = kDbfPlain;
  } else if (d.version != kDbfFox2 && !dbase4_memo_version(d.version)) {
    out.version = kDbfWithMemo;
  }
  // Needs the version settled above: 0xF5 without memos is 0x03 by now, so it gets kDbt3, not
  // kFpt.
  if (d.memo.layout == MemoLayout::kUnknown || !has_memo) out.memo = new_memo_format(out.version);
  // A memo layout read under a byte that does not name it (dBASE IV memos beside 0x83) is kept.
  return out;
}

FileDialect dialect_for_copy(const FileDialect& d, bool has_memo) {
  FileDialect out = dialect_for_new(d, has_memo);
  out.table_flags = static_cast<uint8_t>(out.table_flags & ~kTableDatabase);
  out.backlink.clear();
  return out;
}

FileDialect structure_file_dialect(const FileDialect& d) {
  FileDialect out = d;
  if (out.version == kDbfWithMemo) out.version = kDbfPlain;
  out.backlink.clear();
  // Clears just these three bits: 0x0B becomes 0x08.
  out.table_flags = static_cast<uint8_t>(d.table_flags & ~(kTableStructuralIndex | kTableMemo | kTableDatabase));
  // 0x8B keeps its byte, so its layout is kDbt4 even without memo fields.
  out.memo = new_memo_format(out.version);
  return out;
}

}  // namespace qz

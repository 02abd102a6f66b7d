// What a file made from another is (dialect.h): a rebuild, a copy under another name and a structure
// file, from each kind of source, with and without memo fields.
#include <gtest/gtest.h>

#include <string>

#include "runtime/db/dialect.h"

namespace qz {
namespace {

FileDialect of(uint8_t version, uint8_t flags = 0, MemoFormat memo = {}) {
  FileDialect d;
  d.version = version;
  d.table_flags = flags;
  d.memo = memo;
  if (visual_version(version)) d.backlink = std::string(kBacklinkSize, 'b');
  return d;
}

TEST(Dialect, WhatIsMadeFromAFileIsOfItsKind) {
  const MemoFormat dbt4{MemoLayout::kDbt4, 512}, fpt64{MemoLayout::kFpt, 64}, fpt512{MemoLayout::kFpt, 512};
  struct Case {
    const char* name;
    FileDialect from;
    bool memo;
    uint8_t version;  // of the rebuild, the copy and the structure file alike, unless said
    MemoFormat layout;
    uint8_t structure_version;
  } cases[] = {
      {"level III with memos", of(kDbfWithMemo), true, kDbfWithMemo, {}, kDbfPlain},
      {"level III gaining memos", of(kDbfPlain), true, kDbfWithMemo, {}, kDbfPlain},
      {"dBASE IV memos", of(kDbfMemo4, 0, dbt4), true, kDbfMemo4, dbt4, kDbfMemo4},
      {"dBASE IV memos under 0x84", of(kDbfMemo4Other, 0, dbt4), true, kDbfMemo4Other, dbt4, kDbfMemo4Other},
      {"dBASE IV memos beside 0x83 are kept", of(kDbfWithMemo, 0, dbt4), true, kDbfWithMemo, dbt4, kDbfPlain},
      {"dBASE IV without memos", of(kDbfMemo4, 0, dbt4), false, kDbfPlain, {}, kDbfMemo4},
      {"FoxPro 2", of(kDbfFox2, 0, fpt512), true, kDbfFox2, fpt512, kDbfFox2},
      {"Visual FoxPro", of(kDbfVisual, kTableMemo, fpt64), true, kDbfVisual, fpt64, kDbfVisual},
      {"Visual FoxPro without memos stays so", of(kDbfVisual, kTableMemo, fpt64), false, kDbfVisual, fpt64, kDbfVisual},
      {"an unknown memo layout becomes the version's", of(kDbfFox2, 0, {MemoLayout::kUnknown, 7}), true, kDbfFox2,
       fpt512, kDbfFox2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FileDialect rebuilt = dialect_for_new(c.from, c.memo);
    EXPECT_EQ(rebuilt.version, c.version);
    EXPECT_EQ(rebuilt.memo, c.layout);
    EXPECT_EQ(rebuilt.backlink, c.from.backlink);  // the same file again
    const FileDialect copy = dialect_for_copy(c.from, c.memo);
    EXPECT_EQ(copy.version, c.version);
    EXPECT_EQ(copy.memo, c.layout);
    EXPECT_EQ(copy.backlink, "");  // a free table
    EXPECT_EQ(structure_file_dialect(c.from).version, c.structure_version);
  }
  // Flags: the structural index never (its index is not made), the container only for the same file.
  const FileDialect in_database = of(kDbfVisual, kTableStructuralIndex | kTableMemo | kTableDatabase);
  EXPECT_EQ(dialect_for_new(in_database, true).table_flags, kTableMemo | kTableDatabase);
  EXPECT_EQ(dialect_for_new(in_database, false).table_flags, kTableDatabase);
  EXPECT_EQ(dialect_for_copy(in_database, true).table_flags, kTableMemo);
  EXPECT_EQ(structure_file_dialect(in_database).table_flags, 0);
}

}  // namespace
}  // namespace qz

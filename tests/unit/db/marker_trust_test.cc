// Whose markers count, by the rule alone (who may write the marker, who may write its file): a table
// of owners and grants against a file shared in a group, one open to all, one with an access list,
// and no file at all.
#include <gtest/gtest.h>

#include "runtime/db/marker_trust.h"

namespace qz {
namespace {

// User ids. They must stay distinct from each other and from 0, which the table uses for root, or
// a row could pass because two roles fell together.
constexpr uint32_t kMe = 1000, kOwner = 1001, kColleague = 1002, kStranger = 1003, kAclUser = 1004;
// Group ids: kShared is the group of all four files below, kAclGroup is only on a file's list, and
// kStrangers is granted nothing by any of them.
constexpr uint32_t kShared = 50, kStrangers = 60, kAclGroup = 70;

// With the defaults only the owner may write; naming a group does not open the file to it until
// group_writes is true.
Writers writers(uint32_t owner, uint32_t group, bool group_writes = false, bool others_write = false,
                std::vector<uint32_t> users = {}, std::vector<uint32_t> groups = {}) {
  // The order must match that of Writers: the two ids and the two flags are neighbours of one
  // type, so a swap would still compile.
  return {owner, group, group_writes, others_write, std::move(users), std::move(groups)};
}

TEST(MarkerTrust, OwnersAndGrantsAgainstTheFile) {
  // The four files share owner and group and differ only in grants, so a change of verdict comes
  // from the grant: the colleague's marker counts beside group_file and is a stranger's beside
  // private_file.
  const Writers group_file = writers(kOwner, kShared, true);
  const Writers private_file = writers(kOwner, kShared, false);
  const Writers open_file = writers(kOwner, kShared, true, true);
  const Writers acl_file = writers(kOwner, kShared, false, false, {kAclUser}, {kAclGroup});
  const struct {
    const char* what;
    Writers marker;
    // Null stands for no file at all; otherwise it points to one of the locals above, which
    // outlive the table.
    const Writers* file;
    MarkerTrust want;
  } cases[] = {
      {"mine, open to nobody", writers(kMe, kStrangers), &private_file, MarkerTrust::kCounts},
      {"mine, without the file", writers(kMe, kStrangers), nullptr, MarkerTrust::kCounts},
      {"root's", writers(0, 0), &private_file, MarkerTrust::kCounts},
      {"the file's owner's", writers(kOwner, kStrangers), &private_file, MarkerTrust::kCounts},
      {"a colleague's, in the file's group", writers(kColleague, kShared, true), &group_file, MarkerTrust::kCounts},
      {"a colleague's, the group may not write the file", writers(kColleague, kShared, true), &private_file,
       MarkerTrust::kStranger},
      {"a stranger's", writers(kStranger, kStrangers), &group_file, MarkerTrust::kStranger},
      {"a stranger's, without the file", writers(kStranger, kShared), nullptr, MarkerTrust::kStranger},
      {"anyone's beside a file anyone may write", writers(kStranger, kStrangers, true, true), &open_file,
       MarkerTrust::kCounts},
      {"mine, open to all", writers(kMe, kStrangers, false, true), &group_file, MarkerTrust::kOpenToOthers},
      {"mine, open to a group not the file's", writers(kMe, kStrangers, true), &group_file, MarkerTrust::kOpenToOthers},
      {"mine, open to the file's group", writers(kMe, kShared, true), &group_file, MarkerTrust::kCounts},
      {"mine, open to the file's group, which may not write it", writers(kMe, kShared, true), &private_file,
       MarkerTrust::kOpenToOthers},
      {"mine, open to its group, without the file", writers(kMe, kShared, true), nullptr, MarkerTrust::kOpenToOthers},
      {"a user the file's list lets write", writers(kAclUser, kStrangers), &acl_file, MarkerTrust::kCounts},
      {"of a group the file's list lets write", writers(kStranger, kAclGroup), &acl_file, MarkerTrust::kCounts},
      {"mine, listing the users the file lists", writers(kMe, kStrangers, false, false, {kAclUser}, {kAclGroup}),
       &acl_file, MarkerTrust::kCounts},
      {"mine, listing a stranger", writers(kMe, kStrangers, false, false, {kStranger}), &acl_file,
       MarkerTrust::kOpenToOthers},
      {"mine, listing a group the file does not", writers(kMe, kStrangers, false, false, {}, {kStrangers}),
       &acl_file, MarkerTrust::kOpenToOthers},
  };
  // kMe is passed in as the user judging, and a row that fails prints its text while the rest
  // still run.
  for (const auto& c : cases) EXPECT_EQ(judge_marker(c.marker, c.file, kMe), c.want) << c.what;
}

}  // namespace
}  // namespace qz

/*
 * Judges a marker by comparing who may write it with who may write the file it speaks for. The
 * overload taking an open marker gathers both sets of writers and passes them to the one that
 * holds the rule, which touches no file itself. The first test that fails decides the verdict, and
 * a verdict other than kCounts can be turned into a notice for the user.
 */
#include "runtime/db/marker_trust.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "runtime/os/files.h"

namespace qz {

namespace {

bool listed(const std::vector<uint32_t>& ids, uint32_t id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

}  // namespace

MarkerTrust judge_marker(const Writers& marker, const Writers* file, uint32_t this_user) {
  // With no file both lambdas answer false, so a null file grants nothing and needs no separate
  // branch below.
  auto file_lets_group = [file](uint32_t g) {
    return file && (file->others_write || (g == file->group && file->group_writes) || listed(file->groups, g));
  };
  auto file_lets_user = [file](uint32_t u) { return file && (file->others_write || u == file->owner || listed(file->users, u)); };
  const bool owner_may = marker.owner == this_user || marker.owner == 0 || file_lets_user(marker.owner) ||
                         file_lets_group(marker.group);
  if (!owner_may) return MarkerTrust::kStranger;
  const bool others = marker.others_write && !(file && file->others_write);
  const bool group = marker.group_writes && !file_lets_group(marker.group);
  // The owner is skipped because the test above has already accepted it, perhaps only through the
  // marker's group. Example: owner 1001 and group 50 on both, group-writable, file owner 1000: the
  // marker counts; were it the file owner's own and the file not group-writable, group 50 would
  // make it kOpenToOthers.
  const bool users = std::any_of(marker.users.begin(), marker.users.end(),
                                 [&](uint32_t u) { return u != marker.owner && !file_lets_user(u); });
  const bool groups = std::any_of(marker.groups.begin(), marker.groups.end(), [&](uint32_t g) { return !file_lets_group(g); });
  return others || group || users || groups ? MarkerTrust::kOpenToOthers : MarkerTrust::kCounts;
}

MarkerTrust judge_marker(const OsFile& marker, const std::string& file_path) {
  if (!marker.regular()) return MarkerTrust::kNotRegular;
  Writers m;
  if (writers_of(marker, &m) != 0) return MarkerTrust::kOpenToOthers;  // who may write it is not known
  // This user's own or root's, open to nobody else: it counts whatever the file says.
  const uint32_t me = static_cast<uint32_t>(::geteuid());
  // A file can only add permissions to this verdict, so returning early agrees with the full
  // judgement and saves opening the file.
  if (judge_marker(m, nullptr, me) == MarkerTrust::kCounts) return MarkerTrust::kCounts;
  OsFile f;
  Writers w;
  const bool known = OsFile::open(file_path, false, &f) == 0 && writers_of(f, &w) == 0;
  return judge_marker(m, known ? &w : nullptr, me);
}

Notice ignored_marker(const std::string& marker_path, MarkerTrust why) {
  std::string because;
  switch (why) {
    case MarkerTrust::kNotRegular: because = "a link or another kind of file, no marker"; break;
    case MarkerTrust::kStranger: because = "made by a user who may not change the file it speaks for"; break;
    case MarkerTrust::kOpenToOthers: because = "users who may not change the file it speaks for may write it"; break;
    case MarkerTrust::kCounts: break;
  }
  std::error_code ec;
  const std::filesystem::path whole = std::filesystem::absolute(marker_path, ec);
  // If the absolute path cannot be formed, the path is shown as given.
  return {Notice::Kind::kMarkerIgnored, display_name(marker_path),
          (ec ? marker_path : whole.lexically_normal().string()) + ": " + because + ": ignored"};
}

}  // namespace qz

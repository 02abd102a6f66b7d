// Power cuts, simulated: every change a command makes to the files of one directory, as the OS
// seam's recording hook hears it (runtime/os/io.h), and the files built again, in another directory,
// as a power cut at some moment of the command could have left them on the disk.
//
// The disk. A file keeps every write made before the last sync of that file that returned; of the
// writes after it, any (none, some or all, a truncate counting as a write), each whole or torn: its
// first sectors (512 bytes, counted from the start of the file) kept and the rest lost. A directory
// keeps its names as they were at the last sync of the directory that returned; of the changes after
// it (names made, moved, linked, removed) the file system's journal keeps some first ones in order
// and loses the rest. Modification times are not kept: every file built has one and the same, so
// that nothing judged by them passes for safe.
//
// The files' names and identities. The engine knows files by their paths and by device and inode (a
// change mark names the index file it is for, a rename marker the paths and the files it moves), and
// a power cut keeps both: so a state is built in the recorded directory itself, and every file the
// recording meets is kept alive under a link of its own beside the directory; a state gives those
// very files its bytes and links them under its names.
//
// Cut points. A cut between two syncs leaves nothing that a cut just before the second cannot leave
// (what was written in between is among the writes that may be lost), so the cut points are the
// moments just before each sync, and the end of the recording.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "runtime/os/io.h"
#include "unit/db/db_fixture.h"

namespace qz::testing_db {

class PowerCuts {
 public:
  // How a state at a cut point is drawn.
  enum class Draw {
    kSyncedOnly,  // every change not yet synced lost
    kEverything,  // every change kept, whole: what a kill at that moment leaves
    kAny,         // a random subset of the changes not yet synced, some torn
  };

  // Takes the regular files of dir as they are now as the disk's (what the command starts from is
  // on the disk) and records every change to them from now on.
  explicit PowerCuts(const std::string& dir) : dir_(normal(dir)), kept_(dir_ + "-files") {
    std::filesystem::remove_all(kept_);
    std::filesystem::create_directories(kept_);
    for (const auto& e : std::filesystem::directory_iterator(dir_)) {
      if (!e.is_regular_file()) continue;
      struct stat st;
      if (::stat(e.path().c_str(), &st) != 0) continue;
      const int n = new_file(id_of(st), e.path().filename().string(), e.path().string());
      files_[static_cast<std::size_t>(n)] = read_file(e.path().string());
      base_names_[e.path().filename().string()] = n;
    }
    live_names_ = base_names_;
    set_io_record_hook([this](const IoRecord& r) { hear(r); });
  }
  ~PowerCuts() {
    stop();
    std::filesystem::remove_all(kept_);
  }
  PowerCuts(const PowerCuts&) = delete;
  PowerCuts& operator=(const PowerCuts&) = delete;

  void stop() { set_io_record_hook(nullptr); }

  // The changes heard so far: a place in the recording (where a command returned, say).
  std::size_t now() {
    std::lock_guard<std::mutex> hold(mu_);
    return changes_.size();
  }

  // The place of every sync in the recording, then its end.
  std::vector<std::size_t> cut_points() {
    std::lock_guard<std::mutex> hold(mu_);
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < changes_.size(); ++i)
      if (changes_[i].kind == IoRecord::Kind::Sync || changes_[i].kind == IoRecord::Kind::SyncDir) out.push_back(i);
    out.push_back(changes_.size());
    return out;
  }

  // The change at a place in the recording, in words ("sync of CUST.DBF"), for a failure's message.
  std::string change_at(std::size_t at) {
    std::lock_guard<std::mutex> hold(mu_);
    if (at >= changes_.size()) return "the end";
    const Change& c = changes_[at];
    const std::string file = c.file >= 0 ? file_names_[static_cast<std::size_t>(c.file)] : std::string();
    switch (c.kind) {
      case IoRecord::Kind::Write: return "write of " + std::to_string(c.bytes.size()) + " bytes at " + std::to_string(c.offset) + " of " + file;
      case IoRecord::Kind::Truncate: return "truncate of " + file + " to " + std::to_string(c.offset);
      case IoRecord::Kind::Sync: return "sync of " + file;
      case IoRecord::Kind::SyncDir: return "sync of the directory";
      case IoRecord::Kind::Create: return "creation of " + c.name;
      case IoRecord::Kind::Rename: return "rename of " + c.name + " to " + c.to;
      case IoRecord::Kind::Link: return "link of " + c.name + " to " + c.to;
      case IoRecord::Kind::Remove: return "removal of " + c.name;
    }
    return "?";
  }
  // Every change up to a place, one a line.
  std::string changes_before(std::size_t at) {
    std::string out;
    for (std::size_t i = 0; i < at && i < now(); ++i) out += std::to_string(i) + ": " + change_at(i) + "\n";
    return out;
  }

  // Changes the recording could not place: a write to a file it was never told of (made through
  // something other than the seam), or a name moved from a file it does not know.
  int unplaced() {
    std::lock_guard<std::mutex> hold(mu_);
    return unplaced_;
  }

  // Puts in the directory, in place of what it holds, the files as a power cut at cut point `at`
  // could have left them. REQUIRES: the recording stopped.
  void build(std::size_t at, Draw draw, std::mt19937_64& rng) {
    std::lock_guard<std::mutex> hold(mu_);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    // How much of what was not synced survives, for this state.
    const double keep = std::uniform_real_distribution<double>(0.1, 0.9)(rng);
    std::bernoulli_distribution survives(keep), torn(0.3);

    // The names.
    std::size_t dir_synced = 0;  // name changes before this place are on the disk
    std::vector<std::size_t> renames;
    for (std::size_t i = 0; i < at; ++i) {
      const IoRecord::Kind k = changes_[i].kind;
      if (k == IoRecord::Kind::SyncDir) dir_synced = i;
      if (names_change(k)) renames.push_back(i);
    }
    std::size_t after = 0;  // name changes past the directory's last sync
    for (std::size_t i : renames) after += i >= dir_synced;
    std::size_t survive = draw == Draw::kEverything ? after : 0;
    if (draw == Draw::kAny) survive = std::uniform_int_distribution<std::size_t>(0, after)(rng);
    std::map<std::string, int> names = base_names_;
    for (std::size_t i : renames) {
      if (i >= dir_synced && survive-- == 0) break;
      apply_name(changes_[i], &names);
    }

    // The bytes of each file named.
    std::map<int, std::string> bytes;
    for (const auto& [name, n] : names) bytes.emplace(n, "");
    for (auto& [n, content] : bytes) {
      content = files_[static_cast<std::size_t>(n)];
      std::size_t synced = 0;
      for (std::size_t i = 0; i < at; ++i)
        if (changes_[i].kind == IoRecord::Kind::Sync && changes_[i].file == n) synced = i;
      for (std::size_t i = 0; i < at; ++i) {
        const Change& c = changes_[i];
        if (c.file != n || (c.kind != IoRecord::Kind::Write && c.kind != IoRecord::Kind::Truncate)) continue;
        if (i < synced || draw == Draw::kEverything) {
          apply_bytes(c, c.bytes.size(), &content);
        } else if (draw == Draw::kAny && survives(rng)) {
          apply_bytes(c, torn(rng) ? torn_length(c, rng) : c.bytes.size(), &content);
        }
      }
    }

    const auto when = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    for (const auto& [n, content] : bytes) {
      write_file(kept(n), content);  // the file itself (it keeps its inode)
      std::filesystem::last_write_time(kept(n), when);
    }
    for (const auto& [name, n] : names) std::filesystem::create_hard_link(kept(n), dir_ + "/" + name);
  }

 private:
  struct Change {
    IoRecord::Kind kind;
    int file = -1;      // Write, Truncate, Sync, Create
    std::string name;   // Create, Rename, Link, Remove
    std::string to;     // Rename, Link
    uint64_t offset = 0;
    std::string bytes;  // Write
  };

  static std::string normal(const std::string& path) {
    return std::filesystem::absolute(path).lexically_normal().string();
  }
  static bool names_change(IoRecord::Kind k) {
    return k == IoRecord::Kind::Create || k == IoRecord::Kind::Rename || k == IoRecord::Kind::Link ||
           k == IoRecord::Kind::Remove;
  }
  // The name of path in the directory, "" when it lies elsewhere.
  std::string name_in_dir(const std::string& path) const {
    const std::filesystem::path p = std::filesystem::path(normal(path));
    return p.parent_path().string() == dir_ ? p.filename().string() : std::string();
  }

  std::string kept(int n) const { return kept_ + "/" + std::to_string(n); }
  // A file met for the first time, now under path: kept alive, and known by its identity.
  int new_file(const FileId& id, const std::string& name, const std::string& path) {
    files_.emplace_back();
    file_names_.push_back(name);
    const int n = static_cast<int>(files_.size()) - 1;
    ids_[{id.dev, id.ino}] = n;
    if (::link(path.c_str(), kept(n).c_str()) != 0) ++unplaced_;
    return n;
  }
  int file_of(const FileId& id) const {
    auto it = ids_.find({id.dev, id.ino});
    return it == ids_.end() ? -1 : it->second;
  }

  void hear(const IoRecord& r) {
    std::lock_guard<std::mutex> hold(mu_);
    Change c{r.kind, -1, {}, {}, r.offset, {}};
    switch (r.kind) {
      case IoRecord::Kind::Write:
      case IoRecord::Kind::Truncate:
      case IoRecord::Kind::Sync:
        c.file = file_of(r.file);
        if (c.file < 0) {
          unplaced_ += !outside_.count({r.file.dev, r.file.ino});
          return;
        }
        if (r.kind == IoRecord::Kind::Write) c.bytes.assign(r.bytes);
        break;
      case IoRecord::Kind::SyncDir:
        if (normal(r.path) != dir_) return;
        break;
      case IoRecord::Kind::Create: {
        c.name = name_in_dir(r.path);
        if (c.name.empty()) {
          outside_.insert({r.file.dev, r.file.ino});
          return;
        }
        const int known = file_of(r.file);
        auto named = live_names_.find(c.name);
        if (known >= 0 && named != live_names_.end() && named->second == known) {
          // An existing file emptied: a change of its bytes, not of the names.
          changes_.push_back({IoRecord::Kind::Truncate, known, {}, {}, 0, {}});
          return;
        }
        c.file = new_file(r.file, c.name, r.path);
        live_names_[c.name] = c.file;
        break;
      }
      case IoRecord::Kind::Rename:
      case IoRecord::Kind::Link:
      case IoRecord::Kind::Remove:
        c.name = name_in_dir(r.path);
        c.to = r.kind == IoRecord::Kind::Remove ? std::string() : name_in_dir(r.to);
        if (c.name.empty() || (r.kind != IoRecord::Kind::Remove && c.to.empty()) ||
            (r.kind != IoRecord::Kind::Remove && !live_names_.count(c.name))) {
          ++unplaced_;
          return;
        }
        apply_name(c, &live_names_);
        break;
    }
    changes_.push_back(std::move(c));
  }

  static void apply_name(const Change& c, std::map<std::string, int>* names) {
    switch (c.kind) {
      case IoRecord::Kind::Create: (*names)[c.name] = c.file; break;
      case IoRecord::Kind::Rename:
      case IoRecord::Kind::Link:
        if (auto it = names->find(c.name); it != names->end()) {
          const int n = it->second;
          if (c.kind == IoRecord::Kind::Rename) names->erase(it);
          (*names)[c.to] = n;
        }
        break;
      case IoRecord::Kind::Remove: names->erase(c.name); break;
      default: break;
    }
  }

  // A write kept in part: the sectors before a boundary strictly inside it (a write within one sector
  // is whole or lost).
  static std::size_t torn_length(const Change& c, std::mt19937_64& rng) {
    constexpr uint64_t kSector = 512;
    const uint64_t first = c.offset / kSector + 1, last = (c.offset + c.bytes.size() - 1) / kSector;
    if (c.bytes.empty() || first > last) return c.bytes.size();
    const uint64_t cut = std::uniform_int_distribution<uint64_t>(first, last)(rng) * kSector;
    return static_cast<std::size_t>(cut - c.offset);
  }

  static void apply_bytes(const Change& c, std::size_t n, std::string* content) {
    if (c.kind == IoRecord::Kind::Truncate) {
      content->resize(static_cast<std::size_t>(c.offset), '\0');
      return;
    }
    if (n == 0) return;
    const std::size_t at = static_cast<std::size_t>(c.offset);
    if (content->size() < at + n) content->resize(at + n, '\0');
    content->replace(at, n, c.bytes, 0, n);
  }

  const std::string dir_;
  const std::string kept_;  // every file met, linked under its number
  std::mutex mu_;
  std::vector<std::string> files_;       // each file's bytes when the recording began
  std::vector<std::string> file_names_;  // the name each file had first, for messages
  std::map<std::pair<uint64_t, uint64_t>, int> ids_;  // device and inode -> file
  std::set<std::pair<uint64_t, uint64_t>> outside_;   // files made in other directories
  std::map<std::string, int> base_names_, live_names_;
  std::vector<Change> changes_;
  int unplaced_ = 0;
};

}  // namespace qz::testing_db

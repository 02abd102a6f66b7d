// Change marks: how an index that a command left half changed is known at the next open.
//
// A command that changes a data file while indexes are open on it takes a mark beside each index
// before its first write (of the data or of the index), and gives it back once the data file and the
// index are in step again: after its last write, deferred writes included. A process killed in
// between, or a change that failed half-way, leaves its mark behind; whoever opens the index next
// finds it and knows the index may not match the data, until a rebuild replaces the index file. A
// power cut in between finds it too: the mark is on the disk before the first write, and it is given
// back clean only once what it covers is. A mark costs a few system calls per command (two syncs
// among them) and none per record.
//
// Several users change one index at once, so the marker file (the index's name with ".chg~" added)
// holds a slot per writer:
//   off   size  meaning
//     0      8  "QZRIXCHG"
//     8      8  device number of the index file the marks are for } a rebuilt index is another file:
//    16      8  inode number of that index file                   } the marks made for the old lapse
//    24   1024  slots: 1 taken, 0 free
// A writer holds the write lock on byte 1,000,000,000 + i of the marker while slot i is its own; it
// writes 1 there before its first change (and syncs the marker and its directory) and 0 after its
// last. A slot that reads 1 while its lock is free was left by a writer that is gone. The last writer
// out (the whole range of slot locks taken) removes the marker when every slot reads 0. A marker is made whole beside its name and linked into
// place, so a marker found under its name is always whole.
//
// Only a marker that counts (runtime/db/marker_trust.h: its owner may change the index, nobody else
// may write it, no link) is read, written, cleared or removed. One that does not is ignored: the
// index is judged as if there were none, a change goes on without a mark, and a notice of it
// (kMarkerIgnored) goes to *ignored.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/db/status.h"
#include "runtime/os/io.h"

namespace qz {

// The marker's name for an index file.
std::string mark_path(const std::string& index_path);

// One writer's slot in the marker of one index.
class IndexMark {
 public:
  IndexMark() = default;
  // A slot still held is given back as not clean: its mark stays for the next open to find.
  ~IndexMark() { give_back(false); }
  IndexMark(const IndexMark&) = delete;
  IndexMark& operator=(const IndexMark&) = delete;

  // Takes a slot for the index file at index_path, whose identity (device, inode) is in id. Ok: the
  // mark is on the disk. Beside a marker that does not count, ok without a slot (held() false), its
  // notice in *ignored.
  Status take(const std::string& index_path, const FileFacts& id, std::vector<Notice>* ignored);
  // Gives the slot back. Clean: the index is in step with the data, and whatever the change wrote to
  // either is on the disk (synced, or nothing was written); the mark is cleared (and the marker
  // removed when nobody else holds a slot). Not clean: the mark stays.
  void give_back(bool clean);
  bool held() const { return slot_ >= 0; }

 private:
  OsFile file_;
  int slot_ = -1;
};

enum class MarkState {
  kNone,     // no mark for this index file
  kWriting,  // other writers hold slots now (their changes are under way)
  kLeft,     // a writer that is gone left its mark: the index may not match the data
};

// What the marker beside index_path says of the index file whose identity is id. Marks made for
// another file (an index since rebuilt) lapse: their marker is removed when nobody holds a slot. A
// marker that does not count says kNone, its notice in *ignored.
MarkState read_marks(const std::string& index_path, const FileFacts& id, std::vector<Notice>* ignored);

// After a rebuild put a new index file under index_path: its marks go (the marker is removed unless
// a writer holds a slot, or it does not count).
void clear_marks(const std::string& index_path);

}  // namespace qz

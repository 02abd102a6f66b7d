// The indexes of a work area (private to runtime/db): each open NTX file with its compiled key
// expression and the shape of its keys.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/db/index_key.h"
#include "runtime/db/index_mark.h"
#include "runtime/db/ntx.h"
#include "runtime/db/workspace.h"

namespace qz {

class OsBlockFile;

// Where a key's bytes lie in the record when the key expression is a character field of the area,
// or several joined by +: the key is then those bytes as they stand (what evaluating the expression
// gives), without the expression language.
struct KeyPart {
  uint32_t offset;
  uint32_t length;
};

struct IndexSlot {
  std::string path;
  std::unique_ptr<NtxIndex> ntx;       // null while damaged
  OsBlockFile* file = nullptr;         // owned by ntx
  std::shared_ptr<const void> key;     // the compiled key expression
  KeyShape shape{KeyKind::C, 1, 0};
  std::vector<KeyPart> fields;         // not empty: the key is these record bytes (see KeyPart)
  std::string before;                  // the current record's key before a change
  bool have_before = false;
  IndexMark mark;                      // ours while a change is under way (index_mark.h)
  bool stale = false;                  // may not match the data (WorkArea::open_index)
  // In a batch a key of this index moved: its entries are no longer kept change by change, the
  // whole index is built again from the records when the batch settles (invariant 7).
  bool deferred = false;
  // Damaged: the header (or root) could not be read, the key expression could; rebuilt from these.
  bool damaged = false;
  std::string expression;
  bool unique = false;
  // Keys of appended records that wait for their record to be written (in a batch).
  struct Pending {
    std::string key;
    uint32_t recno;
  };
  std::vector<Pending> pending;

  bool usable() const { return ntx != nullptr; }
};

// Makes an area current for the length of an evaluation, whatever leaves it (an AbortCommand from the
// error report included).
class CurrentArea {
 public:
  CurrentArea(Workspace& ws, int n) : ws_(ws), saved_(ws.current_number()) {
    if (n != saved_) ws.select(n);
  }
  ~CurrentArea() {
    if (ws_.current_number() != saved_) ws_.select(saved_);
  }
  CurrentArea(const CurrentArea&) = delete;
  CurrentArea& operator=(const CurrentArea&) = delete;

 private:
  Workspace& ws_;
  int saved_;
};

// An NTX status as the engine reports it.
Status ntx_status(const NtxStatus& st);

}  // namespace qz

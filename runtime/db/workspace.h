// The workspace: work areas 1-255, one of them current, and the calls every layer above makes on them.
//
// This header is the engine's contract with the expression language and the shell. The query side
// (fields, values, position, header facts) is what expressions use; the shell and the tools use the
// rest. Engine calls return a Status and never throw; the only exceptions that may pass through engine
// code are AbortCommand and QuitProgram thrown from an ExprHost evaluation (an index key, a locate
// condition), so engine code is exception-safe around those calls.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/settings.h"
#include "runtime/value/value.h"

namespace qz {

struct FieldDesc {
  std::string name;  // upper case, at most 10 characters
  char type;         // C N D L M
  int len;
  int dec;
};

// How the engine evaluates the expression texts it keeps (index keys, the locate condition), against
// the current work area. Implemented by the expression language and set by the Runtime.
class ExprHost {
 public:
  virtual ~ExprHost() = default;
  // nullptr when the text does not compile (the error has been reported).
  virtual std::shared_ptr<const void> compile(std::string_view text) = 0;
  virtual Value evaluate(const void* compiled) = 0;
};

class WorkArea {
 public:
  explicit WorkArea(int number) : number_(number) {}
  int number() const { return number_; }

  bool used() const;
  // The alias (upper case); "" when the area is empty.
  const std::string& alias() const;

  int field_count() const;
  // REQUIRES: 0 <= i < field_count().
  const FieldDesc& field(int i) const;
  // -1 when the area has no such field; case-insensitive, significant to 10 characters.
  int field_index(std::string_view name) const;
  // Field i of the current record; the field's blank value at the end of file.
  Value value(int i);

  uint32_t recno() const;
  uint32_t lastrec();
  bool eof() const;
  bool bof() const;
  bool found() const;
  bool deleted();

  // Changes whenever another file is opened or the area is closed, so callers may cache field indexes.
  uint64_t generation() const { return generation_; }

  // Header facts of the open file as they were when it was opened (0 when the area is empty): header
  // length, record length, and the last-update bytes (year - 1900, month, day).
  uint16_t header_length() const;
  uint16_t record_length() const;
  std::array<uint8_t, 3> update_bytes() const;

 private:
  friend class Workspace;
  int number_;
  uint64_t generation_ = 0;
};

class Workspace {
 public:
  static constexpr int kAreas = 255;

  explicit Workspace(Settings& settings);
  ~Workspace();
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  void set_expr_host(ExprHost* host) { host_ = host; }
  Settings& settings() { return settings_; }

  WorkArea& current() { return *areas_[current_ - 1]; }
  int current_number() const { return current_; }
  // REQUIRES: 1 <= n <= kAreas.
  WorkArea& area(int n) { return *areas_[n - 1]; }
  // The area whose alias matches (case-insensitive), or nullptr.
  WorkArea* find_alias(std::string_view alias);
  // Makes area n current; 0 selects the lowest empty area. Other numbers are ignored.
  void select(int n);

  // True when the last open or blank append was refused because another user holds the file.
  bool neterr() const { return neterr_; }

  void unlock_all();
  // Closes every area; area 1 becomes current.
  void close_all();

 private:
  Settings& settings_;
  ExprHost* host_ = nullptr;
  std::array<std::unique_ptr<WorkArea>, kAreas> areas_;
  int current_ = 1;
  bool neterr_ = false;
};

}  // namespace qz

// Status: what every engine call returns instead of throwing.
//
// Three outcomes: ok (possibly with a notice the caller may show, e.g. a memo file that was not found),
// in use (another user holds the file or the lock: the sharing conflict that NETERR() reports and the
// lock helpers retry), and an error with the kind the error report names and a message that locates
// the fault ("CUSTOMER.DBF: field 3 (AMOUNT): unknown type 'X'"). An error may be a refusal, whose
// cause (a notice kind) the shell can put in a word instead of reporting it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "runtime/error.h"

namespace qz {

// What an open (or a read) found that the user should know, though the work goes on; and why a file
// cannot be opened or changed at all, which a refused Status names (Status::refused): the kinds at
// the end, and kReadOnly. The shell turns the kind into its fixed message on row 24; detail says what
// was found, for the curious.
struct Notice {
  enum class Kind : uint8_t {
    kShortFile,     // the data file holds fewer records than its header counts: the whole ones are read
    kPastCount,     // records lie past the header's count: the next append goes after them
    kMemoMissing,   // the memo file cannot be opened: memos read as empty and cannot be written
    kMemoReadOnly,  // memos in a layout that is only read: the whole file is read-only
    kReadOnly,      // the data file (or its memo file: file names which) may be read but not written
                    // by this user (its mode, its owner, a read-only mount): the whole file is read-only
    kIndexStale,    // an index that may not match its data file (a change cut short, or the data
                    // changed by someone who did not keep the index)
    kIndexDamaged,  // an index whose header is damaged: open only to be rebuilt from its key
    kMemoDamaged,   // a memo pointer that names no memo, or a memo without its end (when read)
    kShareWithoutLocks,  // the data file lies on a mount known to keep locks on this machine, or to
                         // miss other machines' writes (runtime/os/mounts.h)
    kTextReadAsUtf8,  // a file that names no code page, whose text reads as UTF-8: shown as UTF-8
    kAccessNotKept, // a rebuilt file put in place of another could not be given all of who may use
                    // the old one (lost says what): the command was done all the same
    kMarkerIgnored, // a rename marker or a change mark beside the file that does not count
                    // (runtime/db/marker_trust.h): it was ignored; detail names its path
    // Only as a refusal's cause:
    kDirectory,     // the name designates a directory
    kNotRegular,    // ... a FIFO, a device or a socket
    kNoAccess,      // a file this user may not read
    kNotDataFile,   // a file that is no data file (no data file's version byte, shorter than a header)
    kDamaged,       // a data file's version byte, but a header that cannot be made sense of
  };
  Kind kind;
  std::string file;    // the file concerned, as messages name it
  std::string detail;  // "PEOPLE.DBF: the header counts 10 records, the file holds 12"
  unsigned lost = 0;   // kAccessNotKept: the parts not kept (AccessPart bits, runtime/os/io.h)
};

class [[nodiscard]] Status {
 public:
  Status() = default;

  static Status note(std::string message) { return Status(Code::Ok, ErrorKind::Operation, std::move(message)); }
  static Status in_use(std::string message) {
    return Status(Code::InUse, ErrorKind::Operation, std::move(message));
  }
  static Status error(ErrorKind kind, std::string message) {
    return Status(Code::Error, kind, std::move(message));
  }
  // An error whose cause the user can be told in a word (the shell words it by the notice kind and
  // the file's name instead of going to the error report): a file that cannot be opened as asked
  // (kReadOnly for an exclusive open, kDirectory ... kDamaged), or changed (kReadOnly).
  static Status refused(Notice::Kind why, ErrorKind kind, std::string message) {
    Status st(Code::Error, kind, std::move(message));
    st.refusal_ = why;
    return st;
  }

  bool ok() const { return code_ == Code::Ok; }
  bool in_use() const { return code_ == Code::InUse; }
  bool is_error() const { return code_ == Code::Error; }
  // REQUIRES: is_error().
  ErrorKind kind() const { return kind_; }
  // The notice of an ok status, the conflict of an in-use one, the fault of an error; may be empty.
  const std::string& message() const { return message_; }
  Error to_error() const { return Error{kind_, message_}; }
  // The cause of a refused status; nothing for every other status.
  std::optional<Notice::Kind> refusal() const { return refusal_; }

 private:
  enum class Code : uint8_t { Ok, InUse, Error };
  Status(Code code, ErrorKind kind, std::string message)
      : code_(code), kind_(kind), message_(std::move(message)) {}
  Code code_ = Code::Ok;
  std::optional<Notice::Kind> refusal_;
  ErrorKind kind_ = ErrorKind::Operation;
  std::string message_;
};

// Returns from the enclosing function when the status is not ok (notices are passed over).
#define QZ_RETURN_IF_FAILED(expr)        \
  do {                                   \
    ::qz::Status qz_status_ = (expr);    \
    if (!qz_status_.ok()) return qz_status_; \
  } while (0)

}  // namespace qz

/*
 * Feeds the shell its command lines from a list of texts and descriptors and carries its output
 * and messages to two descriptors. next_line() walks the sources in order, and take_line() cuts
 * lines out of read_, refilling it from the descriptor when no line end is there. Output gathers
 * in out_ until flush(), which runs ahead of messages, waits and blocking reads, so what was said
 * first also appears first.
 */
#include "runtime/console/script.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "runtime/console/keys.h"
#include "runtime/error.h"
#include "runtime/os/io.h"

namespace qz {

namespace {

// Output gathered beyond this is written at once.
constexpr std::size_t kWriteAt = 64 * 1024;
constexpr std::size_t kReadChunk = 64 * 1024;

// A line as given: without its CR before the LF, at most kLongestLine bytes.
std::string line_of(std::string_view s) {
  // The CR goes before the cut, so 1024 bytes followed by CR LF keep all 1024.
  if (!s.empty() && s.back() == '\r') s.remove_suffix(1);
  return std::string(s.substr(0, ScriptTerminal::kLongestLine));
}

}  // namespace

ScriptTerminal::ScriptTerminal(std::vector<Source> sources, int out_fd, int err_fd, Time time)
    : sources_(std::move(sources)), out_fd_(out_fd), err_fd_(err_fd), time_(time) {}

ScriptTerminal::~ScriptTerminal() { flush(); }

Clock& ScriptTerminal::clock() {
  if (time_ == Time::Virtual) return virtual_clock_;
  return system_clock_;
}

void ScriptTerminal::pass(int64_t ms) {
  if (ms <= 0) return;
  if (time_ == Time::Virtual) {
    virtual_clock_.advance(ms);
    return;
  }
  struct timespec left = {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
  // nanosleep leaves the unslept time in left, so after a signal only the remainder is slept.
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

int ScriptTerminal::wait_key(int64_t timeout_ms) {
  flush();
  if (timeout_ms < 0) throw NeedsTerminal{};
  pass(timeout_ms);
  return key::kNone;
}

int ScriptTerminal::wait_key_or(int64_t timeout_ms, std::span<const int> fds) {
  if (fds.empty()) return wait_key(timeout_ms);
  flush();
  std::vector<struct pollfd> p;
  for (int fd : fds) p.push_back({fd, POLLIN, 0});
  const int ready = ::poll(p.data(), p.size(), static_cast<int>(timeout_ms < 0 ? -1 : timeout_ms));
  // A result of 0 needs a time-out that ran out, so timeout_ms is not negative here; a descriptor
  // that became ready leaves the virtual clock alone.
  if (time_ == Time::Virtual && ready == 0) virtual_clock_.advance(timeout_ms);
  return key::kNone;
}

std::optional<std::string> ScriptTerminal::next_line() {
  while (source_ < sources_.size()) {
    const Source& s = sources_[source_];
    if (!started_) {
      // A text is read as a descriptor's bytes would be, all there at once.
      read_ = s.text;
      // With no descriptor the source counts as ended from the start, so take_line() never reaches
      // read() for a text.
      read_ended_ = s.fd < 0;
      started_ = true;
    }
    if (std::optional<std::string> line = take_line(s.fd)) return line;
    ++source_;
    started_ = false;
  }
  return std::nullopt;
}

std::optional<std::string> ScriptTerminal::take_line(int fd) {
  for (;;) {
    if (const std::size_t lf = read_.find('\n'); lf != std::string::npos) {
      std::string line = line_of(std::string_view(read_).substr(0, lf));
      read_.erase(0, lf + 1);
      return line;
    }
    if (read_ended_) {
      // Nothing after the final LF is no line: "a\nb" gives a and b, "a\n" gives only a.
      if (read_.empty()) return std::nullopt;
      std::string line = line_of(read_);
      read_.clear();
      return line;
    }
    // Of a line far too long only its beginning is kept.
    if (read_.size() > kLongestLine + 1) read_.erase(kLongestLine + 1);
    flush();
    char buf[kReadChunk];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      read_ended_ = true;  // the end, or a descriptor that cannot be read: no more lines
      // Another round hands out an unfinished last line still in read_.
      continue;
    }
    read_.append(buf, static_cast<std::size_t>(n));
  }
}

void ScriptTerminal::output(std::string_view line) {
  if (out_broken_) return;
  out_ += line;
  out_ += '\n';
  if (out_.size() >= kWriteAt) flush();
}

void ScriptTerminal::message(std::string_view line, MessageKind kind) {
  // Both flags are set before any write, so the exit status holds even when the message cannot be
  // written.
  if (kind == MessageKind::Failure) failed_ = true;
  if (kind == MessageKind::Report) reported_ = true;
  flush();
  if (err_broken_) return;
  std::string text(line);
  text += '\n';
  if (!write_all(err_fd_, text.data(), text.size())) err_broken_ = true;
}

ProgramStreams ScriptTerminal::program_streams() {
  flush();
  return ProgramStreams{out_fd_, err_fd_};
}

void ScriptTerminal::flush() {
  if (out_.empty()) return;
  if (!out_broken_ && !write_all(out_fd_, out_.data(), out_.size())) out_broken_ = true;
  // Cleared after a failed write too, so lost output is not tried again.
  out_.clear();
}

}  // namespace qz

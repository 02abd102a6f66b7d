// The program on its pseudo-terminal: one loop reads its output into the emulator, hands it the keys
// and presents at the console's pace; the program's end is seen through a process descriptor
// (pidfd), so a wait for a key also ends when the program does.
//
// The shell keeps the terminal's other side (the slave) open as well as its own (the master): the
// terminal lives until the shell closes it, so the input the program did not read can be taken back
// from it when the program has ended.
#include "runtime/command/pty_run.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>

#include "runtime/console/console.h"
#include "runtime/console/emulator.h"
#include "runtime/console/key_decoder.h"
#include "runtime/console/keys.h"

extern char** environ;

namespace qz {

namespace {

constexpr const char* kTermEntry = "TERM=xterm-256color";
// The emulator reads UTF-8: a program that would otherwise run in the plain C locale gets this one.
constexpr const char* kUtf8Locale = "C.UTF-8";
// Output read in one go before the keys and the screen are seen to again.
constexpr std::size_t kReadBudget = 64 * 1024;
// What is read of the program's output once it has ended (a process it left behind may go on).
constexpr std::size_t kFinalBudget = 4 * 1024 * 1024;
// Output followed by this long a pause is presented at once (the echo of a key); output that goes on
// is presented at the console's pace.
constexpr int64_t kSettleMs = 2;
// Keys the program's terminal had no room for are tried again this often.
constexpr int64_t kWriteRetryMs = 10;
// Without a process descriptor (an old kernel) the program's end is asked this often.
constexpr int64_t kReapPollMs = 50;
// How long a hung-up program is given to end before it is killed.
constexpr int kHangupGraceMs = 200;

// A locale that gives no character set of its own ("C", "POSIX" or none).
bool plain_locale(const char* v) {
  return v == nullptr || *v == '\0' || std::strcmp(v, "C") == 0 || std::strcmp(v, "POSIX") == 0;
}

// The process environment with TERM for the emulator, without LINES and COLUMNS (the terminal
// tells the size), and with UTF-8 characters where the locale would give the plain C ones: the
// emulator reads UTF-8 (C.UTF-8 is the C locale in every other respect).
std::vector<std::string> program_environment() {
  const char* all = std::getenv("LC_ALL");
  const bool all_given = all != nullptr && *all != '\0';
  const char* ctype = std::getenv("LC_CTYPE");
  if (ctype == nullptr || *ctype == '\0') ctype = std::getenv("LANG");
  const bool set_all = all_given && plain_locale(all);
  const bool set_ctype = !all_given && plain_locale(ctype);
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry(*e);
    auto named = [&](std::string_view n) { return entry.substr(0, n.size()) == n; };
    if (named("TERM=") || named("LINES=") || named("COLUMNS=")) continue;
    if ((set_all && named("LC_ALL=")) || (set_ctype && named("LC_CTYPE="))) continue;
    env.emplace_back(entry);
  }
  env.emplace_back(kTermEntry);
  if (set_all) env.emplace_back(std::string("LC_ALL=") + kUtf8Locale);
  if (set_ctype) env.emplace_back(std::string("LC_CTYPE=") + kUtf8Locale);
  return env;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// The program's process and its terminal. Leaving the scope any other way than after the program
// ended hangs it up and reaps it.
struct Child {
  pid_t pid = -1;
  int pidfd = -1;
  int master = -1;
  int slave = -1;
  bool ended = false;
  int status = 0;

  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (pid > 0 && !ended) hang_up();
    for (int fd : {pidfd, master, slave})
      if (fd >= 0) ::close(fd);
  }

  // True once the process has ended (and is reaped).
  bool poll_end() {
    if (!ended && ::waitpid(pid, &status, WNOHANG) == pid) ended = true;
    return ended;
  }

  // As a terminal that goes away: the terminal closed, the program's group hung up, and killed when
  // it is still there after the grace time.
  void hang_up() {
    ::close(master);
    master = -1;
    ::kill(-pid, SIGHUP);
    ::kill(-pid, SIGCONT);
    for (int waited = 0; waited < kHangupGraceMs && !poll_end(); waited += 10) {
      if (pidfd >= 0) {
        struct pollfd p = {pidfd, POLLIN, 0};
        ::poll(&p, 1, 10);
      } else {
        ::usleep(10 * 1000);
      }
    }
    if (!poll_end()) {
      ::kill(-pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      ended = true;
    }
  }
};

// Reads what the program wrote into the emulator, at most budget bytes. True when the budget ran
// out (more may be waiting); *got tells whether anything came.
bool pump(int master, Emulator& emu, std::size_t budget, bool* got) {
  char buf[16384];
  for (std::size_t total = 0; total < budget;) {
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n > 0) {
      emu.write(std::string_view(buf, static_cast<std::size_t>(n)));
      total += static_cast<std::size_t>(n);
      *got = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return false;  // nothing more now
  }
  return true;
}

// Writes what it can of pending to the program; the rest stays for later.
void send(int master, std::string& pending) {
  while (!pending.empty()) {
    const ssize_t n = ::write(master, pending.data(), pending.size());
    if (n > 0) {
      pending.erase(0, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return;
  }
}

// The input the program did not read, from the terminal's other side: in non-canonical mode
// everything waiting can be read, a line not yet ended included.
std::string unread_input(int slave) {
  std::string out;
  struct termios t;
  if (::tcgetattr(slave, &t) != 0) return out;
  t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  if (::tcsetattr(slave, TCSANOW, &t) != 0) return out;
  ::fcntl(slave, F_SETFL, ::fcntl(slave, F_GETFL) | O_NONBLOCK);
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(slave, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return out;
  }
}

int64_t at_most(int64_t timeout, int64_t cap) { return timeout < 0 ? cap : std::min(timeout, cap); }

int program_top(Console& console) { return kRows - std::clamp(console.terminal().shown_rows(), 1, kRows); }

// Starts args in a child process: in_child (which sets up its descriptors) runs first in it, then the
// directory is changed, the signals get their default dispositions and none is blocked, and the
// program is executed. The child tells through a pipe that it has started the program (the pipe
// closes at exec) or why it could not: true only when the program runs. *pid is the child, -1 when
// none could be made; a child that could not start the program is reaped here.
bool start_program(const std::string& dir, std::vector<char*>& args, std::vector<char*>& env,
                   const std::function<void()>& in_child, pid_t* pid) {
  int started[2];
  *pid = -1;
  if (::pipe2(started, O_CLOEXEC) != 0) return false;
  *pid = ::fork();
  if (*pid == 0) {
    ::close(started[0]);
    in_child();
    auto fail = [&] {
      const int err = errno;
      ssize_t ignored = ::write(started[1], &err, sizeof err);
      (void)ignored;
      ::_exit(127);
    };
    if (!dir.empty() && ::chdir(dir.c_str()) != 0) fail();
    for (int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU, SIGCHLD, SIGWINCH, SIGHUP, SIGTERM})
      ::signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(args[0], args.data(), env.data());
    fail();
  }
  ::close(started[1]);
  int exec_error = 0;
  ssize_t told;
  while ((told = ::read(started[0], &exec_error, sizeof exec_error)) < 0 && errno == EINTR) {
  }
  ::close(started[0]);
  if (*pid < 0) return false;
  if (told > 0) {
    int status = 0;
    while (::waitpid(*pid, &status, 0) < 0 && errno == EINTR) {
    }
    return false;
  }
  return true;
}

int exit_code(int status) {
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int run_on_pty(Console& console, const std::string& dir, const std::vector<std::string>& argv, int out_fd) {
  std::vector<std::string> args_store = argv;
  std::vector<std::string> env_store = program_environment();
  std::vector<char*> args = pointers(args_store);
  std::vector<char*> env = pointers(env_store);

  const int top = program_top(console);
  struct winsize size {};
  size.ws_row = static_cast<unsigned short>(kRows - top);
  size.ws_col = kCols;
  Child child;
  if (::openpty(&child.master, &child.slave, nullptr, nullptr, &size) != 0) return -1;
  for (int fd : {child.master, child.slave}) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  ::fcntl(child.master, F_SETFL, ::fcntl(child.master, F_GETFL) | O_NONBLOCK);

  // The cursor gets back its shape whichever way this ends.
  struct KeepShape {
    Screen& screen;
    CursorShape shape = screen.cursor_shape();
    ~KeepShape() { screen.set_cursor_shape(shape); }
  } keep_shape{console.screen()};
  Emulator emu(console.screen(), top, console.colours().standard);
  emu.draw();  // the screen as the program finds it, the cursor shown where its output will start
  console.refresh();
  // The program is started before any key goes to its terminal, or a Ctrl-C could be lost.
  const bool runs = start_program(dir, args, env, [&] {
    ::setsid();
    ::ioctl(child.slave, TIOCSCTTY, 0);
    // Copies above the standard descriptors first: the slave or out_fd may itself be one of them.
    const int term = ::fcntl(child.slave, F_DUPFD_CLOEXEC, 3);
    const int out = out_fd >= 0 ? ::fcntl(out_fd, F_DUPFD_CLOEXEC, 3) : term;
    ::dup2(term, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(term, STDERR_FILENO);
  }, &child.pid);
  if (!runs) {
    child.ended = child.pid > 0;  // reaped
    return -1;
  }
  child.pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child.pid, 0));
  if (child.pidfd >= 0) ::fcntl(child.pidfd, F_SETFD, FD_CLOEXEC);

  std::string to_program;
  bool changed = false;  // the emulator's screen differs from what was last presented
  for (;;) {
    bool got = false;
    const bool more = pump(child.master, emu, kReadBudget, &got);
    to_program += emu.take_input();
    if (child.poll_end()) break;
    send(child.master, to_program);
    changed = changed || got;
    // Presented once the output has settled (nothing more came while waiting kSettleMs) or, while
    // it streams, every kPresentEveryMs.
    if (changed && (!got || console.ms_since_present() >= Console::kPresentEveryMs)) {
      emu.draw();
      console.refresh();
      changed = false;
    }
    int64_t timeout = -1;
    if (more) timeout = 0;
    else if (changed) timeout = std::min(kSettleMs, Console::kPresentEveryMs - console.ms_since_present());
    if (!to_program.empty()) timeout = at_most(timeout, kWriteRetryMs);
    if (child.pidfd < 0) timeout = at_most(timeout, kReapPollMs);
    const int fds[] = {child.master, child.pidfd};
    const int k = console.wait_key_or(timeout, std::span<const int>(fds, child.pidfd < 0 ? 1 : 2),
                                      Console::KeyCodes::Exact);
    if (k != key::kNone) {
      emu.key(k);
      to_program += emu.take_input();
    }
    const int want = program_top(console);
    if (want != emu.top()) {
      emu.set_top(want);
      size.ws_row = static_cast<unsigned short>(emu.rows());
      ::ioctl(child.master, TIOCSWINSZ, &size);
      changed = true;
    }
  }

  // What the program did not read goes back to the shell; reading it lets the terminal finish its
  // work on it (the echo), so the output is read after it.
  const std::string unread = unread_input(child.slave) + to_program;
  pump(child.master, emu, kFinalBudget, &changed);
  emu.draw();
  console.unread(decode_keys(unread));
  return exit_code(child.status);
}

int run_plain(Console& console, const std::string& dir, const std::vector<std::string>& argv, int out_fd) {
  std::vector<std::string> args_store = argv;
  std::vector<char*> args = pointers(args_store);
  // The program's environment is the shell's own: it has no terminal to be told of.
  std::vector<char*> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) env.push_back(*e);
  env.push_back(nullptr);
  const ProgramStreams streams = console.program_streams();
  pid_t pid = -1;
  const bool runs = start_program(dir, args, env, [&] {
    // Copies above the standard descriptors first: any of them may itself be one of those.
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int out = ::fcntl(out_fd >= 0 ? out_fd : streams.out, F_DUPFD_CLOEXEC, 3);
    const int err = ::fcntl(streams.err, F_DUPFD_CLOEXEC, 3);
    ::dup2(in, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
  }, &pid);
  if (!runs) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return exit_code(status);
}

}  // namespace qz

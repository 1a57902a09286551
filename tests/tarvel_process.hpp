#pragma once
// Runs the real `tarvel` binary as a child process for the end-to-end
// tests: its standard input is a pipe, standard output and standard error
// are collected by a reader thread, and every wait is bounded. finish()
// waits for the exit and for the end of both streams and joins the reader,
// so that what out() and err() give afterwards is whole; a stream that did
// not end is part of finish()'s answer.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "base/child_environment.hpp"

namespace tarvel::test {

/// A private temp folder, removed at the end.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "tarvel-test-XXXXXX").string();
    path = mkdtemp(templ.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

/// How a process ended: its exit code (none when it did not exit in time)
/// and the output streams still open when the wait ended. It equals an exit
/// code only when both streams ended too.
struct Ending {
  std::optional<int> exit_code;
  std::vector<std::string> open_streams;

  friend bool operator==(const Ending& e, std::optional<int> code) {
    return e.open_streams.empty() && e.exit_code == code;
  }
};
inline void PrintTo(const Ending& e, std::ostream* os) {
  if (e.exit_code) *os << "exit " << *e.exit_code;
  else *os << "no exit";
  for (const auto& s : e.open_streams) *os << ", " << s << " did not end";
}

class TarvelProcess {
 public:
  /// Starts the binary with `args`; `env` entries replace or add variables.
  TarvelProcess(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<std::string> argv_s{TARVEL_BIN};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    kx::CStringArray argv(std::move(argv_s));
    kx::CStringArray envp(kx::child_environment({env}, {"KELMOXR_LOG"}));
    if (posix_spawn(&pid_, TARVEL_BIN, &actions, nullptr, argv.data(), envp.data()) != 0) std::abort();
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    stdin_ = in[1];
    reader_ = std::thread([this, o = out[0], e = err[0]] { read_loop(o, e); });
  }
  ~TarvelProcess() {
    if (!exit_code_) {
      ::kill(pid_, SIGKILL);
      wait_exit(std::chrono::seconds(5));
    }
    close_stdin();
    // A stream that a descendant keeps open must not hold the test.
    stop_reader_ = true;
    if (reader_.joinable()) reader_.join();
  }

  void type(const std::string& line) {
    std::string text = line + "\n";
    if (stdin_ >= 0 && ::write(stdin_, text.data(), text.size()) < 0) {
    }
  }
  void close_stdin() {
    if (stdin_ >= 0) ::close(stdin_);
    stdin_ = -1;
  }
  void signal(int sig) { ::kill(pid_, sig); }

  /// Waits until standard output holds `text` (at or after `from`).
  bool wait_for_output(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(30),
                       std::size_t from = 0) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, limit, [&] { return out_.find(text, from) != std::string::npos || eof_; }) &&
           out_.find(text, from) != std::string::npos;
  }
  /// Waits until standard error holds `text`.
  bool wait_for_error(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, limit, [&] { return err_.find(text) != std::string::npos || eof_; }) &&
           err_.find(text) != std::string::npos;
  }
  /// Waits until `check(standard output so far)` holds.
  template <class Check>
  bool wait_output(Check check, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, limit, [&] { return check(out_); });
  }
  std::optional<int> wait_exit(std::chrono::milliseconds limit) {
    if (exit_code_) return exit_code_;
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      int status = 0;
      pid_t r = ::waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return exit_code_;
      }
      if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  /// Waits for the exit, then for the end of both output streams (at most
  /// `streams_limit` more); once both ended the reader is joined and
  /// out()/err() are whole.
  Ending finish(std::chrono::milliseconds limit = std::chrono::seconds(30),
                std::chrono::milliseconds streams_limit = std::chrono::seconds(10)) {
    Ending ending{wait_exit(limit), {}};
    {
      std::unique_lock lock(mutex_);
      cv_.wait_for(lock, streams_limit, [&] { return eof_; });
      if (!out_ended_) ending.open_streams.push_back("standard output");
      if (!err_ended_) ending.open_streams.push_back("standard error");
    }
    if (ending.open_streams.empty() && reader_.joinable()) reader_.join();
    return ending;
  }
  std::string out() {
    std::lock_guard lock(mutex_);
    return out_;
  }
  std::string err() {
    std::lock_guard lock(mutex_);
    return err_;
  }
  pid_t pid() const { return pid_; }

  /// Waits until the process catches SIGINT, SIGTERM and SIGHUP (its console
  /// handler is in place), as /proc shows; false when it ended or time ran out.
  bool wait_signal_handlers(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const std::uint64_t wanted = (1ull << (SIGINT - 1)) | (1ull << (SIGTERM - 1)) | (1ull << (SIGHUP - 1));
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const std::string status_path = "/proc/" + std::to_string(pid_) + "/status";
    while (std::chrono::steady_clock::now() < deadline) {
      std::ifstream status(status_path);
      std::string line;
      while (std::getline(status, line)) {
        if (line.rfind("SigCgt:", 0) == 0 && (std::stoull(line.substr(7), nullptr, 16) & wanted) == wanted) return true;
      }
      if (wait_exit(std::chrono::milliseconds(0))) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  /// True while the process has not ended.
  bool running() { return !wait_exit(std::chrono::milliseconds(0)); }

 private:
  void read_loop(int out_fd, int err_fd) {
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    int open_count = 2;
    while (open_count > 0 && !stop_reader_) {
      if (::poll(fds, 2, 100) < 0) continue;
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buf[4096];
        ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
        if (n <= 0) {
          ::close(fds[i].fd);
          fds[i].fd = -1;
          --open_count;
          std::lock_guard lock(mutex_);
          (i == 0 ? out_ended_ : err_ended_) = true;
          continue;
        }
        std::lock_guard lock(mutex_);
        (i == 0 ? out_ : err_).append(buf, static_cast<std::size_t>(n));
        cv_.notify_all();
      }
    }
    for (auto& f : fds) {
      if (f.fd >= 0) ::close(f.fd);
    }
    std::lock_guard lock(mutex_);
    eof_ = out_ended_ && err_ended_;
    cv_.notify_all();
  }

  pid_t pid_ = -1;
  int stdin_ = -1;
  std::optional<int> exit_code_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::string out_;  // guarded by mutex_
  std::string err_;  // guarded by mutex_
  bool out_ended_ = false;  // guarded by mutex_
  bool err_ended_ = false;  // guarded by mutex_
  bool eof_ = false;  // both ended; guarded by mutex_
  std::atomic<bool> stop_reader_{false};
  std::thread reader_;
};

}  // namespace tarvel::test

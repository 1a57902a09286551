#pragma once
// The local socket between the control application and the renderer: a Unix
// stream socket, readable and writable by its owner only, whose peers must
// run as the same user. Messages are lines of text.
//
// Thread: a listener or stream is used by one thread at a time; `shutdown`
// may be called from any thread to wake a blocked reader.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace kx::platform {

/// An owned file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Fd& operator=(Fd&& o) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void reset();

 private:
  int fd_ = -1;
};

/// A connected stream socket.
class UnixStream {
 public:
  UnixStream() = default;
  explicit UnixStream(Fd fd) : fd_(std::move(fd)) {}

  /// Connects to `path` and checks that the server runs as this user.
  static tl::expected<UnixStream, std::string> connect(const std::string& path);

  /// Writes all of `data` (never raises SIGPIPE); fails when the peer is gone
  /// or the write does not finish within `timeout`.
  tl::expected<void, std::string> send_all(std::string_view data,
                                           std::chrono::milliseconds timeout = std::chrono::seconds(2));
  /// Waits up to `timeout` for bytes and appends what arrived. Returns the
  /// number of bytes read: 0 with `closed()` set means the peer is gone (it
  /// closed, or reset the connection by closing with unread data).
  tl::expected<std::size_t, std::string> read_some(std::string& out, std::chrono::milliseconds timeout);
  bool closed() const { return closed_; }
  /// Ends both directions; a blocked reader wakes up. Thread: any.
  void shutdown();
  int fd() const { return fd_.get(); }
  bool valid() const { return fd_.valid(); }

 private:
  Fd fd_;
  bool closed_ = false;
};

/// A listening socket file, mode 0600. While it listens it holds an
/// exclusive lock on the file beside it (the socket path + ".lock"), which is
/// how a second server learns that the socket is taken without connecting
/// to it (a probe connection would look like a client to the first server).
class UnixListener {
 public:
  UnixListener() = default;
  UnixListener(UnixListener&&) noexcept = default;
  UnixListener& operator=(UnixListener&&) noexcept;
  ~UnixListener();

  /// Binds `path`. Fails while another listener holds the path's lock. A
  /// stale socket file of this user at the path is replaced; any other file
  /// there is left alone and binding fails.
  static tl::expected<UnixListener, std::string> bind(const std::string& path);

  /// Waits up to `timeout` for a peer. Peers of another user are closed and
  /// reported as an error; no peer within the time gives an empty optional.
  tl::expected<std::optional<UnixStream>, std::string> accept(std::chrono::milliseconds timeout);
  const std::string& path() const { return path_; }

 private:
  Fd lock_;  // the lock file, locked while listening
  Fd fd_;
  std::string path_;
};

/// The user id of the peer of a connected socket.
tl::expected<unsigned, std::string> peer_uid(int fd);

/// Splits a byte stream into lines at "\n" only: a "\r" before it stays part
/// of the line. A line longer than the bound is dropped whole and counted,
/// so one bad sender cannot grow the buffer without limit.
class LineFramer {
 public:
  static constexpr std::size_t kDefaultMaxLine = 1 << 20;
  explicit LineFramer(std::size_t max_line = kDefaultMaxLine) : max_line_(max_line) {}

  /// Adds bytes; complete lines are appended to `lines`.
  void feed(std::string_view bytes, std::vector<std::string>& lines);
  /// Lines dropped for their length since the last call.
  std::size_t take_dropped() {
    auto n = dropped_;
    dropped_ = 0;
    return n;
  }

 private:
  std::size_t max_line_;
  std::string partial_;
  bool skipping_ = false;  // inside a line that is being dropped
  std::size_t dropped_ = 0;
};

}  // namespace kx::platform

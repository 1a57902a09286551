#pragma once
// One running instance per user: a later launch hands its arguments over to
// the running instance and ends.
//
// The running instance holds an advisory lock on "kelmoxr-host.lock" for its
// whole life and listens on the local socket "kelmoxr-host.sock", both in
// $XDG_RUNTIME_DIR (private to the user). A launch that gets the lock is the
// running instance. Otherwise it connects to the socket and sends the
// hand-over message; when the running instance answers it is done. When no
// answer comes in time (the running instance hangs, or was stopped), the
// launch starts as a new instance after all and takes the socket's name
// over, so that a hung process never blocks the product.
//
// The socket file is readable by its owner only, and the server drops any
// peer that runs as another user.

#include <QLocalServer>
#include <QObject>
#include <QStringList>

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

class QLocalSocket;

namespace kx::host {

struct InstancePaths {
  std::string socket;
  std::string lock;
};

/// The paths in $XDG_RUNTIME_DIR. Errors: the variable is unset, empty or
/// not an absolute path.
tl::expected<InstancePaths, std::string> instancePaths();

/// An open file descriptor holding the instance lock (closed: released).
class InstanceLock {
 public:
  InstanceLock() = default;
  explicit InstanceLock(int fd) : fd_(fd) {}
  InstanceLock(InstanceLock&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  InstanceLock& operator=(InstanceLock&& o) noexcept;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock();
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

struct InstanceClaim {
  /// The launch was handed over to the running instance; end with 0.
  bool handedOver = false;
  /// Held when this launch is the running instance; not held after taking
  /// over from an instance that did not answer.
  InstanceLock lock;
  /// This launch starts although another instance holds the lock.
  bool tookOver = false;
};

/// Decides whether this launch runs or hands `args` over, waiting at most
/// `timeout` for a running instance to answer.
/// Errors: the lock file cannot be opened.
tl::expected<InstanceClaim, std::string> claimInstance(const InstancePaths& paths, const std::vector<std::string>& args,
                                                       std::chrono::milliseconds timeout);

/// The running instance's end of the socket. Each accepted hand-over is
/// answered and then reported through `handedOver`.
/// Thread: the GUI thread.
class InstanceServer : public QObject {
  Q_OBJECT
 public:
  /// Listens on `socketPath`, replacing a file left there.
  /// Errors: the socket cannot be made.
  static tl::expected<std::unique_ptr<InstanceServer>, std::string> listen(const std::string& socketPath);
  ~InstanceServer() override;

  /// Connections served at once; later ones are refused until one ends.
  static constexpr int kMaxConnections = 8;
  /// A connection that has not sent a whole message by then is dropped.
  static constexpr std::chrono::seconds kReadTimeout{10};

 signals:
  void handedOver(const QStringList& args);

 private:
  InstanceServer(std::string path, ino_t inode);
  void accept();
  void readFrom(QLocalSocket* socket);
  /// The socket file is still the one this server made (a later instance
  /// may have taken the name over).
  bool ownsSocketFile() const;

  std::string path_;
  ino_t inode_;
  std::unique_ptr<QLocalServer> server_;
  int connections_ = 0;
};

}  // namespace kx::host

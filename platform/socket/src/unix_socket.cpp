#include "platform_socket/unix_socket.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace kx::platform {

namespace {
std::string errno_text(std::string_view what) { return fmt::format("{}: {}", what, std::strerror(errno)); }

tl::expected<sockaddr_un, std::string> address_of(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof(addr.sun_path))
    return tl::unexpected(fmt::format("socket path is empty or too long: {}", path));
  std::memcpy(addr.sun_path, path.data(), path.size());
  return addr;
}

int poll_ms(std::chrono::milliseconds t) {
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, std::min<std::chrono::milliseconds::rep>(t.count(), 60'000)));
}
}  // namespace

Fd& Fd::operator=(Fd&& o) noexcept {
  if (this != &o) {
    reset();
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

void Fd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

tl::expected<unsigned, std::string> peer_uid(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return tl::unexpected(errno_text("SO_PEERCRED"));
  return static_cast<unsigned>(cred.uid);
}

// --- UnixStream -----------------------------------------------------------------

tl::expected<UnixStream, std::string> UnixStream::connect(const std::string& path) {
  auto addr = address_of(path);
  if (!addr) return tl::unexpected(addr.error());
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return tl::unexpected(errno_text("socket"));
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0)
    return tl::unexpected(errno_text(fmt::format("connect {}", path)));
  auto uid = peer_uid(fd.get());
  if (!uid) return tl::unexpected(uid.error());
  if (*uid != static_cast<unsigned>(geteuid()))
    return tl::unexpected(fmt::format("socket {} belongs to another user (uid {})", path, *uid));
  return UnixStream(std::move(fd));
}

tl::expected<void, std::string> UnixStream::send_all(std::string_view data, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!data.empty()) {
    ssize_t n = ::send(fd_.get(), data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return tl::unexpected(std::string("send timed out"));
      pollfd p{fd_.get(), POLLOUT, 0};
      ::poll(&p, 1, poll_ms(left));
      continue;
    }
    return tl::unexpected(errno_text("send"));
  }
  return {};
}

tl::expected<std::size_t, std::string> UnixStream::read_some(std::string& out, std::chrono::milliseconds timeout) {
  pollfd p{fd_.get(), POLLIN, 0};
  int r = ::poll(&p, 1, poll_ms(timeout));
  if (r < 0) {
    if (errno == EINTR) return 0;
    return tl::unexpected(errno_text("poll"));
  }
  if (r == 0) return 0;
  char buf[16 * 1024];
  ssize_t n = ::recv(fd_.get(), buf, sizeof buf, MSG_DONTWAIT);
  if (n == 0) {
    closed_ = true;
    return 0;
  }
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
    closed_ = true;
    // The peer went away; closing with unread data resets the connection.
    if (errno == ECONNRESET || errno == EPIPE || errno == ENOTCONN) return 0;
    return tl::unexpected(errno_text("recv"));
  }
  out.append(buf, static_cast<std::size_t>(n));
  return static_cast<std::size_t>(n);
}

void UnixStream::shutdown() {
  if (fd_.valid()) ::shutdown(fd_.get(), SHUT_RDWR);
}

// --- UnixListener -----------------------------------------------------------------

UnixListener& UnixListener::operator=(UnixListener&& o) noexcept {
  if (this != &o) {
    if (!path_.empty() && fd_.valid()) ::unlink(path_.c_str());
    fd_ = std::move(o.fd_);
    lock_ = std::move(o.lock_);
    path_ = std::move(o.path_);
    o.path_.clear();
  }
  return *this;
}

UnixListener::~UnixListener() {
  if (!path_.empty() && fd_.valid()) ::unlink(path_.c_str());
}

tl::expected<UnixListener, std::string> UnixListener::bind(const std::string& path) {
  auto addr = address_of(path);
  if (!addr) return tl::unexpected(addr.error());

  // Whoever holds the lock serves the socket; the lock goes with the
  // process, so a crashed server leaves only a stale socket file behind.
  std::string lock_path = path + ".lock";
  Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock.valid()) return tl::unexpected(errno_text(fmt::format("open {}", lock_path)));
  struct stat lock_st{};
  if (::fstat(lock.get(), &lock_st) != 0) return tl::unexpected(errno_text(fmt::format("stat {}", lock_path)));
  if (!S_ISREG(lock_st.st_mode) || lock_st.st_uid != geteuid())
    return tl::unexpected(fmt::format("{} is not a lock file of this user", lock_path));
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return tl::unexpected(fmt::format("another server listens on {}", path));
    return tl::unexpected(errno_text(fmt::format("lock {}", lock_path)));
  }

  struct stat st{};
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode) || st.st_uid != geteuid())
      return tl::unexpected(fmt::format("{} exists and is not a socket of this user", path));
    // Nobody holds the lock: the socket was left behind.
    ::unlink(path.c_str());
  }

  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) return tl::unexpected(errno_text("socket"));
  // fchmod before bind keeps the file's mode from the umask only; set it on
  // the path right after bind, before anyone is accepted.
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0)
    return tl::unexpected(errno_text(fmt::format("bind {}", path)));
  if (::chmod(path.c_str(), 0600) != 0) {
    auto err = errno_text("chmod");
    ::unlink(path.c_str());
    return tl::unexpected(err);
  }
  if (::listen(fd.get(), 4) != 0) {
    auto err = errno_text("listen");
    ::unlink(path.c_str());
    return tl::unexpected(err);
  }
  UnixListener l;
  l.lock_ = std::move(lock);
  l.fd_ = std::move(fd);
  l.path_ = path;
  return l;
}

tl::expected<std::optional<UnixStream>, std::string> UnixListener::accept(std::chrono::milliseconds timeout) {
  pollfd p{fd_.get(), POLLIN, 0};
  int r = ::poll(&p, 1, poll_ms(timeout));
  if (r < 0 && errno != EINTR) return tl::unexpected(errno_text("poll"));
  if (r <= 0) return std::optional<UnixStream>{};
  Fd peer(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
  if (!peer.valid()) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED)
      return std::optional<UnixStream>{};
    return tl::unexpected(errno_text("accept"));
  }
  auto uid = peer_uid(peer.get());
  if (!uid) return tl::unexpected(uid.error());
  if (*uid != static_cast<unsigned>(geteuid()))
    return tl::unexpected(fmt::format("refused a peer of another user (uid {})", *uid));
  return std::optional<UnixStream>(UnixStream(std::move(peer)));
}

// --- LineFramer -------------------------------------------------------------------

void LineFramer::feed(std::string_view bytes, std::vector<std::string>& lines) {
  while (!bytes.empty()) {
    auto nl = bytes.find('\n');
    std::string_view chunk = bytes.substr(0, nl);
    if (!skipping_) {
      if (partial_.size() + chunk.size() > max_line_) {
        partial_.clear();
        skipping_ = true;
        ++dropped_;
      } else {
        partial_.append(chunk);
      }
    }
    if (nl == std::string_view::npos) return;
    if (!skipping_) lines.push_back(std::move(partial_));
    partial_.clear();
    skipping_ = false;
    bytes.remove_prefix(nl + 1);
  }
}

}  // namespace kx::platform

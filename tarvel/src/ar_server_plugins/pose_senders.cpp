#include "ar_server_plugins/pose_senders.hpp"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

namespace tarvel::ar_server_plugins {

tl::expected<UdpPoseSocket, UdpPoseSocket::OpenError> UdpPoseSocket::open() {
  Fd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd) return tl::unexpected(OpenError{OpenStep::Bind, os_error(errno)});
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  any.sin_port = 0;
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&any), sizeof any) != 0)
    return tl::unexpected(OpenError{OpenStep::Bind, os_error(errno)});
  if (auto t = set_write_timeout(fd.get(), kPoseWriteTimeoutMs); !t)
    return tl::unexpected(OpenError{OpenStep::Timeout, t.error()});
  return UdpPoseSocket(std::move(fd));
}

bool UdpPoseSocket::send_to(const SocketAddress& target, std::span<const std::uint8_t> datagram) const {
  return ::sendto(fd_.get(), datagram.data(), datagram.size(), MSG_NOSIGNAL, target.get(), target.length) ==
         static_cast<ssize_t>(datagram.size());
}

tl::expected<MonadoStream, MonadoStream::ConnectError> MonadoStream::connect(const SocketAddress& target) {
  Fd fd(::socket(target.family(), SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return tl::unexpected(ConnectError{ConnectStep::Connect, os_error(errno)});
  int rc;
  do {
    rc = ::connect(fd.get(), target.get(), target.length);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return tl::unexpected(ConnectError{ConnectStep::Connect, os_error(errno)});
  if (auto t = set_write_timeout(fd.get(), kPoseWriteTimeoutMs); !t)
    return tl::unexpected(ConnectError{ConnectStep::Timeout, t.error()});
  return MonadoStream(std::move(fd));
}

}  // namespace tarvel::ar_server_plugins

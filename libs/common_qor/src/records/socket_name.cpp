#include "common_qor/socket_name.hpp"

#include <sys/un.h>

#include <cstdlib>

#include <fmt/format.h>

namespace kx::common_qor {

tl::expected<std::string, std::string> socket_name() {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  if (dir == nullptr || *dir == '\0') return tl::unexpected(std::string("XDG_RUNTIME_DIR is not set"));
  std::string path(dir);
  if (path.front() != '/') return tl::unexpected(fmt::format("XDG_RUNTIME_DIR is not an absolute path: {}", path));
  if (path.back() != '/') path.push_back('/');
  path.append(kSocketName);
  if (path.size() >= sizeof(sockaddr_un{}.sun_path))
    return tl::unexpected(fmt::format("socket path is too long: {}", path));
  return path;
}

}  // namespace kx::common_qor

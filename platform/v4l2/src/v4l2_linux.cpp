// The system's V4L2 nodes: listed from sysfs, driven by system calls.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>

#include "platform/v4l2.hpp"

namespace kx::platform {
namespace {

namespace fs = std::filesystem;

// A hexadecimal id file of sysfs ("0c45\n"); 0 when absent or malformed.
int read_hex_id(const fs::path& file) {
  std::ifstream in(file);
  std::string text;
  if (!(in >> text) || text.empty() || text.size() > 4) return 0;
  int value = 0;
  for (const char c : text) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return 0;
    value = value * 16 + digit;
  }
  return value;
}

// The node's number, for ordering video2 before video10; -1 for other names.
long node_number(const std::string& name) {
  if (name.size() <= 5 || name.size() > 12) return -1;
  long value = 0;
  for (const char c : name.substr(5)) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

LinuxVideoDevices::LinuxVideoDevices(std::string sysfs_root, std::string dev_dir)
    : sysfs_root_(std::move(sysfs_root)), dev_dir_(std::move(dev_dir)) {}

std::vector<VideoDeviceInfo> LinuxVideoDevices::list() {
  std::vector<std::pair<long, VideoDeviceInfo>> found;
  std::error_code ec;
  for (fs::directory_iterator it(sysfs_root_, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind("video", 0) != 0) continue;
    const long number = node_number(name);
    if (number < 0) continue;
    VideoDeviceInfo info;
    info.path = dev_dir_ + "/" + name;
    // device -> the USB interface; its parent is the USB device with the ids.
    std::error_code link_ec;
    const fs::path interface_dir = fs::canonical(it->path() / "device", link_ec);
    if (!link_ec) {
      info.vendor_id = read_hex_id(interface_dir.parent_path() / "idVendor");
      info.product_id = read_hex_id(interface_dir.parent_path() / "idProduct");
    }
    found.emplace_back(number, std::move(info));
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<VideoDeviceInfo> out;
  out.reserve(found.size());
  for (auto& entry : found) out.push_back(std::move(entry.second));
  return out;
}

int LinuxVideoDevices::open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  return fd < 0 ? -errno : fd;
}

int LinuxVideoDevices::close(int fd) { return ::close(fd) < 0 ? -errno : 0; }

int LinuxVideoDevices::ioctl(int fd, unsigned long request, void* arg) {
  int r = 0;
  do {
    r = ::ioctl(fd, request, arg);
  } while (r < 0 && errno == EINTR);
  return r < 0 ? -errno : r;
}

void* LinuxVideoDevices::mmap(std::size_t length, int fd, off_t offset) {
  return ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
}

int LinuxVideoDevices::munmap(void* address, std::size_t length) { return ::munmap(address, length) < 0 ? -errno : 0; }

int LinuxVideoDevices::poll(int fd, int timeout_ms) {
  pollfd entry{fd, POLLIN, 0};
  const int r = ::poll(&entry, 1, timeout_ms);
  if (r < 0) return errno == EINTR ? 0 : -errno;
  if (r > 0 && (entry.revents & (POLLERR | POLLHUP | POLLNVAL))) return -EIO;
  return r;
}

}  // namespace kx::platform

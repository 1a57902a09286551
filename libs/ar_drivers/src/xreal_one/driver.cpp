// The XREAL One driver: the sensor stream on one TCP connection, setting
// commands on another.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "ar_drivers/brands.hpp"
#include "ar_drivers/xreal_one.hpp"
#include "ar_drivers/xreal_one_packets.hpp"
#include "base/log.hpp"

namespace kx::ar_drivers {
namespace xreal_one {
namespace {

constexpr const char* kTarget = "ar_drivers::xreal_one";
constexpr int kConnectWaitMs = 2000;
constexpr int kReadWaitS = 2;
constexpr std::size_t kReceiveSize = 4096;
// Receives without a usable packet before the bridge gets its turn.
constexpr int kMaxReceivesPerRead = 64;

GlassesError io_error(int err, const std::string& what) { return GlassesError::io(err, what + ": " + std::strerror(err)); }

void print_line(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

/// An owned socket descriptor.
class Socket {
 public:
  explicit Socket(int fd = -1) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(Socket&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Socket& operator=(Socket&& o) noexcept {
    std::swap(fd_, o.fd_);
    return *this;
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

GlassesResult<Socket> connect_to(const std::string& host, std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1)
    return tl::unexpected(GlassesError::io(EINVAL, "invalid address " + host));
  Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (s.fd() < 0) return tl::unexpected(io_error(errno, "socket"));
  const std::string where = host + ":" + std::to_string(port);
  if (::connect(s.fd(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno != EINPROGRESS) return tl::unexpected(io_error(errno, "connect " + where));
    pollfd p{s.fd(), POLLOUT, 0};
    int rc;
    do rc = ::poll(&p, 1, kConnectWaitMs);
    while (rc < 0 && errno == EINTR);
    if (rc == 0) return tl::unexpected(io_error(ETIMEDOUT, "connect " + where));
    if (rc < 0) return tl::unexpected(io_error(errno, "connect " + where));
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(s.fd(), SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) return tl::unexpected(io_error(err, "connect " + where));
  }
  const int flags = ::fcntl(s.fd(), F_GETFL);
  if (flags < 0 || ::fcntl(s.fd(), F_SETFL, flags & ~O_NONBLOCK) != 0) return tl::unexpected(io_error(errno, "fcntl"));
  return s;
}

class XrealOneDriver final : public GlassesDriver {
 public:
  XrealOneDriver(Socket sensor, Socket control, std::uint16_t product_id, const OneModel& model)
      : sensor_(std::move(sensor)), control_(std::move(control)), product_id_(product_id), model_(model) {}

  GlassesResult<GlassesEvent> read_event() override {
    std::array<std::uint8_t, kReceiveSize> scratch{};
    for (int i = 0; i < kMaxReceivesPerRead; ++i) {
      const std::size_t rejected = cutter_.rejected();
      if (auto sample = cutter_.next()) return *sample;
      if (cutter_.rejected() != rejected)
        KX_DEBUG(kTarget, "skipped {} implausible packets", cutter_.rejected() - rejected);
      scratch.fill(0);
      ssize_t n = ::recv(sensor_.fd(), scratch.data(), scratch.size(), 0);
      if (n < 0) {
        const int err = errno;
        if (err == EINTR) continue;
        print_line(std::string("Error reading glasses event: ") + std::strerror(err));
        if (err == EAGAIN || err == EWOULDBLOCK) return tl::unexpected(GlassesError::packet_timeout());
        return tl::unexpected(io_error(err, "recv"));
      }
      if (n == 0) {
        print_line("Connection closed");
        return tl::unexpected(GlassesError::io(0, "Connection closed"));
      }
      cutter_.append(std::span<const std::uint8_t>(scratch.data(), static_cast<std::size_t>(n)));
    }
    return tl::unexpected(GlassesError::packet_timeout());
  }

  GlassesResult<std::string> serial() override { return std::to_string(product_id_); }
  std::string_view name() const override { return model_.name; }
  std::vector<SettingKind> supported_settings() override {
    return {SettingKind::DisplayMode, SettingKind::Brightness, SettingKind::FilmMode};
  }
  std::optional<std::uint8_t> setting_max(SettingKind kind) override {
    if (kind == SettingKind::Brightness) return 10;
    if (kind == SettingKind::FilmMode) return 2;
    return std::nullopt;
  }
  std::optional<float> pitch_adjustment() const override {
    return model_.has_pitch ? std::optional<float>(model_.pitch) : std::nullopt;
  }

  GlassesResult<void> set_setting(GlassesSetting s) override {
    switch (s.kind) {
      case SettingKind::Brightness:
        if (s.value > 10) return tl::unexpected(GlassesError::other("Brightness out of range (0\u201310)"));
        return send(command::kBrightness, s.value).map([&] { brightness_ = s.value; });
      case SettingKind::DisplayMode:
        if (s.value > 3) return tl::unexpected(GlassesError::not_supported());
        return send(command::kDisplayMode, s.value >= 2 ? 1 : 0).map([&] { display_mode_ = s.value; });
      case SettingKind::FilmMode:
        if (s.value > 2)
          return tl::unexpected(
              GlassesError::other("Electrochromic level out of range (0=lightest, 1=middle, 2=dimmest)"));
        return send(command::kDimmer, s.value).map([&] { dimmer_ = s.value; });
      default: return tl::unexpected(GlassesError::not_implemented());
    }
  }

  GlassesResult<GlassesSetting> get_setting(SettingKind kind) override {
    auto cached = [&](const std::optional<std::uint8_t>& v, const char* missing) -> GlassesResult<GlassesSetting> {
      if (!v) return tl::unexpected(GlassesError::other(missing));
      return GlassesSetting{kind, *v};
    };
    switch (kind) {
      case SettingKind::Brightness: return cached(brightness_, "Brightness not read from device; apply first");
      case SettingKind::DisplayMode: return cached(display_mode_, "Display mode not read from device; apply first");
      case SettingKind::FilmMode: return cached(dimmer_, "Dimmer level not read from device; apply first");
      default: return tl::unexpected(GlassesError::not_supported());
    }
  }

 private:
  GlassesResult<void> send(std::uint16_t id, std::uint8_t value) {
    const auto bytes = encode_command(id, value);
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::send(control_.fd(), bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR) continue;
        return tl::unexpected(io_error(errno, "send"));
      }
      if (n == 0) return tl::unexpected(GlassesError::io(0, "failed to write whole buffer"));
      done += static_cast<std::size_t>(n);
    }
    return {};
  }

  Socket sensor_;
  Socket control_;
  StreamCutter cutter_;
  std::uint16_t product_id_;
  const OneModel& model_;
  std::optional<std::uint8_t> brightness_;
  std::optional<std::uint8_t> dimmer_;
  std::optional<std::uint8_t> display_mode_;
};

}  // namespace

GlassesResult<DriverBox> open_xreal_one_at(const OpenContext& context, const Endpoint& endpoint) {
  auto hid = context.hid();
  if (!hid) return tl::unexpected(hid.error());
  std::optional<int> model;
  std::uint16_t product_id = 0;
  for (const auto& info : (*hid)->list()) {
    if (info.vendor_id != 0x0B05 && info.vendor_id != kXrealVendorId) continue;
    if ((model = xreal_one_model(info.product_id))) {
      product_id = info.product_id;
      break;
    }
  }
  if (!model || *model < 0 || *model >= static_cast<int>(kOneModels.size()))
    return tl::unexpected(GlassesError::not_found());
  auto sensor = connect_to(endpoint.host, endpoint.sensor_port);
  if (!sensor) return tl::unexpected(sensor.error());
  timeval wait{kReadWaitS, 0};
  if (::setsockopt(sensor->fd(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) != 0)
    return tl::unexpected(io_error(errno, "setsockopt"));
  auto control = connect_to(endpoint.host, endpoint.control_port);
  if (!control) return tl::unexpected(control.error());
  return DriverBox(std::make_unique<XrealOneDriver>(std::move(*sensor), std::move(*control), product_id,
                                                    kOneModels[static_cast<std::size_t>(*model)]));
}

}  // namespace xreal_one

GlassesResult<DriverBox> open_xreal_one(const OpenContext& context) {
  return xreal_one::open_xreal_one_at(context, xreal_one::Endpoint{});
}

}  // namespace kx::ar_drivers

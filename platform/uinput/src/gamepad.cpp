#include "platform_uinput/gamepad.hpp"

#include <fcntl.h>
#include <linux/input.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace kx::platform {

namespace {
struct ButtonMap {
  std::uint16_t bit;
  std::uint16_t code;
};
constexpr ButtonMap kButtons[] = {
    {xusb::kA, BTN_SOUTH},      {xusb::kB, BTN_EAST},           {xusb::kX, BTN_NORTH},
    {xusb::kY, BTN_WEST},       {xusb::kLeftShoulder, BTN_TL},  {xusb::kRightShoulder, BTN_TR},
    {xusb::kBack, BTN_SELECT},  {xusb::kStart, BTN_START},      {xusb::kGuide, BTN_MODE},
    {xusb::kLeftThumb, BTN_THUMBL}, {xusb::kRightThumb, BTN_THUMBR},
};

std::int32_t flip(std::int16_t v) { return -static_cast<std::int32_t>(v) - 1; }  // keeps -32768..32767

int hat(bool negative, bool positive) { return negative == positive ? 0 : (negative ? -1 : 1); }

class UinputPad final : public VirtualGamepad {
 public:
  explicit UinputPad(int fd) : fd_(fd) {}
  ~UinputPad() override {
    ioctl(fd_, UI_DEV_DESTROY);
    close(fd_);
  }
  tl::expected<void, std::string> update(const GamepadState& state) override {
    for (const auto& e : gamepad_events(state)) {
      input_event ev{};
      ev.type = e.type;
      ev.code = e.code;
      ev.value = e.value;
      if (write(fd_, &ev, sizeof ev) != static_cast<ssize_t>(sizeof ev))
        return tl::unexpected(fmt::format("writing to the virtual pad failed: {}", std::strerror(errno)));
    }
    return {};
  }

 private:
  int fd_;
};

class RecordingPad final : public VirtualGamepad {
 public:
  explicit RecordingPad(std::shared_ptr<RecordingBus::Log> log) : log_(std::move(log)) {
    std::lock_guard lock(log_->mutex);
    ++log_->connects;
  }
  ~RecordingPad() override {
    std::lock_guard lock(log_->mutex);
    ++log_->disconnects;
  }
  tl::expected<void, std::string> update(const GamepadState& state) override {
    std::lock_guard lock(log_->mutex);
    log_->states.push_back(state);
    return {};
  }

 private:
  std::shared_ptr<RecordingBus::Log> log_;
};
}  // namespace

std::vector<PadEvent> gamepad_events(const GamepadState& s) {
  std::vector<PadEvent> out;
  for (const auto& b : kButtons) out.push_back({EV_KEY, b.code, (s.buttons & b.bit) ? 1 : 0});
  out.push_back({EV_ABS, ABS_X, s.thumb_lx});
  out.push_back({EV_ABS, ABS_Y, flip(s.thumb_ly)});
  out.push_back({EV_ABS, ABS_RX, s.thumb_rx});
  out.push_back({EV_ABS, ABS_RY, flip(s.thumb_ry)});
  out.push_back({EV_ABS, ABS_Z, s.left_trigger});
  out.push_back({EV_ABS, ABS_RZ, s.right_trigger});
  out.push_back({EV_ABS, ABS_HAT0X, hat(s.buttons & xusb::kDpadLeft, s.buttons & xusb::kDpadRight)});
  out.push_back({EV_ABS, ABS_HAT0Y, hat(s.buttons & xusb::kDpadUp, s.buttons & xusb::kDpadDown)});
  out.push_back({EV_SYN, SYN_REPORT, 0});
  return out;
}

bool UinputBus::installed() const { return access(device_.c_str(), W_OK) == 0; }

tl::expected<std::unique_ptr<VirtualGamepad>, std::string> UinputBus::connect_xbox360() {
  int fd = open(device_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return tl::unexpected(fmt::format("cannot open {}: {}", device_, std::strerror(errno)));
  auto fail = [&](const char* what) {
    auto text = fmt::format("setting up the virtual pad failed ({}): {}", what, std::strerror(errno));
    close(fd);
    return tl::unexpected(text);
  };
  if (ioctl(fd, UI_SET_EVBIT, EV_KEY) < 0 || ioctl(fd, UI_SET_EVBIT, EV_ABS) < 0 || ioctl(fd, UI_SET_EVBIT, EV_SYN) < 0)
    return fail("event types");
  for (const auto& b : kButtons)
    if (ioctl(fd, UI_SET_KEYBIT, b.code) < 0) return fail("buttons");
  struct Axis {
    std::uint16_t code;
    std::int32_t min, max, flat;
  };
  const Axis axes[] = {{ABS_X, -32768, 32767, 128},  {ABS_Y, -32768, 32767, 128}, {ABS_RX, -32768, 32767, 128},
                       {ABS_RY, -32768, 32767, 128}, {ABS_Z, 0, 255, 0},          {ABS_RZ, 0, 255, 0},
                       {ABS_HAT0X, -1, 1, 0},        {ABS_HAT0Y, -1, 1, 0}};
  for (const auto& a : axes) {
    if (ioctl(fd, UI_SET_ABSBIT, a.code) < 0) return fail("axes");
    uinput_abs_setup abs{};
    abs.code = a.code;
    abs.absinfo.minimum = a.min;
    abs.absinfo.maximum = a.max;
    abs.absinfo.flat = a.flat;
    if (ioctl(fd, UI_ABS_SETUP, &abs) < 0) return fail("axis ranges");
  }
  uinput_setup setup{};
  setup.id.bustype = BUS_USB;
  setup.id.vendor = 0x045e;  // the wired Xbox 360 pad's ids, which games know
  setup.id.product = 0x028e;
  setup.id.version = 0x0110;
  std::snprintf(setup.name, sizeof setup.name, "%s", "Microsoft X-Box 360 pad");
  if (ioctl(fd, UI_DEV_SETUP, &setup) < 0) return fail("device");
  if (ioctl(fd, UI_DEV_CREATE) < 0) return fail("create");
  return std::unique_ptr<VirtualGamepad>(std::make_unique<UinputPad>(fd));
}

tl::expected<std::unique_ptr<VirtualGamepad>, std::string> RecordingBus::connect_xbox360() {
  if (!installed_) return tl::unexpected(std::string("the virtual pad bus is not installed"));
  return std::unique_ptr<VirtualGamepad>(std::make_unique<RecordingPad>(log_));
}

}  // namespace kx::platform

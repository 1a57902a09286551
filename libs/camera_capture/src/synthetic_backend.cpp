#include "camera_capture/synthetic_backend.hpp"

#include <turbojpeg.h>

#include <cerrno>
#include <thread>

#include "camera_capture/v4l2_backend.hpp"

namespace kx::camera_capture {
namespace {

using Clock = std::chrono::steady_clock;

// The picture: white on the left half, black on the right.
bool white_at(std::size_t x, std::size_t w) { return x < w / 2; }

std::vector<std::uint8_t> jpeg_of_picture(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> bgr(static_cast<std::size_t>(width) * height * 3);
  for (std::size_t n = 0; n < static_cast<std::size_t>(width) * height; ++n) {
    const std::uint8_t v = white_at(n % width, width) ? 255 : 0;
    bgr[3 * n] = bgr[3 * n + 1] = bgr[3 * n + 2] = v;
  }
  tjhandle handle = tjInitCompress();
  if (!handle) return {};
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  std::vector<std::uint8_t> out;
  if (tjCompress2(handle, bgr.data(), static_cast<int>(width), static_cast<int>(width) * 3, static_cast<int>(height),
                  TJPF_BGR, &jpeg, &size, TJSAMP_422, 90, 0) == 0) {
    out.assign(jpeg, jpeg + size);
  }
  tjFree(jpeg);
  tjDestroy(handle);
  return out;
}

}  // namespace

std::vector<std::uint8_t> SyntheticBackend::frame_bytes(FourCC format, std::uint32_t width, std::uint32_t height) {
  const std::size_t w = width, h = height, pixels = w * h;
  std::vector<std::uint8_t> out;
  if (format == kNV12) {
    out.assign(w * (h + (h + 1) / 2), 128);
    for (std::size_t n = 0; n < pixels; ++n) out[n] = white_at(n % w, w) ? 235 : 16;
  } else if (format == kYUYV) {
    out.assign(2 * pixels, 128);
    for (std::size_t n = 0; n < pixels; ++n) out[2 * n] = white_at(n % w, w) ? 235 : 16;
  } else if (format == kBGRA || format == kRGBA) {
    out.assign(4 * pixels, 255);
    for (std::size_t n = 0; n < pixels; ++n) {
      const std::uint8_t v = white_at(n % w, w) ? 255 : 0;
      out[4 * n] = out[4 * n + 1] = out[4 * n + 2] = v;
    }
  } else if (format == kRGB3) {
    out.assign(3 * pixels, 0);
    for (std::size_t n = 0; n < pixels; ++n) {
      if (white_at(n % w, w)) out[3 * n] = out[3 * n + 1] = out[3 * n + 2] = 255;
    }
  } else if (format == kMJPG) {
    out = jpeg_of_picture(width, height);
  } else {
    out.assign(3 * pixels, 0);
  }
  return out;
}

class SyntheticBackend::Stream final : public CameraStream {
 public:
  Stream(SyntheticBackend& owner, const SyntheticDevice& device, std::uint32_t width, std::uint32_t height)
      : owner_(owner),
        device_(device),
        width_(width),
        height_(height),
        bytes_(frame_bytes(device.format, width, height)) {
    ++owner_.open_streams_;
  }
  ~Stream() override {
    (void)stop();
    --owner_.open_streams_;
  }

  tl::expected<void, CameraError> start() override {
    if (device_.behaviour == SyntheticBehaviour::FailStart) {
      return tl::unexpected(CameraError::simulation_backend("start refused"));
    }
    if (!started_) {
      started_ = true;
      ++owner_.running_streams_;
      due_ = Clock::now();
    }
    return {};
  }

  tl::expected<void, CameraError> stop() override {
    if (started_) {
      started_ = false;
      --owner_.running_streams_;
    }
    return {};
  }

  tl::expected<Frame, CameraError> next_frame(std::chrono::milliseconds timeout) override {
    const auto timed_out = [&] {
      std::this_thread::sleep_for(timeout);
      return tl::unexpected(CameraError::io("Timed out waiting for a frame"));
    };
    if (device_.behaviour == SyntheticBehaviour::FailRead) {
      return tl::unexpected(CameraError::simulation_backend("read failed"));
    }
    if (device_.behaviour == SyntheticBehaviour::Disconnect && delivered_ >= device_.frames_before_failure) {
      return tl::unexpected(CameraError::device_disconnected("synthetic camera unplugged"));
    }
    if (!started_ || device_.behaviour == SyntheticBehaviour::Silent) return timed_out();
    const auto now = Clock::now();
    if (due_ > now + timeout) return timed_out();
    std::this_thread::sleep_until(due_);
    due_ = std::max(due_ + device_.frame_period, Clock::now());
    ++delivered_;
    return Frame{PixelFormat::of(device_.format), bytes_, width_, height_};
  }

 private:
  SyntheticBackend& owner_;
  const SyntheticDevice device_;
  const std::uint32_t width_;
  const std::uint32_t height_;
  const std::vector<std::uint8_t> bytes_;
  bool started_ = false;
  Clock::time_point due_{};
  std::uint32_t delivered_ = 0;
};

SyntheticBackend::SyntheticBackend(std::vector<SyntheticDevice> devices) : devices_(std::move(devices)) {}

tl::expected<std::vector<CameraDeviceInfo>, CameraError> SyntheticBackend::list_devices() {
  if (fail_listing_.load()) return tl::unexpected(CameraError::simulation_backend("listing failed"));
  std::lock_guard lock(mutex_);
  std::vector<CameraDeviceInfo> out;
  for (const SyntheticDevice& d : devices_) out.push_back({d.name, d.id, "Synthetic"});
  return out;
}

void SyntheticBackend::set_behaviour(const std::string& id, SyntheticBehaviour behaviour) {
  std::lock_guard lock(mutex_);
  for (SyntheticDevice& d : devices_) {
    if (d.id == id) d.behaviour = behaviour;
  }
}

tl::expected<OpenedDevice, CameraError> SyntheticBackend::open(const std::string& id, CameraConfig config) {
  std::lock_guard lock(mutex_);
  for (const SyntheticDevice& d : devices_) {
    if (d.id != id) continue;
    if (d.behaviour == SyntheticBehaviour::FailOpen) {
      return tl::unexpected(CameraError::simulation_backend("open refused"));
    }
    std::vector<ModeCandidate> candidates;
    for (const auto& [w, h] : d.sizes) candidates.push_back({PixelFormat::of(d.format), w, h});
    const std::optional<std::size_t> best = choose_mode(config, candidates);
    if (!best) return tl::unexpected(CameraError::format_negotiation_failed());
    OpenedDevice opened;
    opened.stream = std::make_unique<Stream>(*this, d, candidates[*best].width, candidates[*best].height);
    return opened;
  }
  return tl::unexpected(CameraError::from_errno(ENOENT));
}

}  // namespace kx::camera_capture

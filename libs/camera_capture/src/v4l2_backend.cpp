#include "camera_capture/v4l2_backend.hpp"

#include <linux/videodev2.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "base/fatal.hpp"
#include "base/log.hpp"
#include "camera_capture/newest_slot.hpp"

namespace kx::camera_capture {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kLog = "camera_capture::v4l2";
constexpr std::uint32_t kBufferCount = 4;
// How long the reader waits in one poll before it looks at its stop flag.
constexpr int kReaderPollMs = 100;
// Modes beyond this are not taken: a frame must fit in memory.
constexpr std::uint32_t kMaxSide = 16384;

bool is_compressed(PixelFormat f) { return f.known && (f.fourcc == kMJPG || f.fourcc == kH264); }

CameraError errno_error(int negative_errno) {
  if (negative_errno == -ENODEV) return CameraError::device_disconnected(std::strerror(ENODEV));
  return CameraError::from_errno(-negative_errno);
}

// The stream of one open node. The reader thread dequeues every filled
// buffer, copies it into a sample and keeps only the newest sample in the
// slot; `next_frame` swaps that sample in as the frame buffer.
class V4l2Stream final : public CameraStream {
 public:
  V4l2Stream(std::shared_ptr<platform::VideoDevices> devices, int fd, PixelFormat format,
             const platform::PixelLayout& layout)
      : devices_(std::move(devices)),
        fd_(fd),
        mmap_(*devices_, fd),
        format_(format),
        width_(layout.width),
        height_(layout.height),
        bytes_per_line_(layout.bytes_per_line),
        layout_(frame_layout(format, layout.width, layout.height)) {}

  ~V4l2Stream() override {
    stop_reader();
    mmap_.stop();
    devices_->close(fd_);
  }

  tl::expected<void, CameraError> start() override {
    if (reader_.joinable()) return {};
    failure_.store(0);
    if (const int r = mmap_.start(kBufferCount); r < 0) return tl::unexpected(errno_error(r));
    running_.store(true);
    reader_ = std::thread([this] { read_loop(); });
    return {};
  }

  tl::expected<void, CameraError> stop() override {
    stop_reader();
    mmap_.stop();
    return {};
  }

  tl::expected<Frame, CameraError> next_frame(std::chrono::milliseconds timeout) override {
    std::optional<std::vector<std::uint8_t>> sample = slot_.take(timeout, [&] { return failure_.load() != 0; });
    if (!sample) {
      if (const int failure = failure_.load(); failure != 0) return tl::unexpected(errno_error(failure));
      return tl::unexpected(CameraError::io("Timed out waiting for a frame"));
    }
    recycle(std::exchange(frame_, std::move(*sample)));
    return Frame{format_, frame_, width_, height_};
  }

 private:
  void stop_reader() {
    running_.store(false);
    if (reader_.joinable()) reader_.join();
  }

  std::vector<std::uint8_t> spare() {
    std::lock_guard lock(spare_mutex_);
    if (spares_.empty()) return {};
    std::vector<std::uint8_t> out = std::move(spares_.back());
    spares_.pop_back();
    return out;
  }
  void recycle(std::vector<std::uint8_t> buffer) {
    std::lock_guard lock(spare_mutex_);
    if (spares_.size() < 2) spares_.push_back(std::move(buffer));
  }

  void copy_sample(std::span<const std::uint8_t> source, std::uint32_t used, std::vector<std::uint8_t>& sample) const {
    if (is_compressed(format_)) {
      sample.assign(source.begin(), source.begin() + std::min<std::size_t>(used, source.size()));
      return;
    }
    sample.resize(layout_.frame_size);
    if (layout_.frame_size == 0) return;
    const std::size_t stride = layout_.stride;
    const std::size_t rows = layout_.frame_size / stride;
    const std::size_t pitch = bytes_per_line_ == 0 ? stride : bytes_per_line_;
    const std::size_t available = std::min<std::size_t>(used, source.size());
    if (pitch == stride && available >= layout_.frame_size) {
      std::memcpy(sample.data(), source.data(), layout_.frame_size);
      return;
    }
    const std::size_t row_bytes = std::min(stride, pitch);
    for (std::size_t i = 0; i < rows && i * pitch + row_bytes <= available; ++i) {
      std::memcpy(sample.data() + i * stride, source.data() + i * pitch, row_bytes);
    }
  }

  void read_loop() {
    set_thread_name("camera-v4l2-reader");
    while (running_.load()) {
      platform::MmapStreaming::Dequeued buffer;
      const int r = mmap_.dequeue(kReaderPollMs, &buffer);
      if (r == 0) continue;
      if (r < 0) {
        fail(r);
        return;
      }
      if (!(buffer.flags & V4L2_BUF_FLAG_ERROR)) {
        std::vector<std::uint8_t> sample = spare();
        copy_sample(mmap_.buffer(buffer.index), buffer.bytes_used, sample);
        if (auto replaced = slot_.put(std::move(sample))) recycle(std::move(*replaced));
      }
      if (const int q = mmap_.requeue(buffer.index); q < 0) {
        fail(q);
        return;
      }
    }
  }

  void fail(int negative_errno) {
    KX_WARN(kLog, "Camera capture ended: {}", errno_error(negative_errno).to_string());
    failure_.store(negative_errno);
    slot_.wake();
  }

  std::shared_ptr<platform::VideoDevices> devices_;
  const int fd_;
  platform::MmapStreaming mmap_;  // driven by the reader while it runs
  const PixelFormat format_;
  const std::uint32_t width_;
  const std::uint32_t height_;
  const std::uint32_t bytes_per_line_;
  const FrameLayout layout_;
  NewestSlot<std::vector<std::uint8_t>> slot_;
  std::vector<std::uint8_t> frame_;  // the data of the last frame handed out
  std::mutex spare_mutex_;
  std::vector<std::vector<std::uint8_t>> spares_;  // guarded by spare_mutex_
  std::atomic<int> failure_{0};                     // -errno once the capture ended
  std::atomic<bool> running_{false};
  std::thread reader_;
};

}  // namespace

std::int32_t score_mode(const CameraConfig& config, PixelFormat format, std::uint32_t width, std::uint32_t height) {
  std::int32_t resolution = 0;
  std::int32_t distance = INT32_MAX;
  bool exact = false;
  for (const ResolutionPreference& r : config.resolutions) {
    if (r.width == width && r.height == height) {
      resolution = static_cast<std::int32_t>(r.priority) * 10;
      distance = 0;
      exact = true;
      break;
    }
  }
  if (!exact) {
    for (const ResolutionPreference& r : config.resolutions) {
      const std::int64_t d = std::llabs(static_cast<std::int64_t>(width) - r.width) +
                             std::llabs(static_cast<std::int64_t>(height) - r.height);
      distance = static_cast<std::int32_t>(std::min<std::int64_t>(distance, d));
    }
  }
  std::int32_t format_part = 0;
  for (const FormatPreference& f : config.formats) {
    if (f.format == format) {
      format_part = static_cast<std::int32_t>(f.priority) * 10;
      break;
    }
  }
  std::int32_t penalty = 0;
  if (resolution == 0 && !config.resolutions.empty()) penalty = distance < INT32_MAX ? -distance : -1000;
  return resolution + format_part + penalty;
}

std::optional<std::size_t> choose_mode(const CameraConfig& config, const std::vector<ModeCandidate>& candidates) {
  std::optional<std::size_t> best;
  std::int32_t best_score = 0;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const std::int32_t score = score_mode(config, candidates[i].format, candidates[i].width, candidates[i].height);
    if (!best || score > best_score) {
      best = i;
      best_score = score;
    }
  }
  return best;
}

FrameLayout frame_layout(PixelFormat format, std::uint32_t width, std::uint32_t height) {
  if (!format.known) return {};
  const std::size_t w = width, h = height;
  const auto packed = [&](std::size_t bits) {
    const auto stride = static_cast<std::uint32_t>(bits * w / 8);
    return FrameLayout{stride, h * stride};
  };
  const FourCC f = format.fourcc;
  if (f == kRGBA || f == kBGRA) return packed(32);
  if (f == kRGB3 || f == kBGR3) return packed(24);
  if (f == kYUYV || f == kUYVY || f == FourCC::of("Z16 ")) return packed(16);
  if (f == FourCC::of("RGGB") || f == FourCC::of("GRBG") || f == FourCC::of("GBRG") || f == FourCC::of("BA81")) {
    return packed(8);
  }
  if (f == kNV12 || f == kYV12) return FrameLayout{width, w * (2 * h - h / 2)};
  if (f == kMJPG || f == kH264) return packed(4);
  return {};
}

PixelFormat pixel_format_from_v4l2(std::uint32_t v4l2_format) {
  switch (v4l2_format) {
    case V4L2_PIX_FMT_NV12: return PixelFormat::of(kNV12);
    case V4L2_PIX_FMT_YVU420: return PixelFormat::of(kYV12);
    case V4L2_PIX_FMT_YUYV: return PixelFormat::of(kYUYV);
    case V4L2_PIX_FMT_UYVY: return PixelFormat::of(kUYVY);
    case V4L2_PIX_FMT_MJPEG:
    case V4L2_PIX_FMT_JPEG: return PixelFormat::of(kMJPG);
    case V4L2_PIX_FMT_H264: return PixelFormat::of(kH264);
    case V4L2_PIX_FMT_RGB24: return PixelFormat::of(kRGB3);
    case V4L2_PIX_FMT_BGR24: return PixelFormat::of(kBGR3);
    case V4L2_PIX_FMT_BGR32:
    case V4L2_PIX_FMT_XBGR32:
    case V4L2_PIX_FMT_ABGR32: return PixelFormat::of(kBGRA);
    case V4L2_PIX_FMT_RGBX32:
    case V4L2_PIX_FMT_RGBA32: return PixelFormat::of(kRGBA);
    default:
      KX_WARN(kLog, "Unknown V4L2 pixel format: {}", FourCC{v4l2_format}.to_string());
      return PixelFormat::unknown();
  }
}

std::uint32_t frames_per_second(std::uint32_t numerator, std::uint32_t denominator) {
  if (numerator == 0 && denominator == 0) return 30;
  return denominator / (numerator == 0 ? 1 : numerator);
}

V4l2Backend::V4l2Backend() : V4l2Backend(std::make_shared<platform::LinuxVideoDevices>()) {}

V4l2Backend::V4l2Backend(std::shared_ptr<platform::VideoDevices> devices) : devices_(std::move(devices)) {}

tl::expected<std::vector<CameraDeviceInfo>, CameraError> V4l2Backend::list_devices() {
  std::vector<CameraDeviceInfo> out;
  for (const platform::VideoDeviceInfo& node : devices_->list()) {
    const int fd = devices_->open(node.path);
    if (fd < 0) continue;
    const auto [r, caps] = platform::query_capabilities(*devices_, fd);
    devices_->close(fd);
    if (r < 0 || !caps.capture || caps.card.empty()) continue;
    out.push_back(CameraDeviceInfo{caps.card, node.path, "V4L2"});
  }
  return out;
}

tl::expected<OpenedDevice, CameraError> V4l2Backend::open(const std::string& id, CameraConfig config) {
  const int fd = devices_->open(id);
  if (fd < 0) return tl::unexpected(errno_error(fd));
  struct CloseOnFailure {
    platform::VideoDevices& devices;
    int fd;
    bool keep = false;
    ~CloseOnFailure() {
      if (!keep) devices.close(fd);
    }
  } guard{*devices_, fd};

  const auto [r, caps] = platform::query_capabilities(*devices_, fd);
  if (r < 0) return tl::unexpected(errno_error(r));
  if (!caps.capture) return tl::unexpected(CameraError::io("No video stream found"));

  std::vector<platform::FrameSize> wanted;
  for (const ResolutionPreference& p : config.resolutions) wanted.push_back({p.width, p.height});
  const std::vector<platform::FrameMode> modes = platform::enumerate_modes(*devices_, fd, wanted);
  std::vector<ModeCandidate> candidates;
  std::vector<const platform::FrameMode*> sources;
  for (const platform::FrameMode& m : modes) {
    if (m.width == 0 || m.height == 0 || m.width > kMaxSide || m.height > kMaxSide) continue;
    candidates.push_back({pixel_format_from_v4l2(m.pixel_format), m.width, m.height});
    sources.push_back(&m);
  }
  const std::optional<std::size_t> best = choose_mode(config, candidates);
  if (!best) return tl::unexpected(CameraError::format_negotiation_failed());
  const platform::FrameMode& mode = *sources[*best];

  platform::PixelLayout layout;
  if (const int s = platform::set_format(*devices_, fd, mode.pixel_format, mode.width, mode.height, &layout); s < 0) {
    return tl::unexpected(errno_error(s));
  }
  // The node's answer is what it delivers.
  if (layout.width == 0 || layout.height == 0 || layout.width > kMaxSide || layout.height > kMaxSide) {
    return tl::unexpected(CameraError::format_negotiation_failed());
  }
  const PixelFormat format =
      layout.pixel_format == mode.pixel_format ? candidates[*best].format : pixel_format_from_v4l2(layout.pixel_format);
  if (mode.interval_numerator != 0 && mode.interval_denominator != 0) {
    // A node that cannot change its rate keeps its own.
    (void)platform::set_frame_interval(*devices_, fd, mode.interval_numerator, mode.interval_denominator, nullptr);
  }
  KX_INFO(kLog, "Camera opened: {}x{} @ {}fps ({})", layout.width, layout.height,
          frames_per_second(mode.interval_numerator, mode.interval_denominator), format.to_string());
  guard.keep = true;
  OpenedDevice opened;
  opened.stream = std::make_unique<V4l2Stream>(devices_, fd, format, layout);
  return opened;
}

}  // namespace kx::camera_capture

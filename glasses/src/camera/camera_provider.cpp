#include "camera_provider.hpp"

#include <linux/videodev2.h>

#include <cerrno>
#include <vector>

#include "log.hpp"

namespace zembra::camera {
namespace {

using kx::platform::MmapStreaming;

constexpr std::uint32_t kWidth = 1920;
constexpr std::uint32_t kHeight = 1080;
constexpr std::uint32_t kBufferCount = 4;
constexpr int kPollTimeoutMs = 200;

std::uint32_t hr_of(int negative_errno) { return static_cast<std::uint32_t>(-negative_errno); }

// Workers whose provider was stopped from their own callback: they end by
// themselves right after it and are joined by the next start, stop or
// destroy on another thread, or when the library goes away.
class Graveyard {
 public:
  ~Graveyard() { reap(); }
  void bury(std::thread worker) {
    std::lock_guard lock(mutex_);
    workers_.push_back(std::move(worker));
  }
  // Joins every buried worker but the calling thread.
  void reap() {
    std::vector<std::thread> done;
    {
      std::lock_guard lock(mutex_);
      for (auto it = workers_.begin(); it != workers_.end();) {
        if (it->get_id() == std::this_thread::get_id()) {
          ++it;
        } else {
          done.push_back(std::move(*it));
          it = workers_.erase(it);
        }
      }
    }
    for (std::thread& worker : done) worker.join();
  }

 private:
  std::mutex mutex_;
  std::vector<std::thread> workers_;  // guarded by mutex_
};

Graveyard& graveyard() {
  static Graveyard instance;
  return instance;
}

}  // namespace

// One start's open device. The worker and the provider share it; whoever
// lets go last turns streaming off and closes the node.
struct XRCameraProviderImpl_linux::Session {
  Session(VideoDevices& d, int node) : devices(d), fd(node), stream(d, node) {}
  ~Session() {
    stream.stop();
    devices.close(fd);
  }
  VideoDevices& devices;
  const int fd;
  MmapStreaming stream;  // used by the worker once it runs
  glasses_camera_frame_callback callback = nullptr;
  void* user = nullptr;
  std::atomic<bool> running{true};
};

bool is_30_fps(std::uint32_t numerator, std::uint32_t denominator) {
  if (numerator == 0 || denominator == 0) return false;
  // The rate denominator / numerator within 1/2000 of rate_num / rate_den.
  const auto near = [&](std::uint64_t rate_num, std::uint64_t rate_den) {
    const std::uint64_t a = std::uint64_t{denominator} * rate_den;
    const std::uint64_t b = rate_num * numerator;
    return (a > b ? a - b : b - a) * 2000 <= b;
  };
  return near(30, 1) || near(30000, 1001);
}

const CameraIds* camera_ids_for(int glasses_product_id) {
  for (const CameraIds& ids : kCameraIds) {
    if (ids.glasses_product_id == glasses_product_id) return &ids;
  }
  return nullptr;
}

bool is_valid_camera(int vendor_id, int product_id) {
  return vendor_id == kCameraVendorId && (product_id == 0x6368 || product_id == 0x636B);
}

XRCameraProviderImpl_linux::XRCameraProviderImpl_linux(VideoDevices& devices, int vendor_id, int product_id)
    : devices_(devices), vendor_id_(vendor_id), product_id_(product_id) {}

XRCameraProviderImpl_linux::~XRCameraProviderImpl_linux() {
  if (streaming_.load()) stop();
  graveyard().reap();
}

int XRCameraProviderImpl_linux::find_device() {
  const std::vector<VideoDeviceInfo> all = devices_.list();
  if (all.empty()) {
    GLOG_E("No video capture devices found (hr=0x%08X, count=%u)", 0u, 0u);
    return kCameraNotFound;
  }
  for (const VideoDeviceInfo& info : all) {
    if (info.vendor_id != vendor_id_ || info.product_id != product_id_) continue;
    const int fd = devices_.open(info.path);
    if (fd < 0) {
      GLOG_E("ActivateObject failed: 0x%08X", hr_of(fd));
      return kCameraNotFound;
    }
    // A camera also offers metadata nodes: take the first node that captures.
    if (kx::platform::query_capabilities(devices_, fd).second.capture) return fd;
    devices_.close(fd);
  }
  GLOG_E("Camera VID=0x%04X PID=0x%04X not found", static_cast<unsigned>(vendor_id_),
         static_cast<unsigned>(product_id_));
  return kCameraNotFound;
}

bool XRCameraProviderImpl_linux::choose_mode(int fd) {
  const kx::platform::FrameMode* offered = nullptr;
  const std::vector<kx::platform::FrameMode> modes = kx::platform::enumerate_modes(devices_, fd);
  for (const kx::platform::FrameMode& mode : modes) {
    if (mode.pixel_format == V4L2_PIX_FMT_MJPEG && mode.width == kWidth && mode.height == kHeight &&
        is_30_fps(mode.interval_numerator, mode.interval_denominator)) {
      offered = &mode;
      break;
    }
  }
  if (!offered) return false;
  kx::platform::PixelLayout layout;
  if (kx::platform::set_format(devices_, fd, V4L2_PIX_FMT_MJPEG, kWidth, kHeight, &layout) < 0 ||
      layout.pixel_format != V4L2_PIX_FMT_MJPEG || layout.width != kWidth || layout.height != kHeight) {
    return false;
  }
  std::pair<std::uint32_t, std::uint32_t> interval;
  return kx::platform::set_frame_interval(devices_, fd, offered->interval_numerator, offered->interval_denominator,
                                          &interval) >= 0 &&
         is_30_fps(interval.first, interval.second);
}

int XRCameraProviderImpl_linux::start(glasses_camera_frame_callback callback, void* user) {
  if (streaming_.load()) {
    GLOG_E("Camera already streaming");
    return kCameraStateError;
  }
  if (!callback) {
    GLOG_E("Camera callback is null");
    return kCameraBadArgument;
  }
  graveyard().reap();
  const int fd = find_device();
  if (fd < 0) return fd;
  auto session = std::make_shared<Session>(devices_, fd);
  if (!choose_mode(fd)) {
    GLOG_E("Camera does not support 1920x1080@30fps MJPEG");
    return kCameraNoFormat;
  }
  if (const int error = session->stream.start(kBufferCount); error < 0) {
    GLOG_E("Initial ReadSample failed: 0x%08X", hr_of(error));
    return kCameraStreamFailed;
  }
  session->callback = callback;
  session->user = user;
  {
    std::lock_guard lock(mutex_);
    session_ = session;
    streaming_.store(true);
    worker_ = std::thread([session] { run(session); });
  }
  GLOG_I("Camera streaming started: 1920x1080@30fps (MJPEG format)");
  return kCameraOk;
}

int XRCameraProviderImpl_linux::stop() {
  std::shared_ptr<Session> session;
  std::thread worker;
  {
    std::lock_guard lock(mutex_);
    bool streaming = true;
    if (!streaming_.compare_exchange_strong(streaming, false)) return kCameraStateError;
    session = std::move(session_);
    worker = std::move(worker_);
  }
  if (session) session->running.store(false);
  if (worker.joinable()) {
    if (worker.get_id() == std::this_thread::get_id()) {
      // From the frame callback: the worker leaves after it returns.
      graveyard().bury(std::move(worker));
    } else {
      worker.join();
    }
  }
  session.reset();  // the device closes here, or when the worker lets go
  GLOG_I("Camera streaming stopped");
  return kCameraOk;
}

void XRCameraProviderImpl_linux::run(const std::shared_ptr<Session>& session) {
  MmapStreaming& stream = session->stream;
  std::uint32_t frame_counter = 0;
  while (session->running.load()) {
    MmapStreaming::Dequeued buffer;
    const int r = stream.dequeue(kPollTimeoutMs, &buffer);
    if (r == 0) continue;
    if (r < 0) {
      // Like a failed sample request: no further frames until the next start.
      GLOG_E("OnReadSample error: 0x%08X", hr_of(r));
      return;
    }
    if (!session->running.load()) return;
    if (!(buffer.flags & V4L2_BUF_FLAG_ERROR) && buffer.bytes_used > 0) {
      glasses_camera_frame frame{};
      frame.data = stream.buffer(buffer.index).data();
      frame.size = buffer.bytes_used;
      frame.width = kWidth;
      frame.height = kHeight;
      frame.format = 0;
      frame.timestamp = buffer.timestamp_ns;
      frame.index = frame_counter++;
      session->callback(&frame, session->user);
      if (!session->running.load()) return;  // stopped from inside the callback
    }
    if (const int requeued = stream.requeue(buffer.index); requeued < 0) {
      GLOG_E("OnReadSample error: 0x%08X", hr_of(requeued));
      return;
    }
  }
}

}  // namespace zembra::camera
